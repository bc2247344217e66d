// Rows of readable stream cases, after the readable-streams cases of the
// web-platform-tests suite (3-Clause BSD License, Copyright (c) the
// web-platform-tests contributors). Each row logs its reads, resolutions and
// callbacks in the order they happen, and "settled" once every step it
// queued has run. A throw or rejection is logged by the error's name alone,
// so that runtimes whose messages differ log the same lines. The file is one
// async function of the log, called by both runtimes.
//
// Left out, where the runner departs on purpose: the number of microtasks a
// step takes (a read's promise follows the request's own promise, so it
// settles after a closed promise settled in the same step; a start promise
// is reacted to directly), the order in which the constructor reads its
// arguments, the count strategy's size length, and messages.
(async function rows(log) {
  // Lets every step queued so far run, then logs that the row settled.
  const settle = async (row) => {
    for (let i = 0; i < 30; i++) await null;
    log(row, 'settled');
  };
  const show = (r) => (r.done ? 'done ' : 'value ') + String(r.value);
  const name = (e) => (e && e.name) || String(e);
  const attempt = (row, f) => {
    try {
      return f();
    } catch (e) {
      log(row, 'throws', name(e));
    }
  };

  {
    // start runs in the constructor; pull follows once start settles and
    // repeats until the queue reaches the mark.
    let n = 0;
    const s = new ReadableStream({
      start(c) { log('pull-order', 'start', c.desiredSize); },
      pull(c) { log('pull-order', 'pull', c.desiredSize); if (++n <= 3) c.enqueue(n); },
    }, { highWaterMark: 2 });
    log('pull-order', 'constructed');
    await settle('pull-order');
    const r = s.getReader();
    const a = r.read().then((x) => log('pull-order', 'read 1', show(x)));
    log('pull-order', 'read called');
    await a;
    await settle('pull-order');
  }

  {
    // An asynchronous start holds pull back until it settles.
    let go;
    const s = new ReadableStream({
      start() { log('async-start', 'start'); return new Promise((r) => { go = r; }); },
      pull(c) { log('async-start', 'pull'); c.enqueue('x'); },
    });
    await settle('async-start');
    go();
    log('async-start', 'released');
    await settle('async-start');
    log('async-start', show(await s.getReader().read()));
  }

  {
    // Reads queued before any chunk settle in order, then done.
    let c;
    const s = new ReadableStream({ start(x) { c = x; } });
    const r = s.getReader();
    r.read().then((x) => log('pending', 'first', show(x)));
    r.read().then((x) => log('pending', 'second', show(x)));
    r.read().then((x) => log('pending', 'third', show(x)));
    c.enqueue('a');
    log('pending', 'enqueued a', c.desiredSize);
    c.enqueue('b');
    c.close();
    log('pending', 'closed called', c.desiredSize);
    await settle('pending');
    await r.closed.then(() => log('pending', 'closed'));
  }

  {
    // Chunks queued in start: reads made at once take them in order; the
    // closed promise settles after the last read.
    const s = new ReadableStream({ start(c) { c.enqueue(1); c.enqueue(2); c.close(); } });
    const r = s.getReader();
    for (let i = 0; i < 3; i++) r.read().then((x) => log('queued', 'read', i, show(x)));
    await settle('queued');
    await r.closed.then(() => log('queued', 'closed'));
  }

  {
    // A size function: desiredSize counts what waits.
    let c;
    new ReadableStream({ start(x) { c = x; } }, { highWaterMark: 10, size: (ch) => ch.length });
    const sizes = [c.desiredSize];
    c.enqueue('abc');
    sizes.push(c.desiredSize);
    c.enqueue('defghijk');
    sizes.push(c.desiredSize);
    log('sizes', sizes.join());
    const bad = new ReadableStream({ start(x) { c = x; } }, { size: () => NaN });
    attempt('sizes', () => c.enqueue('x'));
    log('sizes', c.desiredSize);
    await bad.getReader().closed.catch((e) => log('sizes', 'errored', name(e)));
  }

  {
    // cancel: the source's cancel runs with the reason; pending reads end as
    // done; the cancel promise and the closed promise settle in order.
    let c;
    const s = new ReadableStream({
      start(x) { c = x; x.enqueue('dropped'); },
      cancel(reason) { log('cancel', 'source cancel', reason); return settle('cancel'); },
    });
    const r = s.getReader();
    const p = r.cancel('why').then((v) => log('cancel', 'cancel resolved', v));
    log('cancel', 'cancel called', c.desiredSize);
    r.read().then((x) => log('cancel', 'read', show(x)));
    await p;
    await settle('cancel');
    await r.closed.then(() => log('cancel', 'closed'));
  }

  {
    // error: pending reads and the closed promise reject, in order.
    let c;
    const s = new ReadableStream({ start(x) { c = x; } });
    const r = s.getReader();
    r.read().catch((e) => log('error', 'read 1', e));
    r.read().catch((e) => log('error', 'read 2', e));
    c.error('bad');
    log('error', 'desiredSize', c.desiredSize);
    attempt('error', () => c.enqueue(1));
    attempt('error', () => c.close());
    await settle('error');
    await r.closed.catch((e) => log('error', 'closed', e));
    await s.cancel().catch((e) => log('error', 'cancel', name(e)));
  }

  {
    // A start that rejects errors the stream; pull is never called.
    const s = new ReadableStream({ start() { return Promise.reject('no'); }, pull() { log('start-rejects', 'pull'); } });
    const r = s.getReader();
    await r.read().catch((e) => log('start-rejects', 'read', e));
    attempt('start-throws', () => new ReadableStream({ start() { throw new RangeError('x'); } }));
    attempt('bad-type', () => new ReadableStream({ type: 'BYTES' }));
    attempt('bad-source', () => new ReadableStream(5));
    attempt('bad-strategy', () => new ReadableStream({}, new CountQueuingStrategy({ highWaterMark: -1 })));
  }

  {
    // pull asked for while one is pending runs once more after it settles.
    let release;
    let pulls = 0;
    const s = new ReadableStream({
      pull(c) {
        pulls++;
        log('pull-again', 'pull', pulls);
        return new Promise((r) => { release = () => { c.enqueue(pulls); r(); }; });
      },
    }, { highWaterMark: 0 });
    const r = s.getReader();
    await settle('pull-again');
    r.read().then((x) => log('pull-again', 'read', show(x)));
    r.read().then((x) => log('pull-again', 'read', show(x)));
    await settle('pull-again');
    release();
    await settle('pull-again');
    release();
    await settle('pull-again');
    log('pull-again', 'pulls', pulls);
  }

  {
    // releaseLock rejects pending reads and the closed promise.
    const s = new ReadableStream();
    const r = s.getReader();
    r.read().catch((e) => log('release', 'read', name(e)));
    r.read().catch((e) => log('release', 'read', name(e)));
    r.releaseLock();
    log('release', 'locked', s.locked);
    await settle('release');
    await r.closed.catch((e) => log('release', 'closed', name(e)));
    await r.read().catch((e) => log('release', 'after', name(e)));
    s.getReader();
    log('release', 'locked', s.locked);
    attempt('release', () => s.getReader());
  }

  {
    // Strategies: the shared size function and the mark.
    const a = new CountQueuingStrategy({ highWaterMark: 3 });
    const b = new CountQueuingStrategy({ highWaterMark: 4 });
    log('strategy', a.highWaterMark, a.size === b.size, a.size.name, a.size('zzz'));
    const l = new ByteLengthQueuingStrategy({ highWaterMark: 16 });
    log('strategy', l.highWaterMark, l.size.name, l.size.length, l.size(new Uint8Array(5)), l.size({ byteLength: 'q' }));
    log('strategy', new CountQueuingStrategy({ highWaterMark: -1 }).highWaterMark);
    attempt('strategy', () => new CountQueuingStrategy({}));
    attempt('strategy', () => new ReadableStream({}, { highWaterMark: NaN }));
  }

  {
    // tee: both branches get the same chunk objects; the source is read
    // as the branches ask.
    const chunk = { n: 1 };
    let pulls = 0;
    const s = new ReadableStream({
      pull(c) { pulls++; log('tee', 'pull', pulls); if (pulls < 3) c.enqueue(pulls === 1 ? chunk : { n: pulls }); else c.close(); },
    }, { highWaterMark: 0 });
    const [a, b] = s.tee();
    log('tee', 'locked', s.locked, a.locked, b.locked);
    await settle('tee');
    const ra = a.getReader();
    const rb = b.getReader();
    ra.read().then((x) => log('tee', 'a', x.value === chunk));
    rb.read().then((x) => log('tee', 'b', x.value === chunk));
    await settle('tee');
    ra.read().then((x) => log('tee', 'a', show(x), x.value && x.value.n));
    await settle('tee');
    // Node.js closes the branches a task after the source closed, the
    // runner at once: the row waits for both without counting steps.
    const [b2, aEnd, bEnd] = await Promise.all([rb.read(), ra.read(), rb.read(), ra.closed, rb.closed]);
    log('tee', 'b', b2.value.n, 'a', show(aEnd), 'b', show(bEnd));
    log('tee', 'pulls', pulls);
  }

  {
    // Cancelling both branches cancels the source once with both reasons.
    const s = new ReadableStream({ cancel(r) { log('tee-cancel', 'source', Array.isArray(r), r.join()); return 'ignored'; } });
    const [a, b] = s.tee();
    const p1 = a.cancel('r1').then((v) => log('tee-cancel', 'branch 1 resolved', v));
    log('tee-cancel', 'after first');
    await settle('tee-cancel');
    const p2 = b.cancel('r2').then((v) => log('tee-cancel', 'branch 2 resolved', v));
    await Promise.all([p1, p2]);
  }

  {
    // An error of the source reaches both branches.
    let c;
    const s = new ReadableStream({ start(x) { c = x; } });
    const [a, b] = s.tee();
    a.getReader().closed.catch((e) => log('tee-error', 'a', e));
    b.getReader().closed.catch((e) => log('tee-error', 'b', e));
    c.error('boom');
    await settle('tee-error');
  }

  {
    // from: arrays, strings, generators and async generators.
    const all = async (s) => { const got = []; for await (const v of s) got.push(v); return got.join(); };
    log('from', await all(ReadableStream.from([1, 2, 3])));
    log('from', await all(ReadableStream.from('ab')));
    function* g() { yield 'x'; yield 'y'; }
    log('from', await all(ReadableStream.from(g())));
    async function* ag() { log('from', 'generator starts'); yield 'p'; log('from', 'generator resumes'); yield 'q'; }
    const s = ReadableStream.from(ag());
    await settle('from');
    log('from', 'reading');
    log('from', await all(s));
    attempt('from', () => ReadableStream.from(42));
    attempt('from', () => ReadableStream.from(null));
    attempt('from', () => ReadableStream.from({ [Symbol.asyncIterator]: 1 }));
    const bad = ReadableStream.from({ [Symbol.asyncIterator]() { return { next() { return 1; } }; } });
    await bad.getReader().read().catch((e) => log('from', 'read', name(e)));
    const ret = ReadableStream.from({ [Symbol.asyncIterator]() { return { next() { return { done: false, value: 1 }; }, return() { return 5; } }; } });
    await ret.cancel('why').catch((e) => log('from', 'cancel', name(e)));
    const ok = ReadableStream.from({ [Symbol.asyncIterator]() { return { next() { return { done: false, value: 1 }; }, return(r) { log('from', 'return', r); return {}; } }; } });
    await ok.cancel('why').then((v) => log('from', 'cancel resolved', v));
  }

  {
    // Async iteration: break cancels unless preventCancel; return resolves
    // done with its value.
    const s = new ReadableStream({
      start(c) { c.enqueue(1); c.enqueue(2); c.enqueue(3); },
      cancel(r) { log('iterate', 'cancel', r); },
    });
    for await (const v of s) { log('iterate', 'got', v); if (v === 2) break; }
    log('iterate', 'locked', s.locked);
    const t = new ReadableStream({ start(c) { c.enqueue('a'); c.enqueue('b'); }, cancel() { log('iterate', 'never'); } });
    for await (const v of t.values({ preventCancel: true })) { log('iterate', 'got', v); break; }
    log('iterate', 'locked', t.locked, show(await t.getReader().read()));
    let c;
    const u = new ReadableStream({ start(x) { c = x; }, cancel(r) { log('iterate', 'cancel', r); } });
    const it = u[Symbol.asyncIterator]();
    it.next().then((x) => log('iterate', 'next 1', show(x)));
    it.next().then((x) => log('iterate', 'next 2', show(x)));
    c.enqueue('one');
    c.enqueue('two');
    await settle('iterate');
    it.return('stop').then((x) => log('iterate', 'return', show(x)));
    it.next().then((x) => log('iterate', 'next 3', show(x)));
    await settle('iterate');
    const e = new ReadableStream({ start(x) { x.error('err'); } });
    const ei = e.values();
    await ei.next().catch((x) => log('iterate', 'next rejected', x));
    log('iterate', 'after error', show(await ei.next()));
  }

  {
    // Byte streams: an enqueued view's buffer is detached; a BYOB read
    // fills the reader's view; a partial element stays for the next read.
    let c;
    const s = new ReadableStream({ type: 'bytes', start(x) { c = x; } });
    const chunk = new Uint8Array([1, 2, 3]);
    c.enqueue(chunk);
    log('bytes', 'detached', chunk.byteLength, chunk.buffer.byteLength, c.desiredSize);
    const r = s.getReader();
    const x = await r.read();
    log('bytes', x.value.constructor.name, x.value.join(), x.value.buffer !== chunk.buffer);
    const t = new ReadableStream({
      type: 'bytes',
      pull(ctl) {
        const v = ctl.byobRequest.view;
        log('bytes', 'pull', v.constructor.name, v.byteOffset, v.byteLength);
        for (let i = 0; i < 6; i++) v[i] = i + 1;
        ctl.byobRequest.respond(6);
      },
    });
    const br = t.getReader({ mode: 'byob' });
    const view = new Uint32Array(2);
    const y = await br.read(view);
    log('bytes', 'read', y.value.constructor.name, y.value.length, view.byteLength, y.done);
    const z = await br.read(new Uint8Array(8));
    log('bytes', 'read', z.value.length, z.value.join());
    await br.read(new Uint16Array(4), { min: 5 }).catch((e) => log('bytes', 'min', name(e)));
    await br.read(new Uint8Array(0)).catch((e) => log('bytes', 'empty', name(e)));
  }

  {
    // A read with min waits for enough bytes; close answers a pending BYOB
    // read with an empty view after respond(0).
    let c;
    const s = new ReadableStream({ type: 'bytes', start(x) { c = x; } });
    const r = s.getReader({ mode: 'byob' });
    r.read(new Uint8Array(8), { min: 4 }).then((x) => log('bytes-min', 'read', x.value.length, x.value.join()));
    c.enqueue(new Uint8Array([1, 2]));
    await settle('bytes-min');
    c.enqueue(new Uint8Array([3, 4, 5]));
    log('bytes-min', 'enqueued');
    await settle('bytes-min');
    const p = r.read(new Uint16Array(2));
    c.close();
    c.byobRequest.respond(0);
    const got = await p;
    log('bytes-min', 'closed read', got.done, got.value.constructor.name, got.value.length);
  }

  {
    // autoAllocateChunkSize gives a default read a BYOB request.
    const s = new ReadableStream({
      type: 'bytes',
      autoAllocateChunkSize: 16,
      pull(c) { const v = c.byobRequest.view; log('auto', 'pull', v.byteLength); v[0] = 42; c.byobRequest.respond(1); },
    });
    const x = await s.getReader().read();
    log('auto', x.value.length, x.value[0], x.value.buffer.byteLength);
  }

  {
    // A byte tee: the second branch gets a copy of the first's chunk.
    const s = new ReadableStream({ type: 'bytes', start(c) { c.enqueue(new Uint8Array([7, 8])); c.close(); } });
    const [a, b] = s.tee();
    const ra = a.getReader();
    const rb = b.getReader({ mode: 'byob' });
    const x = await ra.read();
    const y = await rb.read(new Uint8Array(4));
    x.value[0] = 99;
    log('byte-tee', x.value.join(), y.value.join(), x.value.buffer !== y.value.buffer);
    log('byte-tee', show(await ra.read()), (await rb.read(new Uint8Array(1))).done);
  }
})
