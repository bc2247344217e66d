/*
 * Runs small scripts against the stream classes and compares what they log with an expected
 * string. In most tests a table of cases pairs a script with its log: the arguments of one `log`
 * are joined by spaces, the lines by `|`, and a throwing `attempt` adds `throws Name: message`.
 * Tables whose scripts await go through `check_async`, the others through `check`. Many expected
 * strings fix the order of microtasks as well as the values, so moving a step to an earlier or
 * later job can break a case whose results stay right. The tests of unhandled rejections, a
 * replaced `queueMicrotask` and garbage collection run the harness script themselves and inspect
 * `rejections`, `errors` or `out` afterwards.
 */
#include "qel_js/web/streams/readable.h"

#include <gtest/gtest.h>

#include "qel_js/web/script_cases.h"
#include "qel_js/web/streams/strategy.h"

namespace qel_js::web::readable {
namespace {

using testing::Case;

// Adds nothing to the base fixture; it gives the tests their own suite name. The blocks further
// down reopen the same unnamed namespace, so this one class serves them too.
class StreamTest : public testing::WebTest {};

// A strategy object is a plain holder: it converts `highWaterMark` to a number and keeps it
// unchecked, and the range check belongs to the stream constructor. That is why -1 can be read
// back from the strategy and raises a RangeError once a stream is built with it. Moving the check
// into the strategy would change which constructor throws.
TEST_F(StreamTest, QueuingStrategiesKeepTheirMarkAndShareOneSizeFunction) {
  // The string '16' comes back as the number 16 and 2.5 keeps its fraction. The count function
  // answers 1 for whatever it is given, even no argument, while the byte-length one reads
  // `byteLength` from its argument: 8 for a Float64Array of one element, a TypeError for
  // undefined. A missing or null init object and an init object without the member fail with
  // different messages, so the two checks must stay apart.
  const Case cases[] = {
      {"const s = new CountQueuingStrategy({highWaterMark: -1}); log(s.highWaterMark);"
       "attempt(() => new ReadableStream({}, s))",
       "-1|throws RangeError: highWaterMark must be a non-negative number"},
      {"const a = new CountQueuingStrategy({highWaterMark: 1}), b = new CountQueuingStrategy({highWaterMark: 2});"
       "log(a.size === b.size, a.size.name, a.size.length, a.size(), a.size({byteLength: 9}))",
       "true size 1 1 1"},
      {"const s = new ByteLengthQueuingStrategy({highWaterMark: '16'});"
       "log(s.highWaterMark, typeof s.highWaterMark, s.size(new Float64Array(1)));"
       "attempt(() => s.size()); log(new ByteLengthQueuingStrategy({highWaterMark: 2.5}).highWaterMark)",
       "16 number 8|throws TypeError: cannot read property 'byteLength' of undefined|2.5"},
      {"attempt(() => new CountQueuingStrategy()); attempt(() => new CountQueuingStrategy(null));"
       "attempt(() => new CountQueuingStrategy({})); attempt(() => new ByteLengthQueuingStrategy({highWaterMark: undefined}))",
       "throws TypeError: the strategy needs { highWaterMark }|throws TypeError: the strategy needs { highWaterMark }|"
       "throws TypeError: highWaterMark is required|throws TypeError: highWaterMark is required"},
      // Both classes share the record: either size getter accepts either.
      {"const get = Object.getOwnPropertyDescriptor(CountQueuingStrategy.prototype, 'size').get;"
       "log(get.call(new ByteLengthQueuingStrategy({highWaterMark: 1}))({}));"
       "attempt(() => get.call({}));"
       "attempt(() => Object.getOwnPropertyDescriptor(ByteLengthQueuingStrategy.prototype, 'highWaterMark').get.call(5))",
       "1|throws TypeError: Illegal invocation: not a CountQueuingStrategy|"
       "throws TypeError: Illegal invocation: not a queuing strategy"},
      {"attempt(() => new ReadableStream({}, {size: 5})); attempt(() => new ReadableStream({}, 5));"
       "attempt(() => CountQueuingStrategy({highWaterMark: 1}))",
       "throws TypeError: size must be a function|throws TypeError: the queuing strategy must be an object|"
       "throws TypeError: must be called with new"},
  };
  check(cases);
}

// Getters on the two arguments are visible to script, so the order of reads is part of the
// behaviour: the strategy's members come first, then the source's, each group in alphabetical
// order. The recording getters return undefined, which counts as absent, so that constructor call
// still succeeds.
TEST_F(StreamTest, TheConstructorReadsItsArgumentsInOrderAndRefusesBadOnes) {
  // A null `type` is turned into the string `null` and refused, as is the empty string; undefined
  // means a default stream. The byte stream given both a size function and the mark -1 reports the
  // size function, so that check precedes the range check of the mark. An exception from `start`
  // leaves through the constructor unchanged. An undefined or null source counts as none, and a
  // function is accepted as a source because it is an object.
  const Case cases[] = {
      {"const seen = [];"
       "const source = {}; for (const n of ['autoAllocateChunkSize', 'cancel', 'pull', 'start', 'type'])"
       "  Object.defineProperty(source, n, {get() { seen.push(n); }});"
       "const strategy = {get highWaterMark() { seen.push('highWaterMark'); }, get size() { seen.push('size'); }};"
       "new ReadableStream(source, strategy); log(seen.join())",
       "highWaterMark,size,autoAllocateChunkSize,cancel,pull,start,type"},
      {"attempt(() => new ReadableStream(5)); attempt(() => new ReadableStream({type: 'BYTES'}));"
       "attempt(() => new ReadableStream({type: ''})); attempt(() => new ReadableStream({type: null}));"
       "attempt(() => new ReadableStream({type: 'bytes'}, {size() {}, highWaterMark: -1}));"
       "attempt(() => new ReadableStream({type: 'bytes', autoAllocateChunkSize: -5}));"
       "attempt(() => new ReadableStream({start: 1}))",
       "throws TypeError: the underlying source must be an object|throws TypeError: invalid stream type `BYTES`|"
       "throws TypeError: invalid stream type ``|throws TypeError: invalid stream type `null`|"
       "throws RangeError: a byte stream has no size algorithm|"
       "throws TypeError: autoAllocateChunkSize must be greater than 0|throws TypeError: start is not a function"},
      // A throwing `pull` getter stops the constructor before `start` is read.
      {"const source = {get pull() { throw new Error('no pull'); }, get start() { log('start read'); }};"
       "attempt(() => new ReadableStream(source))",
       "throws Error: no pull"},
      {"attempt(() => new ReadableStream({start() { throw new Error('boom'); }}));"
       "for (const s of [new ReadableStream(), new ReadableStream(undefined), new ReadableStream(null)])"
       "  log(s.locked, s instanceof ReadableStream);"
       "const f = function () {}; f.start = (c) => log('function source', typeof c.enqueue); new ReadableStream(f)",
       "throws Error: boom|false true|false true|false true|function source function"},
      {"const s = new ReadableStream(); attempt(() => Object.getOwnPropertyDescriptor(ReadableStream.prototype,"
       "  'locked').get.call({})); log(Object.prototype.toString.call(s), ReadableStream.length, ReadableStream.from.length)",
       "throws TypeError: Illegal invocation: not a ReadableStream|[object ReadableStream] 0 1"},
  };
  check(cases);
}

// Cancelling reports failure through its promise in each case here, even for a locked stream or a
// wrong receiver; a synchronous throw would escape the scripts' `catch` handlers. The value the
// source's `cancel` returns is dropped, so the 7 below becomes undefined.
TEST_F(StreamTest, CancelSettlesByTheStreamsState) {
  // In the first script the chunk 1 is still queued when the stream is cancelled. The cancel
  // discards it and closes the stream, so the later read gives `done undefined` instead of `value
  // 1`. The second cancel finds a closed stream and resolves without calling the source again,
  // hence a single `cancel why` line. On an errored stream the promise rejects with the stored
  // error.
  const Case cases[] = {
      {"const s = new ReadableStream({start(c) { c.enqueue(1); }, cancel(r) { log('cancel', r); return 7; }});"
       "log(await s.cancel('why')); log(s.locked); log(await s.cancel('again'));"
       "const r = s.getReader(); log(show(await r.read()))",
       "cancel why|undefined|false|undefined|done undefined"},
      {"const s = new ReadableStream({start(c) { c.error(new Error('bad')); }});"
       "await s.cancel().catch((e) => log('rejected', e.message));"
       "const t = new ReadableStream(); t.getReader(); await t.cancel().catch((e) => log(e.name, e.message));"
       "await ReadableStream.prototype.cancel.call({}).catch((e) => log(e.message))",
       "rejected bad|TypeError the ReadableStream is locked|Illegal invocation: not a ReadableStream"},
      {"const s = new ReadableStream({cancel() { throw new Error('cancel threw'); }});"
       "await s.cancel().catch((e) => log(e.message))",
       "cancel threw"},
  };
  check_async(cases);
}

// The desired size is the high-water mark minus the total size of the queued chunks, and it may go
// negative: the mark is advice to the producer, not a limit on `enqueue`. It is null on an errored
// stream and 0 on a closed one. A close requested while chunks wait refuses further `enqueue` and
// `close` calls at once, but the stream stays readable until the queue is drained.
TEST_F(StreamTest, TheDefaultControllerQueuesChunksWithTheirSizes) {
  // With mark 3 and string lengths as sizes, 'ab' leaves 3 - 2 = 1, then 'abcd' leaves 3 - 6 = -3;
  // reading 'ab' brings it back to 3 - 4 = -1, and `close` does not alter it. A bad or throwing
  // size function has two effects that must both stay: `enqueue` throws to the producer, and the
  // stream becomes errored so that its readers see the same failure. Negative zero passes as a
  // size. When `start` rejects, the waiting read gets that very error object and `pull` does not
  // run.
  const Case cases[] = {
      {"let c; const s = new ReadableStream({start(x) { c = x; }}, {highWaterMark: 3, size: (ch) => ch.length});"
       "c.enqueue('ab'); log(c.desiredSize); c.enqueue('abcd'); log(c.desiredSize);"
       "const r = s.getReader(); log(show(await r.read()), c.desiredSize); c.close(); log(c.desiredSize);"
       "attempt(() => c.close()); attempt(() => c.enqueue(1)); log(show(await r.read())); log(show(await r.read()))",
       "1|-3|value ab -1|-1|throws TypeError: the stream cannot be closed|"
       "throws TypeError: the stream cannot be enqueued to|value abcd|done undefined"},
      // A pending read takes the chunk directly: the size is not run.
      {"let c; const s = new ReadableStream({start(x) { c = x; }}, {size() { log('size'); return 1; }});"
       "const r = s.getReader(); const p = r.read(); c.enqueue('direct'); log(c.desiredSize); log(show(await p))",
       "1|value direct"},
      {"for (const bad of [NaN, Infinity, -1]) {"
       "  let c; const s = new ReadableStream({start(x) { c = x; }}, {size: () => bad});"
       "  attempt(() => c.enqueue('x')); log(c.desiredSize);"
       "  await s.getReader().closed.catch((e) => log('errored', e.name)); }"
       "let c; new ReadableStream({start(x) { c = x; }}, {size: () => -0}); c.enqueue(1); log(c.desiredSize)",
       "throws RangeError: the chunk size must be a finite, non-negative number|null|errored RangeError|"
       "throws RangeError: the chunk size must be a finite, non-negative number|null|errored RangeError|"
       "throws RangeError: the chunk size must be a finite, non-negative number|null|errored RangeError|1"},
      {"let c; const s = new ReadableStream({start(x) { c = x; }}, {size() { throw new Error('size threw'); }});"
       "attempt(() => c.enqueue(1)); const e = await s.getReader().read().catch((e) => e); log(e.message)",
       "throws Error: size threw|size threw"},
      // error drops the queued chunks; error on a closed stream does nothing.
      {"let c; const s = new ReadableStream({start(x) { c = x; x.enqueue(1); x.enqueue(2); }});"
       "c.error(new Error('gone')); log(c.desiredSize); await s.getReader().read().catch((e) => log(e.message));"
       "let d; const t = new ReadableStream({start(x) { d = x; x.close(); }}); d.error(new Error('late'));"
       "log(d.desiredSize, show(await t.getReader().read()))",
       "null|gone|0 done undefined"},
      {"const e = new Error('start rejected');"
       "const s = new ReadableStream({start() { return Promise.reject(e); }, pull() { log('pulled'); }});"
       "log((await s.getReader().read().catch((x) => x)) === e)",
       "true"},
      {"attempt(() => ReadableStreamDefaultController.prototype.close.call({}));"
       "attempt(() => new ReadableStreamDefaultController())",
       "throws TypeError: Illegal invocation: not a ReadableStreamDefaultController|"
       "throws TypeError: Illegal constructor"},
  };
  // The cases compare errors by identity where they can, so wrapping or copying a stored error
  // would show up here.
  check_async(cases);
}

// These cases fix when the source is pulled: after `start` has settled, while the stream wants
// data, and with no two calls overlapping. Demand that arrives while a pull is pending is
// remembered as a flag, not counted, so several requests lead to a single further call.
TEST_F(StreamTest, PullRunsWhenWantedAndOnceMoreWhenAskedWhilePending) {
  // In the first script the sizes seen by `pull` are 2, then 1, and at 0 it stops; the read frees
  // one place and causes a third pull that sees 1. In the second the mark is 0, so waiting reads
  // are the demand. Two reads give one call, two more during it set the flag, and the first
  // `release()` gives call 2. The second `release()` finds the flag clear, so the count stays 2
  // although reads still wait. In the last, the counter loop starts before the streams, so its
  // first step precedes the reaction to a plain `start`, giving `value 1`.
  const Case cases[] = {
      // The mark 2 pulls after start until two chunks wait; a read that takes
      // one pulls again before it resolves.
      {"let n = 0; const s = new ReadableStream({pull(c) { log('pull', c.desiredSize); c.enqueue(++n); }},"
       "  {highWaterMark: 2});"
       "await null; await null; await null; log('queued'); const r = s.getReader();"
       "log(show(await r.read())); await null; await null",
       "pull 2|pull 1|queued|pull 1|value 1"},
      // Pulls asked for while one is pending: exactly one more after it
      // settles. Reads made before start settles ask for nothing.
      {"let release; let calls = 0;"
       "const s = new ReadableStream({pull() { calls++; return new Promise((r) => { release = r; }); }},"
       "  {highWaterMark: 0});"
       "const r = s.getReader(); r.read(); r.read(); for (let i = 0; i < 4; i++) await null; log(calls);"
       "r.read(); r.read(); release(); for (let i = 0; i < 6; i++) await null; log(calls);"
       "release(); for (let i = 0; i < 6; i++) await null; log(calls)",
       "1|2|2"},
      // A closing stream with queued chunks is not pulled again.
      {"const s = new ReadableStream({start(c) { c.enqueue('a'); c.close(); }, pull() { log('pull'); }});"
       "const r = s.getReader(); log(show(await r.read())); log(show(await r.read())); await r.closed; log('closed')",
       "value a|done undefined|closed"},
      // The first pull waits for start: a start that returns a promise is
      // adopted by a new one, two jobs later than a plain value.
      {"let tick = 0; (async () => { for (let i = 0; i < 8; i++) { await null; tick++; } })();"
       "new ReadableStream({start() {}, pull() { log('value', tick); }});"
       "new ReadableStream({start() { return Promise.resolve(); }, pull() { log('promise', tick); }});"
       "for (let i = 0; i < 8; i++) await null",
       "value 1|promise 3"},
  };
  check_async(cases);
}

// A reader locks its stream until it is released, and after that its own `read` and `cancel`
// reject while the stream can take a new reader. `getReader` validates its options before it looks
// at the lock: the stream `s` of the first case is already locked when 5 and the mode `BYOB` are
// passed, yet the errors name the options.
TEST_F(StreamTest, ReadersLockTheStreamAndSettleTheirRequests) {
  // Whether a release keeps the `closed` promise depends on its state. While it is pending, it is
  // rejected in place, so `r.closed !== closed` logs false. Once it has been resolved it can't
  // change any more, so the release puts a new rejected promise in its stead and the comparison
  // logs true. In the last case `closed` and `cancel` name the BYOB class even when taken from the
  // default reader's prototype, because both classes share those members; `read` has its own check
  // and throws at once instead of returning a rejected promise.
  const Case cases[] = {
      {"const s = new ReadableStream(); const r = s.getReader(); log(s.locked);"
       "attempt(() => s.getReader()); attempt(() => new ReadableStreamDefaultReader(s));"
       "attempt(() => new ReadableStreamDefaultReader({})); attempt(() => s.getReader(5));"
       "attempt(() => s.getReader({mode: 'BYOB'})); attempt(() => new ReadableStream().getReader({mode: 'byob'}));"
       "log(new ReadableStream().getReader({mode: undefined}) instanceof ReadableStreamDefaultReader)",
       "true|throws TypeError: the ReadableStream is locked|throws TypeError: the ReadableStream is locked|"
       "throws TypeError: not a ReadableStream|throws TypeError: getReader options must be an object|"
       "throws TypeError: invalid reader mode `BYOB`|throws TypeError: a BYOB reader needs a byte stream|true"},
      // releaseLock rejects every pending read and the closed promise.
      {"const s = new ReadableStream(); const r = s.getReader(); const a = r.read(), b = r.read();"
       "const closed = r.closed; r.releaseLock(); log(s.locked);"
       "for (const p of [a, b, closed]) await p.catch((e) => log(e.name, e.message));"
       "log(r.closed !== closed); await r.read().catch((e) => log('read', e.message));"
       "await r.cancel().catch((e) => log('cancel', e.message)); r.releaseLock(); log(s.getReader() !== r)",
       "false|TypeError the reader was released|TypeError the reader was released|"
       "TypeError the reader was released|false|read the reader was released|cancel the reader was released|true"},
      // A release after the stream closed replaces the closed promise.
      {"const s = new ReadableStream({start(c) { c.close(); }}); const r = s.getReader(); const closed = r.closed;"
       "await closed; r.releaseLock(); log(r.closed !== closed); await r.closed.catch((e) => log(e.message))",
       "true|the reader was released"},
      {"const e = new Error('err'); const s = new ReadableStream({start(c) { c.error(e); }});"
       "const r = s.getReader(); log((await r.closed.catch((x) => x)) === e, (await r.read().catch((x) => x)) === e)",
       "true true"},
      {"const r = new ReadableStream().getReader();"
       "attempt(() => ReadableStreamDefaultReader.prototype.read.call({}));"
       "attempt(() => Object.getOwnPropertyDescriptor(ReadableStreamDefaultReader.prototype, 'closed').get.call(1));"
       "await ReadableStreamDefaultReader.prototype.cancel.call(1).catch((e) => log('rejected', e.message))",
       "throws TypeError: Illegal invocation: not a ReadableStreamDefaultReader|"
       "throws TypeError: Illegal invocation: not a ReadableStreamBYOBReader|"
       "rejected Illegal invocation: not a ReadableStreamBYOBReader"},
  };
  check_async(cases);
}

// One read of the source serves both branches, and the original stream stays locked by the tee.
// For a default stream the chunk is not cloned: both branches hand out the same object, so a
// change made through one is seen through the other. A branch that nobody reads keeps its share in
// its queue, however far the other one runs ahead.
TEST_F(StreamTest, TeeGivesBothBranchesTheSameChunksAndCancelsTheSourceOnce) {
  // The source has mark 0 in the first script, so the single read logged there comes from the
  // branches filling their own queues, and it fills both. Cancelling waits for both branches:
  // `b.cancel('r2')` stays pending until `a` is cancelled too. The source then gets one array in
  // branch order, `r1,r2`, although `r2` came first, and the returned 9 is dropped. If just one
  // branch is cancelled, its promise settles when the source closes. An error of the source
  // reaches pending reads of both branches as the same object.
  const Case cases[] = {
      {"const chunk = {n: 1}; let reads = 0;"
       "const s = new ReadableStream({pull(c) { reads++; c.enqueue(chunk); }}, {highWaterMark: 0});"
       "const [a, b] = s.tee(); log(a !== b, a instanceof ReadableStream, s.locked);"
       "attempt(() => s.getReader()); for (let i = 0; i < 6; i++) await null; log('reads', reads);"
       "const x = await a.getReader().read(), y = await b.getReader().read(); log(x.value === chunk, y.value === chunk)",
       "true true true|throws TypeError: the ReadableStream is locked|reads 1|true true"},
      // Reading only one branch still fills the other, in order.
      {"const s = new ReadableStream({start(c) { c.enqueue(1); c.enqueue(2); c.enqueue(3); c.close(); }});"
       "const [a, b] = s.tee(); const ra = a.getReader(); const got = [];"
       "for (;;) { const r = await ra.read(); if (r.done) break; got.push(r.value); }"
       "const rb = b.getReader(); for (;;) { const r = await rb.read(); if (r.done) break; got.push(r.value); }"
       "log(got.join())",
       "1,2,3,1,2,3"},
      {"const s = new ReadableStream({cancel(r) { log('source cancel', Array.isArray(r), r.join()); return 9; }});"
       "const [a, b] = s.tee(); let settled = false; const p2 = b.cancel('r2').then((v) => { settled = true; return v; });"
       "await null; await null; log('pending', !settled); const v1 = await a.cancel('r1'); log(v1, await p2)",
       "pending true|source cancel true r1,r2|undefined undefined"},
      {"let c; const s = new ReadableStream({start(x) { c = x; }}); const [a, b] = s.tee();"
       "const pa = a.getReader().read(), pb = b.getReader().read(); const e = new Error('source');"
       "c.error(e); log((await pa.catch((x) => x)) === e, (await pb.catch((x) => x)) === e)",
       "true true"},
      // Cancelling one branch leaves the other reading; its cancel resolves when the source closes.
      {"let c; const s = new ReadableStream({start(x) { c = x; }}); const [a, b] = s.tee();"
       "const canceled = a.cancel('one'); const rb = b.getReader(); c.enqueue('k'); log(show(await rb.read()));"
       "c.close(); log(await canceled, show(await rb.read()))",
       "value k|undefined done undefined"},
      // The tee's later steps go onto the engine's job queue, not through
      // the global queueMicrotask.
      {"const seen = []; const builtin = queueMicrotask;"
       "globalThis.queueMicrotask = (f) => { seen.push(typeof f); builtin(f); };"
       "const s = new ReadableStream({start(c) { c.enqueue(1); c.enqueue(2); c.close(); }}); const [a] = s.tee();"
       "const r = a.getReader(); const got = [(await r.read()).value, (await r.read()).value, (await r.read()).done];"
       "log(seen.length, got.join()); globalThis.queueMicrotask = builtin",
       "0 1,2,true"},
  };
  check_async(cases);
}

// `from` looks for `Symbol.asyncIterator` first and falls back to `Symbol.iterator` when it is
// undefined or null. What is wrong with the iterable itself is thrown by the call; what goes wrong
// in `next` shows up later, as a rejected read on an errored stream.
TEST_F(StreamTest, FromTurnsIterablesIntoStreams) {
  // Values of a synchronous iterable are awaited, so `[Promise.resolve(7)]` yields 7, while an
  // async iterator's value is passed on untouched, so the promise `p` arrives as itself. In that
  // script `nexts` logs 1 because the arguments of `log` are evaluated left to right, before the
  // second read asks for more. A rejected value errors the read without calling `return`.
  // Cancelling calls `return` on the iterator with the reason as its single argument and demands
  // an object back; an absent `return` is fine, but 5 is not. The truthy `done: 1` ends the
  // stream.
  const Case cases[] = {
      {"const all = async (s) => { const got = []; for await (const v of s) got.push(v); return got.join(); };"
       "log(await all(ReadableStream.from([1, 2, 3]))); log(await all(ReadableStream.from('ab')));"
       "log(await all(ReadableStream.from([Promise.resolve(7)])));"
       "async function* gen() { yield 'x'; yield 'y'; } log(await all(ReadableStream.from(gen())));"
       "log(await all(ReadableStream.from({[Symbol.asyncIterator]: null, *[Symbol.iterator]() { yield 'sync'; }})))",
       "1,2,3|a,b|7|x,y|sync"},
      {"attempt(() => ReadableStream.from()); attempt(() => ReadableStream.from(null));"
       "attempt(() => ReadableStream.from(42)); attempt(() => ReadableStream.from({}));"
       "attempt(() => ReadableStream.from({[Symbol.iterator]: 1}));"
       "attempt(() => ReadableStream.from({[Symbol.asyncIterator]: 1}));"
       "attempt(() => ReadableStream.from({[Symbol.asyncIterator]() { return 1; }}))",
       "throws TypeError: ReadableStream.from needs an iterable|throws TypeError: ReadableStream.from needs an iterable|"
       "throws TypeError: the value is not iterable|throws TypeError: the value is not iterable|"
       "throws TypeError: the value is not iterable|throws TypeError: Symbol.asyncIterator is not a function|"
       "throws TypeError: the iterator is not an object"},
      // next is called only when a read is pending; an async value is kept as it is.
      {"const p = Promise.resolve(3); let nexts = 0;"
       "const it = {next() { nexts++; return {value: p, done: nexts > 1}; }};"
       "const s = ReadableStream.from({[Symbol.asyncIterator]: () => it}); await null; await null; log(nexts);"
       "const r = s.getReader(); const first = await r.read(); log(first.value === p, nexts, show(await r.read()))",
       "0|true 1 done undefined"},
      {"const e = new Error('rejected value'); let returned = false;"
       "const values = [Promise.reject(e)]; values[Symbol.iterator] = function () {"
       "  const it = Array.prototype[Symbol.iterator].call(this); it.return = () => { returned = true; return {}; };"
       "  return it; };"
       "const r = ReadableStream.from(values).getReader(); log((await r.read().catch((x) => x)) === e, returned)",
       "true false"},
      {"const cancelOf = async (ret) => ReadableStream.from({[Symbol.asyncIterator]() {"
       "  return {next() { return {done: false, value: 1}; }, return: ret}; }}).cancel('why')"
       "  .then((v) => log('resolved', v), (e) => log('rejected', e.message));"
       "await cancelOf(function (r) { log('return', r, arguments.length, typeof this.next); return {}; });"
       "await cancelOf(() => 5); await cancelOf(5); await cancelOf(undefined)",
       "return why 1 function|resolved undefined|rejected the iterator's return result is not an object|"
       "rejected return is not a function|resolved undefined"},
      {"const r = ReadableStream.from({[Symbol.asyncIterator]() { return {next: 5}; }}).getReader();"
       "await r.read().catch((e) => log(e.name)); await r.closed.catch(() => log('errored'));"
       "const q = ReadableStream.from({[Symbol.asyncIterator]() { return {next() { return 1; }}; }}).getReader();"
       "await q.read().catch((e) => log(e.message));"
       "const d = ReadableStream.from({[Symbol.asyncIterator]() { return {next() { return {done: 1}; }}; }});"
       "log(show(await d.getReader().read()))",
       "TypeError|errored|the iterator result is not an object|done undefined"},
  };
  // The sources here have no visible buffer: `next` runs when a read is waiting. A mark above 0
  // would make the case that expects 0 calls before the first read fail.
  check_async(cases);
}

// An iterator holds a default reader of its own and lets go of the lock when it ends, whether by
// `return`, by an error or by reaching the end. Leaving a loop early cancels the stream with an
// undefined reason unless `preventCancel` was given, in which case the remaining chunks can still
// be read by someone else.
TEST_F(StreamTest, AsyncIterationReadsInOrderAndCancelsOnReturn) {
  // Calls to `next` made before data exists are answered in the order they were made. After the
  // end, `next` keeps giving `done undefined`, and a second `return(6)` gives back its argument
  // without another cancel. In the case with the pending `next`, pull 1 enqueues 0, which goes
  // straight to that request; the queue is then empty under mark 1, so pull 2 enqueues 1. The
  // cancel drops that chunk, and the results are `value 0` and `done rv` after 2 pulls.
  const Case cases[] = {
      {"const s = new ReadableStream({start(c) { c.enqueue(1); c.enqueue(2); }, cancel(r) { log('cancel', r); }});"
       "for await (const v of s) { log('got', v); break; } log(s.locked)",
       "got 1|cancel undefined|false"},
      {"const s = new ReadableStream({start(c) { c.enqueue(1); c.enqueue(2); }, cancel() { log('cancel'); }});"
       "for await (const v of s.values({preventCancel: true})) { log('got', v); break; }"
       "log(s.locked, show(await s.getReader().read()))",
       "got 1|false value 2"},
      {"let c; const s = new ReadableStream({start(x) { c = x; }}); const it = s.values(true);"
       "const a = it.next(), b = it.next(); c.enqueue('one'); c.enqueue('two'); c.close();"
       "log(show(await a), show(await b)); log(show(await it.next()), show(await it.next()))",
       "value one value two|done undefined done undefined"},
      {"const s = new ReadableStream({cancel() { log('cancel'); }}); const it = s[Symbol.asyncIterator]();"
       "log(it[Symbol.asyncIterator]() === it); const r1 = await it.return(5); const r2 = await it.return(6);"
       "log(show(r1), show(r2), s.locked)",
       "true|cancel|done 5 done 6 false"},
      {"const s = new ReadableStream(); s.getReader(); attempt(() => s.values());"
       "const it = new ReadableStream().values();"
       "await it.next.call({}).catch((e) => log('rejected', e.message))",
       "throws TypeError: the ReadableStream is locked|"
       "rejected Illegal invocation: not a ReadableStream async iterator"},
      {"const e = new Error('mid'); let c; const s = new ReadableStream({start(x) { c = x; }});"
       "const it = s.values(); const p = it.next(); c.error(e); log((await p.catch((x) => x)) === e);"
       "log(show(await it.next()), s.locked)",
       "true|done undefined false"},
      // A return made while a next is pending waits for that next's step
      // to end, a job after its chunk: the source is pulled once more for
      // the queue before the cancel.
      {"let pulls = 0; const s = new ReadableStream({pull(c) { c.enqueue(pulls++); },"
       "  cancel(r) { log('cancel', r, 'after', pulls, 'pulls'); }});"
       "const it = s.values(); const [a, b] = await Promise.all([it.next(), it.return('rv')]);"
       "log(show(a), show(b), pulls)",
       "cancel rv after 2 pulls|value 0 done rv 2"},
      // The same pending next and an error: the rejection ends the step
      // first, and a return after it finds the iterator finished.
      {"let c; const e = new Error('broke'); const s = new ReadableStream({start(x) { c = x; },"
       "  cancel() { log('cancel'); }});"
       "const it = s.values(); const p = it.next(); const q = it.return('rv'); c.error(e);"
       "log((await p.catch((x) => x)) === e, show(await q), s.locked)",
       "true done rv false"},
  };
  check_async(cases);
}

}  // namespace
}  // namespace qel_js::web::readable

