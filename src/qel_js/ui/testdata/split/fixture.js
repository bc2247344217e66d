// Describes what a split function gives for props with data, accessor,
// symbol, index and non-enumerable properties: each result object's own
// keys in order with their descriptors, and whether a getter ran.
(function (split) {
  const calls = [];
  const sym = Symbol('s');
  const props = Object.create({ inherited: 1 });
  props.a = 1;
  Object.defineProperty(props, 'c', {
    get() { calls.push('get c'); return 3; },
    set(v) { calls.push('set c ' + v); },
    enumerable: true,
    configurable: false,
  });
  props.b = 2;
  props[sym] = 'symbol';
  Object.defineProperty(props, 'd', { value: 4, enumerable: true, writable: false, configurable: false });
  Object.defineProperty(props, 'hidden', { value: 5, enumerable: false });
  props[10] = 'ten';
  props[2] = 'two';
  const describe = (o) => Reflect.ownKeys(o).map((k) => {
    const d = Object.getOwnPropertyDescriptor(o, k);
    const own = Object.getOwnPropertyDescriptor(props, k);
    const kind = 'get' in d ? 'accessor' + (own && d.get === own.get && d.set === own.set ? ' same' : ' other')
                            : 'data ' + JSON.stringify(d.value);
    return String(typeof k === 'symbol' ? k.toString() : k) + '=' + kind + (d.enumerable ? ' e' : '') +
        (d.configurable ? ' c' : '') + (d.writable ? ' w' : '');
  }).join(', ');
  const cases = [
    ['picked a, c, symbol, 10', props, ['a', 'c', sym, 10]],
    ['keys not an array', props, 'a'],
    ['props not an object', 42, ['a']],
    ['no keys', props, []],
    ['duplicate and missing keys', props, ['b', 'b', 'zz', '2']],
  ];
  const out = [];
  for (const [name, p, keys] of cases) {
    const [picked, rest] = split(p, keys);
    out.push(name + ' | picked: ' + describe(picked) + ' | rest: ' + describe(rest));
  }
  out.push('getter calls while splitting: ' + calls.length);
  const [picked] = split(props, ['c']);
  picked.c = 9;
  out.push('through the copy: ' + picked.c + ' (' + calls.join(', ') + ')');
  return out.join('\n');
})
