// The whole-application benchmark's page: a component that makes 10,000
// views, each with its own style object (width, height, margin and one of
// eight background colours), in one wrapping flex row that fills the
// 1200 × 800 window. The loop's time (performance.now() around it, in
// milliseconds) is logged as "build <ms>".
// ten_thousand.html beside this file is the same page for a browser.
import { mount } from "qel";
import { element, insert, prop } from "qel:rt";

const count = 10000;
const colours = ["#ef4444", "#f97316", "#eab308", "#22c55e", "#14b8a6", "#3b82f6", "#8b5cf6", "#ec4899"];

function Page() {
  const page = element("view");
  prop(page, "style", {
    display: "flex",
    flexDirection: "row",
    flexWrap: "wrap",
    alignContent: "flex-start",
    width: "100%",
    height: "100%",
    backgroundColor: "#ffffff",
  });
  const started = performance.now();
  for (let i = 0; i < count; i++) {
    const cell = element("view");
    prop(cell, "style", { width: 8, height: 8, margin: 1, backgroundColor: colours[i % colours.length] });
    insert(page, cell);
  }
  console.log(`build ${(performance.now() - started).toFixed(3)}`);
  return page;
}

mount(Page);
