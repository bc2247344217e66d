// An overlay anchored to a button: an amber card stands 4 below the button,
// its left edge on the button's, and flips above it when the window has no
// room below. Each press moves the button 100 down, and the card follows
// it; its onPosition handler logs the side, bounds and room it was given.
// Escape reaches the card's onCancel handler, which closes it.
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
      return { position: "absolute", left: 20, top: top(), width: 120, height: 40, backgroundColor: "#2563eb" };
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
  return page;
});
