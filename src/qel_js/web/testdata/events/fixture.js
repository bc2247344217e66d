// Rows of the event and abort classes: each row logs what it sees; a throw
// is logged by its error's name alone (and a DOMException's code), so that
// the runner and Node.js, whose messages differ, log the same lines. The
// file is one function of the log, called by both; the lines of a row that
// waits for a timer come after the others. Left out because Node.js differs
// there from the event model the runner follows: a listener added during a
// dispatch (Node calls it), `preventDefault` in a passive listener (Node
// cancels), the phase constants on instances, capture listeners first.
(function rows(log) {
  const attempt = (row, f) => {
    try {
      f();
    } catch (e) {
      log(row, 'throws ' + e.name);
    }
  };
  const t1 = new EventTarget();
  const f = () => log('dedupe', 'f');
  t1.addEventListener('x', f);
  t1.addEventListener('x', f);
  t1.addEventListener('x', f, true);
  t1.dispatchEvent(new Event('x'));
  t1.removeEventListener('x', f);
  t1.dispatchEvent(new Event('x'));

  const t2 = new EventTarget();
  let once = 0;
  t2.addEventListener('x', () => { once++; t2.dispatchEvent(new Event('x')); }, { once: true });
  t2.dispatchEvent(new Event('x'));
  log('once', once);

  const t3 = new EventTarget();
  const g = () => log('during', 'g');
  t3.addEventListener('x', () => { log('during', 'first'); t3.removeEventListener('x', g); });
  t3.addEventListener('x', g);
  t3.dispatchEvent(new Event('x'));
  t3.dispatchEvent(new Event('x'));

  const t4 = new EventTarget();
  t4.addEventListener('x', (e) => { e.stopImmediatePropagation(); log('stop', 'first'); });
  t4.addEventListener('x', () => log('stop', 'second'));
  log('stop', t4.dispatchEvent(new Event('x')));
  t4.addEventListener('y', (e) => e.stopPropagation());
  t4.addEventListener('y', () => log('stop', 'still'));
  t4.dispatchEvent(new Event('y'));

  const t5 = new EventTarget();
  t5.addEventListener('y', (e) => e.preventDefault());
  log('cancel', t5.dispatchEvent(new Event('y')));
  const e5 = new Event('y', { cancelable: true });
  log('cancel', t5.dispatchEvent(e5), e5.defaultPrevented, e5.returnValue);

  const t6 = new EventTarget();
  const e6 = new Event('x');
  t6.addEventListener('x', (ev) => log('phase', ev.eventPhase, ev.currentTarget === t6, ev.composedPath().length, ev.isTrusted));
  t6.dispatchEvent(e6);
  log('after', e6.currentTarget, e6.target === t6, e6.eventPhase, e6.composedPath().length);

  attempt('construct', () => new Event());
  attempt('construct', () => Event('x'));
  attempt('construct', () => new AbortSignal());
  const e7 = new Event(undefined, null);
  log('init', e7.type, e7.bubbles, e7.cancelable, e7.composed, e7.isTrusted, typeof e7.timeStamp);
  log('detail', new CustomEvent('c').detail, new CustomEvent('c', { detail: undefined }).detail,
      new CustomEvent('c', { detail: 4 }).detail);
  const o = { handleEvent(ev) { log('handleEvent', this === o, ev.type); } };
  t6.addEventListener('h', o);
  t6.dispatchEvent(new Event('h'));
  attempt('listener', () => t6.addEventListener('x', 5));
  attempt('brand', () => EventTarget.prototype.addEventListener.call({}, 'x', () => {}));
  attempt('brand', () => Event.prototype.preventDefault.call(t6));

  log('chain', Object.getPrototypeOf(CustomEvent) === Event, Object.getPrototypeOf(AbortSignal) === EventTarget,
      Object.prototype.toString.call(new EventTarget()), String(new CustomEvent('x')));
  log('constants', Event.NONE, Event.CAPTURING_PHASE, Event.AT_TARGET, Event.BUBBLING_PHASE);

  const c1 = new AbortController();
  let fired = 0;
  c1.signal.addEventListener('abort', (ev) => { fired++; log('abort', ev.type, ev.isTrusted, c1.signal.aborted, c1.signal.reason); });
  c1.abort('first');
  c1.abort('second');
  log('abort', fired, c1.signal.reason);
  const c2 = new AbortController();
  c2.abort();
  log('reason', c2.signal.reason instanceof DOMException, c2.signal.reason.name, c2.signal.reason.code);
  const s3 = AbortSignal.abort(5);
  log('static', s3.aborted, s3.reason);
  try { s3.throwIfAborted(); } catch (e) { log('static', 'threw', e); }
  const c4 = new AbortController();
  c4.signal.onabort = (ev) => log('onabort', ev.type);
  c4.signal.addEventListener('abort', () => log('onabort', 'listener'));
  c4.abort();
  const c5 = new AbortController();
  const t8 = new EventTarget();
  t8.addEventListener('x', () => log('signal', 'x'), { signal: c5.signal });
  c5.signal.addEventListener('abort', () => { log('signal', 'abort'); t8.dispatchEvent(new Event('x')); });
  t8.dispatchEvent(new Event('x'));
  c5.abort();
  t8.addEventListener('x', () => log('signal', 'never'), { signal: c5.signal });
  t8.dispatchEvent(new Event('x'));
  log('any', AbortSignal.any([]).aborted);
  const any2 = AbortSignal.any([new AbortController().signal, AbortSignal.abort('r')]);
  log('any', any2.aborted, any2.reason);
  attempt('any', () => AbortSignal.any([1]));
  const a = new AbortController();
  const b = new AbortController();
  const x = AbortSignal.any([a.signal, b.signal]);
  const y = AbortSignal.any([x]);
  a.signal.addEventListener('abort', () => log('dependent', 'a'));
  x.addEventListener('abort', () => log('dependent', 'x', x.reason));
  y.addEventListener('abort', () => log('dependent', 'y', y.reason));
  a.abort('why');
  log('dependent', b.signal.aborted, x.aborted, y.aborted);

  const timed = AbortSignal.timeout(0);
  log('timeout', timed.aborted);
  timed.addEventListener('abort', () => log('timeout', timed.aborted, timed.reason.name, timed.reason.code));
})
