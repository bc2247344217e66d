/*
 * Pipes streams together in small scripts and compares what they log with the expected text, its
 * entries joined by '|'. The scripts build their streams with two shared helpers that log cancels,
 * writes, closes and aborts, so the expected text fixes the order of events as well as their
 * outcome. Most tests load those helpers and then hand a table of script and result pairs to the
 * asynchronous checker. The last one drives the harness by hand, because it also inspects the
 * signal's record and the collected rejections from C++.
 */
#include <gtest/gtest.h>

#include "qel_js/web/abort.h"
#include "qel_js/web/script_cases.h"
#include "qel_js/web/streams/readable.h"

namespace qel_js::web::readable {
namespace {

using testing::Case;

class PipeTest : public testing::WebTest {};

// A source of the given chunks that closes after them, and a sink that
// logs what reaches it.
constexpr const char* kStreams = R"(
  globalThis.source = (chunks, more = {}) => new ReadableStream({
    start(c) { for (const x of chunks) c.enqueue(x); if (!more.open) c.close(); },
    cancel(r) { log('source cancel', r); }, ...more});
  globalThis.sink = (more = {}) => new WritableStream({
    write(x) { log('write', x); }, close() { log('sink close'); }, abort(r) { log('sink abort', r); }, ...more});
)";

// In the slow-destination case the source has a high water mark of 0, so it is pulled only when
// the pipe reads. The first write stays pending and keeps `ready` pending, so 20 turns later
// `pulls` is still 1. Releasing that write lets exactly one more chunk through, which gives 'write
// 2' and 'pulls 2'.
TEST_F(PipeTest, ChunksFlowAndCloseIsPropagated) {
  const Case cases[] = {
      {"const s = source([1, 2, 3]), d = sink(); const p = s.pipeTo(d); log(s.locked, d.locked);"
       "log(await p); log(s.locked, d.locked)",
       "true true|write 1|write 2|write 3|sink close|undefined|false false"},
      // preventClose leaves the destination open and unlocked.
      {"const d = sink(); await source(['a']).pipeTo(d, {preventClose: 1}); log(d.locked);"
       "const w = d.getWriter(); await w.write('after'); log('open')",
       "write a|false|write after|open"},
      // The options are read in order, each once; null gives the defaults.
      {"const seen = []; const options = {};"
       "for (const n of ['signal', 'preventClose', 'preventCancel', 'preventAbort'])"
       "  Object.defineProperty(options, n, {get() { seen.push(n); }});"
       "await source([]).pipeTo(sink(), options); log(seen.join()); await source([7]).pipeTo(sink(), null)",
       "sink close|preventAbort,preventCancel,preventClose,signal|write 7|sink close"},
      // A slow destination holds the reads back: nothing is read while its
      // ready promise waits.
      {"let pulls = 0; let release; const s = new ReadableStream({pull(c) { c.enqueue(++pulls); }}, {highWaterMark: 0});"
       "const d = new WritableStream({write(x) { log('write', x); return new Promise((r) => { release = r; }); }});"
       "s.pipeTo(d); for (let i = 0; i < 20; i++) await null; log('pulls', pulls); release();"
       "for (let i = 0; i < 20; i++) await null; log('pulls', pulls)",
       "write 1|pulls 1|write 2|pulls 2"},
  };
  // The cases call the globals `source` and `sink`, so the script defining them has to run first.
  run(kStreams);
  check_async(cases);
}

// The closing lock logs matter as much as the messages: 'false' shows that a refused call took
// neither lock. In the second case the source's lock is reported while the reader exists; after
// its release the destination's lock is reported instead. pipeThrough is tested through `attempt`,
// since it throws where pipeTo rejects.
TEST_F(PipeTest, BadArgumentsRejectAndLeaveTheStreamsAsTheyWere) {
  const Case cases[] = {
      {"const s = source([1]), d = sink();"
       "for (const [dest, options] of [[5, undefined], [d, 5], [d, {signal: null}], [d, {signal: {aborted: true}}]])"
       "  await s.pipeTo(dest, options).catch((e) => log(e.name, e.message));"
       "await ReadableStream.prototype.pipeTo.call({}, d).catch((e) => log(e.message)); log(s.locked, d.locked)",
       "TypeError pipeTo needs a WritableStream|TypeError pipe options must be an object|"
       "TypeError signal is not an AbortSignal|TypeError signal is not an AbortSignal|"
       "Illegal invocation: not a ReadableStream|false false"},
      {"const s = source([1]), d = sink(); const r = s.getReader();"
       "await s.pipeTo(d).catch((e) => log(e.message)); log(d.locked); r.releaseLock(); d.getWriter();"
       "await s.pipeTo(d).catch((e) => log(e.message)); log(s.locked)",
       "the ReadableStream is locked|false|the WritableStream is locked|false"},
      {"const s = source([1]);"
       "for (const pair of [undefined, 5, {}, {readable: s}, {readable: source([]), writable: {}}])"
       "  attempt(() => s.pipeThrough(pair));"
       "const locked = sink(); locked.getWriter();"
       "attempt(() => s.pipeThrough({readable: source([]), writable: locked}));"
       "attempt(() => ReadableStream.prototype.pipeThrough.call(1, {}))",
       "throws TypeError: pipeThrough needs { writable, readable }|"
       "throws TypeError: pipeThrough needs { writable, readable }|"
       "throws TypeError: readable is not a ReadableStream|throws TypeError: writable is not a WritableStream|"
       "throws TypeError: writable is not a WritableStream|throws TypeError: the WritableStream is locked|"
       "throws TypeError: Illegal invocation: not a ReadableStream"},
  };
  run(kStreams);
  check_async(cases);
}

// Identity checks such as `r === e` show that the error object itself is passed on, not a copy or
// a wrapper. In the failing-sink case chunk 2 throws, the source is cancelled with that object,
// the pipe rejects with it and both locks are gone. The last case logs 'waiting' after ten turns
// and before 'close', so a close that did not wait for the pending write would change the order.
TEST_F(PipeTest, ErrorsAndClosingPropagateUnlessPrevented) {
  const Case cases[] = {
      // An errored source aborts the destination with its error.
      {"const e = new Error('source'); const s = new ReadableStream({start(c) { c.error(e); }});"
       "log((await s.pipeTo(sink({abort(r) { log('sink abort', r === e); }})).catch((x) => x)) === e);"
       "const t = new ReadableStream({start(c) { c.error(e); }}); const d = sink();"
       "await t.pipeTo(d, {preventAbort: true}).catch(() => log('rejected')); log(d.locked);"
       "await d.getWriter().write('still open')",
       "sink abort true|true|rejected|false|write still open"},
      // A closed or closing destination cancels the source with a TypeError.
      {"const d = sink(); await d.close(); const e = await source([1], {open: true, cancel(r) { log('cancel', r.message); }})"
       "  .pipeTo(d).catch((x) => x); log(e.name, e.message);"
       "const c = sink({close() { return new Promise(() => {}); }}); c.close();"
       "await source([], {open: true}).pipeTo(c, {preventCancel: true}).catch((x) => log('closing', x.message))",
       "sink close|cancel the destination is closed|TypeError the destination is closed|"
       "closing the destination is closed"},
      // A destination that errors mid-way cancels the source with its error.
      {"const e = new Error('sink failed'); let n = 0;"
       "const s = new ReadableStream({pull(c) { c.enqueue(++n); }, cancel(r) { log('cancel', r === e); }});"
       "const d = new WritableStream({write(x) { log('write', x); if (x === 2) throw e; }});"
       "log((await s.pipeTo(d).catch((x) => x)) === e, s.locked, d.locked)",
       "write 1|write 2|cancel true|true false false"},
      // The destination closes only after the last write settled.
      {"let release; const d = new WritableStream({write(x) { log('write', x); return new Promise((r) => { release = r; }); },"
       "  close() { log('close'); }});"
       "const p = source(['last']).pipeTo(d); for (let i = 0; i < 10; i++) await null; log('waiting'); release();"
       "await p; log('done')",
       "write last|waiting|close|done"},
  };
  run(kStreams);
  check_async(cases);
}

// The first source has a high water mark of 0, so a logged 'pull' could only come from a read, and
// its absence shows that none was made. With both actions prevented the pipe still rejects with
// 'why', and the destination accepts another write. Where cancel throws, the pipe reports 'no
// cancel' and not the abort reason 'stop'. The last case replaces Promise.all with one that never
// settles, so the pipe would hang if it called the page's version.
TEST_F(PipeTest, AnAbortSignalStopsThePipe) {
  const Case cases[] = {
      // Already aborted: nothing is read; both sides are told; the reason rejects.
      {"const s = new ReadableStream({pull() { log('pull'); }, cancel(r) { log('cancel', r); }}, {highWaterMark: 0});"
       "const p = s.pipeTo(sink(), {signal: AbortSignal.abort('why')}); log(await p.catch((e) => 'rejected ' + e));"
       "log(s.locked)",
       "sink abort why|cancel why|rejected why|false"},
      {"const s = source([], {open: true}); const d = sink();"
       "const p = s.pipeTo(d, {signal: AbortSignal.abort('why'), preventAbort: true, preventCancel: true});"
       "log(await p.catch((e) => 'rejected ' + e)); await d.getWriter().write(1)",
       "rejected why|write 1"},
      // Aborted while piping; a failing cancel gives the first rejection.
      {"const c = new AbortController(); const s = source(['a'], {open: true, cancel() { throw new Error('no cancel'); }});"
       "const p = s.pipeTo(sink(), {signal: c.signal}); for (let i = 0; i < 10; i++) await null; c.abort('stop');"
       "log(await p.catch((e) => 'rejected ' + e.message))",
       "write a|sink abort stop|rejected no cancel"},
      // The pipe waits for its actions with the engine's own Promise.all.
      {"const builtin = Promise.all; Promise.all = function () { log('the page\\'s all'); return new Promise(() => {}); };"
       "const p = source([], {open: true}).pipeTo(sink(), {signal: AbortSignal.abort(1), preventAbort: true});"
       "log(await p.catch((e) => 'rejected ' + e)); Promise.all = builtin",
       "source cancel 1|rejected 1"},
  };
  run(kStreams);
  check_async(cases);
}

// Once a pipe ends its abort algorithm is gone from the signal, and the
// pipe a `pipeThrough` started rejects without an unhandled report.
TEST_F(PipeTest, AFinishedPipeLeavesNothingBehind) {
  // Loaded by hand because this test reads `out` itself and does not go through check_async.
  run(testing::kHarness);
  run(kStreams);
  // Two pipes run side by side: one completes with a live signal attached, the other has a
  // destination that errored before the pipe began. The second must still return the pair's
  // `readable`, which the logged comparison proves.
  run("globalThis.c = new AbortController();"
      "source([1]).pipeTo(sink(), {signal: c.signal}).then(() => log('piped'));"
      "const readable = new ReadableStream();"
      "const writable = new WritableStream({start(x) { x.error(new Error('never reported')); }});"
      "log(source([], {open: true}).pipeThrough({readable, writable}) === readable);");
  // 'true' comes first because pipeThrough returns before any job has run. The remaining entries
  // are the two pipes' jobs interleaved, with 'piped' after 'sink close' because the promise
  // settles only once the destination has closed.
  EXPECT_EQ(eval_string("out.join('|')"), "true|write 1|source cancel Error: never reported|sink close|piped");
  // The controller is still reachable and never aborted, so an empty list can only mean that the
  // pipe removed its own algorithm.
  with("c.signal", [&](JSContext* ctx, JSValueConst signal) {
    auto record = abort::abort_signal_of(ctx, signal);
    ASSERT_TRUE(record);
    EXPECT_TRUE((*record)->algorithms.empty());
  });
  // The second pipe did reject, but its promise was marked as handled. The first entry is read for
  // the message only if the check fails, when the list is known not to be empty.
  EXPECT_TRUE(rejections.empty()) << rejections[0].text;
  EXPECT_TRUE(errors.empty()) << errors[0].text;
}

}  // namespace
}  // namespace qel_js::web::readable
