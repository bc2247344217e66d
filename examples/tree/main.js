// A tree whose children change on timers: a folder row holds coloured
// item rows; a second after the start, then every 400 ms, the next change
// runs: an item is inserted, one
// moves to the end, one is removed, then a nested folder gains an item and
// loses it again.
// Each item keeps its node (looked up by its key), so a move moves the
// same view rather than making a new one.
import { mount, signal } from "qel";
import { element, insert, prop } from "qel:rt";

const colours = { red: "#ef4444", green: "#22c55e", blue: "#3b82f6", amber: "#f59e0b", violet: "#8b5cf6" };

const items = signal(["red", "green"]);
const nested = signal(["blue"]);

const changes = [
  () => items.set(["red", "green", "amber"]),   // inserted at the end
  () => items.set(["green", "amber", "red"]),   // red moves to the end
  () => items.set(["green", "red"]),            // amber is removed
  () => nested.set(["blue", "violet"]),         // the nested folder grows
  () => nested.set(["blue"]),                   // and its last row goes
];
let step = 0;
setTimeout(() => {
  const timer = setInterval(() => {
    changes[step++]();
    if (step === changes.length) clearInterval(timer);
  }, 400);
}, 600);

const font = { fontFamily: "DejaVu Sans", fontSize: 14, lineHeight: 18 };

function label(content, colour) {
  const text = element("text");
  prop(text, "style", { ...font, color: colour });
  insert(text, content);
  return text;
}

// One row a key, made once and reused.
function rows(read) {
  const made = new Map();
  return () =>
    read().map((key) => {
      if (!made.has(key)) {
        const row = element("view");
        prop(row, "style", { height: 24, paddingLeft: 8, justifyContent: "center",
                             backgroundColor: colours[key], borderRadius: 4 });
        insert(row, label(key, "#ffffff"));
        made.set(key, row);
      }
      return made.get(key);
    });
}

function Folder(name, read, extra) {
  const folder = element("view");
  prop(folder, "style", { gap: 4 });
  insert(folder, label(name, "#0f172a"));
  const children = element("view");
  prop(children, "style", { gap: 4, paddingLeft: 16 });
  insert(children, rows(read));
  if (extra) insert(children, extra);
  insert(folder, children);
  return folder;
}

function Tree() {
  const page = element("view");
  prop(page, "style", { width: "100%", height: "100%", padding: 12, backgroundColor: "#f8fafc" });
  insert(page, Folder("Folder", items, Folder("Nested", nested)));
  return page;
}

mount(Tree);
