// Records expected.txt once with an outside runtime: `node reference_run.js fixture.js > expected.txt`.
const fs = require('fs');
const source = fs.readFileSync(process.argv[2], 'utf8');
const describe = eval(source);
process.stdout.write(describe((v) => JSON.parse(JSON.stringify(v))) + '\n');
