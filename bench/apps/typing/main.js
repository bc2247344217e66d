// The typing benchmark's page: the 10,000 views of the whole-application
// benchmark (each with its own style object, in one wrapping flex row that
// fills the window) under a single-line field at the top left, which a
// click focuses and the typing switch types into.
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
  for (let i = 0; i < count; i++) {
    const cell = element("view");
    prop(cell, "style", { width: 8, height: 8, margin: 1, backgroundColor: colours[i % colours.length] });
    insert(page, cell);
  }
  const field = element("input");
  prop(field, "style", { position: "absolute", left: 20, top: 20, width: 300, height: 60, fontSize: 40,
                         color: "#111827", backgroundColor: "#ffffff" });
  insert(page, field);
  return page;
}

mount(Page);
