// bench_regexp's figures under node, for comparison: an anchored regular
// expression that fails, run on a million characters, and the markdown
// library's parse of 100 KB, 300 KB and 1 MB of the same document. Each
// figure is the least of several timed batches: µs an exec, ms a parse.
//
//   cd bench/marked_node
//   npm ci
//   npx esbuild entry.js --bundle --format=iife --outfile=build/marked_bench.js
//   taskset -c 2 node run.mjs
import "./build/marked_bench.js";

const { parse, markdownDocument } = globalThis.markedBench;

// The least time of `rounds` batches of `times` calls, in ms a call.
function least(f, times, rounds = 7) {
  let best = Infinity;
  for (let r = 0; r < rounds; ++r) {
    const start = process.hrtime.bigint();
    for (let i = 0; i < times; ++i) f();
    best = Math.min(best, Number(process.hrtime.bigint() - start) / 1e6 / times);
  }
  return best;
}

const million = "b".repeat(1_000_000);
for (const pattern of [/^a/, /^ {0,3}-/, /^(?:a|c)/, /(^a)/, /^a|^c/, /(?:^a|^c)/, /(?<=x)^a/, /^a/m, /a/]) {
  const ms = least(() => pattern.exec(million), 1000);
  console.log(`exec ${String(pattern).padEnd(12)} on 1,000,000 characters: ${(ms * 1000).toFixed(3)} µs`);
}
for (const kb of [100, 300, 1000]) {
  const text = markdownDocument(kb * 1024);
  const ms = least(() => parse(text), 1, 5);
  console.log(`parse ${kb} KB: ${ms.toFixed(1)} ms`);
}