namespace qel_js::web::readable {
namespace {

// Ownership of bytes moves with each call. After `enqueue` the producer's buffer is detached and
// has length 0, so a source that wants to reuse its memory has to allocate again. Byte streams
// count in bytes and default to mark 0, so the desired size starts at 0 and three queued bytes
// make it -3.
TEST_F(StreamTest, ByteStreamsTransferWhatTheyTakeAndHandOut) {
  // An empty view and a view on a detached buffer are refused separately, since there would be
  // nothing to transfer. A second `close` has two messages: with a byte still queued the stream is
  // closing, while with an empty queue it has closed at once and is no longer readable. In the
  // auto-allocation case a default read gives the source a BYOB request over 1024 new bytes; after
  // `respond(1)` the reader gets a view of length 1 over that same 1024-byte buffer, not a trimmed
  // copy.
  const Case cases[] = {
      // An enqueued view's buffer is detached; the reader gets a new buffer.
      {"let c; const s = new ReadableStream({type: 'bytes', start(x) { c = x; }}); log(c.desiredSize);"
       "const chunk = new Uint8Array([1, 2, 3]); c.enqueue(chunk); log(chunk.buffer.byteLength, c.desiredSize);"
       "const r = await s.getReader().read(); log(r.value.constructor.name, r.value.join(), r.value.buffer !== chunk.buffer)",
       "0|0 -3|Uint8Array 1,2,3 true"},
      {"let c; new ReadableStream({type: 'bytes', start(x) { c = x; }});"
       "attempt(() => c.enqueue()); attempt(() => c.enqueue(new Uint8Array(0)));"
       "const gone = new Uint8Array(4); gone.buffer.transfer();"
       "attempt(() => c.enqueue(gone));"
       "attempt(() => ReadableByteStreamController.prototype.enqueue.call({}, new Uint8Array(1)));"
       "c.enqueue(new Uint8Array(1)); c.close(); attempt(() => c.close()); attempt(() => c.enqueue(new Uint8Array(1)));"
       "let d; new ReadableStream({type: 'bytes', start(x) { d = x; }}); d.close(); attempt(() => d.close())",
       "throws TypeError: chunk must be an ArrayBufferView|throws TypeError: the chunk is empty|"
       "throws TypeError: the chunk's buffer is empty|"
       "throws TypeError: Illegal invocation: not a ReadableByteStreamController|"
       "throws TypeError: the stream is already closing|throws TypeError: the stream is closing|"
       "throws TypeError: the stream is not readable"},
      // close with queued bytes closes after the last read.
      {"let c; const s = new ReadableStream({type: 'bytes', start(x) { c = x; }}); c.enqueue(new Uint8Array([9]));"
       "c.close(); const r = s.getReader(); log(show(await r.read()), show(await r.read()))",
       "value 9 done undefined"},
      {"const sizes = []; const s = new ReadableStream({type: 'bytes', autoAllocateChunkSize: 1024,"
       "  pull(c) { const v = c.byobRequest.view; sizes.push(v.byteLength); v[0] = 42; c.byobRequest.respond(1); }});"
       "const r = s.getReader(); const a = await r.read(); log(a.value.length, a.value[0], a.value.buffer.byteLength, sizes.join())",
       "1 42 1024 1024"},
  };
  check_async(cases);
}

// A BYOB read takes over the buffer behind the caller's view and returns a new view of the same
// type over the filled part. Only whole elements are returned, and `min` counts elements, not
// bytes: 5 is too large for a Uint16Array of 4 elements although that view spans 8 bytes. Bad
// arguments reject the promise; a wrong receiver throws.
TEST_F(StreamTest, ByobReadsFillTheReadersViews) {
  // Six bytes written for a Uint32Array make one element of 4, and the 2 left over, 5 and 6, are
  // queued for the next read. With `min: 4`, two bytes are not enough, and two more complete the
  // read. One byte for a Uint16Array is half an element: `close` then throws and the read rejects
  // with the same message. A request is one object until it is answered; after that its `view` is
  // null and a second answer fails. `respond` refuses 5 for a 4-byte view and also 2 ** 64, which
  // does not fit the 64-bit byte count.
  const Case cases[] = {
      {"const s = new ReadableStream({type: 'bytes'}); const r = s.getReader({mode: 'byob'});"
       "log(r instanceof ReadableStreamBYOBReader); attempt(() => s.getReader({mode: 'byob'}));"
       "await r.read().catch((e) => log(e.message)); await r.read(new Uint8Array(0)).catch((e) => log(e.message));"
       "for (const min of [0, -5, NaN]) await r.read(new Uint8Array(2), {min}).catch((e) => log(e.message));"
       "await r.read(new Uint16Array(4), {min: 5}).catch((e) => log(e.name, e.message));"
       "const gone = new Uint8Array(4); gone.buffer.transfer();"
       "await r.read(gone).catch((e) => log(e.message));"
       "attempt(() => ReadableStreamBYOBReader.prototype.read.call({}))",
       "true|throws TypeError: the ReadableStream is locked|read needs an ArrayBufferView|the view is empty|"
       "min must be greater than 0|min must be greater than 0|min must be greater than 0|"
       "RangeError min is larger than the view|the view's buffer is empty or detached|"
       "throws TypeError: Illegal invocation: not a ReadableStreamBYOBReader"},
      // respond(6) into a Uint32Array: one element now, 2 bytes kept for the next read.
      {"const s = new ReadableStream({type: 'bytes', pull(c) {"
       "  const v = c.byobRequest.view; for (let i = 0; i < 6; i++) v[i] = i + 1; c.byobRequest.respond(6); }});"
       "const r = s.getReader({mode: 'byob'}); const view = new Uint32Array(2); const a = await r.read(view);"
       "log(view.buffer.byteLength, a.value.constructor.name, a.value.length, a.done);"
       "const b = await r.read(new Uint8Array(8)); log(b.value.length, b.value.join())",
       "0 Uint32Array 1 false|2 5,6"},
      {"let c; const s = new ReadableStream({type: 'bytes', start(x) { c = x; }}); const r = s.getReader({mode: 'byob'});"
       "const p = r.read(new Uint8Array(8), {min: 4}); c.enqueue(new Uint8Array([1, 2])); let done = false;"
       "p.then(() => { done = true; }); await null; await null; log(done); c.enqueue(new Uint8Array([3, 4]));"
       "const got = await p; log(got.value.length, got.value.join())",
       "false|4 1,2,3,4"},
      {"let c; const s = new ReadableStream({type: 'bytes', start(x) { c = x; }}); const r = s.getReader({mode: 'byob'});"
       "const p = r.read(new Uint16Array(2)); c.byobRequest.respond(1); attempt(() => c.close());"
       "await p.catch((e) => log('read', e.message))",
       "throws TypeError: a partial element is left in the BYOB request|"
       "read a partial element is left in the BYOB request"},
      {"let c; const s = new ReadableStream({type: 'bytes', start(x) { c = x; }}); const r = s.getReader({mode: 'byob'});"
       "const p = r.read(new Uint8Array(4)); const req = c.byobRequest; log(req === c.byobRequest);"
       "for (const n of [0, NaN, -1, Infinity]) attempt(() => req.respond(n));"
       "attempt(() => req.respond(5)); attempt(() => req.respond(2 ** 64));"
       "attempt(() => req.respondWithNewView(new Uint8Array(req.view.buffer, 1, 1)));"
       "req.view[0] = 7; req.respond(1); log(req.view); attempt(() => req.respond(1));"
       "const got = await p; log(got.value.join()); log(c.byobRequest)",
       "true|throws TypeError: bytesWritten must be greater than 0|throws TypeError: bytesWritten must be greater than 0|"
       "throws TypeError: bytesWritten must be greater than 0|throws TypeError: bytesWritten must be greater than 0|"
       "throws RangeError: bytesWritten is out of range|throws RangeError: bytesWritten is out of range|"
       "throws RangeError: the view's offset does not match the request|null|"
       "throws TypeError: the request was already answered|7|null"},
      // After close, respond(0) completes the pending read with an empty view.
      {"let c; const s = new ReadableStream({type: 'bytes', start(x) { c = x; }}); const r = s.getReader({mode: 'byob'});"
       "const p = r.read(new Uint16Array(2)); c.close(); attempt(() => c.byobRequest.respond(1));"
       "c.byobRequest.respond(0); const got = await p; log(got.done, got.value.constructor.name, got.value.length);"
       "const again = await r.read(new DataView(new ArrayBuffer(3))); log(again.done, again.value.byteLength)",
       "throws TypeError: bytesWritten must be 0 for a closed stream|true Uint16Array 0|true 0"},
      {"const e = new Error('bad'); const s = new ReadableStream({type: 'bytes', start(c) { c.error(e); }});"
       "const r = s.getReader({mode: 'byob'}); log((await r.read(new Uint8Array(1)).catch((x) => x)) === e);"
       "r.releaseLock(); await r.read(new Uint8Array(1)).catch((x) => log(x.message))",
       "true|the reader was released"},
      {"const s = new ReadableStream({type: 'bytes', cancel(r) { log('cancel', r); }});"
       "const r = s.getReader({mode: 'byob'}); const p = r.read(new Uint8Array(2)); await r.cancel('stop');"
       "const got = await p; log(got.done, got.value)",
       "cancel stop|true undefined"},
  };
  // Closing and cancelling end a pending BYOB read differently. After `close` it waits for the
  // source's `respond(0)`, since the source may still hold the buffer, and yields an empty view of
  // the caller's type. After a cancel it completes by itself, and its value is undefined because
  // the buffer is not handed back.
  check_async(cases);
}

}  // namespace
}  // namespace qel_js::web::readable

