// The pressable controls of qel/base, each controlled by the script.
//
// Row 1: three Buttons, each holding a grey square; a press logs its name.
// Row 2: a ToggleGroup of three Toggles: a press proposes the opposite
//   state through "change", and the script keeps one toggle pressed at a
//   time; a pressed toggle's square is green, the others grey. The group
//   is one stop for Tab (the pressed toggle, else the first); while the
//   focus is inside it the arrow keys (and Home and End) move it among the
//   toggles, and Enter or Space presses the focused one.
// Row 3: a Checkbox (its indicator box a 20 by 20 square: white, blue once
//   checked, orange once indeterminate; a press checks it, the next one
//   makes it indeterminate) and a Switch (its track 40 by 20, grey off and
//   green on).
// Row 4: a Progress whose value a timer raises by 10 every 100 ms, its
//   track grey, its indicator blue.
import { mount, signal } from "qel";
import { element, insert, prop, spread } from "qel:rt";
import { Button, Checkbox, Progress, Switch, Toggle, ToggleGroup } from "qel/base";

const grey = "#9ca3af";
const green = "#22c55e";
const blue = "#3b82f6";
const orange = "#f97316";

function square(color) {
  const view = element("view");
  spread(view, { get style() { return { width: 40, height: 40, backgroundColor: color() }; } });
  return view;
}

function row(top) {
  const view = element("view");
  prop(view, "style", { position: "absolute", top, left: 10, flexDirection: "row", gap: 10 });
  return view;
}

function Buttons() {
  const buttons = row(10);
  for (const name of ["one", "two", "three"]) {
    insert(buttons, Button({ accessibilityLabel: name, children: square(() => grey), press: () => console.log("button " + name) }));
  }
  return buttons;
}

const chosen = signal(-1);
function Toggles() {
  const toggles = [0, 1, 2].map((i) =>
    Toggle({
      get pressed() { return chosen() === i; },
      accessibilityLabel: "toggle " + i,
      children: square(() => (chosen() === i ? green : grey)),
      change: (event) => {
        console.log(`toggle ${i} proposes ${event.pressed}`);
        chosen.set(event.pressed ? i : -1);
      },
    }),
  );
  const holder = row(60);
  const group = element("view");
  prop(group, "style", { flexDirection: "row", gap: 10 });
  for (const toggle of toggles) insert(group, toggle);
  insert(holder, ToggleGroup({ axis: "horizontal", children: group }));
  return holder;
}

const checked = signal(false);
const indeterminate = signal(false);
const on = signal(false);
function Checks() {
  const checks = row(110);
  insert(checks, Checkbox({
    get checked() { return checked(); },
    get indeterminate() { return indeterminate(); },
    get indicatorStyle() {
      return { width: 20, height: 20, backgroundColor: indeterminate() ? orange : checked() ? blue : "#ffffff" };
    },
    change: (event) => {
      console.log("checkbox proposes " + event.checked);
      if (checked()) indeterminate.set(true);
      else checked.set(event.checked);
    },
  }));
  insert(checks, Switch({
    get checked() { return on(); },
    get trackStyle() { return { width: 40, height: 20, backgroundColor: on() ? green : grey }; },
    change: (event) => on.set(event.checked),
  }));
  return checks;
}

const progress = signal(0);
const timer = setInterval(() => {
  progress.set(Math.min(100, progress() + 10));
  if (progress() === 100) {
    clearInterval(timer);
    console.log("progress full");
  }
}, 100);
function Bar() {
  const bar = row(160);
  insert(bar, Progress({
    get value() { return progress(); },
    accessibilityLabel: "Loading",
    trackStyle: { width: 200, height: 10, backgroundColor: grey },
    indicatorStyle: { height: 10, backgroundColor: blue },
  }));
  return bar;
}

mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#ffffff" });
  insert(page, Buttons());
  insert(page, Toggles());
  insert(page, Checks());
  insert(page, Bar());
  return page;
});
