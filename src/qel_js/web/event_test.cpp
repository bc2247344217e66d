/*
 * Runs small scripts against the web globals and compares what they logged with one expected
 * string: the arguments of a `log` call are joined by spaces, the calls by `|`, and an exception
 * caught by `attempt` appears as `throws Name: message`. Most tests are tables of script and
 * result pairs. The ones that need native access take a `JSContext` and an evaluated value through
 * `with`, call the event, abort or decode functions directly, and then read the script's `out`
 * array. Exceptions that must not reach the dispatching script are looked for in the fixture's
 * `errors` instead.
 */
#include "qel_js/web/event.h"

#include <gtest/gtest.h>

#include <cstring>

#include <fmt/format.h>

#include "qel_core/decode/abort_signal.h"
#include "qel_js/context/script_host.h"
#include "qel_js/test_support.h"
#include "qel_js/web/abort.h"
#include "qel_js/web/globals.h"
#include "qel_js/web/script_cases.h"

namespace qel_js::web {
namespace {

using qel_js::testing::HostFixture;

using testing::Case;
using testing::WebTest;
using testing::kHarness;

// The globals start out as accessors, and the first read of one of them turns all of them into
// plain data properties. The second case pins what counts as that read: assigning `ReadableStream
// = 5` leaves `Blob` with a getter, `typeof Blob` then installs the rest, and `ReadableStream` is
// still 5, so installing must not overwrite a name the script has set. In the same way a deleted
// `Headers` must not come back when `Event` is read.
TEST_F(WebTest, TheFirstReadInstallsEveryWebGlobalAsAHiddenDataProperty) {
  // The scripts are order-sensitive: any mention of a web global before the line under test would
  // install them all and change the outcome. The `Object.keys` case counts before and after `void
  // Event` for this reason, since the names must be hidden from enumeration both as accessors and
  // as data properties.
  const Case cases[] = {
      {"log(typeof ReadableStream);"
       "for (const n of ['Blob', 'Intl', 'EventTarget', 'fetch']) {"
       "  const d = Object.getOwnPropertyDescriptor(globalThis, n);"
       "  log(n, 'value' in d, d.writable, d.configurable, d.enumerable); }",
       "function|Blob true true true false|Intl true true true false|EventTarget true true true false|"
       "fetch true true true false"},
      {"ReadableStream = 5; log(typeof Object.getOwnPropertyDescriptor(globalThis, 'Blob').get);"
       "log(typeof Blob, ReadableStream)",
       "function|function 5"},
      {"delete globalThis.Headers; log(typeof Event, 'Headers' in globalThis)", "function false"},
      {"log(Intl[Symbol.toStringTag], Object.prototype.toString.call(Intl), typeof Intl.NumberFormat,"
       "  Object.keys(Intl).length, Object.getOwnPropertyNames(Intl).join())",
       "Intl [object Intl] function 0 "
       "NumberFormat,DateTimeFormat,ListFormat,RelativeTimeFormat,getCanonicalLocales,supportedValuesOf"},
      {"const names = ['EventTarget', 'Intl', 'fetch', 'ReadableStream'];"
       "log(Object.keys(globalThis).filter(n => names.includes(n)).length); void Event;"
       "log(Object.keys(globalThis).filter(n => names.includes(n)).length)",
       "0|0"},
      {"log(fetch.name, fetch.length); const p = attempt(() => fetch('x')); p.catch(() => {}); log(p instanceof Promise)",
       "fetch 1|true"},
      {"attempt(() => new WebSocket('x')); attempt(() => Intl.supportedValuesOf('x'))",
       "throws SyntaxError: Invalid WebSocket URL|throws RangeError: Invalid key: x"},
      {"log(URL === (globalThis.URLSearchParams && URL), new URL('https://a.b/c?d=1').pathname,"
       "  new URLSearchParams('a=1').get('a'))",
       "true /c 1"},
  };
  for (const Case& c : cases) {
    // A new host for each case, because installation happens once per global object and the cases
    // assign to, delete and read these globals. On a shared host, the first case's read would
    // leave no getter for the second one to find.
    reset_host();
    start();
    // The script is also the failure message, as the rows of the table have no names.
    EXPECT_EQ(logs(c.script), c.result) << c.script;
  }
}

// Well-known web names the runtime does not offer stay undefined, so a
// library's `typeof` test finds them absent, and naming one is the
// engine's ReferenceError: no stub stands in for them.
TEST_F(WebTest, WellKnownNamesTheRuntimeDoesNotOfferAreUndefined) {
  // Adding one of these names to the runtime means taking it out of this list. Even a property
  // holding undefined would fail, because the `in` test expects false.
  static constexpr const char* kAbsent[] = {
      "FileReader", "structuredClone", "MessageChannel", "BroadcastChannel", "WebAssembly", "XMLHttpRequest",
      "Worker",     "crypto",          "localStorage",   "indexedDB",        "navigator",   "document",
      "window",     "CompressionStream", "EventSource",  "reportError",
  };
  for (const char* name : kAbsent) {
    // The name is put in three times, for example `log(typeof Worker, 'Worker' in globalThis);
    // attempt(() => Worker)`. `typeof` on an unknown name does not throw, so the first call logs
    // `undefined false`, and only the bare mention inside `attempt` raises the ReferenceError.
    const std::string script = fmt::format("log(typeof {0}, '{0}' in globalThis); attempt(() => {0})", name);
    EXPECT_EQ(logs(script), fmt::format("undefined false|throws ReferenceError: {} is not defined", name)) << name;
  }
}

// Receivers are checked by the record behind the object, not by its prototype chain. An
// `AbortSignal` is therefore accepted by `EventTarget.prototype.addEventListener`, since its
// record has an event-target part, while a plain `EventTarget` is refused by `throwIfAborted`, and
// a bare `{}` by both kinds of check.
TEST_F(WebTest, ClassesInheritCarryTheirTagAndCheckTheirReceivers) {
  // Some rows pin details that are easy to lose when the class tables change. Methods are not
  // enumerable but accessors are, so `Object.keys(Event.prototype)` has `type` and not
  // `preventDefault`. Writing `Event.NONE = 7` is silently ignored. When `new.target` has a
  // prototype that is not an object (`F.prototype = 3`), the instance falls back to
  // `Event.prototype`.
  const Case cases[] = {
      {"log(Object.getPrototypeOf(CustomEvent) === Event, Object.getPrototypeOf(CustomEvent.prototype) === Event.prototype,"
       "  Object.getPrototypeOf(AbortSignal) === EventTarget, Object.getPrototypeOf(WebSocket) === EventTarget,"
       "  Object.getPrototypeOf(File) === Blob)",
       "true true true true true"},
      {"log(Object.prototype.toString.call(new EventTarget()), String(new CustomEvent('x')),"
       "  ReadableStream.prototype[Symbol.toStringTag], new AbortController().signal[Symbol.toStringTag])",
       "[object EventTarget] [object CustomEvent] ReadableStream AbortSignal"},
      {"attempt(() => new ReadableStreamDefaultController()); attempt(() => new AbortSignal());"
       "attempt(() => Event('x')); attempt(() => WebSocket('ws://a.test/'))",
       "throws TypeError: Illegal constructor|throws TypeError: Illegal constructor|"
       "throws TypeError: must be called with new|throws TypeError: must be called with new"},
      // A callable row answers a plain call with an object of its own
      // prototype, and a subclass's `new` with the subclass's.
      {"const l = Intl.ListFormat(); class Mine extends Intl.ListFormat {} const m = new Mine();"
       "log(Object.getPrototypeOf(l) === Intl.ListFormat.prototype, m instanceof Mine, m.format(['a', 'b']));"
       "attempt(() => Headers())",
       "true true a and b|throws TypeError: must be called with new"},
      {"attempt(() => EventTarget.prototype.addEventListener.call({}, 'x', () => {}));"
       "attempt(() => Event.prototype.preventDefault.call(new EventTarget()));"
       "attempt(() => Object.getOwnPropertyDescriptor(Event.prototype, 'type').get.call(1));"
       "attempt(() => AbortSignal.prototype.throwIfAborted.call(new EventTarget()))",
       "throws TypeError: Illegal invocation: not a EventTarget|throws TypeError: Illegal invocation: not a Event|"
       "throws TypeError: Illegal invocation: not a Event|throws TypeError: Illegal invocation: not a AbortSignal"},
      {"const s = new AbortController().signal; let n = 0;"
       "EventTarget.prototype.addEventListener.call(s, 'x', () => n++); s.dispatchEvent(new Event('x')); log(n)",
       "1"},
      {"log(Event.NONE, new Event('x').AT_TARGET, Event.BUBBLING_PHASE); Event.NONE = 7; log(Event.NONE);"
       "log(Object.keys(Event.prototype).includes('preventDefault'), Object.keys(Event.prototype).includes('type'))",
       "0 2 3|0|false true"},
      {"class Mine extends EventTarget { hello() { return 'hi'; } }; const m = new Mine();"
       "log(m.hello(), m instanceof EventTarget); let got = 0; m.addEventListener('a', () => got++);"
       "m.dispatchEvent(new Event('a')); log(got)",
       "hi true|1"},
      {"function F() {}; F.prototype = 3; const e = Reflect.construct(Event, ['x'], F);"
       "log(Object.getPrototypeOf(e) === Event.prototype)",
       "true"},
      {"log(EventTarget.prototype.addEventListener.length, Event.length, CustomEvent.length, AbortSignal.any.length,"
       "  Object.getOwnPropertyDescriptor(Event.prototype, 'returnValue').set.name)",
       "2 1 1 1 returnValue"},
  };
  check(cases);
}

// Holding a record's borrow while script runs must produce a TypeError, not a second access to the
// listener list. This is the reason a dispatch has to let go of its borrow before it calls a
// listener.
TEST_F(WebTest, ANestedMemberCallWhileTheRecordIsHeldIsRefused) {
  run(kHarness);
  // `attempt` inside `add` catches the refusal and logs it, so no exception is left pending in the
  // context and the native code can call `add` a second time.
  run("globalThis.t = new EventTarget(); globalThis.add = () => attempt(() => t.addEventListener('x', () => log('x')));");
  with("t", [&](JSContext* ctx, JSValueConst target) {
    // The borrow lives in this variable until `release` is called, so its position relative to the
    // two calls below is the whole test.
    auto held = event::event_target_of(ctx, target);
    ASSERT_TRUE(held);
    handles::Value global = handles::global_object(ctx);
    handles::Value add = handles::property(ctx, global.get(), "add");
    // Made while the borrow is held: `addEventListener` throws before it adds anything. The call's
    // return value is an owned reference and has to be freed even though it is not used.
    JS_FreeValue(ctx, JS_Call(ctx, add.get(), JS_UNDEFINED, 0, nullptr));
    // After the release, the same call on the same target goes through, which shows that the
    // refusal left no lasting state behind.
    held->release();
    JS_FreeValue(ctx, JS_Call(ctx, add.get(), JS_UNDEFINED, 0, nullptr));
  });
  // One `x` and not two: the listener of the refused call was never stored, and only the one added
  // after the release runs.
  EXPECT_EQ(eval_string("t.dispatchEvent(new Event('x')); out.join('|')"),
            "throws TypeError: EventTarget used re-entrantly|x");
}

// Three rules on the listener list show in the counts. Identity is type, callback and capture: `f`
// added twice plainly and once for capture runs twice, and after the plain one is removed once
// more, giving three logs. A `once` listener leaves the list before it is called, so its own
// nested dispatch finds nothing and `n` stays 1. Finally, the snapshot leaves out `late`, added
// during the dispatch, and skips `g`, which was removed before its turn.
TEST_F(WebTest, ListenersRunInCapturePassesWithOnceAndPassiveAndTheirOwnErrors) {
  // The event's own state is pinned too. `preventDefault` has no effect in a passive listener or
  // on an event that is not cancelable. `stopPropagation` does not silence later listeners of the
  // same target; only `stopImmediatePropagation` does. `initEvent` is ignored during a dispatch;
  // outside one it clears the flags, so after `initEvent('b')` setting `returnValue = false` no
  // longer cancels. After a dispatch `target` stays, while `currentTarget`, `eventPhase` and the
  // path are reset, and the event can be dispatched again.
  const Case cases[] = {
      // Capture first, each group in order of addition; eventPhase 2 in both.
      {"const t = new EventTarget();"
       "t.addEventListener('x', (e) => log('b1', e.eventPhase));"
       "t.addEventListener('x', (e) => log('c1', e.eventPhase), true);"
       "t.addEventListener('x', () => log('b2'));"
       "t.addEventListener('x', () => log('c2'), { capture: true });"
       "t.dispatchEvent(new Event('x'))",
       "c1 2|c2|b1 2|b2"},
      {"const t = new EventTarget(); const f = () => log('f');"
       "t.addEventListener('x', f); t.addEventListener('x', f); t.addEventListener('x', f, true);"
       "t.dispatchEvent(new Event('x')); t.removeEventListener('x', f); t.dispatchEvent(new Event('x'))",
       "f|f|f"},
      {"const t = new EventTarget(); let n = 0;"
       "const f = () => { n++; t.dispatchEvent(new Event('x')); };"
       "t.addEventListener('x', f, { once: true }); t.dispatchEvent(new Event('x')); log(n)",
       "1"},
      {"const t = new EventTarget(); const late = () => log('late');"
       "t.addEventListener('x', () => { log('first'); t.addEventListener('x', late); t.removeEventListener('x', g); });"
       "const g = () => log('g'); t.addEventListener('x', g); t.dispatchEvent(new Event('x'));"
       "t.dispatchEvent(new Event('x'))",
       "first|first|late"},
      {"const t = new EventTarget();"
       "t.addEventListener('x', (e) => { e.stopImmediatePropagation(); log('c'); }, true);"
       "t.addEventListener('x', () => log('b')); log(t.dispatchEvent(new Event('x')));"
       "const u = new EventTarget(); u.addEventListener('x', (e) => e.stopPropagation()); u.addEventListener('x', () => log('still'));"
       "u.dispatchEvent(new Event('x'))",
       "c|true|still"},
      {"const t = new EventTarget();"
       "t.addEventListener('x', (e) => { e.preventDefault(); log(e.defaultPrevented); }, { passive: true });"
       "log(t.dispatchEvent(new Event('x', { cancelable: true })));"
       "t.addEventListener('y', (e) => e.preventDefault()); log(t.dispatchEvent(new Event('y')));"
       "const e = new Event('y', { cancelable: true }); log(t.dispatchEvent(e), e.defaultPrevented, e.returnValue)",
       "false|true|true|false true false"},
      {"const t = new EventTarget(); const e = new Event('x');"
       "t.addEventListener('x', (ev) => { attempt(() => t.dispatchEvent(ev)); log(ev.currentTarget === t, ev.composedPath().length); });"
       "t.dispatchEvent(e); log(e.currentTarget, e.target === t, e.eventPhase, e.composedPath().length);"
       "const u = new EventTarget(); u.addEventListener('x', () => log('again')); u.dispatchEvent(e); log(e.target === u)",
       "throws InvalidStateError: The event is already being dispatched.|true 1|null true 0 0|again|true"},
      {"attempt(() => new Event()); attempt(() => new CustomEvent()); attempt(() => new Event('x', 1));"
       "const e = new Event(undefined, null); log(e.type, e.bubbles, e.cancelable, e.composed, e.isTrusted);"
       "log(new CustomEvent('c').detail, new CustomEvent('c', { detail: undefined }).detail, new CustomEvent('c', { detail: 4 }).detail)",
       "throws TypeError: Event requires a type|throws TypeError: CustomEvent requires a type|"
       "throws TypeError: EventInit must be an object|undefined false false false false|null null 4"},
      {"const t = new EventTarget(); attempt(() => t.addEventListener('x', 5)); t.addEventListener('x', null);"
       "attempt(() => t.addEventListener('x', () => {}, { signal: null })); attempt(() => t.dispatchEvent({ type: 'x' }))",
       "throws TypeError: the listener is not an object|throws TypeError: signal is not an AbortSignal|"
       "throws TypeError: dispatchEvent needs an Event"},
      {"const t = new EventTarget(); const o = { handleEvent(e) { log('handled', this === o, e.type); } };"
       "t.addEventListener('x', o); t.dispatchEvent(new Event('x'))",
       "handled true x"},
      {"const e = new Event('a', { bubbles: true, cancelable: true }); e.preventDefault(); e.cancelBubble = true;"
       "log(e.defaultPrevented, e.cancelBubble); e.initEvent('b'); log(e.type, e.bubbles, e.defaultPrevented, e.target);"
       "e.returnValue = false; log(e.defaultPrevented)",
       "true true|b false false null|false"},
      {"const t = new EventTarget(); const e = new Event('x');"
       "t.addEventListener('x', () => { e.initEvent('y'); log(e.type); }); t.dispatchEvent(e)",
       "x"},
      {"const e = new Event('x'); log(typeof e.timeStamp, e.timeStamp >= 0, e.srcElement)", "number true null"},
      // isTrusted is read through the prototype's getter: an event owns no
      // property of its own.
      {"const e = new Event('x'); log(Object.getOwnPropertyNames(e).length,"
       " typeof Object.getOwnPropertyDescriptor(Event.prototype, 'isTrusted').get)",
       "0 function"},
      {"const t = new EventTarget(); t.addEventListener('x', (e) => log(e.isTrusted));"
       "t.dispatchEvent(new Event('x'))",
       "false"},
  };
  check(cases);
}

// A listener that fails must neither stop the ones after it nor affect the value `dispatchEvent`
// returns.
TEST_F(WebTest, AThrowingListenerIsReportedAfterTheTurnAndTheNextOneRuns) {
  // `next` comes before `true` because the dispatch is synchronous. The result is `true` since an
  // exception does not cancel an event, and neither failure appears in the log.
  EXPECT_EQ(logs("const t = new EventTarget();"
                 "t.addEventListener('x', () => { throw new Error('boom'); });"
                 "t.addEventListener('x', { handleEvent: 3 });"
                 "t.addEventListener('x', () => log('next'));"
                 "log(t.dispatchEvent(new Event('x')))"),
            "next|true");
  // An assertion and not an expectation, as the next lines index both entries.
  ASSERT_EQ(errors.size(), 2u);
  EXPECT_NE(errors[0].text.find("Error: boom"), std::string::npos) << errors[0].text;
  // The reports keep the order of the listeners: the thrown error first, then the object whose
  // `handleEvent` is the number 3. That property is only looked at when the event is delivered, so
  // adding such a listener succeeds.
  EXPECT_NE(errors[1].text.find("handleEvent is not a function"), std::string::npos) << errors[1].text;
}

// Only the first abort counts: a later one changes neither the reason nor fires a second event,
// and an undefined reason becomes an AbortError with code 20. Listeners tied to the signal by the
// `signal` option are gone before its `abort` event runs, so in the `x|abort` case the dispatch
// made from inside the abort listener already finds nothing on `t`.
TEST_F(WebTest, ControllersAbortOnceWithTheirReasons) {
  // For `AbortSignal.any`, the source's own handler runs before those of its dependents, which
  // follow in the order they were made: `a`, `x`, `y`, `z`. `y` follows `x`, which follows `a`,
  // and all carry the reason `why`; `z` lists `a.signal` twice but fires once. When an item is not
  // a signal, the iterator is closed (`closed` is 1) and the error its `return` throws gives way
  // to the TypeError.
  const Case cases[] = {
      {"const c = new AbortController(); let n = 0; c.signal.addEventListener('abort', (e) => { n++;"
       "  log(e.type, e.isTrusted, c.signal.aborted, c.signal.reason); });"
       "c.abort('first'); c.abort('second'); log(n, c.signal.reason)",
       "abort true true first|1 first"},
      {"const c = new AbortController(); c.abort(); const r = c.signal.reason;"
       "log(r instanceof DOMException, r.name, r.message, r.code);"
       "const d = new AbortController(); d.abort(undefined); log(d.signal.reason.code)",
       "true AbortError signal is aborted without reason 20|20"},
      {"const s = AbortSignal.abort(5); log(s.aborted, s.reason);"
       "try { s.throwIfAborted(); } catch (e) { log('threw', e); }",
       "true 5|threw 5"},
      {"const c = new AbortController(); c.signal.onabort = (e) => log('handler', e.type);"
       "c.signal.addEventListener('abort', () => log('listener')); log(typeof c.signal.onabort); c.abort()",
       "function|handler abort|listener"},
      {"const c = new AbortController(); const h = () => log('h'); c.signal.onabort = h; c.signal.onabort = null;"
       "log(c.signal.onabort); c.abort(); log('done')",
       "null|done"},
      // Replacing a handler keeps its place among the listeners; removing
      // without a callback leaves it.
      {"const c = new AbortController(); c.signal.onabort = () => log('h1');"
       "c.signal.addEventListener('abort', () => log('listener')); c.signal.onabort = () => log('h2');"
       "c.signal.removeEventListener('abort'); c.signal.removeEventListener('abort', undefined); c.abort()",
       "h2|listener"},
      {"const c = new AbortController(); c.signal.onabort = 5; log(c.signal.onabort);"
       "c.signal.onabort = { handleEvent: () => log('object handler') }; c.abort()",
       "null|object handler"},
      {"const c = new AbortController(); const t = new EventTarget();"
       "t.addEventListener('x', () => log('x'), { signal: c.signal });"
       "c.signal.addEventListener('abort', () => { log('abort'); t.dispatchEvent(new Event('x')); });"
       "t.dispatchEvent(new Event('x')); c.abort(); t.dispatchEvent(new Event('x'))",
       "x|abort"},
      {"const t = new EventTarget(); t.addEventListener('x', () => log('never'), { signal: AbortSignal.abort() });"
       "t.dispatchEvent(new Event('x')); log('none')",
       "none"},
      {"attempt(() => AbortSignal.timeout(-1)); attempt(() => AbortSignal.timeout(NaN));"
       "attempt(() => AbortSignal.timeout(Infinity)); attempt(() => AbortSignal.timeout());"
       "log(AbortSignal.timeout(0).aborted)",
       "throws TypeError: the timeout must be a non-negative number|"
       "throws TypeError: the timeout must be a non-negative number|"
       "throws TypeError: the timeout must be a non-negative number|"
       "throws TypeError: the timeout must be a non-negative number|false"},
      {"const s = AbortSignal.any([]); log(s.aborted); const a = AbortSignal.abort('r');"
       "const b = AbortSignal.any([new AbortController().signal, a]); log(b.aborted, b.reason)",
       "false|true r"},
      {"const a = new AbortController(), b = new AbortController();"
       "const x = AbortSignal.any([a.signal, b.signal]); const y = AbortSignal.any([x]); const z = AbortSignal.any([a.signal, a.signal]);"
       "a.signal.onabort = () => log('a'); x.onabort = () => log('x', x.reason); y.onabort = () => log('y');"
       "z.onabort = () => log('z'); a.abort('why'); log(y.reason, b.signal.aborted)",
       "a|x why|y|z|why false"},
      {"attempt(() => AbortSignal.any([1])); let closed = 0;"
       "const it = { [Symbol.iterator]() { return { next: () => ({ done: false, value: 2 }),"
       "  return() { closed++; throw new Error('hidden'); } }; } };"
       "attempt(() => AbortSignal.any(it)); log(closed); attempt(() => AbortSignal.any(5))",
       "throws TypeError: AbortSignal.any takes AbortSignals|throws TypeError: AbortSignal.any takes AbortSignals|1|"
       "throws TypeError: value is not iterable"},
      // The default reason is the engine's own DOMException, whatever the
      // global holds.
      {"const Builtin = DOMException; const c = new AbortController();"
       "globalThis.DOMException = class Mine { constructor(m, n) { this.m = m; this.n = n; } };"
       "c.abort(); log(c.signal.reason.constructor.name, c.signal.reason.name, c.signal.reason instanceof Builtin);"
       "globalThis.DOMException = undefined; const d = new AbortController(); d.abort(); log(d.signal.reason.name)",
       "DOMException AbortError true|AbortError"},
  };
  check(cases);
}

// Abort algorithms are native code's hook on a signal: they run in the order of addition, ahead of
// any `abort` listener, and one that throws is reported without keeping the others from running.
TEST_F(WebTest, AbortAlgorithmsRunBeforeTheEventAndAThrowingOneIsReported) {
  // Has to come before the algorithms are made, since their sources call `log`.
  run(kHarness);
  with("new AbortController()", [&](JSContext* ctx, JSValueConst controller) {
    handles::Value signal = handles::property(ctx, controller, "signal");
    // Evaluates an arrow function and keeps it in a `Held`, which is the form
    // `add_abort_algorithm` takes its callback in.
    auto make = [&](const char* source) {
      return Held(ctx, JS_Eval(ctx, source, std::strlen(source), "a.js", 0));
    };
    auto first = abort::add_abort_algorithm(ctx, signal.get(), make("() => { log('one'); throw new Error('algo'); }"));
    auto second = abort::add_abort_algorithm(ctx, signal.get(), make("() => log('two')"));
    auto third = abort::add_abort_algorithm(ctx, signal.get(), make("() => log('three')"));
    // All three results are checked before any is dereferenced below.
    ASSERT_TRUE(first && second && third);
    // Ids count up from 1 for each algorithm added, so the third gets 3. Callers keep the id to
    // remove the algorithm later.
    EXPECT_EQ(*first, 1u);
    EXPECT_EQ(*third, 3u);
    // Removing from the middle shows that the neighbours keep their order and still run.
    abort::remove_abort_algorithm(ctx, signal.get(), *second);
    handles::Value listener(ctx, JS_Eval(ctx, "(s) => s.addEventListener('abort', () => log('event', s.aborted))", 64,
                                         "l.js", 0));
    JSValueConst s = signal.get();
    JS_FreeValue(ctx, JS_Call(ctx, listener.get(), JS_UNDEFINED, 1, &s));
    // Aborts from native code, without going through the controller's `abort` method; undefined
    // asks for the default reason.
    ASSERT_TRUE(abort::signal_abort(ctx, signal.get(), JS_UNDEFINED));
    // Adding to a signal that has already aborted is not an error. It succeeds with the special id
    // `kNoAlgorithm`, and the callback is not run, so a caller must handle the aborted state
    // itself.
    auto late = abort::add_abort_algorithm(ctx, signal.get(), make("() => log('late')"));
    ASSERT_TRUE(late);
    EXPECT_EQ(*late, abort::kNoAlgorithm);
    // A controller is not a signal, so this one does fail.
    EXPECT_FALSE(abort::add_abort_algorithm(ctx, controller, make("() => 0")));
    // The refusal above leaves its exception pending; it is taken here so that it does not leak
    // into the script evaluated next.
    handles::take_exception(ctx);
  });
  // `one` is logged before that algorithm throws, `two` was removed, and `late` was never stored.
  EXPECT_EQ(eval_string("out.join('|')"), "one|three|event true");
  // Exactly one report: the failed add on the controller was handled natively and must not show up
  // here.
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].text.find("Error: algo"), std::string::npos) << errors[0].text;
}

