// A second window: the main window shows a slate page, and a modal dialog
// owned by it opens centred over it. While the dialog is shown the main
// window takes no input; closing the dialog gives it back. The dialog's
// page is as large as the window it opens with. `Window.open` answers the
// dialog's `WindowRef`: the script lists the open windows and logs when
// the dialog closes.
import { mount } from "qel";
import { Window, windows } from "qel/desktop";
import { element, insert, prop } from "qel:rt";

function label(words, color) {
  const text = element("text");
  prop(text, "style", { fontFamily: "DejaVu Sans", fontSize: 20, lineHeight: 26, color });
  insert(text, words);
  return text;
}

function Main() {
  const page = element("view");
  prop(page, "class", "flex flex-col items-center justify-center w-full h-full bg-slate-200");
  insert(page, label("Main window", "#0f172a"));
  return page;
}

function Dialog() {
  const page = element("view");
  prop(page, "class", "flex flex-col items-center justify-center gap-3 w-60 h-40 bg-emerald-100");
  insert(page, label("Dialog", "#064e3b"));
  const bar = element("view");
  prop(bar, "class", "w-40 h-8 rounded-md bg-emerald-500");
  insert(page, bar);
  return page;
}

const openIds = () => windows().map((w) => w.id).join(", ");

mount(Main);
const dialog = Window.open(Dialog, {
  id: "dialog",
  kind: "dialog",
  parent: "main",
  modal: true,
  title: "Dialog",
  defaultSize: { width: 240, height: 160 },
  defaultPosition: "parentCenter",
});
console.log("open windows: " + openIds() + "; the dialog's parent is " + dialog.parent.id);
dialog.on("close", () => console.log("the dialog closed; open windows: " + openIds()));
