// A notes app's first look at its files: it describes its data directory
// and its first note with `stat`, and shows that a path outside its grant
// is refused at the call. The page shows the data directory's mode.
import { mount, signal } from "qel";
import { element, insert, prop } from "qel:rt";
import { stat, lstat } from "fs/promises";

const shown = signal("…");

(async () => {
  const folder = await stat("${dataDir}");
  console.log("files: dataDir mode " + folder.mode + " directory " + folder.isDirectory());
  try {
    const note = await lstat("${dataDir}/notes/first.txt");
    console.log("files: first.txt " + note.size + " bytes, file " + note.isFile());
  } catch (e) {
    console.log("files: first.txt " + e.code + " " + e.message);
  }
  try {
    await stat("/etc/hostname");
  } catch (e) {
    console.log("files: refused " + e.code + " " + e.message);
  }
  shown.set("data folder mode " + folder.mode);
  // Logged once the page has had time to show the new text.
  setTimeout(() => console.log("files: shown"), 300);
})().catch((e) => console.log("files: failed " + e.message));

function Page() {
  const page = element("view");
  prop(page, "class", "flex flex-col items-center justify-center w-full h-full bg-amber-50");
  const text = element("text");
  prop(text, "style", { fontFamily: "DejaVu Sans", fontSize: 16, lineHeight: 22, color: "#78350f" });
  insert(text, () => shown());
  insert(page, text);
  return page;
}

mount(Page);
