// The hello page: a greeting and a button, centred in the window.
// hello.html beside this file is the same page for a browser, with every
// style written out.
import { mount } from "qel";
import { element, insert, prop } from "qel:rt";

const font = "DejaVu Sans";

function Label(content, style) {
  const label = element("text");
  prop(label, "style", { fontFamily: font, fontWeight: 400, ...style });
  insert(label, content);
  return label;
}

function Hello() {
  const page = element("view");
  prop(page, "style", {
    display: "flex",
    flexDirection: "column",
    justifyContent: "center",
    alignItems: "center",
    gap: 12,
    width: "100%",
    height: "100%",
    backgroundColor: "#f4f5f7",
  });
  insert(page, Label("Hello, world", { fontSize: 28, lineHeight: 34, color: "#1f2933" }));

  const button = element("view");
  prop(button, "style", {
    paddingTop: 8,
    paddingBottom: 8,
    paddingLeft: 16,
    paddingRight: 16,
    borderWidth: 1,
    borderStyle: "solid",
    borderColor: "#3b82f6",
    borderRadius: 6,
    backgroundColor: "#dbeafe",
  });
  insert(button, Label("Click me", { fontSize: 16, lineHeight: 20, color: "#1e3a8a" }));
  insert(page, button);

  console.log("Hello from qel");
  return page;
}

mount(Hello);
