// The navigation components of qel/base, each controlled by the script.
//
// A horizontal Toolbar: a "bold" Button (its square grey, blue after one
// press, orange after two), a ToolbarSeparator, then a ToolbarGroup of two
// Toggles ("left" and "right") of which the script keeps one pressed (its
// square green). The toolbar is one stop for Tab (the last focused item,
// else the first); while the focus is inside it "left" and "right" move it
// among the items, wrapping around and passing the separator by, and Enter
// or Space presses the focused one. "up" and "down" do nothing in a
// horizontal toolbar. A "lock" Button under the toolbar disables the
// group: its toggles then drop out of the arrow-key ring.
//
// Tabs over three panels: three Tabs (grey squares) whose `selected` the
// script moves to the Tab that reports "press" (a click, or the arrow keys
// arriving on it), a blue indicator bar under the selected Tab that springs
// to the next one, and the panel below in the selected Tab's colour.
//
// A Collapsible with `reveal`: the "more" Button (grey, blue while open)
// toggles its `open`; its content, a violet bar 60 high, grows out of a
// clipping region on a spring and shrinks back when it closes.
//
// An Accordion of three items ("a", "b", "c"), in single mode until the
// "many" Button (grey, blue while on) sets `multiple`: a trigger (blue
// while its item is open) proposes the next open list through "change",
// which the script writes back into `value`; an open item's panel shows
// its colour, growing out of its region on a spring and shrinking back
// when the item closes. Tab moves between the triggers, Enter or Space presses the
// focused one.
import { mount, signal } from "qel";
import { element, insert, prop, spread } from "qel:rt";
import {
  Accordion,
  AccordionHeader,
  AccordionItem,
  AccordionPanel,
  AccordionTrigger,
  Button,
  Collapsible,
  Tab,
  Tabs,
  Toggle,
  Toolbar,
  ToolbarGroup,
  ToolbarSeparator,
} from "qel/base";

const grey = "#9ca3af";
const green = "#22c55e";
const blue = "#3b82f6";
const orange = "#f97316";

function square(color) {
  const view = element("view");
  spread(view, { get style() { return { width: 40, height: 40, backgroundColor: color() }; } });
  return view;
}

const boldPresses = signal(0);
const aligned = signal("");
const locked = signal(false);

function FormatBar() {
  const bold = Button({
    accessibilityLabel: "bold",
    children: square(() => [grey, blue, orange][Math.min(boldPresses(), 2)]),
    press: () => {
      boldPresses.set(boldPresses() + 1);
      console.log("bold " + boldPresses());
    },
  });
  const toggles = element("view");
  prop(toggles, "style", { flexDirection: "row", gap: 10 });
  for (const side of ["left", "right"]) {
    insert(toggles, Toggle({
      get pressed() { return aligned() === side; },
      accessibilityLabel: side,
      children: square(() => (aligned() === side ? green : grey)),
      change: (event) => {
        console.log(`${side} proposes ${event.pressed}`);
        aligned.set(event.pressed ? side : "");
      },
    }));
  }
  const items = element("view");
  prop(items, "style", { flexDirection: "row", gap: 10 });
  insert(items, bold);
  insert(items, ToolbarSeparator({}));
  insert(items, ToolbarGroup({ accessibilityLabel: "Alignment", get disabled() { return locked(); }, children: toggles }));
  const holder = element("view");
  prop(holder, "style", { position: "absolute", top: 10, left: 10 });
  insert(holder, Toolbar({ accessibilityLabel: "Format", children: items }));
  return holder;
}

function Lock() {
  const holder = element("view");
  prop(holder, "style", { position: "absolute", top: 60, left: 10 });
  insert(holder, Button({
    accessibilityLabel: "lock",
    children: square(() => (locked() ? blue : grey)),
    press: () => {
      locked.set(!locked());
      console.log("locked " + locked());
    },
  }));
  return holder;
}

const panelColors = ["#ef4444", "#22c55e", "#f97316"];
const selectedTab = signal(0);

function TabStrip() {
  const row = element("view");
  prop(row, "style", { flexDirection: "row", gap: 10 });
  for (const i of [0, 1, 2]) {
    const face = element("view");
    prop(face, "style", { width: 60, height: 30, backgroundColor: grey });
    insert(row, Tab({
      get selected() { return selectedTab() === i; },
      accessibilityLabel: "tab " + i,
      children: face,
      press: () => {
        console.log("tab " + i);
        selectedTab.set(i);
      },
    }));
  }
  const holder = element("view");
  prop(holder, "style", { position: "absolute", top: 110, left: 10 });
  insert(holder, Tabs({
    orientation: "horizontal",
    accessibilityLabel: "Panels",
    indicatorStyle: { top: 32, height: 4, backgroundColor: blue },
    children: row,
  }));
  const panel = element("view");
  spread(panel, { get style() { return { marginTop: 40, width: 200, height: 40, backgroundColor: panelColors[selectedTab()] }; } });
  insert(holder, panel);
  return holder;
}

const more = signal(false);
const violet = "#8b5cf6";

function Disclosure() {
  const holder = element("view");
  prop(holder, "style", { position: "absolute", top: 240, left: 10 });
  insert(holder, Button({
    accessibilityLabel: "more",
    children: square(() => (more() ? blue : grey)),
    press: () => {
      more.set(!more());
      console.log("more " + more());
    },
  }));
  const bar = element("view");
  prop(bar, "style", { width: 200, height: 60, backgroundColor: violet });
  const heading = element("view");
  prop(heading, "style", { width: 200, height: 4, backgroundColor: grey });
  insert(holder, Collapsible({
    get open() { return more(); },
    reveal: true,
    children: heading,
    content: bar,
  }));
  return holder;
}

const itemColors = { a: "#ef4444", b: "#22c55e", c: "#f97316" };
const openItems = signal([]);
const many = signal(false);

function Sections() {
  const list = element("view");
  prop(list, "style", { gap: 4 });
  for (const name of ["a", "b", "c"]) {
    const face = element("view");
    prop(face, "style", { width: 60, height: 20 });
    const trigger = AccordionTrigger({
      accessibilityLabel: "section " + name,
      expandedStyle: { backgroundColor: blue },
      children: face,
    });
    const content = element("view");
    prop(content, "style", { width: 200, height: 20, backgroundColor: itemColors[name] });
    const parts = element("view");
    prop(parts, "style", { alignItems: "flex-start" });
    insert(parts, AccordionHeader({ children: trigger }));
    insert(parts, AccordionPanel({ reveal: true, children: content }));
    insert(list, AccordionItem({ value: name, children: parts }));
  }
  const holder = element("view");
  prop(holder, "style", { position: "absolute", top: 380, left: 10 });
  insert(holder, Accordion({
    get value() { return openItems(); },
    get multiple() { return many(); },
    change: (event) => {
      console.log("sections " + JSON.stringify(event.value));
      openItems.set(event.value);
    },
    children: list,
  }));
  return holder;
}

function Many() {
  const holder = element("view");
  prop(holder, "style", { position: "absolute", top: 380, left: 260 });
  insert(holder, Button({
    accessibilityLabel: "many",
    children: square(() => (many() ? blue : grey)),
    press: () => {
      many.set(!many());
      console.log("many " + many());
    },
  }));
  return holder;
}

mount(() => {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#ffffff" });
  insert(page, FormatBar());
  insert(page, Lock());
  insert(page, TabStrip());
  insert(page, Disclosure());
  insert(page, Sections());
  insert(page, Many());
  return page;
});
