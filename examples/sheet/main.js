// A bottom Sheet of qel/base.
//
// A blue "Open" square at the top opens a green sheet that slides up from
// the bottom edge over a dimmed page and rests at its "medium" detent (half
// the window). A press on its grey grabber moves it to "large"; dragging
// the panel moves it between the two, and a long drag down closes it
// (`closeOnSwipe`); Escape or a press on the dimmed page closes it too. An
// orange footer stays at the bottom edge. The sheet's changes and
// dismissals are logged, and its "open" and "close" events through their
// handler names `onOpen` and `onClose` (the name `open` is the prop the
// script controls here).
import { mount, signal } from "qel";
import { element, insert, prop } from "qel:rt";
import { Button, Sheet } from "qel/base";

function box(style) {
  const view = element("view");
  prop(view, "style", style);
  return view;
}

const open = signal(false);

mount(() => {
  const page = box({ width: "100%", height: "100%", backgroundColor: "#f8fafc", padding: 12 });
  insert(page, Button({
    accessibilityLabel: "Open",
    children: box({ width: 60, height: 40, backgroundColor: "#3b82f6", borderRadius: 4 }),
    press: () => open.set(true),
  }));
  insert(page, Sheet({
    get open() { return open(); },
    detents: ["medium", "large"],
    grabber: true,
    closeOnSwipe: true,
    grabberStyle: { height: 24, backgroundColor: "#64748b" },
    popupStyle: { backgroundColor: "#22c55e" },
    backdropStyle: { backgroundColor: "rgba(0, 0, 0, 0.4)" },
    footer: box({ height: 40, backgroundColor: "#f97316" }),
    children: box({ height: 60 }),
    openChange: (e) => {
      console.log(`openChange ${e.open} ${e.reason}`);
      open.set(e.open);
    },
    detentChange: (e) => console.log(`detentChange ${JSON.stringify(e.detent)}`),
    cancel: () => console.log("cancel"),
    onOpen: () => console.log("open"),
    onClose: () => console.log("close"),
  }));
  return page;
});
