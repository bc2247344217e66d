// Records the paths that a standard URL implementation gives for the grant
// paths of the HTTP rule tests, once, into grant_paths.inc beside this
// script. Run with Node 20 or later:
//   node src/qel_core/access/testdata/record_grant_paths.mjs
// Each entry: the path as a manifest writes it, and the pathname of
// new URL("http://h" + path), which is the stored form of the grant path.
import { writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const paths = [
  '/',
  '/api/v1',
  '/a b',
  '/A/B',
  '/x\\y',
  '/t\tab',
  '/line\nbreak\r',
  '/q"<>`{}',
  '/%41%2f',
  '/a%2',
  '/%zz',
  '/bücher/é',
  '/emoji/\u{1F600}',
  '/x/',
  '//double',
  '/a|b^c',
  '/~tilde/[x]',
  "/it's;a=b,c&d+e$f!g@h",
  '/.hidden/..dots/.../',
  '/%2E%2Ex',
];

const quote = (s) => JSON.stringify(s);
const lines = paths.map((p) => `    {${quote(p)}, ${quote(new URL('http://h' + p).pathname)}},`);
const out = `// Recorded by record_grant_paths.mjs (Node ${process.version}); do not edit.\n${lines.join('\n')}\n`;
writeFileSync(join(dirname(fileURLToPath(import.meta.url)), 'grant_paths.inc'), out);