// The records report what they hold to the collector: a target, a signal
// and a controller kept alive only by cycles through their own listeners,
// handlers and algorithms are collected.
TEST_F(WebTest, CyclesThroughRecordsAreCollected) {
  // The registry is stored on the global so that it outlives the objects it watches. They are made
  // inside a function that returns at once, so no variable keeps them, and each is registered with
  // a plain string that does not refer back to it. Every object is then reachable only through its
  // own cycle, for example `t` through a listener that closes over `t`.
  run(kHarness);
  run("globalThis.registry = new FinalizationRegistry((name) => log('freed', name));"
      "(() => {"
      "  const t = new EventTarget(); t.addEventListener('x', () => t); registry.register(t, 'target');"
      "  const c = new AbortController(); c.signal.onabort = () => c; registry.register(c.signal, 'signal');"
      "  const e = new CustomEvent('x', { detail: {} }); e.detail.self = e; registry.register(e, 'event');"
      "  const d = new AbortController(); new EventTarget().addEventListener('y', () => d, { signal: d.signal });"
      "  registry.register(d, 'controller');"
      "})();");
  // Reference counting cannot free a cycle, so the collector is run explicitly. It can only take
  // these objects if each record's `trace` marks all the values it holds; a `Held` field left out
  // of `trace` would look like an outside reference and keep its cycle alive. The `0` is a dummy
  // value, as only the context is needed.
  with("0", [&](JSContext* ctx, JSValueConst) { JS_RunGC(JS_GetRuntime(ctx)); });
  // Sorted because the order in which finalization callbacks run is not part of the expectation.
  const std::string freed = eval_string("out.sort().join('|')");
  EXPECT_EQ(freed, "freed controller|freed event|freed signal|freed target");
}

