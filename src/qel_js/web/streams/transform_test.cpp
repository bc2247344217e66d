/*
 * Runs small scripts against the script-visible TransformStream and compares what they log with an
 * expected string. In the expected strings, the arguments of one `log` call are joined by spaces
 * and separate calls by `|`; `attempt` logs a thrown error as `throws Name: message`. The cases go
 * from construction through normal chunk flow to errors, cancels and aborts, and the last test
 * looks at garbage collection. Several of them depend on the exact promise job in which something
 * settles, so a change in the number of jobs can alter a result even when the values stay the
 * same.
 */
#include "qel_js/web/streams/transform.h"

#include <gtest/gtest.h>

#include "qel_js/web/script_cases.h"

namespace qel_js::web::streams::transform {
namespace {

using testing::Case;

class TransformStreamTest : public testing::WebTest {};

// Pins the order of property reads, which script can observe through getters, and the errors the
// constructor throws. Both strategies are read in full before the transformer is touched, and the
// transformer's members follow in a fixed order.
TEST_F(TransformStreamTest, TheConstructorReadsStrategiesThenTheTransformerInOrder) {
  // The last case shows the default marks at work: the readable side defaults to 0, so
  // `desiredSize` starts at 0, while the string '3' is converted to the number 3. After
  // `terminate` it reads 0 because the readable side is closed, and after `error` it reads null.
  const Case cases[] = {
      {"const seen = []; const watch = (name, keys) => { const o = {};"
       "  for (const k of keys) Object.defineProperty(o, k, {get() { seen.push(name + '.' + k); }}); return o; };"
       "new TransformStream(watch('t', ['transform', 'start', 'writableType', 'readableType', 'flush', 'cancel']),"
       "  watch('w', ['size', 'highWaterMark']), watch('r', ['size', 'highWaterMark'])); log(seen.join())",
       "w.highWaterMark,w.size,r.highWaterMark,r.size,t.cancel,t.flush,t.readableType,t.writableType,t.start,t.transform"},
      // readableType is refused at once: writableType's getter never runs.
      {"attempt(() => new TransformStream({readableType: 'bytes', get writableType() { log('read'); }}));"
       "attempt(() => new TransformStream({writableType: null}));"
       "log(new TransformStream({readableType: undefined}) instanceof TransformStream);"
       "attempt(() => new TransformStream(5)); attempt(() => new TransformStream({transform: 5}));"
       "attempt(() => new TransformStream({}, {highWaterMark: -1})); attempt(() => new TransformStream({}, {}, {highWaterMark: NaN}));"
       "attempt(() => new TransformStream({start() { throw new Error('start threw'); }}));"
       "attempt(() => new TransformStreamDefaultController());"
       "log(TransformStream.length, Object.prototype.toString.call(new TransformStream()))",
       "throws RangeError: readableType is not supported|throws RangeError: writableType is not supported|true|"
       "throws TypeError: the transformer must be an object|throws TypeError: transform is not a function|"
       "throws RangeError: highWaterMark must be a non-negative number|"
       "throws RangeError: highWaterMark must be a non-negative number|throws Error: start threw|"
       "throws TypeError: Illegal constructor|0 [object TransformStream]"},
      {"let c; new TransformStream({start(x) { c = x; }}, undefined, {highWaterMark: '3'}); log(c.desiredSize);"
       "let d; new TransformStream({start(x) { d = x; }}); log(d.desiredSize); d.terminate(); log(d.desiredSize);"
       "let e; new TransformStream({start(x) { e = x; }}); e.error(new Error('x')); log(e.desiredSize);"
       "attempt(() => Object.getOwnPropertyDescriptor(TransformStream.prototype, 'readable').get.call({}))",
       "3|0|0|null|throws TypeError: Illegal invocation: not a TransformStream"},
  };
  // None of these scripts awaits, so the synchronous check is enough.
  check(cases);
}

// Covers the path of a chunk from `write` to `read`: unchanged without a transform function,
// several outputs for one input, backpressure, and an asynchronous transform behind `pipeThrough`.
TEST_F(TransformStreamTest, ChunksPassThroughTheTransformer) {
  // In the doubling case, writing 1 gives 2 and 3, writing 2 gives 4 and 6, and the close runs
  // `flush`, which adds 'end'. 'flush' is logged first because the joined list is logged after the
  // loop has ended. In the backpressure case the six awaited nulls give the transform time to run
  // too early; 'read' coming first proves that it waited for the pull.
  const Case cases[] = {
      // Without a transformer (or with null) a chunk passes unchanged.
      {"for (const t of [new TransformStream(), new TransformStream(null), new TransformStream({transform: null})]) {"
       "  const chunk = {n: 1}; const w = t.writable.getWriter(); w.write(chunk); w.close();"
       "  const r = t.readable.getReader(); const got = await r.read(); log(got.value === chunk, (await r.read()).done); }",
       "true true|true true|true true"},
      {"const t = new TransformStream({transform(chunk, c) { c.enqueue(chunk * 2); c.enqueue(chunk * 3); },"
       "  flush(c) { log('flush'); c.enqueue('end'); }});"
       "const w = t.writable.getWriter(); w.write(1); w.write(2); w.close(); const got = [];"
       "for await (const v of t.readable) got.push(v); log(got.join()); await w.closed; log('closed')",
       "flush|2,3,4,6,end|closed"},
      // The readable side's backpressure holds the transform back until a read.
      {"const t = new TransformStream({transform(chunk, c) { log('transform', chunk); c.enqueue(chunk); }});"
       "const w = t.writable.getWriter(); w.write('a'); for (let i = 0; i < 6; i++) await null; log('read');"
       "const r = t.readable.getReader(); log((await r.read()).value)",
       "read|transform a|a"},
      {"const t = new TransformStream({async transform(chunk, c) { await null; c.enqueue(chunk + '!'); }});"
       "const out = new ReadableStream({start(c) { c.enqueue('x'); c.enqueue('y'); c.close(); }}).pipeThrough(t);"
       "log(out === t.readable); const got = []; for await (const v of out) got.push(v); log(got.join())",
       "true|x!,y!"},
  };
  // These scripts await at top level, so they need the asynchronous check.
  check_async(cases);
}

// An end that begins on one side has to show up on the other with the right reason: the same error
// object for a throw or a rejection, a TypeError for `terminate`, and the given reason for a
// cancel or an abort.
TEST_F(TransformStreamTest, ErrorsTerminateAndCancelReachBothSides) {
  // In the case with the late cancel, `flush` is already running when `cancel('late')` arrives.
  // The cancel then waits for the flush to finish, so 'never' is not logged and both promises give
  // undefined.
  const Case cases[] = {
      {"let c; const t = new TransformStream({start(x) { c = x; }}); c.terminate();"
       "const w = t.writable.getWriter(); await w.write(1).catch((e) => log(e.name, e.message));"
       "log((await t.readable.getReader().read()).done)",
       "TypeError the TransformStream was terminated|true"},
      {"const e = new Error('transform threw'); const t = new TransformStream({transform() { throw e; }});"
       "const w = t.writable.getWriter(); const r = t.readable.getReader(); const read = r.read();"
       "log((await w.write(1).catch((x) => x)) === e, (await read.catch((x) => x)) === e,"
       "  (await w.closed.catch((x) => x)) === e)",
       "true true true"},
      {"const e = new Error('rejected'); const t = new TransformStream({transform() { return Promise.reject(e); }});"
       "const w = t.writable.getWriter(); t.readable.getReader().read().catch(() => {});"
       "log((await w.write(1).catch((x) => x)) === e)",
       "true"},
      // Enqueue after the readable side was cancelled.
      {"let c; const t = new TransformStream({start(x) { c = x; }, cancel(r) { log('cancel', r); }});"
       "await t.readable.cancel('gone'); attempt(() => c.enqueue(1));"
       "await t.writable.getWriter().write(2).catch((e) => log('write', e))",
       "cancel gone|throws TypeError: the readable side cannot be enqueued to|write gone"},
      // A cancel while the close flushes does not call the transformer's cancel.
      {"let finish; const t = new TransformStream({flush() { log('flush'); return new Promise((r) => { finish = r; }); },"
       "  cancel() { log('never'); }});"
       "const w = t.writable.getWriter(); const closed = w.close(); const r = t.readable.getReader();"
       "for (let i = 0; i < 6; i++) await null; const canceled = r.cancel('late'); finish();"
       "log(await canceled, await closed)",
       "flush|undefined undefined"},
      // An abort from inside the readable strategy's size: the chunk being
      // enqueued is still read, the abort's reason errors the readable side
      // a job later.
      {"let c; let abort; const t = new TransformStream({start(x) { c = x; }}, undefined,"
       "  {size() { abort = t.writable.abort('stop'); return 1; }, highWaterMark: 1});"
       "const r = t.readable.getReader(); for (let i = 0; i < 6; i++) await null; c.enqueue('a');"
       "log(show(await r.read())); await r.read().catch((e) => log('read', e)); log('abort', await abort)",
       "value a|read stop|abort undefined"},
      // An abort of the writable side errors the readable side with its reason.
      {"const t = new TransformStream({cancel(r) { log('cancel', r); }});"
       "await t.writable.abort('stop'); await t.readable.getReader().read().catch((e) => log('read', e))",
       "cancel stop|read stop"},
      {"attempt(() => TransformStreamDefaultController.prototype.terminate.call({}));"
       "attempt(() => TransformStreamDefaultController.prototype.enqueue.call(new TransformStream(), 1))",
       "throws TypeError: Illegal invocation: not a TransformStreamDefaultController|"
       "throws TypeError: Illegal invocation: not a TransformStreamDefaultController"},
  };
  check_async(cases);
}

// The cancel's reaction settles the writable side a job later; an error,
// terminate or abort given before that, in the same job, is the one the
// writable side keeps, and the cancel itself still succeeds. A cancel that
// has settled is not replaced by a later error.
TEST_F(TransformStreamTest, ASideEndedInTheJobOfACancelKeepsThatEndAndTheCancelSucceeds) {
  // The writer is taken before either side ends, so that `w.closed` can be watched throughout.
  // `outcome` turns a promise into text; `e.message || e` is there because some reasons are plain
  // strings such as 'why', which have no message.
  constexpr const char* kRun =
      "const t = new TransformStream({start(x) { c = x; }}); const w = t.writable.getWriter();"
      "const outcome = (p) => p.then(() => 'ok', (e) => 'rejected ' + (e.message || e));";
  // The first four runs end both sides in one job, in either order of cancel and abort. The fifth
  // awaits the cancel first, so the writable side is already errored with 'why' when the later
  // error arrives.
  const std::string runs[] = {
      "const cancel = t.readable.cancel('why'); c.error(new Error('x'));",
      "const cancel = t.readable.cancel('why'); c.terminate();",
      "const cancel = t.readable.cancel('why'); const abort = w.abort('x'); log('abort', await outcome(abort));",
      "const abort = w.abort('x'); const cancel = t.readable.cancel('why'); log('abort', await outcome(abort));",
      "const cancel = t.readable.cancel('why'); await cancel; c.error(new Error('x'));",
  };
  // Matched to `runs` by index, so both arrays must keep the same length and order. The third and
  // fourth entries begin with 'abort ok' because those runs also log the outcome of the abort.
  const char* results[] = {
      "cancel ok|closed rejected x",
      "cancel ok|closed rejected the TransformStream was terminated",
      "abort ok|cancel ok|closed rejected x",
      "abort ok|cancel ok|closed rejected x",
      "cancel ok|closed rejected why",
  };
  for (size_t i = 0; i < std::size(runs); ++i) {
    // `let c;` has to come first, since the `start` in kRun assigns to it. The string is a named
    // local so that the pointer from `c_str()` stays valid during the check.
    const std::string script = std::string("let c;") + kRun + runs[i] +
                               "log('cancel', await outcome(cancel)); log('closed', await outcome(w.closed));";
    const Case cases[] = {{script.c_str(), results[i]}};
    check_async(cases);
  }
}

// Builds reference cycles on purpose: the stream is written to itself as a chunk, and the
// transform returns a promise that stays pending and closes over the controller. Reference
// counting alone cannot free these, so the test depends on the records' `trace` methods reporting
// the values they hold.
TEST_F(TransformStreamTest, TheCollectorFreesADroppedTransform) {
  run(testing::kHarness);
  // The registry sits on `globalThis` so that it outlives the inner function, whose locals are
  // gone when it returns. It is given names as held values, not the objects, as these would
  // otherwise stay alive. The read releases the backpressure, so that the write gets as far as the
  // transform.
  run("globalThis.registry = new FinalizationRegistry((name) => log('freed', name));"
      "(() => {"
      "  let c; const t = new TransformStream({start(x) { c = x; }, transform(chunk) { return new Promise(() => { c; }); }});"
      "  const w = t.writable.getWriter(); w.write(t); t.readable.getReader().read();"
      "  registry.register(t, 'transform'); registry.register(c, 'controller'); registry.register(w, 'writer');"
      "})();");
  // The script "0" merely supplies a context; the collection is started by hand so that the result
  // does not depend on allocation thresholds.
  with("0", [&](JSContext* ctx, JSValueConst) { JS_RunGC(JS_GetRuntime(ctx)); });
  // Sorted because the order in which the three callbacks run is not part of what is tested.
  EXPECT_EQ(eval_string("out.sort().join('|')"), "freed controller|freed transform|freed writer");
}

}  // namespace
}  // namespace qel_js::web::streams::transform
