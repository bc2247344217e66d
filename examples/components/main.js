// What the component library `qel/base` exports: its components, the
// functions of its two modules (Scrollbar.setTheme, AlertDialog.show) and
// its extra names. One square per expected export, in the order below,
// 19 to a row: emerald when the module gives it, red when it does not. The
// sorted list of the module's export names goes to the log once, then the
// answers of a few Scrollbar.setTheme calls.
//
// Below them, one element of each of the 30 component types, in
// registration order, 15 to a row: each type that takes children is given
// one sky-blue square as its child (ToolbarSeparator and Scrollbar take
// none and show nothing; the closed Popover, HoverCard and Tooltip show
// nothing of theirs). A few plain props go with them, and one value a
// decoder refuses: Progress's `value` "half", logged as a warning.
import { mount } from "qel";
import { element, insert, prop } from "qel:rt";
import * as base from "qel/base";

const components = [
  "Accordion", "AccordionItem", "AccordionHeader", "AccordionTrigger", "AccordionPanel", "Avatar", "AvatarGroup",
  "Button", "Link", "Checkbox", "Collapsible", "Pagination", "Radio", "RadioGroup", "Slider", "Scrollbar", "Switch",
  "Progress", "Tab", "Tabs", "Toggle", "ToggleGroup", "TitleBar", "Toolbar", "ToolbarGroup", "ToolbarSeparator",
];
const extras = ["NavStack", "NavPage", "Dialog", "createNavStack", "Input"];

const present = [
  ...components.map((name) => typeof base[name] === "function"),
  typeof base.Scrollbar?.setTheme === "function",
  typeof base.AlertDialog?.show === "function",
  ...extras.map((name) => base[name] !== undefined),
];

console.log("exports: " + Object.keys(base).sort().join(", "));

// What Scrollbar.setTheme answers: nothing for a theme or none, the
// argument error for anything else.
function setTheme(...args) {
  try {
    return String(base.Scrollbar.setTheme(...args));
  } catch (e) {
    return `${e.name}: ${e.message}`;
  }
}
console.log("setTheme(): " + setTheme());
console.log("setTheme(vertical): " + setTheme({ vertical: { class: "bar" }, motion: { idle: 500 } }));
console.log("setTheme(5): " + setTheme(5));
console.log('setTheme(mode "Hover"): ' + setTheme({ mode: "Hover" }));
console.log('setTheme(entrance "slide"): ' + setTheme({ motion: { entrance: "slide" } }));
console.log("setTheme(null): " + setTheme(null));

const sky = "#0ea5e9";
function child() {
  const square = element("view");
  prop(square, "style", { width: 20, height: 20, backgroundColor: sky });
  return square;
}

// Each type with the props it is given; `children` is added for every
// type that takes them.
const elements = [
  ["Accordion", { multiple: true, value: ["one"] }],
  ["AccordionItem", { value: "one" }],
  ["AccordionHeader", { level: 2 }],
  ["AccordionTrigger", { accessibilityLabel: "Open" }],
  // Outside an item a panel is closed: kept mounted with `reveal`, it keeps
  // its place at height 0 with its child hidden.
  ["AccordionPanel", { keepMounted: true, reveal: true }],
  // Its fallback hidden, so that its children stand where the others do.
  ["Avatar", { name: "Ada", fallbackDelay: 100, fallbackStyle: { display: "none" } }],
  ["AvatarGroup", { limit: 2, total: 5 }],
  ["Button", { disabled: false, expanded: true, hitSlop: 4 }],
  ["Link", { href: "https://example.com", openWith: "app" }],
  ["Checkbox", { checked: true }],
  ["Collapsible", { open: true }],
  // Its controls hidden, so that its children stand where the others do.
  ["Pagination", { page: 1, totalPages: 3, itemStyle: { display: "none" } }],
  ["Radio", { checked: true }],
  ["RadioGroup", { axis: "horizontal" }],
  ["Slider", { value: [10, 20], max: 50, scale: "linear" }],
  ["Scrollbar", { axis: "horizontal", mode: "hover", minThumbLength: 24 }],
  ["Switch", { checked: true }],
  ["Progress", { value: "half" }],
  ["Tab", { selected: true }],
  ["Tabs", { orientation: "vertical" }],
  ["Toggle", { pressed: true }],
  ["ToggleGroup", { axis: "vertical" }],
  ["TitleBar", {}],
  ["Toolbar", { axis: "horizontal" }],
  ["ToolbarGroup", { disabled: true }],
  ["ToolbarSeparator", {}],
  ["Popover", { placement: "top", offset: 8 }],
  ["HoverCard", { openDelay: 10 }],
  ["Sheet", { side: "bottom", detents: ["medium", { fraction: 0.5 }] }],
  ["Tooltip", { placement: "left", delay: 0 }],
];
const childless = ["Scrollbar", "ToolbarSeparator"];

function Elements() {
  const row = element("view");
  prop(row, "style", {
    display: "flex",
    flexDirection: "row",
    flexWrap: "wrap",
    alignItems: "flex-start",
    alignContent: "flex-start",
    gap: 4,
    width: 15 * 24,
  });
  for (const [name, props] of elements) {
    const given = childless.includes(name) ? props : { ...props, children: child() };
    insert(row, base[name](given));
  }
  return row;
}

function Exports() {
  const page = element("view");
  prop(page, "style", {
    display: "flex",
    flexDirection: "row",
    flexWrap: "wrap",
    alignContent: "flex-start",
    gap: 4,
    padding: 8,
    width: "100%",
    height: "100%",
    backgroundColor: "#ffffff",
  });
  for (const given of present) {
    const square = element("view");
    prop(square, "style", { width: 20, height: 20, backgroundColor: given ? "#10b981" : "#ef4444" });
    insert(page, square);
  }
  const elementsRow = element("view");
  prop(elementsRow, "style", { width: "100%", marginTop: 8 });
  insert(elementsRow, Elements());
  insert(page, elementsRow);
  return page;
}

mount(Exports);
