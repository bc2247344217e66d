// Rows of URL, URLSearchParams, Blob and File, generated from small lists
// of inputs: every URL input against every base with all its getters,
// every setter with every value, query strings and pair lists through the
// URLSearchParams methods, and blobs of several parts, types and endings
// with their slices. A throw is logged by its error's name alone, as the
// runner's messages differ from Node.js's. The file is one async function
// of the log, called by the runner and by Node.js (reference.js).
//
// Left out because the runner departs there on purpose (its own tests cover
// them): the constructor's message ("Invalid URL: " and the input, where
// Node.js says "Invalid URL" with a code); `slice` with fractional offsets
// (truncated toward zero here, where Node.js converts them otherwise);
// `text()` of bytes that begin with a byte-order mark (kept here);
// `lastModified` NaN and the infinities (kept here, 0 in Node.js);
// `URLSearchParams.prototype[Symbol.iterator]`, a function of its own here
// that does what `entries` does (the same function in Node.js); a method
// called with too few arguments (converted from undefined here, a
// TypeError in Node.js); a `null` init (the text "null" here, an empty
// list in Node.js); iterators made before a change (a snapshot here, live
// in Node.js); a lone CR with native endings (a LF here, kept in Node.js).
(async function rows(log) {
  const attempt = (row, f) => {
    try {
      return f();
    } catch (e) {
      log(row, 'throws ' + e.name);
      return undefined;
    }
  };
  const getters = ['href', 'origin', 'protocol', 'username', 'password', 'host', 'hostname', 'port', 'pathname',
                   'search', 'hash'];
  const parts = (u) => getters.map((g) => u[g]).join(' | ');

  const inputs = [
    'https://user:pw@EXAMPLE.com:8080/a/./b/../c?q=1&r=a+b#frag',
    'http://[::1]:80/',
    'HTTP://x.example',
    'file:///C:/a/../b',
    'blob:https://a.example/uuid',
    'data:text/plain,hi there',
    'mailto:someone@example.com',
    'http://m\u00fcnchen.de/\u00e4?\u00f6#\u00fc',
    'http://1.2.3/',
    'http://0x7f.1/',
    '//other/y',
    '/a',
    '?q',
    '#h',
    '',
    'http://a b/',
    'https://x/%zz',
    'opaque-scheme:/.//p',
    'ws://x:80/',
    'http://x/??a=b&c=d',
  ];
  const bases = [undefined, 'http://base.example/dir/file?bq#bf', 'file:///C:/dir/', 'not a base'];
  for (const input of inputs) {
    for (const base of bases) {
      const row = 'url ' + JSON.stringify(input) + ' ' + JSON.stringify(base);
      const u = attempt(row, () => new URL(input, base));
      if (u) log(row, parts(u), u.searchParams.toString(), u.searchParams.size);
      log(row, 'canParse', URL.canParse(input, base), 'parse', URL.parse(input, base)?.href ?? null);
    }
  }

  const targets = ['https://u:p@h.example:8080/p?q=1#f', 'file:///C:/x', 'mailto:a@b', 'http://h/'];
  const values = {
    href: ['http://n/', 'nope', '/rel'],
    protocol: ['https', 'ftp:', 'file', 'x y'],
    username: ['', 'me', 'a b@c'],
    password: ['', 'se:cret'],
    host: ['', 'o.example:99', 'o.example:abc', '[::2]'],
    hostname: ['', 'O.example', 'a/b'],
    port: ['', '99', 'abc', '65536', '443', '12ab'],
    pathname: ['', '/a b', 'x/../y', '%2e'],
    search: ['', '?', 'a=1&b=2', '??x', '#no'],
    hash: ['', '#', 'x y', '#\u00e9'],
  };
  for (const target of targets) {
    for (const [setter, list] of Object.entries(values)) {
      for (const value of list) {
        const u = new URL(target);
        const params = u.searchParams;
        const row = 'set ' + target + ' ' + setter + ' ' + JSON.stringify(value);
        attempt(row, () => { u[setter] = value; });
        log(row, u.href, params === u.searchParams, params.toString());
      }
    }
  }

  const queries = ['', '?', '?a=1&&b', 'a+b=c%20d', '%zz=%41', '=x', 'a=1=2', '&&', '\u00e9=\u00fc',
                   'a=%F0%9F%98%80', 'b=2&a=1&b=0&A=3'];
  for (const query of queries) {
    const p = new URLSearchParams(query);
    const row = 'params ' + JSON.stringify(query);
    log(row, JSON.stringify([...p]), p.size, p.toString());
    log(row, 'get', p.get('a'), p.has('a'), p.has('a', '1'), JSON.stringify(p.getAll('b')));
    p.sort();
    log(row, 'sorted', p.toString());
    p.set('b', 'x y');
    p.append('c', '&=');
    p.delete('a', '1');
    log(row, 'changed', p.toString(), JSON.stringify([...p.keys()]), JSON.stringify([...p.values()]));
  }
  const inits = [
    [['a', '1'], ['b', '2']],
    [['a', 1, 2]],
    [['a']],
    [5],
    { x: '1 2', y: '&', 1: 'one' },
    new Map([['k', 'v']]),
    12,
  ];
  for (const init of inits) {
    const row = 'init ' + JSON.stringify(init instanceof Map ? [...init] : init);
    const p = attempt(row, () => new URLSearchParams(init));
    if (p) log(row, p.toString());
  }
  {
    const p = new URLSearchParams([['\ufffd', '1'], ['\u{10000}', '2'], ['b', '3'], ['a', '4'], ['b', '5']]);
    p.sort();
    log('sort code units', JSON.stringify([...p.values()]));
    const seen = [];
    const q = new URLSearchParams('a=1&b=2');
    q.forEach((v, n) => { seen.push(n); if (n === 'a') q.append('c', '3'); });
    log('forEach', seen.join());
    attempt('forEach 5', () => q.forEach(5));
    const u = new URL('http://h/p?a=1#f');
    u.searchParams.append('b', 'c d');
    log('linked append', u.href);
    u.searchParams.delete('a');
    u.searchParams.delete('b');
    log('linked empty', u.href);
  }

  const blobParts = [[], ['abc'], ['a\r\nb\nc\r\n'], [new Uint8Array([104, 105])], [new Blob(['xy']), 'z', 7]];
  for (const p of blobParts) {
    for (const type of ['', 'Text/HTML', '\u00e9']) {
      for (const endings of ['transparent', 'native']) {
        const b = new Blob(p, { type, endings });
        log('blob', JSON.stringify(p.map(String)), JSON.stringify(type), endings, b.size, JSON.stringify(b.type),
            JSON.stringify(await b.text()));
      }
    }
  }
  attempt('blob endings NATIVE', () => new Blob([], { endings: 'NATIVE' }));
  attempt('blob parts string', () => new Blob('abc'));
  const ten = new Blob(['0123456789']);
  const cuts = [[-3], [2, 5], [5, 2], [-20, 20], [0, -1], [], [8, 100], [-5, -2]];
  for (const cut of cuts) {
    const s = ten.slice(...cut);
    log('slice', JSON.stringify(cut), s.size, await s.text(), JSON.stringify(s.type));
  }
  log('slice type', JSON.stringify(ten.slice(0, 1, 'A/B').type));
  const bytes = await new Blob([new Uint8Array([1, 2, 3])]).bytes?.();
  log('bytes', bytes === undefined ? 'none' : Array.from(bytes).join());
  log('arrayBuffer', new Uint8Array(await ten.slice(1, 3).arrayBuffer()).join());
  const reader = new Blob([new Uint8Array([1, 2, 3])]).stream().getReader();
  for (;;) {
    const r = await reader.read();
    if (r.done) break;
    log('stream chunk', r.value.constructor.name, r.value.length);
  }
  const f = new File(['abc'], 'n.txt', { type: 'TEXT/plain', lastModified: 42 });
  log('file', f.name, f.type, f.size, f.lastModified, f instanceof Blob, f instanceof File, await f.text());
  attempt('file no name', () => new File(['x']));
})
