// Rows of argument and init conversions shared by the web classes, after
// the record, sequence and argument-order cases of the web-platform-tests
// suite (3-Clause BSD License, Copyright (c) the web-platform-tests
// contributors). Each row logs what the script can observe (property
// reads through a proxy, getters, the result); a throw is logged by the
// error's name alone. The file is one async function of the log, called by
// both runtimes.
(async function rows(log) {
  const name = (e) => (e && e.name) || String(e);
  const attempt = (row, f) => {
    try {
      return f();
    } catch (e) {
      log(row, 'throws', name(e));
    }
  };
  // A record whose every property access is logged.
  const traced = (row, target) => new Proxy(target, {
    ownKeys(t) { log(row, 'ownKeys'); return Reflect.ownKeys(t); },
    getOwnPropertyDescriptor(t, k) { log(row, 'descriptor', String(k)); return Reflect.getOwnPropertyDescriptor(t, k); },
    get(t, k, r) { log(row, 'get', String(k)); return Reflect.get(t, k, r); },
  });
  const hidden = (target, key) => Object.defineProperty(target, key, { value: 'h', enumerable: false });

  for (const [row, make, read] of [
    ['headers record', (init) => new Headers(init), (h) => [...h].join(';')],
    ['params record', (init) => new URLSearchParams(init), (p) => p.toString()],
  ]) {
    // Own keys once, then each key's descriptor followed by its value; a
    // key that is not enumerable is not read.
    const made = attempt(row, () => make(traced(row, hidden({ a: '1', b: '2' }, 'c'))));
    if (made) log(row, read(made));
    // A key that is a Symbol.
    const symbolic = { a: '1' };
    symbolic[Symbol('s')] = '2';
    const withSymbol = attempt(row + ' symbol', () => make(symbolic));
    if (withSymbol) log(row + ' symbol', read(withSymbol));
    // A value getter runs before the next key is looked at.
    const getters = {};
    Object.defineProperty(getters, 'x', { enumerable: true, get() { log(row, 'getter x'); return 'v'; } });
    Object.defineProperty(getters, 'y', { enumerable: true, get() { log(row, 'getter y'); return 'w'; } });
    const fromGetters = attempt(row + ' getters', () => make(getters));
    if (fromGetters) log(row + ' getters', read(fromGetters));
  }

  {
    // Two keys that become the same text once lone surrogates are replaced.
    const p = new URLSearchParams({ '\uD835x': '1', '\uDC00x': '2' });
    log('params usvstring keys', p.size, JSON.stringify([...p]));
  }

  {
    // An instance with its own iterator, given as the init of a new one.
    const h = new Headers({ a: '1' });
    h[Symbol.iterator] = function* () { yield ['b', '2']; };
    log('headers own iterator', [...new Headers(h).keys()].join(','));
    const p = new URLSearchParams('a=1');
    p[Symbol.iterator] = function* () { yield ['b', '2']; };
    log('params own iterator', new URLSearchParams(p).toString());
    // A plain object with an iterator is a sequence, not a record.
    const plain = { a: '1', [Symbol.iterator]: function* () { yield ['c', '3']; } };
    log('plain own iterator', [...new Headers(plain).keys()].join(','), new URLSearchParams(plain).toString());
  }

  for (const [row, proto] of [
    ['operations headers', Headers.prototype],
    ['operations blob', Blob.prototype],
    ['operations readable', ReadableStream.prototype],
  ]) {
    const enumerable = Object.keys(proto).filter((k) => typeof Object.getOwnPropertyDescriptor(proto, k).value === 'function');
    log(row, enumerable.length > 0 ? 'enumerable' : 'not enumerable');
  }

  for (const [row, source] of [['null', null], ['undefined', undefined], ['number', 5]]) {
    const s = attempt('readable source ' + row, () => new ReadableStream(source));
    if (s) log('readable source ' + row, 'made', s.locked);
  }

  {
    // Arguments are converted in order: the parts, then the options.
    const parts = { [Symbol.iterator]() { log('blob order', 'parts'); return [][Symbol.iterator](); } };
    const options = { get type() { log('blob order', 'type'); return 'text/plain'; } };
    log('blob order', new Blob(parts, options).type);
    // Parts that are no sequence fail before the options are read.
    attempt('blob bad parts', () => new Blob(5, { get type() { log('blob bad parts', 'type'); return ''; } }));
  }
})