// The `signal` option of native operations listens on the real class: a
// live signal's state aborts with the controller, an aborted one is given
// aborted, and a value without the members is refused.
TEST_F(WebTest, TheSignalOptionFollowsTheScriptsAbortSignal) {
  // The controller is global because it is aborted by a later script, after its signal has been
  // decoded.
  run("globalThis.c = new AbortController();");
  // Evaluates an options object and decodes its `signal` field the way a native operation does.
  // The frame and the two hosts exist only during the callback, so the result has to stand on its
  // own once they are gone.
  auto decode = [&](const char* options) {
    // Optional because the value is produced inside the callback; the dereference at the end
    // relies on `with` having run it.
    std::optional<qel_core::decode::DecodeResult<qel_core::decode::FieldState<qel_core::decode::SharedAbortState>>> out;
    with(options, [&](JSContext* ctx, JSValueConst value) {
      value_host::JsHostFrame frame{ctx, 0, nullptr, JS_UNDEFINED, JS_UNDEFINED};
      value_host::ScriptValueHost host(frame);
      script_host::ScriptHost values(host);
      out = qel_core::decode::field_opt_signal({values, script_host::ScriptHost::handle_of(value)});
      // A refusal's probe of `addEventListener` leaves its exception for the
      // native call's trampoline to drop.
      if (JS_HasException(ctx)) handles::take_exception(ctx);
    });
    return std::move(*out);
  };
  auto live = decode("({ signal: c.signal })");
  // Two layers are checked: that decoding succeeded, and that the field held a signal at all.
  ASSERT_TRUE(live && live->value);
  EXPECT_FALSE((*live->value)->is_aborted());
  run("c.abort()");
  // This is the state decoded before the abort, not a new one: it follows the signal instead of
  // copying its `aborted` value at decode time.
  EXPECT_TRUE((*live->value)->is_aborted());
  auto already = decode("({ signal: AbortSignal.abort() })");
  ASSERT_TRUE(already && already->value);
  // No `abort` event will come from a signal that has already aborted, so decoding has to hand
  // over the state as aborted from the start.
  EXPECT_TRUE((*already->value)->is_aborted());
  // Having an `aborted` property is not enough to pass as a signal, and the message names both the
  // field and the kind of value found.
  auto refused = decode("({ signal: { aborted: false } })");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "`signal`: expected an AbortSignal, got an object");
}

}  // namespace
}  // namespace qel_js::web
