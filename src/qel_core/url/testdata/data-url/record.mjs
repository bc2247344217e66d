// Writes record.txt: for each data: URL of corpus.txt, the bytes that the
// fetch of Node's runtime answers (hex), or "reject" when the fetch fails;
// and record-fetch.txt: the same with the answer's status and content-type
// before the bytes ("200 <type> <hex>").
// Run once with Debian's nodejs from this folder (`node record.mjs`); the
// tests read only the record.
import { readFileSync, writeFileSync } from 'node:fs';

const lines = readFileSync('corpus.txt', 'utf8').split('\n');
const out = ['# name<TAB>hex bytes or reject, as fetch of nodejs ' + process.version + ' answered'];
const full = ['# name<TAB>status, content-type and hex bytes (one space between), or reject, as fetch of nodejs ' +
  process.version + ' answered'];
for (const line of lines) {
  if (line === '' || line.startsWith('#')) continue;
  const tab = line.indexOf('\t');
  const name = line.slice(0, tab);
  const url = line.slice(tab + 1).replaceAll('\\t', '\t').replaceAll('\\n', '\n');
  let verdict;
  let answer;
  try {
    const response = await fetch(url);
    verdict = Buffer.from(await response.arrayBuffer()).toString('hex');
    answer = response.status + ' ' + response.headers.get('content-type') + ' ' + verdict;
  } catch {
    verdict = 'reject';
    answer = 'reject';
  }
  out.push(name + '\t' + verdict);
  full.push(name + '\t' + answer);
}
writeFileSync('record.txt', out.join('\n') + '\n');
writeFileSync('record-fetch.txt', full.join('\n') + '\n');
