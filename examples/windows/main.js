// Windows: the main window shows a slate page. Ctrl+I (Cmd+I on macOS)
// opens a tools window, an emerald page of its own, and the next press
// closes it again; the application menu's Window > Tools item does the
// same, and the main page darkens while the tools are open. The tray icon shows a title of two runs, the first in tomato, and
// the script logs the open windows each time they change.
import { effect, keymap, mount, signal } from "qel";
import { Menu, Tray, Window, windows } from "qel/desktop";
import { element, insert, prop } from "qel:rt";

const toolsOpen = signal(false);
const toggleTools = () => toolsOpen.set(!toolsOpen());

function label(words, color) {
  const text = element("text");
  prop(text, "style", { fontFamily: "DejaVu Sans", fontSize: 20, lineHeight: 26, color });
  insert(text, words);
  return text;
}

// The main page darkens while the tools window is open.
function Main() {
  const page = element("view");
  effect(() =>
    prop(
      page,
      "class",
      "flex flex-col items-center justify-center w-full h-full " + (toolsOpen() ? "bg-slate-300" : "bg-slate-200"),
    ),
  );
  insert(page, label("Main window", "#0f172a"));
  return page;
}

function Tools() {
  const page = element("view");
  prop(page, "class", "flex flex-col items-center justify-center gap-3 w-full h-full bg-emerald-100");
  insert(page, label("Tools", "#064e3b"));
  const bar = element("view");
  prop(bar, "class", "w-40 h-8 rounded-md bg-emerald-500");
  insert(page, bar);
  return page;
}


keymap.bind("mod+i", toggleTools);
Menu.setApplicationMenu([
  { label: "&Window", submenu: [{ label: "Tools", onSelect: toggleTools }, { type: "separator" }, { role: "quit" }] },
]);
Tray.set({ tooltip: "Windows", title: [{ text: "2", color: "tomato" }, { text: " windows" }] });

mount(() => [
  Main(),
  Window({
    id: "tools",
    title: "Tools",
    defaultSize: { width: 240, height: 160 },
    get open() {
      return toolsOpen();
    },
    // The window's own close button closes it too.
    onOpenChange: (e) => toolsOpen.set(e.open),
    get children() {
      return Tools();
    },
  }),
]);
effect(() => console.log("open windows: " + windows().map((w) => w.id).join(", ")));
