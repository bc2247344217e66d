// The hello page: a greeting and a button, centred in the window, and a
// list of 40 lines in a scroll view in its top left corner, scrolled by the
// script to its 16th line. A press of the button logs "clicked" and counts;
// the button's label is bound to the count and reads "Clicked!" from the
// first press on. The press focuses the button, and a key typed then is
// logged as "keydown" with the key's name. A tooltip card stands below the
// button; its note hangs down past the window's bottom edge, which it can,
// as every overlay is shown in a window of its own.
// The application menu has File (New) and Help (About Hello); the menu
// bar adds Quit to File and the standard Edit menu where the window shows
// a bar (this window draws its own title bar, so it shows none). New
// starts over: the count goes back to 0 and the lines to their top.
// hello.html beside this file is the same page for a browser, with every
// style written out (without the tooltip, which the page's window does not
// show).
import { mount, signal } from "qel";
import { Menu } from "qel/desktop";
import { bindProp, element, insert, prop } from "qel:rt";

const font = "DejaVu Sans";
const clicks = signal(0);

function Label(content, style) {
  const label = element("text");
  prop(label, "style", { fontFamily: font, fontWeight: 400, ...style });
  insert(label, content);
  return label;
}

function Hello() {
  const page = element("view");
  prop(page, "style", {
    display: "flex",
    flexDirection: "column",
    justifyContent: "center",
    alignItems: "center",
    gap: 12,
    width: "100%",
    height: "100%",
    backgroundColor: "#f4f5f7",
  });
  insert(page, Label("Hello, world", { fontSize: 28, lineHeight: 34, color: "#1f2933" }));

  const button = element("view");
  prop(button, "style", {
    paddingTop: 8,
    paddingBottom: 8,
    paddingLeft: 16,
    paddingRight: 16,
    borderWidth: 1,
    borderStyle: "solid",
    borderColor: "#3b82f6",
    borderRadius: 6,
    backgroundColor: "#dbeafe",
  });
  // Two captions, one shown at a time: bindProp sets a caption's style
  // again only when the count moves it from one of the two styles to the
  // other (the same object is not set twice).
  const caption = { fontFamily: font, fontWeight: 400, fontSize: 16, lineHeight: 20, color: "#1e3a8a" };
  const hidden = { ...caption, display: "none" };
  const before = Label("Click me", caption);
  const after = Label("Clicked!", hidden);
  bindProp(before, "style", () => (clicks() === 0 ? caption : hidden));
  bindProp(after, "style", () => (clicks() === 0 ? hidden : caption));
  insert(button, before);
  insert(button, after);
  prop(button, "onPress", () => {
    console.log("clicked");
    clicks.set(clicks() + 1);
  });
  prop(button, "onKeyDown", (e) => {
    console.log(`keydown ${e.key}`);
  });
  insert(page, button);

  const lines = Lines();
  insert(page, lines);

  Menu.setApplicationMenu([
    {
      label: "&File",
      submenu: [
        {
          label: "New",
          shortcut: "ctrl+n",
          onSelect: () => {
            console.log("new");
            clicks.set(0);
            lines.scrollTo({ x: 0, y: 0, animated: false });
          },
        },
      ],
    },
    { label: "&Help", submenu: [{ label: "About Hello", onSelect: () => console.log("about") }] },
  ]);

  console.log("Hello from qel");
  return [page, Tooltip(button)];
}

// The tooltip: an overlay 4 below the button, its left edge on the
// button's, whose box is 180 x 32 and whose dark note is 200 high: the note
// reaches from y = 246 to 446, past the 400 px window.
function Tooltip(button) {
  const tip = element("overlay");
  prop(tip, "style", { width: 180, height: 32 });
  prop(tip, "anchor", button);
  prop(tip, "placement", "bottom");
  prop(tip, "align", "start");
  prop(tip, "offset", 4);
  const note = element("view");
  prop(note, "style", {
    height: 200,
    flexShrink: 0,
    paddingTop: 6,
    paddingLeft: 10,
    borderRadius: 6,
    backgroundColor: "#1f2933",
  });
  insert(note, Label("Counts your clicks", { fontSize: 12, lineHeight: 20, color: "#ffffff" }));
  insert(tip, note);
  return tip;
}

// 40 lines of 20 px in a 160 x 120 scroll view; line 16 is marked amber,
// the others alternate white and grey. The script scrolls it to y = 300,
// so line 16 is the first one in view.
function Lines() {
  const scroll = element("scroll");
  prop(scroll, "style", {
    position: "absolute",
    left: 24,
    top: 24,
    width: 160,
    height: 120,
    backgroundColor: "#ffffff",
  });
  for (let n = 1; n <= 40; n++) {
    const line = element("view");
    const colour = n === 16 ? "#f59e0b" : n % 2 === 0 ? "#e5e7eb" : "#ffffff";
    prop(line, "style", { height: 20, paddingLeft: 8, backgroundColor: colour });
    insert(line, Label(`Line ${n}`, { fontSize: 12, lineHeight: 20, color: "#1f2933" }));
    insert(scroll, line);
  }
  scroll.scrollTo({ x: 0, y: 300, animated: false });
  return scroll;
}

mount(Hello);
