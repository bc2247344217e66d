// Records, once, where a reference reader of source maps (the npm package
// `source-map`, its `originalPositionFor` with the greatest-lower-bound
// bias) resolves a table of generated positions in a few generated maps,
// into reference_positions.inc beside this script. Run with Debian's
// Node 20 and the package installed beside the script's working folder:
//   npm install source-map@0.6.1
//   node src/qel_engine/symbolicate/testdata/record_positions.mjs
// The maps keep the columns of a line ascending and distinct (the order the
// reference sorts by), and mix full segments, segments without a source,
// lines without segments and long values.
import { writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import path from "node:path";
import { fileURLToPath } from "node:url";

const require = createRequire(path.join(process.cwd(), "record.cjs"));
const { SourceMapConsumer } = require("source-map");
const { version: referenceVersion } = require("source-map/package.json");

const kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
function vlq(n) {
  let x = n < 0 ? (-n * 2) + 1 : n * 2;
  let out = "";
  do {
    let d = x % 32;
    x = Math.floor(x / 32);
    if (x > 0) d += 32;
    out += kDigits[d];
  } while (x > 0);
  return out;
}

// A small deterministic generator, so a new recording gives the same maps.
function generator(seed) {
  let s = seed >>> 0;
  return (n) => {
    s = (Math.imul(s, 1664525) + 1013904223) >>> 0;
    return s % n;
  };
}

function generatedMap(seed, lines, sourceCount) {
  const next = generator(seed);
  const sources = Array.from({ length: sourceCount }, (_, i) => (i % 2 === 0 ? "./" : "") + `src/part${i}.ts`);
  const segments = [];
  const text = [];
  let source = 0, sourceLine = 0, sourceColumn = 0;
  for (let line = 0; line < lines; ++line) {
    const row = [];
    const count = next(4) === 0 ? 0 : 1 + next(12);
    let column = next(3) === 0 ? 0 : next(40);
    let previousColumn = 0;
    for (let k = 0; k < count; ++k) {
      const values = [column - previousColumn];
      previousColumn = column;
      if (next(6) !== 0) {
        const s = next(sourceCount);
        const l = Math.max(0, sourceLine + next(9) - 3);
        const c = next(5) === 0 ? next(2000) : next(80);
        values.push(s - source, l - sourceLine, c - sourceColumn);
        source = s; sourceLine = l; sourceColumn = c;
        segments.push({ line, column });
      }
      row.push(values.map(vlq).join(""));
      column += 1 + (next(5) === 0 ? next(900) : next(30));
    }
    text.push(row.join(","));
  }
  return { json: JSON.stringify({ version: 3, sources, names: [], mappings: text.join(";") }), lines };
}

const maps = [generatedMap(7, 24, 3), generatedMap(1234, 40, 5), generatedMap(99, 12, 1)];
const cases = [];
for (const [index, map] of maps.entries()) {
  const consumer = new SourceMapConsumer(JSON.parse(map.json));
  const asked = new Set();
  consumer.eachMapping((m) => {
    for (const column of [m.generatedColumn, m.generatedColumn + 1, m.generatedColumn + 2]) {
      asked.add(`${m.generatedLine}:${column}`);
    }
    if (m.generatedColumn > 0) asked.add(`${m.generatedLine}:${m.generatedColumn - 1}`);
  });
  for (let line = 1; line <= map.lines + 2; ++line) {
    asked.add(`${line}:0`);
    asked.add(`${line}:5000`);
  }
  const positions = [...asked].map((p) => p.split(":").map(Number)).sort((a, b) => a[0] - b[0] || a[1] - b[1]);
  for (const [line, column] of positions) {
    const found = consumer.originalPositionFor({ line, column, bias: SourceMapConsumer.GREATEST_LOWER_BOUND });
    // The engine prints columns from 1, the reference counts them from 0.
    const printed = found.source === null ? "" : `${found.source}:${found.line}:${found.column + 1}`;
    cases.push(`    {${index}, ${line}, ${column + 1}, "${printed}"},`);
  }
}

// Included by the test after its declaration of `ReferenceCase`.
const lines = [
  "// Recorded by record_positions.mjs; do not edit.",
  `// Recorded with Node ${process.version} and source-map ${referenceVersion}.`,
  "constexpr std::string_view kReferenceMaps[] = {",
  ...maps.map((m) => `    R"(${m.json})",`),
  "};",
  "// {map, line, column, \"source:line:column\" or \"\" when unresolved}",
  "constexpr ReferenceCase kReferenceCases[] = {",
  ...cases,
  "};",
  "",
];
writeFileSync(path.join(path.dirname(fileURLToPath(import.meta.url)), "reference_positions.inc"), lines.join("\n"));
