// What the component library `qel/base` exports: its components, the
// functions of its two modules (Scrollbar.setTheme, AlertDialog.show) and
// its extra names. One square per expected export, in the order below,
// 19 to a row: emerald when the module gives it, red when it does not. The
// sorted list of the module's export names goes to the log once, then the
// answers of a few Scrollbar.setTheme calls.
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
  return page;
}

mount(Exports);
