// Rows of writable stream, pipe and transform stream cases, after the
// writable-streams, piping and transform-streams cases of the
// web-platform-tests suite (3-Clause BSD License, Copyright (c) the
// web-platform-tests contributors). Each row logs its writes, resolutions
// and callbacks in the order they happen, and "settled" once every step it
// queued has run. A throw or rejection is logged by the error's name alone,
// so that runtimes whose messages differ log the same lines. The file is
// one async function of the log, called by both runtimes.
//
// Left out, where the runner departs on purpose: the number of microtasks a
// step takes (a method's promise follows the internal one a step later),
// the order in which the constructors read their arguments, and messages.
(async function rows(log) {
  const settle = async (row) => {
    for (let i = 0; i < 30; i++) await null;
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
  const sink = (row, more = {}) => new WritableStream({
    write(x) { log(row, 'write', x); },
    close() { log(row, 'sink close'); },
    abort(r) { log(row, 'sink abort', r); },
    ...more,
  });

  {
    // One chunk at a time, in order; close after the last write settled.
    const release = [];
    const s = new WritableStream({
      start() { log('order', 'start'); },
      write(x) { log('order', 'write', x); return new Promise((r) => release.push(r)); },
      close() { log('order', 'close'); },
    });
    const w = s.getWriter();
    log('order', 'desiredSize', w.desiredSize);
    w.write('a').then(() => log('order', 'a done'));
    w.write('b').then(() => log('order', 'b done'));
    w.close().then(() => log('order', 'closed'));
    log('order', 'desiredSize', w.desiredSize);
    await settle('order');
    release.shift()();
    await settle('order');
    release.shift()();
    await settle('order');
    await w.closed;
    log('order', 'writer closed', w.desiredSize);
  }

  {
    // Backpressure with a mark of 2.
    const release = [];
    const s = new WritableStream({ write() { return new Promise((r) => release.push(r)); } }, { highWaterMark: 2 });
    const w = s.getWriter();
    await settle('backpressure');
    let ready = 'pending';
    w.write('a');
    w.write('b');
    w.ready.then(() => { ready = 'resolved'; });
    log('backpressure', w.desiredSize);
    await settle('backpressure');
    log('backpressure', ready);
    release.shift()();
    await settle('backpressure');
    log('backpressure', ready, w.desiredSize);
    release.shift()();
    await settle('backpressure');
    log('backpressure', w.desiredSize);
  }

  {
    // An abort while a write is in flight.
    let release;
    let c;
    const s = new WritableStream({
      start(x) { c = x; },
      write() { log('abort', 'write'); return new Promise((r) => { release = r; }); },
      abort(r) { log('abort', 'sink abort', r); },
    });
    c.signal.addEventListener('abort', () => log('abort', 'signal', c.signal.reason));
    const w = s.getWriter();
    await settle('abort');
    w.write('x').then(() => log('abort', 'write resolved'));
    await settle('abort');
    const aborted = w.abort('why').then(() => log('abort', 'abort resolved'));
    log('abort', 'desiredSize', w.desiredSize);
    await settle('abort');
    release();
    await settle('abort');
    await aborted;
    await w.closed.catch((e) => log('abort', 'closed', e));
    await w.write('late').catch((e) => log('abort', 'late write', e));
  }

  {
    // The controller's error; close and write on an errored stream.
    let c;
    const s = new WritableStream({ start(x) { c = x; }, close() { log('error', 'never'); } });
    const w = s.getWriter();
    c.error('bad');
    log('error', 'desiredSize', w.desiredSize, c.signal.aborted);
    await w.closed.catch((e) => log('error', 'closed', e));
    await w.ready.catch((e) => log('error', 'ready', e));
    await w.write(1).catch((e) => log('error', 'write', e));
    await w.close().catch((e) => log('error', 'close', name(e)));
    await w.abort('x').then(() => log('error', 'abort resolved'));
  }

  {
    // close twice; closed streams; locks; releaseLock.
    const s = new WritableStream({ close() { return new Promise(() => {}); } });
    s.close();
    await s.close().catch((e) => log('close', 'second', name(e)));
    const t = new WritableStream();
    await t.close();
    await t.close().catch((e) => log('close', 'closed', name(e)));
    const u = new WritableStream();
    const w = u.getWriter();
    attempt('close', () => u.getWriter());
    await u.close().catch((e) => log('close', 'locked', name(e)));
    w.releaseLock();
    log('close', 'locked', u.locked);
    await w.write(1).catch((e) => log('close', 'released write', name(e)));
    await w.closed.catch((e) => log('close', 'released closed', name(e)));
    attempt('close', () => w.desiredSize);
  }

  {
    // Sizes.
    const s = new WritableStream({ write(x) { log('size', 'write', x); } }, { highWaterMark: 10, size: (x) => x.length });
    const w = s.getWriter();
    log('size', w.desiredSize);
    const p = w.write('abcd');
    log('size', w.desiredSize);
    await p;
    log('size', w.desiredSize);
    const bad = new WritableStream({}, { size: () => NaN }).getWriter();
    await bad.write(1).catch((e) => log('size', 'nan', name(e)));
    const throwing = new WritableStream({}, { size() { throw new SyntaxError('x'); } }).getWriter();
    await throwing.write(1).catch((e) => log('size', 'threw', name(e)));
  }

  {
    // Sink failures.
    const s = new WritableStream({ write(x) { log('sink-error', 'write', x); throw new RangeError('w'); } });
    const w = s.getWriter();
    const results = [w.write(1), w.write(2), w.close()].map((p) => p.catch((e) => name(e)));
    log('sink-error', (await Promise.all(results)).join());
    const t = new WritableStream({ start() { return Promise.reject(new EvalError('s')); }, write() { log('sink-error', 'never'); } });
    await t.getWriter().write(1).catch((e) => log('sink-error', 'start', name(e)));
  }

  const source = (row, chunks, open = false) => new ReadableStream({
    start(c) { for (const x of chunks) c.enqueue(x); if (!open) c.close(); },
    cancel(r) { log(row, 'source cancel', name(r)); },
  });

  {
    // Pipes: chunks flow and close is carried.
    const s = source('pipe', [1, 2, 3]);
    const d = sink('pipe');
    const p = s.pipeTo(d);
    log('pipe', 'locked', s.locked, d.locked);
    await p;
    log('pipe', 'done', s.locked, d.locked);
    const e = sink('pipe');
    await source('pipe', ['a']).pipeTo(e, { preventClose: true });
    log('pipe', 'open', e.locked);
    await e.getWriter().write('after');
    const seen = [];
    const options = {};
    for (const n of ['signal', 'preventClose', 'preventCancel', 'preventAbort'])
      Object.defineProperty(options, n, { get() { seen.push(n); } });
    await source('pipe', []).pipeTo(sink('pipe'), options);
    log('pipe', seen.join());
    await source('pipe', []).pipeTo(5).catch((x) => log('pipe', 'bad dest', name(x)));
    await source('pipe', []).pipeTo(sink('pipe'), 5).catch((x) => log('pipe', 'bad options', name(x)));
  }

  {
    // Pipes: errors and closing propagate.
    const errored = new ReadableStream({ start(c) { c.error('source error'); } });
    await errored.pipeTo(sink('pipe-error')).catch((x) => log('pipe-error', 'rejected', x));
    let n = 0;
    const s = new ReadableStream({ pull(c) { c.enqueue(++n); }, cancel(r) { log('pipe-error', 'cancel', r); } });
    const d = new WritableStream({ write(x) { log('pipe-error', 'write', x); if (x === 2) throw 'dest error'; } });
    await s.pipeTo(d).catch((x) => log('pipe-error', 'rejected', x));
    log('pipe-error', 'locked', s.locked, d.locked);
    const closed = sink('pipe-error');
    await closed.close();
    await source('pipe-error', [1], true).pipeTo(closed).catch((x) => log('pipe-error', 'closed dest', name(x)));
  }

  {
    // Pipes: abort signals.
    const s = new ReadableStream({ pull() { log('pipe-signal', 'pull'); }, cancel(r) { log('pipe-signal', 'cancel', r); } },
                                 { highWaterMark: 0 });
    await s.pipeTo(sink('pipe-signal'), { signal: AbortSignal.abort('why') }).catch((x) => log('pipe-signal', 'rejected', x));
    const c = new AbortController();
    const t = source('pipe-signal', ['a'], true);
    const p = t.pipeTo(sink('pipe-signal'), { signal: c.signal });
    await settle('pipe-signal');
    c.abort('stop');
    await p.catch((x) => log('pipe-signal', 'rejected', x));
    log('pipe-signal', 'locked', t.locked);
  }

  {
    // Transform streams: identity, a transformer with flush, backpressure.
    const id = new TransformStream();
    const chunk = { n: 1 };
    const w = id.writable.getWriter();
    w.write(chunk);
    w.close();
    const r = id.readable.getReader();
    log('transform', 'same', (await r.read()).value === chunk, (await r.read()).done);
    const t = new TransformStream({
      transform(x, c) { log('transform', 'transform', x); c.enqueue(x * 2); c.enqueue(x * 3); },
      flush(c) { log('transform', 'flush'); c.enqueue('end'); },
    });
    const tw = t.writable.getWriter();
    tw.write(1);
    tw.write(2);
    tw.close();
    await settle('transform');
    const got = [];
    for await (const v of t.readable) got.push(v);
    log('transform', got.join());
    let ctl;
    const d = new TransformStream({ start(x) { ctl = x; } });
    log('transform', 'desiredSize', ctl.desiredSize);
    ctl.terminate();
    log('transform', 'desiredSize', ctl.desiredSize);
    await d.writable.getWriter().write(1).catch((x) => log('transform', 'after terminate', name(x)));
    log('transform', 'read', (await d.readable.getReader().read()).done);
  }

  {
    // Transform streams: errors reach both sides.
    const t = new TransformStream({ transform() { throw 'transform error'; } });
    const w = t.writable.getWriter();
    const read = t.readable.getReader().read();
    await w.write(1).catch((x) => log('transform-error', 'write', x));
    await read.catch((x) => log('transform-error', 'read', x));
    await w.closed.catch((x) => log('transform-error', 'closed', x));
    const a = new TransformStream();
    await a.writable.abort('stop');
    await a.readable.getReader().read().catch((x) => log('transform-error', 'aborted read', x));
    const b = new TransformStream();
    await b.readable.cancel('gone');
    await b.writable.getWriter().write(1).catch((x) => log('transform-error', 'cancelled write', x));
  }

  {
    // pipeThrough a transform and the text streams.
    const upper = new TransformStream({ transform(x, c) { c.enqueue(String(x).toUpperCase()); } });
    const out = source('through', ['a', 'b']).pipeThrough(upper);
    log('through', out === upper.readable);
    const got = [];
    for await (const v of out) got.push(v);
    log('through', got.join());
    const enc = new TextEncoderStream();
    const ew = enc.writable.getWriter();
    ew.write('\ud83d');
    ew.write('\ude00a');
    ew.write('b\ud83d');
    ew.close();
    const bytes = [];
    for await (const v of enc.readable) bytes.push(v.join());
    log('through', 'encoded', bytes.join('|'));
    const dec = new TextDecoderStream();
    const dw = dec.writable.getWriter();
    dw.write(new Uint8Array([0xf0, 0x9f]));
    dw.write(new Uint8Array([0x98, 0x80, 0x41, 0xe2]));
    dw.close();
    const text = [];
    for await (const v of dec.readable) text.push([...v].map((ch) => ch.codePointAt(0).toString(16)).join(' '));
    log('through', 'decoded', text.join('|'));
    log('through', new TextDecoderStream('latin1').encoding, new TextEncoderStream().encoding);
  }
})
