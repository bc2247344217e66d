// Records, once, the error codes that a reference implementation's
// `fs.promises` gives for the failures of readFile, writeFile, readdir,
// mkdir, readlink, unlink, rmdir and rename on a small tree (the one
// fs_test.cpp builds for the same check), into member_codes.inc beside this
// script. Run with Debian's Node 20:
//   node src/qel_core/fs/testdata/record_member_codes.mjs
// Each entry: the call, its path (and second path) beneath the tree's root,
// and the error's code, or "ok".
import { promises as fs, writeFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import os from "node:os";
import path from "node:path";

async function tree() {
  const root = await fs.mkdtemp(path.join(os.tmpdir(), "member-codes-"));
  await fs.mkdir(path.join(root, "dir"));
  await fs.mkdir(path.join(root, "full"));
  await fs.writeFile(path.join(root, "full", "inside"), "x");
  await fs.writeFile(path.join(root, "file.txt"), "hello");
  return root;
}

const cases = [
  ["readFile", "dir"], ["readFile", "missing.txt"], ["readFile", "file.txt/x"],
  ["writeFile", "dir"], ["writeFile", "nodir/x"],
  ["readdir", "missing"], ["readdir", "file.txt"],
  ["mkdir", "dir"], ["mkdir", "a/b/c"], ["mkdirRecursive", "file.txt"], ["mkdirRecursive", "file.txt/x"],
  ["readlink", "file.txt"], ["readlink", "missing"],
  ["unlink", "missing"], ["unlink", "dir"],
  ["rmdir", "full"], ["rmdir", "file.txt"], ["rmdir", "missing"],
  ["rename", "dir", "full"], ["rename", "missing", "x"], ["rename", "file.txt", "nodir/x"],
];
const lines = ["// Recorded by record_member_codes.mjs; do not edit.", `// Recorded with Node ${process.version}.`];
for (const [op, name, to = ""] of cases) {
  const root = await tree();
  const p = path.join(root, name);
  let answer = "ok";
  try {
    if (op === "writeFile") await fs.writeFile(p, "data");
    else if (op === "mkdirRecursive") await fs.mkdir(p, { recursive: true });
    else if (op === "rename") await fs.rename(p, path.join(root, to));
    else await fs[op](p);
  } catch (e) {
    answer = e.code;
  }
  lines.push(`    {"${op}", "${name}", "${to}", "${answer}"},`);
  await fs.rm(root, { recursive: true });
}
writeFileSync(path.join(path.dirname(fileURLToPath(import.meta.url)), "member_codes.inc"), lines.join("\n") + "\n");