namespace qel_js::web::readable {
namespace {

// The promises the streams make for themselves (closed promises, reaction
// results) are marked handled; a read the script drops is its own to report.
TEST_F(StreamTest, OnlyTheScriptsOwnDroppedPromisesAreReportedUnhandled) {
  run(testing::kHarness);
  // Three streams fail in different ways. On `s` both the closed promise and the read reject, and
  // the script drops both, but only the read is reported. On `t` the exception from `pull` errors
  // the stream and the script catches `closed`. On `u` the release rejects the read, which is
  // caught, and the closed promise, which is not; being marked handled, it stays silent. That
  // leaves one report.
  run("const s = new ReadableStream({start(c) { c.error(new Error('dropped')); }, pull() {}});"
      "const r = s.getReader(); r.read();"
      "const t = new ReadableStream({pull() { throw new Error('pull threw'); }}); t.getReader().closed.catch(() => {});"
      "const u = new ReadableStream(); const q = u.getReader(); q.read().catch(() => {}); q.releaseLock();");
  // This has to be an ASSERT: the next line indexes the first entry, which would be out of bounds
  // if nothing had been reported.
  ASSERT_EQ(rejections.size(), 1u);
  EXPECT_NE(rejections[0].text.find("dropped"), std::string::npos) << rejections[0].text;
  // The exception thrown by `pull` belongs to its stream, so it must not also turn up as a
  // reported script error.
  EXPECT_TRUE(errors.empty());
}

// A page that breaks the global queueMicrotask does not hang a tee: its
// branch's read still settles, and nothing is reported.
TEST_F(StreamTest, ABrokenGlobalQueueMicrotaskDoesNotHangATee) {
  run(testing::kHarness);
  // A number in place of the function would make any call through the global throw. The two
  // handlers tell the outcomes apart: a failed read would log `rejected`, and one that hangs would
  // leave the log empty.
  run("globalThis.queueMicrotask = 5;"
      "const [a] = new ReadableStream({start(c) { c.enqueue(1); }}).tee();"
      "a.getReader().read().then((r) => log('read', r.value), () => log('rejected'));");
  EXPECT_EQ(eval_string("out.join('|')"), "read 1");
  EXPECT_TRUE(errors.empty());
}

}  // namespace
}  // namespace qel_js::web::readable

