// Rows of settlement order and timing of writable, readable, pipe and
// transform streams, after the writable-streams, readable-streams, piping
// and transform-streams cases of the web-platform-tests suite (3-Clause
// BSD License, Copyright (c) the web-platform-tests contributors). Each
// row logs its callbacks and settlements in the order they happen and
// "settled" once every step it queued has run; a throw or rejection is
// logged by the error's name alone (a string reason as itself). The file
// is one async function of the log, called by both runtimes.
(async function rows(log) {
  const settle = async (row) => {
    for (let i = 0; i < 40; i++) await null;
    log(row, 'settled');
  };
  const name = (e) => (e && e.name) || String(e);
  const attempt = (row, f) => {
    try {
      return f();
    } catch (e) {
      log(row, 'throws', name(e));
    }
  };
  const follow = (row, what, p) => p.then((v) => log(row, what, 'resolved', v), (e) => log(row, what, 'rejected', name(e)));

  {
    // An abort while a write is in flight, and a second abort: which
    // promises settle, and in which order once the write is released.
    let release;
    const s = new WritableStream({
      write(x) { log('abort twice', 'write', x); return new Promise((r) => { release = r; }); },
      abort(r) { log('abort twice', 'sink abort', r); },
    });
    const w = s.getWriter();
    await settle('abort twice');
    follow('abort twice', 'write', w.write('a'));
    follow('abort twice', 'queued write', w.write('b'));
    await settle('abort twice');
    const first = w.abort('why');
    const second = w.abort('again');
    log('abort twice', 'same promise', first === second);
    follow('abort twice', 'first abort', first);
    follow('abort twice', 'second abort', second);
    follow('abort twice', 'closed', w.closed);
    await settle('abort twice');
    release();
    await settle('abort twice');
  }

  {
    // Close while a write is in flight, then abort: the close wins.
    let release;
    const s = new WritableStream({
      write() { return new Promise((r) => { release = r; }); },
      close() { log('close then abort', 'sink close'); },
      abort() { log('close then abort', 'sink abort'); },
    });
    const w = s.getWriter();
    await settle('close then abort');
    follow('close then abort', 'write', w.write('a'));
    follow('close then abort', 'close', w.close());
    follow('close then abort', 'abort', w.abort('why'));
    follow('close then abort', 'closed', w.closed);
    await settle('close then abort');
    release();
    await settle('close then abort');
  }

  {
    // A strategy size that writes again into the same stream.
    let w;
    const s = new WritableStream({ write(x) { log('reentrant size', 'write', x); } }, {
      highWaterMark: 4,
      size(chunk) {
        log('reentrant size', 'size', chunk);
        if (chunk === 'outer') follow('reentrant size', 'inner', w.write('inner'));
        return 1;
      },
    });
    w = s.getWriter();
    follow('reentrant size', 'outer', w.write('outer'));
    log('reentrant size', 'desiredSize', w.desiredSize);
    await settle('reentrant size');
  }

  {
    // The start algorithm runs in the constructor; writes wait for it.
    let go;
    const s = new WritableStream({
      start() { log('start timing', 'start'); return new Promise((r) => { go = r; }); },
      write(x) { log('start timing', 'write', x); },
    });
    log('start timing', 'constructed');
    const w = s.getWriter();
    follow('start timing', 'write', w.write('a'));
    await settle('start timing');
    go();
    log('start timing', 'released');
    await settle('start timing');
  }

  for (const [row, start] of [
    ['start result value', () => undefined],
    ['start result promise', () => Promise.resolve()],
  ]) {
    // The job in which the sink first gets a chunk, counted from the
    // write: the start's result is adopted by a new promise first.
    let tick = 0;
    const s = new WritableStream({ start, write(x) { log(row, 'write', x, 'at', tick); } });
    const w = s.getWriter();
    (async () => { for (let i = 0; i < 10; i++) { await null; tick++; } })();
    w.write('a');
    await settle(row);
  }

  {
    // A pipe writes a chunk in a later job than the enqueue that fed it.
    let c;
    const r = new ReadableStream({ start(controller) { c = controller; } });
    const s = new WritableStream({ write(x) { log('pipe timing', 'write', x); } });
    r.pipeTo(s);
    await settle('pipe timing');
    c.enqueue('a');
    log('pipe timing', 'enqueued');
    await settle('pipe timing');
  }

  for (const [row, end] of [
    ['pipe enqueue then close', (c) => c.close()],
    ['pipe enqueue then error', (c) => c.error('broken')],
    ['pipe enqueue then abort', (c, abort) => abort.abort('stop')],
  ]) {
    // A chunk read just before the pipe shuts down is still written, and
    // the shutdown's action waits for that write.
    let c;
    const abort = new AbortController();
    const r = new ReadableStream({ start(controller) { c = controller; } });
    const s = new WritableStream({
      write(x) { log(row, 'write', x); },
      close() { log(row, 'sink close'); },
      abort(why) { log(row, 'sink abort', why); },
    });
    follow(row, 'pipe', r.pipeTo(s, { signal: abort.signal }));
    await settle(row);
    c.enqueue('a');
    end(c, abort);
    await settle(row);
  }

  {
    // An async iterator's return without waiting for the pending next.
    let c;
    const r = new ReadableStream({
      start(controller) { c = controller; },
      cancel(why) { log('return early', 'cancel', why); },
    });
    const it = r.values();
    follow('return early', 'next', it.next().then((x) => x.value));
    follow('return early', 'return', it.return('done').then((x) => x.value + ' ' + x.done));
    await settle('return early');
    c.enqueue('a');
    await settle('return early');
    follow('return early', 'next after', it.next().then((x) => x.done));
    await settle('return early');
  }

  {
    // Closing twice a stream that still holds chunks.
    new ReadableStream({
      start(c) {
        c.enqueue('a');
        c.close();
        attempt('close twice', () => { c.close(); log('close twice', 'second close returned'); });
        attempt('close twice', () => { c.enqueue('b'); log('close twice', 'enqueue returned'); });
      },
    });
    await settle('close twice');
  }

  {
    // terminate() after the readable side was cancelled.
    let controller;
    const t = new TransformStream({ start(c) { controller = c; } });
    const w = t.writable.getWriter();
    follow('terminate after cancel', 'cancel', t.readable.cancel('why'));
    follow('terminate after cancel', 'closed', w.closed);
    await settle('terminate after cancel');
    attempt('terminate after cancel', () => { controller.terminate(); log('terminate after cancel', 'terminated'); });
    follow('terminate after cancel', 'write', w.write('a'));
    await settle('terminate after cancel');
  }
})
