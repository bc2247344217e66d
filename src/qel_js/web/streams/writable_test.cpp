#include "qel_js/web/streams/writable.h"

#include <gtest/gtest.h>

#include "qel_js/web/script_cases.h"

namespace qel_js::web::writable {
namespace {

using testing::Case;

using testing::Departure;
class WritableTest : public testing::WebTest {};

TEST_F(WritableTest, TheConstructorReadsTheStrategyThenTheSinkAndRefusesBadOnes) {
  const Case cases[] = {
      {"const seen = []; const sink = {};"
       "for (const n of ['write', 'type', 'start', 'close', 'abort'])"
       "  Object.defineProperty(sink, n, {get() { seen.push(n); }});"
       "const strategy = {get highWaterMark() { seen.push('highWaterMark'); }, get size() { seen.push('size'); }};"
       "new WritableStream(sink, strategy); log(seen.join())",
       "highWaterMark,size,abort,close,start,type,write"},
      // type is refused as soon as it is read: write's getter never runs.
      {"const sink = {type: 'bytes', get write() { log('write read'); }};"
       "attempt(() => new WritableStream(sink)); attempt(() => new WritableStream({type: null}));"
       "log(new WritableStream({type: undefined}) instanceof WritableStream)",
       "throws RangeError: an underlying sink has no type|throws RangeError: an underlying sink has no type|true"},
      {"attempt(() => new WritableStream(5)); attempt(() => new WritableStream({write: 1}));"
       "attempt(() => new WritableStream({}, {highWaterMark: NaN}));"
       "attempt(() => new WritableStream({}, {highWaterMark: -1}));"
       "attempt(() => new WritableStream({start() { throw new Error('start threw'); }}));"
       "attempt(() => WritableStream()); attempt(() => new WritableStreamDefaultController());"
       "log(WritableStream.length, WritableStreamDefaultWriter.length, Object.prototype.toString.call(new WritableStream()))",
       "throws TypeError: the underlying sink must be an object|throws TypeError: write is not a function|"
       "throws RangeError: highWaterMark must be a non-negative number|"
       "throws RangeError: highWaterMark must be a non-negative number|throws Error: start threw|"
       "throws TypeError: must be called with new|throws TypeError: Illegal constructor|"
       "0 1 [object WritableStream]"},
      // Marks: 1 when absent, Infinity never pushes back, 0 pushes back at once.
      {"for (const s of [new WritableStream(), new WritableStream(null), new WritableStream({}, {highWaterMark: Infinity}),"
       "    new WritableStream({}, {highWaterMark: 0})]) log(s.locked, s.getWriter().desiredSize)",
       "false 1|false 1|false Infinity|false 0"},
  };
  check(cases);
}

TEST_F(WritableTest, TheSinkGetsOneChunkAtATimeInOrder) {
  const Case cases[] = {
      {"const release = []; const s = new WritableStream({"
       "  start() { log('start'); },"
       "  write(chunk, c) { log('write', chunk, c instanceof WritableStreamDefaultController);"
       "    return new Promise((r) => release.push(r)); },"
       "  close() { log('close'); }});"
       "const w = s.getWriter(); const a = w.write('a').then(() => log('a done'));"
       "const b = w.write('b').then(() => log('b done')); const closed = w.close().then(() => log('closed'));"
       "for (let i = 0; i < 5; i++) await null; log('waiting', release.length);"
       "release.shift()(); for (let i = 0; i < 5; i++) await null; release.shift()(); await closed;"
       "await w.closed; log('writer closed')",
       // A write's promise settles a step after the sink's write did, so the
       // sink already has the next chunk.
       "start|write a true|waiting 1|write b true|a done|close|b done|closed|writer closed"},
      // A sink without write takes every chunk; without close it closes once drained.
      {"const s = new WritableStream(); const w = s.getWriter(); await w.write(1); await w.write(2);"
       "await w.close(); log('closed'); await w.write(3).catch((e) => log(e.name, e.message))",
       "closed|TypeError the stream is closing or closed"},
      // A write that throws rejects it and every queued one with the same value.
      {"const e = new Error('write threw'); const s = new WritableStream({write(c) { log('write', c); throw e; },"
       "  close() { log('never'); }});"
       "const w = s.getWriter(); const results = [w.write(1), w.write(2), w.close()].map((p) => p.catch((x) => x === e));"
       "log((await Promise.all(results)).join()); log((await w.closed.catch((x) => x)) === e)",
       "write 1|true,true,true|true"},
      // A rejected start errors the stream; nothing reaches the sink.
      {"const s = new WritableStream({start() { return Promise.reject(new Error('late')); },"
       "  write() { log('never'); }});"
       "const w = s.getWriter(); await w.write(1).catch((e) => log('write', e.message));"
       "await w.closed.catch((e) => log('closed', e.message))",
       "write late|closed late"},
      // Chunks that are web objects are chunks; only the close marker closes.
      {"const got = []; const s = new WritableStream({write(c) { got.push(Object.prototype.toString.call(c)); },"
       "  close() { log('close after', got.join()); }});"
       "const w = s.getWriter(); w.write(new ReadableStream()); w.write(new AbortController()); w.write(undefined);"
       "await w.close()",
       "close after [object ReadableStream],[object AbortController],[object Undefined]"},
  };
  check_async(cases);
}

TEST_F(WritableTest, AbortWaitsForTheWriteInFlightAndSignalsFirst) {
  const Case cases[] = {
      {"let release; let c;"
       "const s = new WritableStream({start(x) { c = x; }, write() { log('write'); return new Promise((r) => { release = r; }); },"
       "  abort(r) { log('sink abort', r); return 'ignored'; }});"
       "c.signal.addEventListener('abort', () => log('signal', c.signal.reason));"
       "const w = s.getWriter(); await null; const written = w.write('x').then(() => log('write resolved'));"
       "await null; const aborted = w.abort('why').then((v) => log('abort resolved', v));"
       "log('desiredSize', w.desiredSize); for (let i = 0; i < 5; i++) await null; log('still writing');"
       "release(); await Promise.all([written, aborted]); await w.closed.catch((e) => log('closed', e))",
       "write|signal why|desiredSize null|still writing|sink abort why|write resolved|abort resolved undefined|closed why"},
      // An abort while the sink starts: the queued write and the ones
      // refused after it reject in the order they were made, each answer
      // two jobs after the stream's own promise.
      {"const s = new WritableStream({write() { log('never'); }, abort(r) { log('sink abort', r); }});"
       "const w = s.getWriter(); const first = w.write(1); const abort = w.abort('why'); const second = w.write(2);"
       "const close = w.close(); first.catch(() => log('write1')); abort.then(() => log('abort'));"
       "second.catch(() => log('write2')); close.catch(() => log('close'));"
       "await Promise.allSettled([first, abort, second, close])",
       "sink abort why|write1|write2|abort|close"},
      // The abort promise takes the outcome of the sink's abort.
      {"const s = new WritableStream({abort() { throw new Error('abort threw'); }});"
       "await s.abort(1).catch((e) => log('rejected', e.message));"
       "const t = new WritableStream({abort() { log('never'); }}); const tw = t.getWriter(); tw.close();"
       "await tw.closed; log('closed'); let signalled = false;"
       "log(await t.abort.call(t).catch((e) => e.message)); tw.releaseLock(); log(await t.abort(), s.locked)",
       "rejected abort threw|closed|the WritableStream is locked|undefined false"},
      // An abort while erroring is answered with the stored error; the sink's abort runs once.
      {"let release; const s = new WritableStream({write() { return new Promise((r) => { release = r; }); },"
       "  abort(r) { log('sink abort', r); }});"
       "const w = s.getWriter(); await null; w.write(1).catch(() => {}); await null;"
       "const first = w.abort('one'), second = w.abort('two');"
       "log(first !== second); release();"
       "log(await first, await second.catch((e) => 'rejected ' + e))",
       "true|sink abort one|undefined undefined"},
      // Erroring by the controller while a write is in flight: a later abort
      // is answered with the stored error and the sink's abort is not called.
      {"let release, c; const s = new WritableStream({start(x) { c = x; },"
       "  write() { return new Promise((r) => { release = r; }); }, abort() { log('never'); }});"
       "const w = s.getWriter(); await null; w.write(1).catch(() => {}); await null; c.error('bad');"
       "const aborted = w.abort('late'); release(); log(await aborted.catch((e) => 'rejected ' + e))",
       "rejected bad"},
      // A close that completes while an abort waits resolves the abort; the stream stays closed.
      {"let release; const s = new WritableStream({close() { log('sink close'); return new Promise((r) => { release = r; }); },"
       "  abort() { log('never'); }});"
       "const w = s.getWriter(); await null; const closed = w.close(); await null;"
       "const aborted = w.abort('late'); release(); log(await closed, await aborted);"
       "await w.write(1).catch((e) => log(e.message))",
       "sink close|undefined undefined|the stream is closing or closed"},
      // The controller's error makes the stream errored; close is never called; the signal stays.
      {"let c; const s = new WritableStream({start(x) { c = x; }, close() { log('never'); }});"
       "const w = s.getWriter(); c.error(new Error('by controller')); c.error(new Error('ignored'));"
       "log(c.signal.aborted, w.desiredSize); await w.closed.catch((e) => log(e.message));"
       "await w.close().catch((e) => log(e.message))",
       "false null|by controller|the stream is closed or errored"},
      // The controller's signal comes from the class's own AbortController.
      {"const builtin = AbortController; let made = 0;"
       "globalThis.AbortController = class extends builtin { constructor() { super(); made++; } get signal() { return 'mine'; } };"
       "let c; new WritableStream({start(x) { c = x; }}); log(made, c.signal);"
       "globalThis.AbortController = builtin;"
       "attempt(() => Object.getOwnPropertyDescriptor(WritableStreamDefaultController.prototype, 'signal').get.call({}))",
       "0 [object AbortSignal]|throws TypeError: Illegal invocation: not a WritableStreamDefaultController"},
  };
  check_async(cases);
}

TEST_F(WritableTest, CloseAndAbortRefuseLockedClosingAndClosedStreams) {
  const Case cases[] = {
      {"const s = new WritableStream({close() { return new Promise(() => {}); }});"
       "const first = s.close(); await s.close().catch((e) => log(e.name, e.message));"
       "const t = new WritableStream(); await t.close(); await t.close().catch((e) => log(e.message));"
       "const u = new WritableStream(); u.getWriter(); await u.close().catch((e) => log(e.message));"
       "await u.abort().catch((e) => log(e.message));"
       "await WritableStream.prototype.close.call({}).catch((e) => log(e.message));"
       "attempt(() => Object.getOwnPropertyDescriptor(WritableStream.prototype, 'locked').get.call(1))",
       "TypeError the stream is already closing|the stream is closed or errored|the WritableStream is locked|"
       "the WritableStream is locked|Illegal invocation: not a WritableStream|"
       "throws TypeError: Illegal invocation: not a WritableStream"},
      // A close asked while erroring is rejected with the stored error.
      {"let release; const s = new WritableStream({write() { return new Promise((r) => { release = r; }); }});"
       "const w = s.getWriter(); await null; w.write(1); await null; const aborted = w.abort('stop');"
       "const closed = w.close().catch((e) => log('close', e)); release(); await aborted; await closed",
       "close stop"},
  };
  check_async(cases);
}

TEST_F(WritableTest, WritersLockTheStreamAndFollowItsState) {
  const Case cases[] = {
      {"const s = new WritableStream(); const w = s.getWriter(); log(s.locked, w instanceof WritableStreamDefaultWriter);"
       "attempt(() => s.getWriter()); attempt(() => new WritableStreamDefaultWriter(s));"
       "attempt(() => new WritableStreamDefaultWriter({})); attempt(() => WritableStream.prototype.getWriter.call({}));"
       "w.releaseLock(); log(s.locked, new WritableStreamDefaultWriter(s) instanceof WritableStreamDefaultWriter)",
       "true true|throws TypeError: the WritableStream is locked|throws TypeError: the WritableStream is locked|"
       "throws TypeError: not a WritableStream|throws TypeError: not a WritableStream|false true"},
      // ready and closed by the stream's state when the writer is made.
      {"const state = async (w) => { let r = 'pending', c = 'pending';"
       "  w.ready.then(() => { r = 'resolved'; }, (e) => { r = 'rejected ' + e; });"
       "  w.closed.then(() => { c = 'resolved'; }, (e) => { c = 'rejected ' + e; });"
       "  for (let i = 0; i < 3; i++) await null; return r + ', ' + c; };"
       "log(await state(new WritableStream().getWriter()));"
       "log(await state(new WritableStream({}, {highWaterMark: 0}).getWriter()));"
       "const closed = new WritableStream(); await closed.close(); log(await state(closed.getWriter()));"
       "let c; const errored = new WritableStream({start(x) { c = x; }}); c.error('bad'); await null;"
       "log(await state(errored.getWriter()));"
       "let release; const erroring = new WritableStream({write() { return new Promise((r) => { release = r; }); }});"
       "const first = erroring.getWriter(); await null; first.write(1).catch(() => {}); await null;"
       "first.abort('stop'); first.releaseLock(); const w = erroring.getWriter(); log(await state(w));"
       "release(); await w.closed.catch(() => {}); log(await state(w))",
       "resolved, pending|pending, pending|resolved, resolved|rejected bad, rejected bad|"
       "rejected stop, pending|rejected stop, rejected stop"},
      // After releaseLock every member rejects or throws "the writer was released";
      // a pending closed promise is rejected in place.
      {"const s = new WritableStream(); const w = s.getWriter(); const closed = w.closed; w.releaseLock(); w.releaseLock();"
       "for (const m of ['write', 'close', 'abort']) await w[m]().catch((e) => log(m, e.message));"
       "attempt(() => w.desiredSize); log(w.closed !== closed);"
       "await w.closed.catch((e) => log('closed', e.message)); await w.ready.catch((e) => log('ready', e.message))",
       "write the writer was released|close the writer was released|abort the writer was released|"
       "throws TypeError: the writer was released|false|closed the writer was released|ready the writer was released"},
      // Releasing a writer whose closed promise had resolved replaces it.
      {"const s = new WritableStream(); const w = s.getWriter(); await w.close(); const before = w.closed;"
       "await before; w.releaseLock(); log(w.closed !== before); await w.closed.catch((e) => log(e.message))",
       "true|the writer was released"},
      {"await WritableStreamDefaultWriter.prototype.write.call({}).catch((e) => log(e.message));"
       "attempt(() => WritableStreamDefaultWriter.prototype.releaseLock.call(5));"
       "attempt(() => Object.getOwnPropertyDescriptor(WritableStreamDefaultWriter.prototype, 'ready').get.call({}))",
       "Illegal invocation: not a WritableStreamDefaultWriter|"
       "throws TypeError: Illegal invocation: not a WritableStreamDefaultWriter|"
       "throws TypeError: Illegal invocation: not a WritableStreamDefaultWriter"},
  };
  check_async(cases);
}

TEST_F(WritableTest, ChunkSizesGiveBackpressureAndErrors) {
  const Case cases[] = {
      // Mark 2, size 1: ready goes pending while a second chunk waits and
      // resolves when the first write settles.
      {"const release = []; const s = new WritableStream({write() { return new Promise((r) => release.push(r)); }},"
       "  {highWaterMark: 2});"
       "const w = s.getWriter(); await null; let ready = 'pending';"
       "w.write('a'); log(w.desiredSize); const before = w.ready; w.write('b'); log(w.desiredSize, w.ready !== before);"
       "w.ready.then(() => { ready = 'resolved'; }); for (let i = 0; i < 3; i++) await null; log(ready);"
       "release.shift()(); for (let i = 0; i < 4; i++) await null; log(ready, w.desiredSize);"
       "w.write('c'); w.write('d'); log(w.desiredSize); release.shift()(); for (let i = 0; i < 4; i++) await null;"
       "log('two still queued', w.desiredSize, w.ready !== before)",
       "1|0 true|pending|resolved 1|-1|two still queued 0 true"},
      {"const s = new WritableStream({write(c) { log('write', c); }}, {highWaterMark: 10, size: (c) => c.length});"
       "const w = s.getWriter(); log(w.desiredSize); const p = w.write('abcd'); log(w.desiredSize); await p;"
       "log(w.desiredSize)",
       "10|6|write abcd|10"},
      // A size function that throws errors the stream with its exception.
      {"const e = new Error('size threw'); const s = new WritableStream({write() { log('never'); }},"
       "  {size() { throw e; }});"
       "const w = s.getWriter(); log((await w.write(1).catch((x) => x)) === e, w.desiredSize);"
       "log((await w.closed.catch((x) => x)) === e)",
       "true null|true"},
      {"for (const bad of [NaN, -1, Infinity]) {"
       "  const s = new WritableStream({}, {size: () => bad}); const w = s.getWriter();"
       "  await w.write(1).catch((e) => log(e.name, e.message)); }",
       "RangeError the chunk size must be a finite, non-negative number|"
       "RangeError the chunk size must be a finite, non-negative number|"
       "RangeError the chunk size must be a finite, non-negative number"},
      // A size function that releases the writer: that write is refused.
      {"let w; const s = new WritableStream({write() { log('never'); }}, {size() { w.releaseLock(); return 1; }});"
       "w = s.getWriter(); await w.write(1).catch((e) => log(e.message)); log(s.locked)",
       "the writer was released|false"},
  };
  check_async(cases);
}

// The stream rejects its own write requests without marking them handled:
// a write promise the script drops is reported; the writer's ready and
// closed promises, rejected by the writer itself, are not.
TEST_F(WritableTest, OnlyDroppedWritesAreReportedUnhandled) {
  run(testing::kHarness);
  run("let c; const s = new WritableStream({start(x) { c = x; }}); const w = s.getWriter();"
      "c.error(new Error('errored')); w.releaseLock();"
      "const t = new WritableStream({write() { throw new Error('dropped write'); }}); t.getWriter().write(1);");
  ASSERT_EQ(rejections.size(), 1u);
  EXPECT_NE(rejections[0].text.find("dropped write"), std::string::npos) << rejections[0].text;
  EXPECT_TRUE(errors.empty());
}

TEST_F(WritableTest, TheCollectorFreesDroppedGroups) {
  run(testing::kHarness);
  run("globalThis.registry = new FinalizationRegistry((name) => log('freed', name));"
      "(() => {"
      "  let c; const s = new WritableStream({start(x) { c = x; }, write() { return new Promise(() => { c; }); }});"
      "  const w = s.getWriter(); w.write(s); w.write(w); w.close(); w.abort(c);"
      "  registry.register(s, 'stream'); registry.register(w, 'writer'); registry.register(c, 'controller');"
      "})();");
  with("0", [&](JSContext* ctx, JSValueConst) { JS_RunGC(JS_GetRuntime(ctx)); });
  EXPECT_EQ(eval_string("out.sort().join('|')"), "freed controller|freed stream|freed writer");
}

}  // namespace
}  // namespace qel_js::web::writable

