// Pointer and text input: a button that reports its presses, with a badge
// inside it that takes long presses; a box with pan handlers that darkens
// once panned; a scroll view
// that zooms with two fingers; a single-line field that logs each change,
// each key press (typed text, Backspace, Enter, Escape) and its submit on
// Enter, and starts focused; and a multi-line field. A click into a field
// focuses it and places its caret, a drag selects, a click beside it takes
// its focus away, a right click opens its edit menu. A drop zone down the
// right edge takes files dragged from other programs: it lights up while a
// drag is over it and turns violet once files were dropped on it. Below
// them a hover target shows a card while the mouse is over it (the card
// turns red under the mouse through its `hover:` class), and a
// selectable note offers "Pin" in the menu of its selected text: choosing
// it pins the note and its marker turns green. At the bottom a list of
// coloured rows scrolls with the wheel, one notch a row, and logs each
// wheel turn it hears. Under the list a selectable line holds bold and
// linked text: a drag selects it (the field below it then takes the focus)
// and Ctrl+C copies it as text and as HTML (the bold word in <b>, the link
// with its address in <a href>). That field takes a paste (Ctrl+V), logs
// the text and HTML it was given, and its marker turns blue once a paste
// brought HTML. Each handler
// logs what it heard, and the button's presses count up in its label.
import { signal, mount } from "qel";
import { element, insert, prop, spread } from "qel:rt";

const presses = signal(0);

function Button() {
  const button = element("view");
  prop(button, "style", {
    position: "absolute",
    left: 20,
    top: 20,
    width: 140,
    height: 60,
    backgroundColor: "#2563eb",
    borderRadius: 8,
  });
  prop(button, "onPressDown", (e) => console.log(`pressDown ${e.position.x} ${e.position.y}`));
  prop(button, "onPressUp", () => console.log("pressUp"));
  prop(button, "onPress", (e) => {
    presses.set(presses() + 1);
    console.log(`press ${e.clickCount} at ${e.pagePosition.x} ${e.pagePosition.y}`);
  });
  const label = element("text");
  prop(label, "style", { fontFamily: "DejaVu Sans", fontSize: 14, lineHeight: 20, color: "#ffffff", margin: 8 });
  insert(label, () => `Pressed ${presses()}`);
  insert(button, label);

  // The badge long-presses; a short press still presses the button.
  const badge = element("view");
  prop(badge, "style", {
    position: "absolute",
    right: 8,
    top: 8,
    width: 24,
    height: 24,
    borderRadius: 12,
    backgroundColor: "#f59e0b",
  });
  prop(badge, "onLongPress", () => console.log("longPress badge"));
  insert(button, badge);
  return button;
}

// The box darkens once a pan over it has ended.
const panned = signal(false);

function PanBox() {
  const box = element("view");
  spread(box, {
    get style() {
      return {
        position: "absolute",
        left: 200,
        top: 20,
        width: 120,
        height: 60,
        backgroundColor: panned() ? "#047857" : "#10b981",
      };
    },
  });
  prop(box, "onPanStart", (e) => console.log(`panStart ${e.translation.x} ${e.translation.y}`));
  prop(box, "onPanEnd", (e) => {
    console.log(`panEnd ${e.translation.x} ${e.translation.y}`);
    panned.set(true);
  });
  return box;
}

const dropState = signal("idle");

function DropZone() {
  const zone = element("view");
  spread(zone, {
    get style() {
      const state = dropState();
      return {
        position: "absolute",
        left: 330,
        top: 20,
        width: 24,
        height: 200,
        backgroundColor: state === "dropped" ? "#8b5cf6" : state === "over" ? "#fde68a" : "#94a3b8",
      };
    },
  });
  prop(zone, "onFileDragEnter", (e) => {
    if (dropState() !== "dropped") dropState.set("over");
    console.log(`dragEnter ${e.uris.length}`);
  });
  prop(zone, "onFileDragLeave", () => {
    if (dropState() === "over") dropState.set("idle");
  });
  prop(zone, "onFileDrop", (e) => {
    dropState.set("dropped");
    console.log(`drop ${e.uris.join(" ")} (${e.mimeTypes.join(" ")}) at ${e.pagePosition.x} ${e.pagePosition.y}`);
  });
  return zone;
}

function ZoomArea() {
  const scroll = element("scroll");
  prop(scroll, "style", {
    position: "absolute",
    left: 20,
    top: 100,
    width: 300,
    height: 120,
    backgroundColor: "#e5e7eb",
  });
  prop(scroll, "minimumZoomScale", 1);
  prop(scroll, "maximumZoomScale", 3);
  prop(scroll, "zoomable", true);
  const content = element("view");
  prop(content, "style", { width: 300, height: 240, backgroundColor: "#cbd5e1" });
  insert(scroll, content);
  return scroll;
}

function NameField() {
  const field = element("input");
  prop(field, "style", {
    position: "absolute",
    left: 20,
    top: 236,
    width: 300,
    height: 40,
    fontSize: 20,
    color: "#111827",
    backgroundColor: "#ffffff",
  });
  prop(field, "defaultValue", "hello");
  prop(field, "onChange", (e) => console.log(`change ${e.value}`));
  prop(field, "onKeyPress", (e) => console.log(`keyPress ${e.key}`));
  prop(field, "onSubmit", (e) => console.log(`submit ${e.value}`));
  prop(field, "onFocus", () => console.log("focus"));
  prop(field, "onBlur", () => console.log("blur"));
  field.focus();
  return field;
}

function NotesField() {
  const field = element("input");
  prop(field, "style", {
    position: "absolute",
    left: 20,
    top: 286,
    width: 300,
    height: 60,
    fontSize: 14,
    color: "#111827",
    backgroundColor: "#ffffff",
  });
  prop(field, "multiline", true);
  prop(field, "defaultValue", "first line\nsecond line");
  return field;
}

