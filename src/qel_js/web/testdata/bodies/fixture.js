// Rows of Response and Request bodies, status texts and request headers,
// after the fetch API cases of the web-platform-tests suite (3-Clause BSD
// License, Copyright (c) the web-platform-tests contributors). No row
// touches the network: requests are only constructed. A throw is logged by
// the error's name alone. The file is one async function of the log,
// called by both runtimes.
(async function rows(log) {
  const name = (e) => (e && e.name) || String(e);
  const attempt = (row, f) => {
    try {
      return f();
    } catch (e) {
      log(row, 'throws', name(e));
    }
  };
  const once = (chunks) => new ReadableStream({
    start(c) {
      for (const chunk of chunks) c.enqueue(chunk);
      c.close();
    },
  });

  {
    // The two branches of a clone: equal bytes, and a change to one
    // branch's chunk does not reach the other.
    const chunk = new Uint8Array([1, 2, 3]);
    const r = new Response(once([chunk]));
    const copy = r.clone();
    const first = await r.body.getReader().read();
    const second = await copy.body.getReader().read();
    log('clone chunks', first.value.join(','), second.value.join(','), first.value === second.value ? 'same' : 'distinct');
    first.value[0] = 9;
    log('clone chunks after change', second.value.join(','));
  }

  for (const [row, make] of [
    ['text body', () => new Response('abc')],
    ['stream body', () => new Response(once([new Uint8Array([97])]))],
  ]) {
    // After a reading method, the body is used and its stream locked.
    for (const method of ['text', 'arrayBuffer', 'blob', 'json']) {
      const r = make();
      await r[method]().catch((e) => log(row, method, 'rejects', name(e)));
      log(row, method, 'bodyUsed', r.bodyUsed, 'locked', r.body.locked);
      attempt(row + ' ' + method + ' getReader', () => { r.body.getReader(); log(row, method, 'getReader works'); });
      await r.text().then(() => log(row, method, 'read again'), (e) => log(row, method, 'read again rejects', name(e)));
    }
  }

  for (const [row, text] of [
    ['tab and space', 'a\tb c'],
    ['latin-1', 'caf\u00e9'],
    ['above latin-1', '\u0100'],
    ['delete', 'a\x7fb'],
    ['line feed', 'a\nb'],
    ['nul', 'a\0b'],
  ]) {
    const r = attempt('statusText ' + row, () => new Response(null, { statusText: text }));
    if (r) log('statusText ' + row, 'accepted', r.statusText === text);
  }

  {
    // A FormData body names its own boundary, whatever the init said.
    const form = new FormData();
    form.append('a', '1');
    const given = new Request('http://example.test/', {
      method: 'POST', body: form, headers: { 'Content-Type': 'text/plain' },
    });
    log('form body given type', given.headers.get('content-type').split(';')[0]);
    const own = new Request('http://example.test/', { method: 'POST', body: form });
    log('form body own type', own.headers.get('content-type').startsWith('multipart/form-data; boundary='));
    const response = new Response(form, { headers: { 'Content-Type': 'text/plain' } });
    log('form response given type', response.headers.get('content-type'));
  }

  {
    // The headers of a no-cors request: only safelisted names with
    // short enough values are kept.
    const long = 'a'.repeat(200);
    const r = new Request('http://example.test/', {
      mode: 'no-cors',
      headers: { 'X-Custom': '1', Accept: long, 'Accept-Language': 'en', 'Content-Type': 'text/plain' },
    });
    log('no-cors init', JSON.stringify([...r.headers]));
    r.headers.append('x-later', '2');
    r.headers.set('content-type', 'application/json');
    r.headers.append('accept', 'text/html');
    log('no-cors later', JSON.stringify([...r.headers]));
    attempt('no-cors method', () => new Request('http://example.test/', { mode: 'no-cors', method: 'PUT' }));
    const cors = new Request('http://example.test/', { headers: { 'X-Custom': '1' } });
    log('cors init', JSON.stringify([...cors.headers]));
  }
})
