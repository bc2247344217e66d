// Records the hosts that a standard URL implementation gives for a table
// of tricky page URLs, once, into web_hosts.inc beside this script. The
// web-view grant tests match their host patterns against exactly these
// hosts. Run with Node 20 or later:
//   node src/qel_core/access/testdata/record_web_hosts.mjs
// Each entry: the URL and `new URL(url).hostname`, or null when it does
// not parse.
import { writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const urls = [
  'https://evil.example\\.granted.com/',
  'https://evil.example\\x.granted.com/',
  'https://a.granted.com\\@evil.example/',
  'https://evil.example@a.granted.com/',
  'https://a.granted.com@evil.example/',
  'https://user:pw@a.granted.com:8443/p',
  'https://a.gran\tted.com/',
  'https://a.granted.com\t/',
  'https://a.granted.com\n.evil.example/',
  'https://EVIL.Granted.COM./',
  'https://bücher.granted.com/',
  'https://xn--bcher-kva.granted.com/',
  'https://a.granted.com%2F@evil.example/',
  'https://a.granted.com#@evil.example/',
  'https://a.granted.com?@evil.example/',
  'https:/\\a.granted.com/',
  'https:a.granted.com/',
  'http://0x7f.1/',
  'http://[::ffff:7f00:1]/',
  'https://a.granted.com:99999/',
  'https://a..granted.com/',
  'https://.granted.com/',
  'https://granted.com/',
  'https://%65vil.granted.com/',
];

const hostname = (u) => {
  try {
    return new URL(u).hostname;
  } catch {
    return null;
  }
};
const quote = (s) => JSON.stringify(s);
const lines = urls.map((u) => {
  const host = hostname(u);
  return `    {${quote(u)}, ${host === null ? 'std::nullopt' : quote(host)}},`;
});
const out = `// Recorded by record_web_hosts.mjs (Node ${process.version}); do not edit.\n${lines.join('\n')}\n`;
writeFileSync(join(dirname(fileURLToPath(import.meta.url)), 'web_hosts.inc'), out);
