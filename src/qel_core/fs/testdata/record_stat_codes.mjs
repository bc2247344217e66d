// Records, once, the codes that a reference implementation's
// `fs.promises.stat`/`lstat` give on a small tree (the one fs_test.cpp
// builds for the same check), into stat_codes.inc beside this script. Run
// with Debian's Node 20:
//   node src/qel_core/fs/testdata/record_stat_codes.mjs
// Each entry: the call, the path beneath the tree's root, and the answer:
// the error's code or "ok" and the kind the answer describes.
import { promises as fs, writeFileSync } from "node:fs";
import { fileURLToPath } from "node:url";
import os from "node:os";
import path from "node:path";

const root = await fs.mkdtemp(path.join(os.tmpdir(), "stat-codes-"));
await fs.mkdir(path.join(root, "dir"));
await fs.writeFile(path.join(root, "file.txt"), "hello");
await fs.symlink("file.txt", path.join(root, "in"));
await fs.symlink("missing.txt", path.join(root, "dangling"));
await fs.symlink("loop-b", path.join(root, "loop-a"));
await fs.symlink("loop-a", path.join(root, "loop-b"));

const lines = ["// Recorded by record_stat_codes.mjs; do not edit.", `// Recorded with Node ${process.version}.`];
const cases = ["dir", "file.txt", "in", "dangling", "missing.txt", "dir/missing.txt", "file.txt/x", "loop-a"];
for (const op of ["stat", "lstat"]) {
  for (const name of cases) {
    let answer;
    try {
      const s = await fs[op](path.join(root, name));
      answer = "ok " + (s.isSymbolicLink() ? "link" : s.isDirectory() ? "directory" : "file");
    } catch (e) {
      answer = e.code;
    }
    lines.push(`    {"${op}", "${name}", "${answer}"},`);
  }
}
await fs.rm(root, { recursive: true });
writeFileSync(path.join(path.dirname(fileURLToPath(import.meta.url)), "stat_codes.inc"), lines.join("\n") + "\n");
