/*
 * Exercises the binding helpers against a real script context, mostly by comparing text. Script
 * callbacks append lines to the global `out` through `log`, and `logged()` joins them with "|", so
 * one string shows both what ran and in which order. Values built by a script expression reach the
 * C++ part through `with`; results of promises are read after it, since their reactions run as
 * jobs. The last test instead compares rows with recorded ones, allowing for a table of listed
 * differences.
 */
#include "qel_js/web/binding.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "qel_js/test_support.h"
#include "qel_js/web/classes.h"
#include "qel_js/web/script_cases.h"

namespace qel_js::web {
namespace {

using qel_js::testing::HostFixture;

class BindingTest : public HostFixture {
 protected:
  void SetUp() override {
    // The base set-up has to come first, as `run` needs the host it prepares.
    HostFixture::SetUp();
    // Arguments go through String, so undefined is logged as "undefined" and numbers appear as
    // plain text.
    run("globalThis.out = []; globalThis.log = (...a) => out.push(a.map(String).join(' '));");
  }
  // Evaluates at global level, so the functions made here can see `log`. The result is not
  // checked: the sources are expected to evaluate without throwing.
  static Held eval(JSContext* ctx, const char* source) {
    return Held(ctx, JS_Eval(ctx, source, std::strlen(source), "case.js", 0));
  }
  std::string logged() { return eval_string("out.join('|')"); }
};

using testing::Departure;
class RecordedConversions : public testing::WebTest {};

TEST_F(BindingTest, PromiseThenFollowsValuesAndThenablesThroughTheSavedThen) {
  // EventTarget is read before `then` is replaced, so the order of the two statements matters. If
  // the replacement were used after all, it would log "replaced then" and answer 0, which is not a
  // promise.
  run("void EventTarget; Promise.prototype.then = function () { log('replaced then'); return 0; };");
  // One entry for each way in: a plain value and a thenable, which both get wrapped in a new
  // promise, and a real promise, which is used as it is.
  with("[5, { then(ok) { ok('from thenable'); } }, Promise.reject('no')]", [&](JSContext* ctx, JSValueConst list) {
    Held fulfilled = eval(ctx, "(v) => log('fulfilled', v)");
    Held rejected = eval(ctx, "(r) => log('rejected', r)");
    for (uint32_t i = 0; i < 3; ++i) {
      handles::Value value(ctx, JS_GetPropertyUint32(ctx, list, i));
      // The same two handlers serve all three entries; the log text tells which one ran.
      auto derived = promise_then(ctx, value.get(), fulfilled.get(), rejected.get());
      ASSERT_TRUE(derived);
      EXPECT_TRUE(JS_IsPromise(derived->get()));
    }
  });
  // The thenable is second in the list but logs last: the engine calls a thenable's `then` in a
  // job of its own, so its fulfilment arrives after the reactions of the other two.
  EXPECT_EQ(logged(), "fulfilled 5|rejected no|fulfilled from thenable");
}

TEST_F(BindingTest, PromiseCallTurnsAThrowIntoARejectionAndLeavesNoException) {
  with("({ start() { throw new Error('sync'); }, pull() { return 7; } })", [&](JSContext* ctx, JSValueConst source) {
    Held on_value = eval(ctx, "(v) => log('value', v)");
    Held on_error = eval(ctx, "(e) => log('error', e.message)");
    // In order: a member that throws, one that returns 7 and one that is missing.
    for (const char* name : {"start", "pull", "cancel"}) {
      auto member = get_callback_member(ctx, source, name);
      ASSERT_TRUE(member);
      // Undefined in `function` is how promise_call recognises an absent member. `source` gets a
      // reference of its own, since CallbackMember owns both fields.
      CallbackMember callback{*member ? std::move(**member) : Held(ctx, JS_UNDEFINED), Held::dup(ctx, source)};
      auto promise = promise_call(ctx, callback);
      ASSERT_TRUE(promise);
      // Checked right after the call and before promise_then enters the engine again, so that an
      // exception left by "start" is caught here.
      EXPECT_FALSE(JS_HasException(ctx));
      ASSERT_TRUE(promise_then(ctx, promise->get(), on_value.get(), on_error.get()));
    }
  });
  EXPECT_EQ(logged(), "error sync|value 7|value undefined");
}

TEST_F(BindingTest, CallbackMembersAreFunctionsOrAbsent) {
  with("({ a: null, b: 0, c: undefined, d() {} })", [&](JSContext* ctx, JSValueConst dictionary) {
    // "missing" has no property at all, and reads as undefined just like "c".
    for (const char* absent : {"a", "c", "missing"}) {
      auto member = get_callback_member(ctx, dictionary, absent);
      ASSERT_TRUE(member) << absent;
      EXPECT_FALSE(member->has_value()) << absent;
    }
    auto d = get_callback_member(ctx, dictionary, "d");
    ASSERT_TRUE(d && d->has_value());
    // 0 is falsy but present, so it must fail, and the exception it leaves is taken on the next
    // line before any further conversion.
    EXPECT_FALSE(get_callback_member(ctx, dictionary, "b"));
    handles::Value error = handles::take_exception(ctx);
    handles::CString text(ctx, error.get());
    EXPECT_EQ(text.str(), "TypeError: b is not a function");
  });
}

TEST_F(BindingTest, ThrownMessagesAreTakenLiterally) {
  struct Case {
    std::string message;
    const char* shown;
  };
  const Case cases[] = {{"100% sure %s", "TypeError: 100% sure %s"},
                        {std::string("a\0b\0", 4), "TypeError: a\\u0000b\\u0000"}};
  with("0", [&](JSContext* ctx, JSValueConst) {
    for (const Case& c : cases) {
      // The returned Pending is not needed here. Taking the exception in each round leaves the
      // context clear for the next case.
      throw_type_error(ctx, c.message);
      handles::Value error = handles::take_exception(ctx);
      EXPECT_EQ(handles::CString(ctx, error.get()).str(), c.shown);
    }
    throw_range_error(ctx, "out of range");
    handles::Value error = handles::take_exception(ctx);
    EXPECT_EQ(handles::CString(ctx, error.get()).str(), "RangeError: out of range");
  });
}

TEST_F(BindingTest, BufferSourcesGiveTheirWindowsAndNothingElse) {
  struct Case {
    const char* value;
    std::optional<std::string> bytes;
  };
  // An empty string means a buffer source without bytes, nullopt a value that gives no window at
  // all. The Uint16Array has one element at offset 2, hence the two bytes 3 and 4. The resizable
  // buffer shrinks to 1 byte, below the view's offset 2, and such a DataView yields nullopt, while
  // a detached ArrayBuffer counts as empty.
  const Case cases[] = {
      {"new Uint8Array([1, 2, 3, 4]).buffer", std::string("\x01\x02\x03\x04")},
      {"new Uint8Array(new Uint8Array([1, 2, 3, 4]).buffer, 1, 2)", std::string("\x02\x03")},
      {"new Uint16Array(new Uint8Array([1, 2, 3, 4]).buffer, 2, 1)", std::string("\x03\x04")},
      {"new DataView(new Uint8Array([1, 2, 3, 4]).buffer, 3)", std::string("\x04")},
      {"new DataView(new ArrayBuffer(4), 4)", std::string()},
      {"(() => { const b = new ArrayBuffer(4, { maxByteLength: 8 }); const v = new DataView(b, 2);"
       " b.resize(1); return v; })()",
       std::nullopt},
      {"(() => { const b = new ArrayBuffer(4); b.transfer(); return b; })()", std::string()},
      {"'text'", std::nullopt},
      {"({ byteLength: 3 })", std::nullopt},
      {"new SharedArrayBuffer(2)", std::nullopt},
  };
  for (const Case& c : cases) {
    with(c.value, [&](JSContext* ctx, JSValueConst value) {
      auto bytes = buffer_source_bytes(ctx, value);
      // The out-of-bounds DataView can leave an exception pending, so it is cleared for every
      // case; with none pending this frees nothing. The bytes are compared before any more script
      // runs, as the span borrows engine memory.
      JS_FreeValue(ctx, JS_GetException(ctx));
      ASSERT_EQ(bytes.has_value(), c.bytes.has_value()) << c.value;
      if (bytes) EXPECT_EQ(std::string(bytes->begin(), bytes->end()), *c.bytes) << c.value;
    });
  }
}

TEST_F(BindingTest, TextConversionRepairsLoneSurrogatesAndEntriesKeepTheEngineOrder) {
  with("['a\\ud800b', undefined, { b: 1, 2: 'two', a: 3, [Symbol('s')]: 4 }]", [&](JSContext* ctx, JSValueConst list) {
    handles::Value text(ctx, JS_GetPropertyUint32(ctx, list, 0));
    // The lone surrogate becomes U+FFFD, which is EF BF BD in UTF-8. The literal is split because
    // "b" is a hex digit and would otherwise be read as part of the last escape.
    EXPECT_EQ(value_to_string(ctx, text.get()).value_or("?"), "a\xEF\xBF\xBD" "b");
    handles::Value undefined(ctx, JS_GetPropertyUint32(ctx, list, 1));
    EXPECT_EQ(value_to_string(ctx, undefined.get()).value_or("?"), "undefined");
    handles::Value object(ctx, JS_GetPropertyUint32(ctx, list, 2));
    // With just the configurable flag the property is not enumerable, so "hidden" must be absent
    // from the entries.
    JS_DefinePropertyValueStr(ctx, object.get(), "hidden", JS_NewInt32(ctx, 5), JS_PROP_CONFIGURABLE);
    auto entries = own_enumerable_entries(ctx, object.get());
    ASSERT_TRUE(entries);
    std::string keys;
    for (const auto& [key, value] : *entries) keys += key + "=" + handles::CString(ctx, value.get()).str() + ";";
    // Integer keys come first and the others in creation order: 2 precedes b although it was
    // written later, and b stays ahead of a. The symbol key does not appear.
    EXPECT_EQ(keys, "2=two;b=1;a=3;");
  });
}

TEST_F(BindingTest, TheClassesAreBuiltOncePerContext) {
  with("0", [&](JSContext* ctx, JSValueConst) {
    WebCache* first = ensure_intrinsics(ctx);
    ASSERT_NE(first, nullptr);
    // A borrowed value, compared by pointer after the second call: a rebuilt prototype would be
    // another object even if it had the same members.
    JSValueConst prototype = first->prototypes[kEventClass].get();
    EXPECT_EQ(ensure_intrinsics(ctx), first);
    EXPECT_EQ(JS_VALUE_GET_PTR(first->prototypes[kEventClass].get()), JS_VALUE_GET_PTR(prototype));
  });
  // Checks the same from the script's side, where an event made by `new` must have the prototype
  // that the global constructor shows.
  EXPECT_EQ(eval_string("Object.getPrototypeOf(new Event('x')) === Event.prototype"), "true");
}

TEST_F(BindingTest, DomExceptionsAreTheEnginesOwnWhateverTheGlobalHolds) {
  struct Case {
    const char* name;
    const char* shown;
  };
  // The expected text is name, message, legacy code and the instanceof result, so it also shows
  // that the name selects the code.
  const Case cases[] = {{"TimeoutError", "TimeoutError m 23 true"},
                        {"AbortError", "AbortError m 20 true"},
                        {"InvalidStateError", "InvalidStateError m 11 true"}};
  with("0", [&](JSContext* ctx, JSValueConst) {
    // `DOMException` in this function is looked up at each call, which is why the second part, run
    // after the global is replaced, needs a function that tests against `Builtin`.
    Held show = eval(ctx, "(e) => log(e.name, e.message, e.code, e instanceof DOMException)");
    for (const Case& c : cases) {
      auto made = new_dom_exception(ctx, "m", c.name);
      ASSERT_TRUE(made);
      JSValueConst arg = made->get();
      JS_FreeValue(ctx, JS_Call(ctx, show.get(), JS_UNDEFINED, 1, &arg));
    }
  });
  // A script's own DOMException (or none) is not what native code makes.
  run("globalThis.Builtin = DOMException; globalThis.DOMException = undefined;");
  with("0", [&](JSContext* ctx, JSValueConst) {
    // `Builtin` was saved before the global became undefined, so true here means that the native
    // side still makes instances of the original class.
    Held show = eval(ctx, "(e) => log(e.name, e instanceof Builtin)");
    auto made = new_dom_exception(ctx, "m", "AbortError");
    ASSERT_TRUE(made);
    JSValueConst arg = made->get();
    JS_FreeValue(ctx, JS_Call(ctx, show.get(), JS_UNDEFINED, 1, &arg));
  });
  EXPECT_EQ(logged(), "TimeoutError m 23 true|AbortError m 20 true|InvalidStateError m 11 true|AbortError true");
}

// The conversions of testdata/webidl as headless Chromium made them,
// recorded once (testdata/record_chromium.py): records are read key by
// key, a descriptor then its value. Where this runtime departs on purpose
// (the guide's chapter on the web classes says why): a Symbol key is
// skipped, record keys are not merged after their text is repaired, an
// instance of the class is copied without its own iterator, operations are
// not enumerable, a null source makes a stream and a number does not, and
// the Blob constructor reads its options before its parts.
TEST_F(RecordedConversions, TheRowsGiveTheRecordedOutsideRunButForTheDepartures) {
  // Each pair holds the recorded row and then the one expected here. A row that only changes
  // places needs two entries, as with the two "blob order" ones, and one recorded row can stand
  // against two, joined by "\n", as in "blob bad parts". In the "usvstring keys" pair, two keys
  // turn into the same text after repair and both are kept.
  static constexpr Departure kDepartures[] = {
      {"headers record symbol throws TypeError", "headers record symbol a,1"},
      {"params record symbol throws TypeError", "params record symbol a=1"},
      {"params usvstring keys 1 [[\"\uFFFDx\",\"2\"]]",
       "params usvstring keys 2 [[\"\uFFFDx\",\"1\"],[\"\uFFFDx\",\"2\"]]"},
      {"headers own iterator b", "headers own iterator a"},
      {"params own iterator b=2", "params own iterator a=1"},
      {"operations headers enumerable", "operations headers not enumerable"},
      {"operations blob enumerable", "operations blob not enumerable"},
      {"operations readable enumerable", "operations readable not enumerable"},
      {"readable source null throws TypeError", "readable source null made false"},
      {"readable source number made false", "readable source number throws TypeError"},
      {"blob order parts", "blob order type"},
      {"blob order type", "blob order parts"},
      {"blob bad parts throws TypeError", "blob bad parts type\nblob bad parts throws TypeError"},
  };
  check_recorded_rows("src/qel_js/web/testdata/webidl", kDepartures);
}

}  // namespace
}  // namespace qel_js::web
