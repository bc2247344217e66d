// Paragraphs with nested text: a pressable word, a highlighted word with
// room on both sides, a box in the middle of the line, a title that shrinks
// to fit its box, and a paragraph that avoids leaving one word alone on its
// last line, and two paragraphs selected together with the pointer.
import { mount, signal } from "qel";
import { element, insert, prop } from "qel:rt";

const body = { fontFamily: "DejaVu Sans", fontSize: 18, lineHeight: 24, color: "#0f172a" };
const presses = signal(0);

function text(content, style) {
  const t = element("text");
  if (style) prop(t, "style", style);
  if (content !== undefined) insert(t, content);
  return t;
}

function Text() {
  const page = element("view");
  prop(page, "class", "flex flex-col items-start gap-3 w-full h-full p-4 bg-white");

  // "world" takes presses of its own; the paragraph counts them.
  const greeting = text(undefined, body);
  insert(greeting, "Hello ");
  const world = text("world", { color: "#2563eb" });
  prop(world, "onPress", () => presses.set(presses() + 1));
  insert(greeting, world);
  insert(greeting, () => " (pressed " + presses() + " times)");
  insert(page, greeting);

  // A highlighted word with 8 points of room before and after it, and a
  // small box centred on the line.
  const marked = text(undefined, body);
  insert(marked, "Some");
  insert(marked, text("marked", { backgroundColor: "#fde68a", borderRadius: 4, marginLeft: 8, marginRight: 8 }));
  insert(marked, "words and a box ");
  const dot = element("view");
  prop(dot, "style", { width: 12, height: 12, backgroundColor: "#16a34a", verticalAlign: "middle" });
  insert(marked, dot);
  insert(marked, " inline.");
  insert(page, marked);

  // Too wide for its 240-point box at 32 points: drawn smaller.
  const title = text("A title that fits its box", {
    fontFamily: "DejaVu Sans", fontSize: 32, lineHeight: 40, width: 240, height: 40, color: "#0f172a",
    numberOfLines: 1,
  });
  prop(title, "adjustsFontSizeToFit", true);
  insert(page, title);

  // Without `text-pretty` the last word would stand alone on its line.
  const pretty = text("aaaa bbbb cccc dddd eeee f", { ...body, fontFamily: "DejaVu Sans Mono", width: 280 });
  prop(pretty, "class", "text-pretty");
  insert(page, pretty);

  // One selection runs across both paragraphs; the script hears the
  // selected text once the drag ends.
  const doc = element("view");
  prop(doc, "class", "flex flex-col gap-3");
  prop(doc, "selectable", true);
  prop(doc, "onSelectionChange", (e) => {
    if (!e.dragging) console.log("selected " + JSON.stringify(e.text));
  });
  for (const words of ["Alpha paragraph", "Beta paragraph"]) {
    const p = text(words, { ...body, selectionColor: "#2563eb", userSelect: "text" });
    insert(doc, p);
  }
  insert(page, doc);
  return page;
}

mount(Text);