const hovering = signal(false);

// A hover target and the card it shows while the mouse is over it; the
// card's own `hover:` class turns it red while the mouse is over the card.
function HoverCard() {
  const group = element("view");
  prop(group, "style", { position: "absolute", left: 20, top: 360, width: 300, height: 30 });
  const target = element("view");
  prop(target, "style", { position: "absolute", left: 0, top: 0, width: 80, height: 30, backgroundColor: "#64748b" });
  prop(target, "onMouseEnter", () => {
    hovering.set(true);
    console.log("hover enter");
  });
  prop(target, "onMouseLeave", () => {
    hovering.set(false);
    console.log("hover leave");
  });
  const card = element("view");
  prop(card, "style", { position: "absolute", left: 100, top: 0, width: 120, height: 30, borderRadius: 6 });
  spread(card, {
    get class() {
      return `${hovering() ? "bg-[#ec4899]" : "bg-[#f8fafc]"} hover:bg-red-500`;
    },
  });
  insert(group, target);
  insert(group, card);
  return group;
}

// The style of a selectable line of text.
const selectableLine = {
  position: "absolute",
  left: 0,
  top: 4,
  fontFamily: "DejaVu Sans",
  fontSize: 14,
  lineHeight: 20,
  color: "#111827",
  userSelect: "text",
};

// A round marker at (left, top) in `colour` while `lit()` holds, else grey.
function Marker(left, top, lit, colour) {
  const marker = element("view");
  spread(marker, {
    get style() {
      return {
        position: "absolute",
        left,
        top,
        width: 20,
        height: 20,
        borderRadius: 10,
        backgroundColor: lit() ? colour : "#cbd5e1",
      };
    },
  });
  return marker;
}

const pinned = signal(false);

// A note whose selected text offers "Pin" besides copy and select all.
function PinnedNote() {
  const group = element("view");
  prop(group, "style", { position: "absolute", left: 20, top: 400, width: 300, height: 30 });
  const note = element("text");
  prop(note, "style", selectableLine);
  prop(note, "selectionMenu", [
    {
      label: "Pin",
      onSelect() {
        pinned.set(true);
        console.log("pinned");
      },
    },
  ]);
  insert(note, "Pin this note");
  insert(group, note);
  insert(group, Marker(200, 5, pinned, "#16a34a"));
  return group;
}

// Rows 60 high; a wheel line is 20 DIPs here, so a notch of three lines
// moves the list by one row.
const rowColours = ["#ef4444", "#22c55e", "#3b82f6", "#eab308", "#a855f7", "#14b8a6"];

function WheelList() {
  const list = element("scroll");
  prop(list, "style", {
    position: "absolute",
    left: 20,
    top: 440,
    width: 300,
    height: 100,
    backgroundColor: "#e5e7eb",
  });
  prop(list, "wheelLineHeight", 20);
  prop(list, "onWheel", (e) => console.log(`wheel ${e.deltaMode} ${e.delta.x} ${e.delta.y}`));
  const content = element("view");
  prop(content, "style", { width: 300 });
  for (const colour of rowColours) {
    const row = element("view");
    prop(row, "style", { width: 300, height: 60, backgroundColor: colour });
    insert(content, row);
  }
  insert(list, content);
  return list;
}

// A selectable line: plain, bold and linked text in one paragraph. A
// selection made there hands the focus to the paste target, so that Ctrl+C
// and then Ctrl+V copy it over.
function CopyNote(target) {
  const doc = element("view");
  prop(doc, "style", { position: "absolute", left: 20, top: 556, width: 300, height: 30 });
  prop(doc, "selectable", true);
  prop(doc, "onSelectionChange", (e) => {
    if (!e.dragging && e.text) target.focus();
  });
  const line = element("text");
  prop(line, "style", selectableLine);
  insert(line, "Copy ");
  const bold = element("text");
  prop(bold, "style", { fontWeight: "bold" });
  insert(bold, "this");
  insert(line, bold);
  insert(line, " or ");
  const link = element("text");
  prop(link, "style", { color: "#2563eb", textDecorationLine: "underline" });
  prop(link, "href", 'https://qel.example/?a=1&b="2"');
  insert(link, "that");
  insert(line, link);
  insert(doc, line);
  return doc;
}

const pasted = signal(false);

// A field that reports what a paste brought, and a marker that turns blue
// once a paste brought HTML.
function PasteTarget(field) {
  const group = element("view");
  prop(group, "style", { position: "absolute", left: 20, top: 596, width: 300, height: 40 });
  prop(field, "style", {
    position: "absolute",
    left: 0,
    top: 0,
    width: 260,
    height: 40,
    fontSize: 14,
    color: "#111827",
    backgroundColor: "#ffffff",
  });
  prop(field, "onPaste", (e) => {
    if (e.html) pasted.set(true);
    console.log(`paste ${JSON.stringify({ text: e.text, html: e.html })}`);
  });
  prop(field, "onChange", (e) => console.log(`pasted field ${e.value}`));
  insert(group, field);
  insert(group, Marker(275, 10, pasted, "#2563eb"));
  return group;
}

mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#f8fafc" });
  insert(page, Button());
  insert(page, PanBox());
  insert(page, DropZone());
  insert(page, ZoomArea());
  insert(page, NameField());
  insert(page, NotesField());
  insert(page, HoverCard());
  insert(page, PinnedNote());
  insert(page, WheelList());
  const pasteField = element("input");
  insert(page, CopyNote(pasteField));
  insert(page, PasteTarget(pasteField));
  return page;
});