namespace qel_js::web::writable {
namespace {

// The rows of testdata/writable (writable streams, pipes, transform and
// text streams) evaluated under Node.js 20, recorded once in expected.txt
// (reference.js): the streams here log the same lines in the same order.
TEST_F(WritableTest, RowsMatchTheRecordedOutsideRun) {
  check_recorded_rows("src/qel_js/web/streams/testdata/writable");
}

// The settlement order and timing rows of testdata/timing as headless
// Chromium gave them, recorded once (testdata/record_chromium.py in the
// web folder): a pipe writes after the enqueue that fed it has returned.
// Where this runtime departs on purpose (the guide's streams chapter says
// why): every promise a method returns is a new one that follows the
// stream's own, so two aborts give two promises, and each settles two jobs
// after the stream's own promise, which moves it behind the `closed`
// promise that the same step settles; and a chunk the pipe read before its
// signal aborted is still written before the destination is aborted (the
// pipe writes every chunk it has read; Chromium drops that one).
TEST_F(WritableTest, TheTimingRowsGiveTheRecordedChromiumRunButForTheDepartures) {
  static constexpr Departure kDepartures[] = {
      {"abort twice same promise true", "abort twice same promise false"},
      {"abort twice first abort resolved undefined",
       "abort twice closed rejected why\nabort twice first abort resolved undefined"},
      {"abort twice closed rejected why", nullptr},
      {"close then abort abort resolved undefined",
       "close then abort closed rejected why\nclose then abort abort resolved undefined"},
      {"close then abort closed rejected why", nullptr},
      {"terminate after cancel cancel resolved undefined", "terminate after cancel closed rejected why"},
      {"terminate after cancel closed rejected why", "terminate after cancel cancel resolved undefined"},
      {"pipe enqueue then abort sink abort stop", "pipe enqueue then abort write a\npipe enqueue then abort sink abort stop"},
      // A new promise adopts the start's promise, which takes two jobs.
      {"start result promise write a at 0", "start result promise write a at 2"},
  };
  check_recorded_rows("src/qel_js/web/streams/testdata/timing", kDepartures);
}

}  // namespace
}  // namespace qel_js::web::writable
