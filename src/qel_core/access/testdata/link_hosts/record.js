// Writes record.txt: for each host of corpus.txt, the host name that the
// URL parser of Debian's nodejs gives "https://" + host. Run once from this
// folder (`node record.js`); the tests read only the record.
'use strict';
const fs = require('fs');
const lines = fs.readFileSync('corpus.txt', 'utf8').split('\n');
const out = ['# name<TAB>hostname of new URL("https://" + host) in nodejs ' + process.version];
for (const line of lines) {
  if (line === '' || line.startsWith('#')) continue;
  const [name, hex] = line.split('\t');
  const host = Buffer.from(hex, 'hex').toString('utf8');
  let answer;
  try {
    answer = new URL('https://' + host).hostname;
  } catch (e) {
    answer = '(refused)';
  }
  out.push(name + '\t' + answer);
}
fs.writeFileSync('record.txt', out.join('\n') + '\n');
