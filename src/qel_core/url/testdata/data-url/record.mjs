// Writes record.txt: for each data: URL of corpus.txt, the bytes that the
// fetch of Node's runtime answers (hex), or "reject" when the fetch fails.
// Run once with Debian's nodejs from this folder (`node record.mjs`); the
// tests read only the record.
import { readFileSync, writeFileSync } from 'node:fs';

const lines = readFileSync('corpus.txt', 'utf8').split('\n');
const out = ['# name<TAB>hex bytes or reject, as fetch of nodejs ' + process.version + ' answered'];
for (const line of lines) {
  if (line === '' || line.startsWith('#')) continue;
  const tab = line.indexOf('\t');
  const name = line.slice(0, tab);
  const url = line.slice(tab + 1).replaceAll('\\t', '\t').replaceAll('\\n', '\n');
  let verdict;
  try {
    const response = await fetch(url);
    verdict = Buffer.from(await response.arrayBuffer()).toString('hex');
  } catch {
    verdict = 'reject';
  }
  out.push(name + '\t' + verdict);
}
writeFileSync('record.txt', out.join('\n') + '\n');
