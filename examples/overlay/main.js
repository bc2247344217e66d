// An overlay anchored to a button: an amber card stands 4 below the button,
// its left edge on the button's, and flips above it when the window has no
// room below. Each press moves the button 100 down, and the card follows
// it; its onPosition handler logs the side, bounds and room it was given.
// Escape reaches the card's onCancel handler, which closes it; the button
// then turns slate.
// A strip of two 200-wide halves stands above a marker at the top right:
// wider than the window, it is laid out within the window's width, so each
// half shrinks to 160.
// A red badge fixed at (270, 190) stands in the window wherever the grey
// box that holds it is: it is laid out on a layer of its own, and drawn in
// the window above the page, so the box's clipping does not cut it off.
// A sky-blue tag, an overlay the grey box holds too, hangs 4 below the box:
// placed in the window, it is drawn whole in a window of its own, outside
// the box that clips its content.
import { signal, mount } from "qel";
import { element, insert, prop, spread } from "qel:rt";

const top = signal(20);
const open = signal(true);

mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#f8fafc" });

  const button = element("view");
  spread(button, {
    get style() {
      return {
        position: "absolute",
        left: 20,
        top: top(),
        width: 120,
        height: 40,
        backgroundColor: open() ? "#2563eb" : "#475569",
      };
    },
  });
  prop(button, "onPress", () => top.set(top() + 100));
  insert(page, button);

  const card = element("overlay");
  spread(card, {
    get style() {
      return { display: open() ? "flex" : "none" };
    },
  });
  prop(card, "anchor", button);
  prop(card, "placement", "bottom");
  prop(card, "align", "start");
  prop(card, "offset", 4);
  prop(card, "onPosition", (e) =>
    console.log(
      `position ${e.placement} ${e.bounds.origin.x},${e.bounds.origin.y} room ${e.available.width}x${e.available.height}`,
    ),
  );
  prop(card, "onCancel", () => {
    console.log("cancel");
    open.set(false);
  });
  const body = element("view");
  prop(body, "style", { width: 160, height: 60, backgroundColor: "#f59e0b", borderRadius: 6 });
  insert(card, body);
  insert(page, card);

  const marker = element("view");
  prop(marker, "style", { position: "absolute", left: 260, top: 30, width: 20, height: 20, backgroundColor: "#64748b" });
  insert(page, marker);
  const strip = element("overlay");
  prop(strip, "style", { flexDirection: "row" });
  prop(strip, "anchor", marker);
  prop(strip, "placement", "top");
  prop(strip, "offset", 4);
  for (const color of ["#14b8a6", "#a855f7"]) {
    const half = element("view");
    prop(half, "style", { width: 200, height: 14, flexShrink: 1, backgroundColor: color });
    insert(strip, half);
  }
  insert(page, strip);

  const holder = element("view");
  prop(holder, "style", {
    position: "absolute",
    left: 200,
    top: 100,
    width: 40,
    height: 40,
    overflow: "hidden",
    backgroundColor: "#64748b",
  });
  const badge = element("view");
  prop(badge, "style", { position: "fixed", left: 270, top: 190, width: 30, height: 30, backgroundColor: "#ef4444" });
  insert(holder, badge);
  const tag = element("overlay");
  prop(tag, "anchor", holder);
  prop(tag, "placement", "bottom");
  prop(tag, "align", "start");
  prop(tag, "offset", 4);
  const label = element("view");
  prop(label, "style", { width: 40, height: 10, backgroundColor: "#0ea5e9" });
  insert(tag, label);
  insert(holder, tag);
  insert(page, holder);
  return page;
});