namespace qel_js::web::readable {
namespace {

// Unlike the tee of a default stream, this one may not share memory, because whoever reads a chunk
// can write to its bytes. The branches also have mark 0, so teeing alone does not touch the
// source; it is read once a branch is. The tee's own reader has to follow the kind of read made on
// a branch, so it may change between default and BYOB during the stream's life.
TEST_F(StreamTest, ATeeOfAByteStreamGivesTheSecondBranchCopies) {
  // Writing 99 into the first branch's chunk leaves the second's `1,2` as it was. A BYOB read with
  // a 16-byte view reaches the source as a request of 16 bytes; answering 3 gives each branch
  // `5,6,7`. In the switching case the three reads of branch 1 use BYOB, default and BYOB in turn,
  // and the source answers 1, 2 and 3. Branch 2 has its copies queued meanwhile and reads `1 2 3`
  // in order, so no chunk may be lost or doubled at a switch. An error rejects both kinds of
  // pending read.
  const Case cases[] = {
      // Nothing is read before a branch reads; the second branch's chunk is a copy.
      {"let pulls = 0; const s = new ReadableStream({type: 'bytes', pull(c) {"
       "  pulls++; if (pulls > 2) { c.close(); return; } c.enqueue(new Uint8Array([pulls, pulls])); }});"
       "const [a, b] = s.tee(); for (let i = 0; i < 4; i++) await null; log('pulls', pulls);"
       "log(a.getReader({mode: 'byob'}) instanceof ReadableStreamBYOBReader); const rb = b.getReader();"
       "const x = await rb.read(); log(x.value.constructor.name, x.value.byteOffset, x.value.join())",
       "pulls 0|true|Uint8Array 0 1,1"},
      {"const s = new ReadableStream({type: 'bytes', start(c) { c.enqueue(new Uint8Array([1, 2])); c.close(); }});"
       "const [a, b] = s.tee(); const ra = a.getReader(), rb = b.getReader();"
       "const x = await ra.read(), y = await rb.read(); x.value[0] = 99;"
       "log(x.value !== y.value, x.value.buffer !== y.value.buffer, y.value.join());"
       "log(show(await ra.read()), show(await rb.read()))",
       "true true 1,2|done undefined done undefined"},
      // A BYOB read of branch 1 reads the source into its view; branch 2 gets a copy.
      {"const s = new ReadableStream({type: 'bytes', pull(c) {"
       "  const r = c.byobRequest; log('source byob', r !== null && r.view.byteLength);"
       "  r.view.set([5, 6, 7]); r.respond(3); }});"
       "const [a, b] = s.tee(); const got = await a.getReader({mode: 'byob'}).read(new Uint8Array(16));"
       "log(got.value.join()); const other = await b.getReader().read(); log(other.value.join())",
       "source byob 16|5,6,7|5,6,7"},
      {"const s = new ReadableStream({type: 'bytes', cancel(r) { log('cancel', r.join()); }});"
       "const [a, b] = s.tee(); const p1 = a.cancel('x'); await b.cancel('y'); await p1; log('done')",
       "cancel x,y|done"},
      // Switching the tee's reader kind back and forth errors neither branch.
      {"let n = 0; const s = new ReadableStream({type: 'bytes', pull(c) { n++;"
       "  if (c.byobRequest) { c.byobRequest.view[0] = n; c.byobRequest.respond(1); }"
       "  else c.enqueue(new Uint8Array([n])); }});"
       "const [a, b] = s.tee(); let r = a.getReader({mode: 'byob'});"
       "log((await r.read(new Uint8Array(4))).value.join()); r.releaseLock(); r = a.getReader();"
       "log((await r.read()).value.join()); r.releaseLock(); r = a.getReader({mode: 'byob'});"
       "log((await r.read(new Uint8Array(4))).value.join()); const rb = b.getReader();"
       "log((await rb.read()).value.join(), (await rb.read()).value.join(), (await rb.read()).value.join())",
       "1|2|3|1 2 3"},
      {"let c; const s = new ReadableStream({type: 'bytes', start(x) { c = x; }}); const [a, b] = s.tee();"
       "const pa = a.getReader().read(), pb = b.getReader({mode: 'byob'}).read(new Uint8Array(2));"
       "const e = new Error('source'); c.error(e);"
       "log((await pa.catch((x) => x)) === e, (await pb.catch((x) => x)) === e)",
       "true true"},
  };
  check_async(cases);
}

}  // namespace
}  // namespace qel_js::web::readable

