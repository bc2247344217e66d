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
// Row 5: a range Slider from 0 to 100 at 20 to 60, its track grey, its
//   range blue and its two thumbs orange; the script sets `value` on each
//   "change" and logs it, and logs "changeEnd" when a gesture or a key step
//   is finished. Its thumbs are announced as "From" and "To".
// Row 6: a logarithmic Slider from 1 to 1000 keeping its own value,
//   starting at 10 (a third of the way along). Its thumb has no look of
//   its own: `renderThumb` draws it, an orange square.
// Row 7: a RadioGroup of three radios (20 by 20 squares, blue while
//   checked): the script checks the radio that proposes itself through
//   "change" and clears the others. The group is one stop for Tab (the
//   checked radio), and the arrow keys move the choice.
import { mount, signal } from "qel";
import { element, insert, prop, spread } from "qel:rt";
import { Button, Checkbox, Progress, Radio, RadioGroup, Slider, Switch, Toggle, ToggleGroup } from "qel/base";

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

const sliderParts = {
  trackStyle: { width: 200, height: 10, backgroundColor: grey },
  indicatorStyle: { width: 200, height: 10 },
  rangeStyle: { backgroundColor: blue },
  thumbStyle: { width: 16, height: 16, backgroundColor: orange },
};

const range = signal([20, 60]);
function Sliders() {
  const sliders = element("view");
  prop(sliders, "style", { position: "absolute", top: 200, left: 10, gap: 30 });
  insert(sliders, Slider({
    ...sliderParts,
    get value() { return range(); },
    accessibilityLabel: "To",
    startAccessibilityLabel: "From",
    change: (event) => {
      console.log(`range change ${event.value[0]} ${event.value[1]}`);
      range.set(event.value);
    },
    changeEnd: (event) => console.log(`range changeEnd ${event.value[0]} ${event.value[1]}`),
  }));
  insert(sliders, Slider({
    ...sliderParts,
    scale: "logarithmic",
    min: 1,
    max: 1000,
    defaultValue: 10,
    thumbStyle: { width: 16, height: 16 },
    renderThumb: () => square16(orange),
    accessibilityLabel: "Volume",
    change: (event) => console.log("volume change " + event.value),
  }));
  return sliders;
}

const choice = signal(0);
function Radios() {
  const radios = element("view");
  prop(radios, "style", { flexDirection: "row", gap: 10 });
  for (const i of [0, 1, 2]) {
    insert(radios, Radio({
      get checked() { return choice() === i; },
      accessibilityLabel: "radio " + i,
      children: square20(() => (choice() === i ? blue : grey)),
      change: () => {
        console.log(`radio ${i} proposed`);
        choice.set(i);
      },
    }));
  }
  const holder = row(280);
  insert(holder, RadioGroup({ axis: "horizontal", accessibilityLabel: "Choice", children: radios }));
  return holder;
}

function square16(color) {
  const view = element("view");
  prop(view, "style", { width: 16, height: 16, backgroundColor: color });
  return view;
}

function square20(color) {
  const view = element("view");
  spread(view, { get style() { return { width: 20, height: 20, backgroundColor: color() }; } });
  return view;
}

mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#ffffff" });
  insert(page, Buttons());
  insert(page, Toggles());
  insert(page, Checks());
  insert(page, Bar());
  insert(page, Sliders());
  insert(page, Radios());
  return page;
});
