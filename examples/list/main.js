// A virtualised list of 10,000 rows with a header, a footer and empty
// content. Only the rows in view are made: the core binds a few cells to
// item positions and the list renders each cell once. A second after the
// start a timer splices the first three rows out of the array; the list
// sends that change as one splice and every cell shows the item now at its
// position. Two seconds later the array is emptied and the empty content
// shows.
// `List` is the export of `qel/list`, reached through `qel`.
import { List, mount, signal } from "qel";
import { element, insert, prop, spread } from "qel:rt";

const green = "#22c55e", blue = "#3b82f6";
const items = signal(Array.from({ length: 10000 }, (_, i) => ({ id: i, label: "Row " + i })));

setTimeout(() => {
  items.set(items().slice(3));
  setTimeout(() => items.set([]), 2000);
}, 1000);

const font = { fontFamily: "DejaVu Sans", fontSize: 14, lineHeight: 18 };

function label(read) {
  const text = element("text");
  prop(text, "style", { ...font, color: "#ffffff" });
  insert(text, read);
  return text;
}

function bar(style, read) {
  const view = element("view");
  spread(view, { get style() { return { height: 24, paddingLeft: 8, justifyContent: "center", ...style() }; } });
  insert(view, label(read));
  return view;
}

function App() {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", backgroundColor: "#f8fafc" });
  const list = List({
    get each() { return items(); },
    keyExtractor: (item) => item.id,
    estimatedItemSize: 24,
    style: { flexGrow: 1 },
    header: () => bar(() => ({ backgroundColor: "#f59e0b" }), () => "Header"),
    footer: () => bar(() => ({ backgroundColor: "#8b5cf6" }), () => "Footer"),
    empty: () => bar(() => ({ backgroundColor: "#64748b" }), () => "No rows"),
    children: (item) => bar(() => ({ backgroundColor: item().id % 2 === 0 ? green : blue }), () => item().label),
  });
  insert(page, list);
  return page;
}

mount(App);
