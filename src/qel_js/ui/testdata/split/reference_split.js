// Run once under Node.js to record expected.txt:
//   node reference_split.js > expected.txt
// The split below is written with the language's own descriptor operations.
const fs = require('fs');
const path = require('path');
function split(props, keys) {
  const picked = {};
  const rest = {};
  const wanted = Array.isArray(keys) ? keys.map((k) => (typeof k === 'symbol' ? k : String(k))) : [];
  if (typeof props === 'object' && props !== null) {
    for (const k of Reflect.ownKeys(props)) {
      const d = Object.getOwnPropertyDescriptor(props, k);
      if (!d.enumerable) continue;
      const target = wanted.includes(k) ? picked : rest;
      if ('get' in d) {
        Object.defineProperty(target, k, { get: d.get, set: d.set, enumerable: true, configurable: true });
      } else {
        Object.defineProperty(target, k, { value: d.value, writable: true, enumerable: true, configurable: true });
      }
    }
  }
  return [picked, rest];
}
const describe = eval(fs.readFileSync(path.join(__dirname, 'fixture.js'), 'utf8'));
process.stdout.write(describe(split) + '\n');
