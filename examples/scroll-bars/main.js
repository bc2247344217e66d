// Built-in scroll bars from scroll-bar themes. Four scroll views of 96 x 96,
// 16 apart from (16, 16), each with grey content taller than itself:
//   1. its own theme in its `scrollbar` prop: a red bar down its right edge;
//   2. no theme of its own: a bar only while the application's theme is set;
//   3. a horizontal view: the application's theme has no horizontal look, so
//      it never gets a bar;
//   4. a `scrollbar` prop that is no theme (mode "sometimes"): no bar, and a
//      warning in the log.
// After a moment the application sets a theme with a blue vertical bar
// (view 2 gets it, view 1 keeps its own red one), then clears it again.
// The bars are in the mode "always", so they show without a scroll.
import { mount } from "qel";
import { element, insert, prop } from "qel:rt";
import { Scrollbar } from "qel/base";

// A bar 8 wide along the right edge of its view.
const rightEdge = { position: "absolute", top: 0, right: 0, bottom: 0, width: 8 };

function View(left, options = {}) {
  const scroll = element("scroll");
  prop(scroll, "style", { position: "absolute", left, top: 16, width: 96, height: 96, backgroundColor: "#ffffff" });
  if (options.horizontal) prop(scroll, "horizontal", true);
  if (options.scrollbar !== undefined) prop(scroll, "scrollbar", options.scrollbar);
  const content = element("view");
  prop(content, "style", options.horizontal ? { width: 400, height: 96, backgroundColor: "#e5e7eb" }
                                            : { width: 96, height: 400, backgroundColor: "#e5e7eb" });
  insert(scroll, content);
  return scroll;
}

const page = element("view");
prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#ffffff" });

mount(() => {
  insert(page, View(16, { scrollbar: { mode: "always", vertical: { style: { ...rightEdge, backgroundColor: "#dc2626" } } } }));
  insert(page, View(128));
  insert(page, View(240, { horizontal: true }));
  insert(page, View(352, { scrollbar: { mode: "sometimes", vertical: { style: rightEdge } } }));
  return page;
});

setTimeout(() => {
  Scrollbar.setTheme({ mode: "always", vertical: { style: { ...rightEdge, backgroundColor: "#2563eb" } } });
  console.log("application theme set");
  setTimeout(() => {
    Scrollbar.setTheme(null);
    console.log("application theme cleared");
  }, 400);
}, 400);
