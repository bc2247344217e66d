// The application's own title bar and the scroll views' built-in bars.
//
// The window hides the system's title bar. A TitleBar on a dark band holds
// the title and, at its right end, an orange 24 x 24 button; the bar pads
// its right end by the width of the window's caption controls, so the
// button sits just left of them. Dragging the band moves the window.
//
// Below, two scroll views of 200 x 240 with 200 rows of 20 each:
//   left, at (16, 48): white rows; its bar comes from the application's
//     theme (an 8-wide bar, the thumb in the theme's border colour), shown
//     while the view scrolls and gone 2 s after;
//   right, at (264, 48): grey rows, then green ones from row 100; its own
//     `scrollbar` theme gives it a 12-wide bar that always shows, with a
//     blue thumb that scrolls the view when dragged.
import { mount } from "qel";
import { element, insert, prop } from "qel:rt";
import { Button, Scrollbar, TitleBar } from "qel/base";

// A bar 8 wide down the right edge of its view.
const rightEdge = { position: "absolute", top: 0, right: 0, bottom: 0 };
Scrollbar.setTheme({ vertical: { class: "w-2", style: { ...rightEdge, width: 8 }, thumbClass: "bg-border rounded" } });

function box(style) {
  const view = element("view");
  prop(view, "style", style);
  return view;
}

function label(text) {
  const t = element("text");
  prop(t, "style", { color: "#f8fafc", fontSize: 13, marginLeft: 12 });
  insert(t, text);
  return t;
}

function Chrome() {
  const band = box({ position: "absolute", top: 0, left: 0, right: 0, backgroundColor: "#1e293b" });
  const content = box({ flexGrow: 1, flexDirection: "row", alignItems: "center" });
  insert(content, label("Window chrome"));
  insert(content, box({ flexGrow: 1 }));
  insert(content, Button({
    accessibilityLabel: "Menu",
    children: box({ width: 24, height: 24, backgroundColor: "#f97316" }),
    press: () => console.log("menu pressed"),
  }));
  insert(band, TitleBar({ children: content }));
  return band;
}

function Rows(left, colour, scrollbar) {
  const scroll = element("scroll");
  prop(scroll, "style", { position: "absolute", left, top: 48, width: 200, height: 240 });
  if (scrollbar) prop(scroll, "scrollbar", scrollbar);
  const rows = box({ width: 200 });
  for (let i = 0; i < 200; i++) insert(rows, box({ height: 20, backgroundColor: colour(i) }));
  insert(scroll, rows);
  return scroll;
}

const page = box({ width: "100%", height: "100%", backgroundColor: "#ffffff" });

mount(() => {
  insert(page, Rows(16, () => "#ffffff"));
  insert(page, Rows(264, (i) => (i < 100 ? "#f3f4f6" : "#86efac"), {
    mode: "always",
    vertical: { class: "w-3", style: { ...rightEdge, width: 12 }, thumbStyle: { backgroundColor: "#2563eb" } },
  }));
  insert(page, Chrome());
  return page;
});
