// Keyed rows, a conditional badge and a resource, all changed by timers.
// The status bar is amber while its resource loads and turns emerald once
// the timer promise settles it; later a timer reorders the keyed rows
// (each row keeps its view and moves) and shows the violet badge under
// them.
import { computed, mount, resource, signal } from "qel";
import { cond, each, element, insert, prop, spread } from "qel:rt";

const colours = { red: "#ef4444", green: "#22c55e", blue: "#3b82f6" };
const items = signal([{ name: "red" }, { name: "green" }, { name: "blue" }]);
const reordered = signal(false);

// Settled by a timer a second after the start.
const rowCount = resource(() => new Promise((resolve) => setTimeout(() => resolve(items().length), 1000)));

setTimeout(() => {
  const [red, green, blue] = items();
  items.set([blue, red, green]);
  reordered.set(true);
}, 2000);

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
  prop(page, "style", { width: "100%", height: "100%", gap: 4, backgroundColor: "#f8fafc" });

  const status = computed(() => (rowCount.loading() ? "loading" : "rows: " + rowCount()));
  insert(page, bar(() => ({ backgroundColor: rowCount.state() === "ready" ? "#10b981" : "#f59e0b" }), () => status()));

  const rows = element("view");
  prop(rows, "style", { gap: 4 });
  insert(rows, each(() => items(), (item) => bar(() => ({ backgroundColor: colours[item().name] }), () => item().name),
                    (item) => item.name));
  insert(page, rows);

  insert(page, cond(() => reordered(), () => bar(() => ({ backgroundColor: "#8b5cf6" }), () => "reordered")));
  return page;
}

mount(App);