namespace qel_js::web::readable {
namespace {

// The rows of testdata/readable evaluated under Node.js 20, recorded once in
// expected.txt (reference.js): the streams here log the same lines in the
// same order.
TEST_F(StreamTest, RowsMatchTheRecordedOutsideRun) {
  // The comparison is with recorded text, so a change in the order of log lines fails here even
  // when each value is right.
  check_recorded_rows("src/qel_js/web/streams/testdata/readable");
}

}  // namespace
}  // namespace qel_js::web::readable

namespace qel_js::web::readable {
namespace {

// Streams, controllers, readers and the hidden states of tee, from and
// async iteration hold each other through their records; a group the
// script dropped, pending requests and all, is collected. A group kept
// only through one member survives whole: the reader still reads.
TEST_F(StreamTest, TheCollectorFreesDroppedGroupsAndKeepsHeldOnes) {
  run(testing::kHarness);
  // The registry sits on the global object so that it outlives the function and can still call
  // back; it holds just the name strings, not the watched objects. Each group closes a loop
  // through something the records must trace: a `pull` closure that refers to its controller, a
  // BYOB request with its pending read, the tee's shared state, a generator that refers to its own
  // stream, and a chunk that points back to its iterator. For the kept group, the stream itself is
  // dropped but its controller and reader stay reachable.
  run("globalThis.registry = new FinalizationRegistry((name) => log('freed', name));"
      "const watch = (group, parts) => { for (const [k, v] of Object.entries(parts)) registry.register(v, group + ' ' + k); };"
      "(() => {"
      "  let c; const s = new ReadableStream({start(x) { c = x; }, pull() { return c; }});"
      "  const r = s.getReader(); r.read(); r.read(); watch('default', {s, r, c});"
      "  let b; const bs = new ReadableStream({type: 'bytes', start(x) { b = x; }});"
      "  const br = bs.getReader({mode: 'byob'}); br.read(new Uint8Array(4)); const req = b.byobRequest;"
      "  watch('byob', {bs, br, b, req});"
      "  const src = new ReadableStream({pull(x) { x.enqueue(1); }}); const [t1, t2] = src.tee();"
      "  t1.getReader().read(); watch('tee', {src, t1, t2});"
      "  const f = ReadableStream.from((function* () { yield f; })()); watch('from', {f});"
      "  const holder = {}; const it = new ReadableStream({start(x) { x.enqueue(holder); }}).values();"
      "  holder.it = it; it.next(); it.next(); watch('iterator', {it});"
      "})();"
      "let kept; globalThis.keptReader = (() => {"
      "  const s = new ReadableStream({start(x) { kept = x; }}); watch('kept', {s}); return s.getReader(); })();");
  // Reference counts can't free groups whose members hold each other, so the test forces a cycle
  // collection. A `trace` that leaves out a held value would keep its group alive, and the
  // matching names would be absent below.
  with("0", [&](JSContext* ctx, JSValueConst) { JS_RunGC(JS_GetRuntime(ctx)); });
  // The names are sorted because the order in which the registry reports them is not what is
  // tested. Twelve are expected: four for BYOB, three each for the default stream and the tee, one
  // each for `from` and the iterator. `kept s` must be missing, as its reader and controller still
  // hold that stream.
  EXPECT_EQ(eval_string("out.sort().join('|')"),
            "freed byob b|freed byob br|freed byob bs|freed byob req|freed default c|freed default r|"
            "freed default s|freed from f|freed iterator it|freed tee src|freed tee t1|freed tee t2");
  // Clears the `freed` lines, then sends a chunk through the surviving group. It passes from the
  // controller to the stream and on to the reader, so it arrives only if the collection left those
  // links whole.
  run("out.length = 0; kept.enqueue('still'); keptReader.read().then((r) => log(show(r)));");
  EXPECT_EQ(eval_string("out.join('|')"), "value still");
  // The message after `<<` is evaluated only when the check fails, so `errors[0]` is not touched
  // while the list is empty.
  EXPECT_TRUE(errors.empty()) << errors[0].text;
}

}  // namespace
}  // namespace qel_js::web::readable
