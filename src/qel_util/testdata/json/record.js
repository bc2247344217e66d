// Writes record.txt: for each text of corpus.txt, whether the JavaScript
// engine's JSON.parse accepts it. Run once with Debian's nodejs from this
// folder (`node record.js`); the tests read only the record.
'use strict';
const fs = require('fs');
const lines = fs.readFileSync('corpus.txt', 'utf8').split('\n');
const out = ['# name<TAB>accept or reject, as JSON.parse of nodejs ' + process.version + ' answered'];
for (const line of lines) {
  if (line === '' || line.startsWith('#')) continue;
  const [name, hex] = line.split('\t');
  const text = Buffer.from(hex, 'hex').toString('utf8');
  let verdict = 'accept';
  try {
    JSON.parse(text);
  } catch (e) {
    verdict = 'reject';
  }
  out.push(name + '\t' + verdict);
}
fs.writeFileSync('record.txt', out.join('\n') + '\n');
