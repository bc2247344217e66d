// Rows of Headers, Request, Response and their bodies: each row logs the
// values it sees; a throw or a rejection is logged by its error's name
// alone, as the runner's messages differ from Node.js's. The file is one
// async function of the log, called by the runner and by Node.js
// (reference.js).
//
// Left out because the runner departs there on purpose (its own tests cover
// them): multipart bodies written from FormData (the boundary differs);
// `blob()` with content-type parameters (lower-cased whole here);
// Response.redirect with a relative URL (the context's URL decides here);
// the stream of `body` read after `text` (cancelled and free here, where
// Node.js reads every body through its stream and leaves it locked);
// a lower-case "patch" method (upper-cased here); a source request given
// with a null body (left untouched here); stream chunks that are other
// views than Uint8Array (read here); the `priority` member; `duplex` read
// for bodies that are no stream.
(async function rows(log) {
  const attempt = (row, f) => {
    try {
      return f();
    } catch (e) {
      log(row, 'throws ' + e.name);
      return undefined;
    }
  };
  const settle = async (row, p) => {
    try {
      return await p;
    } catch (e) {
      log(row, 'rejects ' + e.name);
      return undefined;
    }
  };
  const pairs = (h) => JSON.stringify([...h]);

  // Headers.
  const h = new Headers([['B', '2'], ['a', ' 1 '], ['set-cookie', 'x=1'], ['Set-Cookie', 'y=2'], ['b', '3']]);
  log('headers', pairs(h), h.get('B'), JSON.stringify(h.getSetCookie()), h.has('SET-COOKIE'));
  h.set('b', 'z');
  h.delete('a');
  log('headers set', pairs(h));
  for (const [name, value] of [['a b', 'v'], ['x', 'a\nb'], ['x', '\u0100'], ['', 'v']])
    attempt('headers bad ' + JSON.stringify(name) + ' ' + JSON.stringify(value), () => new Headers([[name, value]]));
  attempt('headers pair', () => new Headers([['a']]));
  log('headers record', pairs(new Headers({ Z: '1', y: '2' })));

  // Response construction.
  const r0 = new Response();
  log('response default', r0.status, r0.ok, JSON.stringify(r0.statusText), r0.type, JSON.stringify(r0.url),
      r0.redirected, r0.body, r0.bodyUsed);
  for (const status of [200.9, 299, 300, 599, 600, 199, NaN, '204'])
    attempt('response status ' + status, () => log('response status ' + status, new Response(null, { status }).status));
  for (const statusText of ['OK', 'caf\u00e9', 'a\tb', 'a\nb', 'a\x7f'])
    attempt('response statusText ' + JSON.stringify(statusText),
            () => log('response statusText', JSON.stringify(new Response(null, { statusText }).statusText)));
  for (const status of [204, 205, 304])
    attempt('response null body ' + status, () => new Response('', { status }));
  log('response null body accepted', new Response(null, { status: 204 }).status);
  attempt('response init', () => new Response(null, 5));
  log('response string type', new Response('x').headers.get('content-type'),
      new Response('x', { headers: { 'Content-Type': 'a/b' } }).headers.get('content-type'));
  log('response params type', new Response(new URLSearchParams('a=1')).headers.get('content-type'));
  log('response buffer type', new Response(new Uint8Array(1)).headers.get('content-type'),
      new Response(new Blob(['x'])).headers.get('content-type'),
      new Response(new Blob(['x'], { type: 'Text/X' })).headers.get('content-type'));

  // Statics.
  const e = Response.error();
  log('error', e.type, e.status, e.ok, pairs(e.headers));
  attempt('error headers', () => e.headers.append('a', 'b'));
  const red = Response.redirect('https://example.com/a b?c');
  log('redirect', red.status, red.headers.get('location'), Response.redirect('https://e.com/', 301.5).status);
  for (const status of [200, 300, 309, 307, 308, 303])
    attempt('redirect status ' + status, () => log('redirect status', Response.redirect('https://e.com/', status).status));
  attempt('redirect url', () => Response.redirect('http://[bad'));
  attempt('redirect headers', () => red.headers.set('x', 'y'));
  const j = Response.json({ a: [1, 'x'] }, { status: 201 });
  log('json', j.status, pairs(j.headers), await j.text());
  log('json own type', pairs(Response.json(1, { headers: { 'Content-Type': 'text/json' } }).headers));
  attempt('json undefined', () => Response.json(undefined));
  attempt('json function', () => Response.json(() => 1));

  // Reading bodies.
  const t = new Response('h\u00e9llo');
  log('text', await t.text(), t.bodyUsed);
  await settle('text again', t.text());
  log('null body', JSON.stringify(await r0.text()), JSON.stringify(await r0.text()), r0.bodyUsed);
  log('bom', await new Response(new Uint8Array([0xef, 0xbb, 0xbf, 0x61, 0x62, 0x63])).text(),
      JSON.stringify(await new Response(new Uint8Array([0xff])).text()));
  log('json body', JSON.stringify(await new Response('{"k": [true, null]}').json()));
  await settle('json body bad', new Response('{bad').json());
  const ab = await new Response(new Uint16Array([0x6261, 0x6463]).subarray(1)).arrayBuffer();
  log('arrayBuffer', ab.constructor.name, new Uint8Array(ab).join());
  const by = await new Response(new DataView(new Uint8Array([1, 2, 3, 4]).buffer, 1, 2)).bytes();
  log('bytes', by.constructor.name, by.join());
  const bl = await new Response('abc', { headers: { 'content-type': 'Text/Plain' } }).blob();
  log('blob', bl.constructor.name, bl.type, bl.size, await bl.text());
  log('blob untyped', JSON.stringify((await new Response(new Uint8Array([1])).blob()).type));
  log('blob window', await new Response(new Blob(['abcdef']).slice(1, 4)).text());
  const form = await new Response('a=1&b=+x%20&a=%C3%A9', {
    headers: { 'content-type': 'application/x-www-form-urlencoded' } }).formData();
  log('formData urlencoded', JSON.stringify([...form]));
  await settle('formData plain', new Response('a=1').formData());

  // The body stream.
  const s1 = new Response('abc');
  await s1.text();
  const used = s1.body;
  log('body after text', used instanceof ReadableStream, s1.bodyUsed);
  const s2 = new Response('xyz');
  const stream2 = s2.body;
  log('body first', s2.bodyUsed, stream2 === s2.body, await s2.text(), s2.bodyUsed, stream2.locked);
  const chunks = new ReadableStream({
    start(c) {
      c.enqueue(new Uint8Array([104, 105]));
      c.enqueue(new Uint8Array([33]));
      c.close();
    },
  });
  const s3 = new Response(chunks);
  log('stream body', s3.body === chunks, s3.bodyUsed, pairs(s3.headers), await s3.text(), s3.bodyUsed);
  const locked = new ReadableStream();
  const s4 = new Response(locked);
  locked.getReader();
  await settle('stream locked', s4.text());
  log('stream empty', (await new Response(new ReadableStream({ start(c) { c.close(); } })).arrayBuffer()).byteLength);
  await settle('stream bad chunk', new Response(new ReadableStream({ start(c) { c.enqueue('text'); } })).text());
  const reading = new ReadableStream();
  reading.getReader();
  attempt('stream locked at construction', () => new Response(reading));

  // Cloning.
  const c1 = new Response('same', { status: 201, statusText: 'Made', headers: { a: '1' } });
  const c2 = c1.clone();
  log('clone', c2.status, c2.statusText, c2.headers.get('a'), c2.headers === c1.headers,
      await c1.text(), await c2.text());
  attempt('clone used', () => c1.clone());
  const c3 = new Response(new ReadableStream({ start(c) { c.enqueue(new Uint8Array([111, 107])); c.close(); } }));
  const c4 = c3.clone();
  log('clone stream', await c4.text(), c3.bodyUsed, await c3.text());
  const c5 = new Response(new ReadableStream());
  c5.body.getReader();
  attempt('clone locked', () => c5.clone());

  // Requests.
  const q = new Request('https://e.com/a/../b?q#f');
  log('request default', q.method, q.url, q.redirect, q.credentials, q.cache, q.mode, q.referrer,
      JSON.stringify(q.referrerPolicy), JSON.stringify(q.integrity), q.keepalive, JSON.stringify(q.destination),
      q.duplex, q.isReloadNavigation, q.isHistoryNavigation, q.body, q.bodyUsed, q.signal.aborted);
  for (const method of ['Purge', 'delete', 'options', 'head', 'post', 'put', 'get'])
    log('request method', method, new Request('https://e.com/', { method }).method);
  for (const method of ['connect', 'TRACE', 'track', '', 'a b'])
    attempt('request method ' + JSON.stringify(method), () => new Request('https://e.com/', { method }));
  for (const url of ['https://u:p@e.com/', 'https://u@e.com/', 'relative', 'http://[bad'])
    attempt('request url ' + url, () => new Request(url));
  attempt('request init', () => new Request('https://e.com/', 1));
  for (const [name, value] of [['cache', 'Default'], ['redirect', 'Follow'], ['redirect', null], ['mode', 'navigate'],
                               ['credentials', 'all'], ['referrerPolicy', 'nope'], ['referrer', 'http://[bad']])
    attempt('request ' + name + ' ' + value, () => new Request('https://e.com/', { [name]: value }));
  const q2 = new Request('https://e.com/', {
    redirect: 'manual', credentials: 'omit', cache: 'no-store', mode: 'same-origin', referrerPolicy: 'origin',
    integrity: 'sha256-x', keepalive: 1, referrer: 'https://r.org/p?q',
  });
  log('request members', q2.redirect, q2.credentials, q2.cache, q2.mode, q2.referrerPolicy, q2.integrity,
      q2.keepalive, q2.referrer);
  log('request referrer', JSON.stringify(new Request('https://e.com/', { referrer: '' }).referrer),
      new Request('https://e.com/', { referrer: 'about:client' }).referrer);
  attempt('request get body', () => new Request('https://e.com/', { body: 'x' }));
  attempt('request head body', () => new Request('https://e.com/', { method: 'HEAD', body: '' }));
  const post = new Request('https://e.com/', { method: 'POST', body: 'data' });
  log('request body', post.headers.get('content-type'), await post.text(), post.bodyUsed);
  log('request own type', new Request('https://e.com/', {
    method: 'POST', body: 's', headers: { 'Content-Type': 'text/mine' } }).headers.get('content-type'));
  attempt('request stream no duplex', () => new Request('https://e.com/', { method: 'POST', body: new ReadableStream() }));
  const qs = new Request('https://e.com/', {
    method: 'POST', duplex: 'half',
    body: new ReadableStream({ start(c) { c.enqueue(new Uint8Array([65, 66])); c.close(); } }),
  });
  log('request stream', qs.duplex, await qs.text());

  // A source request.
  const src = new Request('https://e.com/p', { method: 'POST', body: 'payload', headers: { a: '1' }, cache: 'no-cache' });
  const next = new Request(src);
  log('source', src.bodyUsed, next.method, next.url, next.cache, next.headers.get('a'), next.headers === src.headers,
      await next.text());
  attempt('source again', () => new Request(src));
  const src2 = new Request('https://e.com/', { method: 'POST', body: 'b' });
  attempt('source get', () => new Request(src2, { method: 'GET' }));
  attempt('source bad member', () => new Request(src2, { cache: 'bad' }));
  log('source kept', src2.bodyUsed);
  const getSource = new Request('https://e.com/g');
  log('source get twice', new Request(getSource).url, new Request(getSource).url, getSource.bodyUsed);

  // Signals and clones of requests.
  const controller = new AbortController();
  const qa = new Request('https://e.com/', { signal: controller.signal });
  const qb = qa.clone();
  const qc = new Request(qa);
  log('signal', qa.signal === controller.signal, qa.signal.aborted);
  controller.abort('why');
  log('signal aborted', qa.signal.aborted, qa.signal.reason, qb.signal.aborted, qc.signal.aborted);
  attempt('signal bad', () => new Request('https://e.com/', { signal: {} }));
  const qd = new Request('https://e.com/', { method: 'PUT', body: 'abc', headers: { x: '1' } });
  const qe = qd.clone();
  qe.headers.set('x', '2');
  log('request clone', qd.headers.get('x'), qe.method, await qd.text(), await qe.text());
  attempt('request clone used', () => qd.clone());
})
