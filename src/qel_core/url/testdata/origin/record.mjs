// Writes record.txt: for each pair of corpus.txt, whether the candidate
// address may replace the current one as the URL class of Node's runtime
// sees it: "same" when the current address does not parse, or both parse
// to one origin that is not "null"; "other" otherwise. Run once with
// Debian's nodejs from this folder (`node record.mjs`); the tests read only
// the record.
import { readFileSync, writeFileSync } from 'node:fs';

const parse = (text) => {
  try {
    return new URL(text);
  } catch {
    return null;
  }
};
const lines = readFileSync('corpus.txt', 'utf8').split('\n');
const out = ['# name<TAB>same or other, as the URL class of nodejs ' + process.version + ' answered'];
for (const line of lines) {
  if (line === '' || line.startsWith('#')) continue;
  const [name, current, candidate] = line.split('\t');
  const a = parse(current);
  const b = parse(candidate);
  let verdict;
  if (a === null) verdict = 'same';
  else if (b === null) verdict = 'other';
  else verdict = a.origin !== 'null' && a.origin === b.origin ? 'same' : 'other';
  out.push(name + '\t' + verdict);
}
writeFileSync('record.txt', out.join('\n') + '\n');
