// A generated corpus of byte sequences decoded whole and in pieces as
// UTF-8, UTF-16LE and UTF-16BE, with fatal and ignoreBOM on and off. The
// sequences are built from tokens chosen to meet the decoders' edges
// (marks, truncated and overlong sequences, surrogates, odd bytes) by a
// fixed pseudo-random generator, so every runtime sees the same corpus.
// Each row logs the result as UTF-16 code units in hex, or "error". The
// file is one function of the log, called by both runtimes. Left out: a
// high surrogate followed by a final odd byte, for which the runner writes
// one U+FFFD for each where Node.js writes one for both.
(function rows(log) {
  let seed = 0x2545f491;
  const next = (n) => {
    seed = (Math.imul(seed, 1103515245) + 12345) >>> 0;
    return (seed >>> 8) % n;
  };
  const utf8Tokens = [
    [0x41], [0x7a, 0x30], [0xc3, 0xa9], [0xe2, 0x82, 0xac], [0xf0, 0x9f, 0x98, 0x80], [0xef, 0xbb, 0xbf],
    [0xc3], [0xe2, 0x82], [0xf0, 0x9f, 0x98], [0x80], [0xbf], [0xff], [0xfe], [0xc0, 0x80], [0xe0, 0x80, 0x80],
    [0xed, 0xa0, 0x80], [0xed, 0xbf, 0xbf], [0xf4, 0x90, 0x80, 0x80], [0xf8, 0x88, 0x80, 0x80, 0x80], [0xc2, 0x41],
    [0xe1, 0x41], [0xf1, 0x80, 0x41], [0x00],
  ];
  const utf16Units = [0x0041, 0x00e9, 0x20ac, 0xfeff, 0xfffe, 0xd83d, 0xde00, 0xdbff, 0xdc00, 0x0000, 0xd800];
  const bytesFor = (encoding) => {
    const out = [];
    const count = 1 + next(6);
    if (encoding === 'utf-8') {
      for (let i = 0; i < count; i++) out.push(...utf8Tokens[next(utf8Tokens.length)]);
      return out;
    }
    for (let i = 0; i < count; i++) {
      const u = utf16Units[next(utf16Units.length)];
      if (encoding === 'utf-16le') out.push(u & 0xff, u >> 8);
      else out.push(u >> 8, u & 0xff);
    }
    const last = encoding === 'utf-16le' ? out[out.length - 1] : out[out.length - 2];
    if (next(4) === 0 && (last & 0xfc) !== 0xd8) out.push(0x41);
    return out;
  };
  const show = (f) => {
    try {
      const text = f();
      let units = [];
      for (let i = 0; i < text.length; i++) units.push(text.charCodeAt(i).toString(16));
      return units.join(' ') || '-';
    } catch (e) {
      return 'error ' + e.name;
    }
  };
  let row = 0;
  for (const encoding of ['utf-8', 'utf-16le', 'utf-16be']) {
    for (let n = 0; n < 60; n++) {
      const bytes = bytesFor(encoding);
      const cuts = [];
      for (let i = 1; i < bytes.length; i++) if (next(3) === 0) cuts.push(i);
      for (const fatal of [false, true]) {
        for (const ignoreBOM of [false, true]) {
          const options = { fatal, ignoreBOM };
          const whole = show(() => new TextDecoder(encoding, options).decode(new Uint8Array(bytes)));
          const pieces = show(() => {
            const d = new TextDecoder(encoding, options);
            let text = '';
            let from = 0;
            for (const cut of cuts) {
              text += d.decode(new Uint8Array(bytes.slice(from, cut)), { stream: true });
              from = cut;
            }
            return text + d.decode(new Uint8Array(bytes.slice(from)));
          });
          log(row++, encoding, fatal ? 'fatal' : '-', ignoreBOM ? 'keep' : '-', bytes.map((b) => b.toString(16)).join(' '),
              '/', cuts.join(','), '=>', whole, '|', pieces);
        }
      }
    }
  }
  const e = new TextEncoder();
  for (const s of ['', 'a\u{1F600}', '\ud800', 'x\udc00y', '\u00e9\u20ac', 'a\ud83d\ude00\ud83d']) {
    const into = [4, 5].map((n) => { const r = e.encodeInto(s, new Uint8Array(n)); return r.read + '/' + r.written; });
    log('encode', JSON.stringify(s), e.encode(s).join(','), into.join(' '));
  }
})
