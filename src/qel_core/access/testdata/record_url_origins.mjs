// Records the origins that a standard URL implementation gives for the
// pages and allowed origins of the web-view origin tests, once, into
// url_origins.inc beside this script. Run with Node 20 or later:
//   node src/qel_core/access/testdata/record_url_origins.mjs
// Each entry: the page URL, the allowed origin, the page's origin as
// serialised, whether the two are the same origin (an opaque origin is
// never the same as anything), and where the web-view rule decides
// otherwise, the rule's answer with the reason.
import { writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const cases = [
  ['https://app.test/home', 'https://app.test'],
  ['https://app.test:443/', 'https://app.test'],
  ['https://app.test:0443/', 'https://app.test:443'],
  ['http://app.test/', 'http://app.test:80'],
  ['http://app.test:8080/', 'http://app.test'],
  ['http://app.test:8080/x', 'http://app.test:8080'],
  ['https://APP.Test/', 'https://app.test'],
  ['https://user:pw@app.test/', 'https://app.test'],
  ['https://app.test./', 'https://app.test'],
  ['https://bücher.example/', 'https://xn--bcher-kva.example'],
  ['http://[::1]:8080/', 'http://[0:0::1]:8080'],
  ['http://0x7f.0.0.1/', 'http://127.0.0.1'],
  ['https://app.test/', 'http://app.test'],
  ['blob:https://app.test/1234', 'https://app.test'],
  ['wss://app.test/', 'wss://app.test'],
  ['file:///etc/passwd', 'file:///etc/passwd'],
];

// Where the web-view rule answers differently from a plain origin
// comparison, and why (a blob: URL is read by the URL inside it, and any
// scheme may be the view's own origin, so none does now).
const rule = {};

const quote = (s) => JSON.stringify(s);
const lines = cases.map(([page, allowed]) => {
  const origin = new URL(page).origin;
  const allowedOrigin = new URL(allowed).origin;
  const same = origin !== 'null' && origin === allowedOrigin;
  const [granted, why] = rule[page] ?? [same, ''];
  return `    {${quote(page)}, ${quote(allowed)}, ${quote(origin)}, ${same}, ${granted}, ${quote(why)}},`;
});
const out = [
  '// Recorded by record_url_origins.mjs; do not edit.',
  `// Recorded with Node ${process.version}.`,
  ...lines,
  '',
].join('\n');
writeFileSync(join(dirname(fileURLToPath(import.meta.url)), 'url_origins.inc'), out);
