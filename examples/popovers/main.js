// Popovers of qel/base.
//
// A toolbar at the top holds a "Bold" Button and a grey "Share" Button,
// the trigger of a popover: a press (or Enter once the toolbar's arrows
// brought the focus there) opens a white panel below it, which fades in
// from its starting class "opacity-0" over 150 ms, and darkens the
// trigger; a second press, Escape or a press outside the panel closes it.
// The panel holds a Button that logs "copied" and closes the popover,
// whose `open` the script controls; its "open" and "close" events are
// listened to through their handler names `onOpen` and `onClose`, as the
// name `open` is the prop (the tooltip and the card do the same).
// A second popover has no trigger: it is anchored to the blue box below,
// opened for a second by a timer, and placed to the box's right.
// The bottom row holds a green "Save" Button with a Tooltip (a lilac hint
// above it, after the pointer rested on the button for 300 ms or as the
// keyboard focus reaches it), a name (an orange bar) with a HoverCard that
// opens below it once the pointer rested on it for 600 ms, and a red "Ask"
// Button that asks AlertDialog.show with two actions and logs the answer.
// Every event is logged.
import { mount, signal } from "qel";
import { element, insert, prop, spread } from "qel:rt";
import { AlertDialog, Button, HoverCard, Popover, Toolbar, Tooltip } from "qel/base";

function box(style) {
  const view = element("view");
  prop(view, "style", style);
  return view;
}

const open = signal(false);
const hint = signal(false);
setTimeout(() => hint.set(true), 500);
setTimeout(() => hint.set(false), 1500);

mount(() => {
  const page = box({ width: "100%", height: "100%", backgroundColor: "#f8fafc", padding: 12, gap: 60 });

  const panel = box({ width: 160, padding: 8, gap: 8, backgroundColor: "#ffffff", borderRadius: 6 });
  insert(panel, Button({
    accessibilityLabel: "Copy link",
    children: box({ height: 24, backgroundColor: "#e2e8f0", borderRadius: 4 }),
    press: () => {
      console.log("copied");
      open.set(false);
    },
  }));
  const toolbar = box({ flexDirection: "row", gap: 8 });
  insert(toolbar, Button({
    accessibilityLabel: "Bold",
    children: box({ width: 28, height: 28, backgroundColor: "#cbd5e1", borderRadius: 4 }),
    press: () => console.log("bold"),
  }));
  const share = element("view");
  spread(share, {
    get style() {
      return { width: 60, height: 28, borderRadius: 4, backgroundColor: open() ? "#64748b" : "#94a3b8" };
    },
  });
  insert(toolbar, Popover({
    get open() { return open(); },
    trigger: Button({ accessibilityLabel: "Share", children: share }),
    placement: "bottom",
    align: "start",
    offset: 4,
    popupStartingClass: "opacity-0",
    popupStyle: { transitionProperty: "opacity", transitionDuration: "150ms" },
    children: panel,
    openChange: (e) => {
      console.log(`openChange ${e.open} ${e.reason}`);
      open.set(e.open);
    },
    onOpen: () => console.log("open"),
    onClose: () => console.log("close"),
    cancel: () => console.log("cancel"),
  }));
  insert(page, Toolbar({ accessibilityLabel: "Actions", children: toolbar }));

  const target = box({ width: 80, height: 40, backgroundColor: "#3b82f6", borderRadius: 4 });
  insert(page, target);

  const row = box({ flexDirection: "row", gap: 24, alignItems: "center" });
  insert(row, Button({
    accessibilityLabel: "Save",
    children: [
      box({ width: 40, height: 28, backgroundColor: "#22c55e", borderRadius: 4 }),
      Tooltip({
        delay: 300,
        children: box({ width: 90, height: 20, backgroundColor: "#c4b5fd", borderRadius: 4 }),
        openChange: (e) => console.log(`tooltip openChange ${e.open} ${e.reason}`),
        onOpen: () => console.log("tooltip open"),
        onClose: () => console.log("tooltip close"),
      }),
    ],
  }));
  insert(row, HoverCard({
    trigger: box({ width: 60, height: 16, backgroundColor: "#fb923c", borderRadius: 2 }),
    offset: 4,
    children: box({ width: 120, height: 50, backgroundColor: "#0f172a", borderRadius: 6 }),
    openChange: (e) => console.log(`card openChange ${e.open} ${e.reason}`),
    onOpen: () => console.log("card open"),
    onClose: () => console.log("card close"),
  }));
  insert(row, Button({
    accessibilityLabel: "Ask",
    children: box({ width: 40, height: 28, backgroundColor: "#ef4444", borderRadius: 4 }),
    press: () => {
      AlertDialog.show({
        title: "Publish the draft?",
        description: "It goes out to every reader.",
        actions: [{ label: "Later", id: "a" }, { label: "Publish", id: "b" }],
      }).then((result) => console.log(`alert ${JSON.stringify(result)}`));
    },
  }));
  insert(page, row);
  // Last, as its closed element still takes its place in the column.
  insert(page, Popover({
    get open() { return hint(); },
    anchor: target,
    placement: "right",
    offset: 8,
    children: box({ width: 100, height: 30, backgroundColor: "#fde68a", borderRadius: 4 }),
    position: (e) => console.log(`hint ${e.placement}`),
  }));
  return page;
});
