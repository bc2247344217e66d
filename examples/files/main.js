// A notes app and its files: it describes its data directory and its first
// note with `stat`, shows that a path outside its grant is refused at the
// call, then keeps memos under `${dataDir}/memos`: it lists the memos a
// previous run left, writes the next one, reads it back, renames and
// removes a scratch note, and shows the memos on its page.
import { mount, signal } from "qel";
import { element, insert, prop } from "qel:rt";
import { exists, lstat, mkdir, readdir, readFile, rename, stat, unlink, writeFile } from "fs/promises";

const shown = signal("…");
const memos = "${dataDir}/memos";

async function keepMemos() {
  await mkdir(memos, { recursive: true });
  const before = await readdir(memos);
  console.log("files: found " + before.length + " memos");
  const name = "memo-" + (before.length + 1) + ".txt";
  await writeFile(memos + "/" + name, "memo number " + (before.length + 1));
  console.log("files: read " + name + " " + (await readFile(memos + "/" + name, "utf8")));
  await writeFile(memos + "/scratch.txt", Uint8Array.from("for a moment", (c) => c.charCodeAt(0)));
  await rename(memos + "/scratch.txt", memos + "/renamed.txt");
  console.log("files: renamed scratch.txt, exists " + (await exists(memos + "/renamed.txt")));
  await unlink(memos + "/renamed.txt");
  console.log("files: removed renamed.txt, exists " + (await exists(memos + "/renamed.txt")));
  const after = await readdir(memos, { withFileTypes: true });
  const names = after.filter((entry) => !entry.isDirectory()).map((entry) => entry.name);
  console.log("files: memos " + names.join(", "));
  return names;
}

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
  const names = await keepMemos();
  shown.set(names.join("  "));
  // Logged once the page has had time to show the new text.
  setTimeout(() => console.log("files: shown"), 300);
})().catch((e) => console.log("files: failed " + e.code + " " + e.message));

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
