// Run once under Node.js to record expected.txt:
//   node reference.js > expected.txt
const fs = require('fs');
const path = require('path');
const rows = eval(fs.readFileSync(path.join(__dirname, 'fixture.js'), 'utf8'));
const lines = [];
rows((...parts) => lines.push(parts.map(String).join(' '))).then(() => process.stdout.write(lines.join('\n') + '\n'));
