/*
 * Evaluates script sources and checks what the value host reads from them, makes for them and
 * reports when they fail. Each call of `with` builds a new frame, so the entry budget and
 * exception flag start afresh, while the context, its signals and registered URLs are shared
 * within a test. Readers distinguish a value of the wrong kind, which gives an empty answer, from
 * a failure, which gives an error text or the marker for a pending script exception. Effects that
 * depend on collection are checked after the entry has ended.
 */
#include "qel_js/context/value_host.h"
#include "qel_js/web/blob.h"

#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

#include "qel_js/ui/signals.h"
#include "qel_js/test_support.h"

namespace qel_js::inline context::value_host {
namespace {

class ValueHostTest : public testing::HostFixture {
 protected:
  // Runs `f` with a frame and the value of `source`, inside an entry.
  void with(const std::string& source, const std::function<void(ScriptValueHost&, JSValueConst)>& f) {
    host::enter_js(host(), [&](JSContext* ctx) {
      // The parentheses make the source an expression, so a leading brace opens an object literal
      // and not a block.
      auto value = host::evaluate(ctx, "(" + source + ")", "test.js", JS_EVAL_TYPE_GLOBAL);
      // A failed ASSERT leaves only this lambda: f is skipped, but the calling test carries on.
      ASSERT_TRUE(value.has_value());
      ASSERT_FALSE(value->is_exception()) << source;
      JsHostFrame frame;
      frame.ctx = ctx;
      ScriptValueHost vh(frame);
      // The value is lent to f; the local `value` owns it and frees it when the entry's lambda
      // ends.
      f(vh, value->get());
      // Drops whatever exception f left pending, so that it cannot leak into the next entry.
      JS_FreeValue(ctx, JS_GetException(ctx));
    });
  }
  // The message of the exception left pending by the last operation.
  static std::string pending_message(JSContext* ctx) {
    // Taking the exception also clears it, so the message can be read only once. Converting the
    // error to text puts its class first, as in "TypeError: value is not iterable".
    handles::Value e = handles::take_exception(ctx);
    return handles::CString(ctx, e.get()).str();
  }
};

TEST_F(ValueHostTest, KindsAndNoCoercion) {
  struct Case {
    const char* source;
    ValueKind kind;
  };
  // NaN is still a Number, while symbols and bigints share Other. The 301-character concatenation
  // must count as a String however the engine stores joined text.
  for (const Case& c : {Case{"NaN", ValueKind::Number}, Case{"Symbol()", ValueKind::Other},
                        Case{"10n", ValueKind::Other}, Case{"null", ValueKind::Null},
                        Case{"[]", ValueKind::Array}, Case{"() => 1", ValueKind::Function},
                        Case{"new Date()", ValueKind::Object}, Case{"'a' + 'b'.repeat(300)", ValueKind::String},
                        Case{"undefined", ValueKind::Undefined}, Case{"false", ValueKind::Boolean}}) {
    with(c.source, [&](ScriptValueHost& vh, JSValueConst v) { EXPECT_EQ(vh.kind(v), c.kind) << c.source; });
  }
  // A mismatch answers nullopt and is no failure: 1 is not read as true, nor '1' as 1.
  with("1", [](ScriptValueHost& vh, JSValueConst v) { EXPECT_EQ(vh.as_bool(v), std::nullopt); });
  with("'1'", [](ScriptValueHost& vh, JSValueConst v) { EXPECT_EQ(vh.as_number(v), std::nullopt); });
}

TEST_F(ValueHostTest, PropertyOfNullReadsNothingAndTheBudgetEnds) {
  with("null", [](ScriptValueHost& vh, JSValueConst v) {
    // The same read in script would throw a TypeError; the host answers undefined instead.
    auto r = vh.property(v, "anything");
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->is_undefined());
  });
  with("({a: 1})", [](ScriptValueHost& vh, JSValueConst v) {
    // The count starts at 1048575, so the first read brings it to the limit of 1048576 and passes,
    // and the second is refused.
    vh.frame().entry_budget = kMaxEntries - 1;
    EXPECT_TRUE(vh.property(v, "a").has_value());
    auto r = vh.property(v, "a");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "the value has more than 1048576 entries");
    // The limit is the host's own refusal, told by its text alone. The throwing getter below
    // differs: it gives the marker error, sets the frame's flag and leaves the exception pending
    // in the context.
    EXPECT_FALSE(vh.frame().exception);
  });
  with("({get a() { throw new Error('x'); }})", [](ScriptValueHost& vh, JSValueConst v) {
    auto r = vh.property(v, "a");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), kJsExceptionThrown);
    EXPECT_TRUE(vh.frame().exception);
    EXPECT_TRUE(JS_HasException(vh.frame().ctx));
  });
}

TEST_F(ValueHostTest, Iteration) {
  with("(function* () { yield 1; yield 2; yield 3; })()", [](ScriptValueHost& vh, JSValueConst v) {
    auto r = vh.iterate(v);
    ASSERT_TRUE(r && *r);
    ASSERT_EQ((*r)->size(), 3u);
    EXPECT_EQ(vh.as_number((**r)[2].get()), std::optional<double>(3));
    // Three yielded values cost three entries; the final step that reports the end is not charged.
    EXPECT_EQ(vh.frame().entry_budget, 3u);
  });
  // The second source has a next method but no Symbol.iterator, so it is an iterator without being
  // iterable.
  for (const char* source : {"({})", "({next() { return {done: true}; }})"}) {
    with(source, [&](ScriptValueHost& vh, JSValueConst v) {
      auto r = vh.iterate(v);
      ASSERT_FALSE(r) << source;
      EXPECT_EQ(r.error(), kJsExceptionThrown);
      EXPECT_EQ(pending_message(vh.frame().ctx), "TypeError: value is not iterable");
    });
  }
  // A number is neither a list nor an error: the outer result succeeds and the inner optional is
  // empty.
  with("5", [](ScriptValueHost& vh, JSValueConst v) { EXPECT_EQ(vh.iterate(v).value(), std::nullopt); });
}

TEST_F(ValueHostTest, Descriptions) {
  struct Case {
    const char* source;
    const char* text;
  };
  // Strings are cut after 40 characters, so 41 give 40 and an ellipsis inside the quotes while 40
  // stay whole; quotes and newlines are escaped. Numbers differ from script's own text in two
  // cases: 1e21 is written out in full, not as "1e+21", and -0 keeps its sign.
  for (const Case& c : {Case{"'x'.repeat(41)", "\"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx…\""},
                        Case{"'x'.repeat(40)", "\"xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx\""},
                        Case{"-Infinity", "-Infinity"}, Case{"1.5", "1.5"}, Case{"1e21", "1000000000000000000000"},
                        Case{"-0", "-0"}, Case{"1", "1"}, Case{"'a\"\\n'", "\"a\\\"\\n\""},
                        Case{"[1]", "an array"}, Case{"() => 1", "a function"}, Case{"({})", "an object"},
                        Case{"Symbol()", "a symbol or bigint"}, Case{"undefined", "undefined"}}) {
    with(c.source, [&](ScriptValueHost& vh, JSValueConst v) { EXPECT_EQ(vh.describe(v), c.text) << c.source; });
  }
}

TEST_F(ValueHostTest, ObjectClasses) {
  struct Case {
    const char* source;
    ObjectClassInfo info;
  };
  // Typed arrays and DataView share one class, so they also carry their name; the others here
  // leave it empty. A promise has no class of its own and reads as Plain.
  for (const Case& c : {Case{"new Uint8Array(2)", {ObjectClass::TypedArrayOrDataView, "Uint8Array"}},
                        Case{"new DataView(new ArrayBuffer(2))", {ObjectClass::TypedArrayOrDataView, "DataView"}},
                        Case{"Promise.resolve()", {ObjectClass::Plain, ""}}, Case{"new Map()", {ObjectClass::Map, ""}},
                        Case{"/x/", {ObjectClass::RegExp, ""}}, Case{"new TypeError()", {ObjectClass::Error, ""}}}) {
    with(c.source, [&](ScriptValueHost& vh, JSValueConst v) { EXPECT_EQ(vh.object_class(v), c.info) << c.source; });
  }
  with("5", [](ScriptValueHost& vh, JSValueConst v) { EXPECT_EQ(vh.object_class(v), std::nullopt); });
}

TEST_F(ValueHostTest, ListReadersGivePrimitives) {
  with("[7, 's', true, null, undefined, [1], {}, new Date(0), () => 1, Symbol(), new Number(3), 10n, new Date(NaN), -0]",
       [](ScriptValueHost& vh, JSValueConst v) {
         auto r = vh.array_items(v);
         ASSERT_TRUE(r && *r);
         const auto& items = **r;
         ASSERT_EQ(items.size(), 14u);
         EXPECT_EQ(items[0], HostPrimitive(7.0));
         EXPECT_EQ(items[1], HostPrimitive(std::string("s")));
         EXPECT_EQ(items[2], HostPrimitive(true));
         // Index 0 is the alternative for an item without a primitive form. Null, undefined,
         // nested arrays and objects, functions, symbols, boxed numbers and bigints all become it
         // and keep their position, so the list still has 14 items.
         for (int i : {3, 4, 5, 6, 8, 9, 10, 11}) EXPECT_EQ(items[i].index(), 0u) << i;
         EXPECT_EQ(items[7], HostPrimitive(HostDate{0}));
         // Plain equality cannot check these two: NaN is unequal to itself, and -0 equals 0.
         EXPECT_TRUE(std::isnan(std::get<HostDate>(items[12]).ms));
         EXPECT_TRUE(std::signbit(std::get<double>(items[13])));
       });
  with("({n: 2, a: [1, 2]})", [](ScriptValueHost& vh, JSValueConst v) {
    auto r = vh.object_entries(v);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->size(), 2u);
    EXPECT_EQ((*r)[0], (std::pair<std::string, HostPrimitive>{"n", 2.0}));
    // The nested array is not dropped: its key stays, with the empty alternative as the value.
    EXPECT_EQ((*r)[1].second.index(), 0u);
  });
}

TEST_F(ValueHostTest, MakingValues) {
  with("0", [](ScriptValueHost& vh, JSValueConst) {
    // Only a whole number that fits 32 signed bits gets the integer tag. 0.5 has a fraction, -0.0
    // would lose its sign, and 3e9 is above 2147483647.
    EXPECT_EQ(JS_VALUE_GET_TAG(vh.make_number(3.0).get()), JS_TAG_INT);
    EXPECT_NE(JS_VALUE_GET_TAG(vh.make_number(0.5).get()), JS_TAG_INT);
    EXPECT_NE(JS_VALUE_GET_TAG(vh.make_number(-0.0).get()), JS_TAG_INT);
    EXPECT_NE(JS_VALUE_GET_TAG(vh.make_number(3e9).get()), JS_TAG_INT);
    // This frame has no arguments, and an index past the end reads as undefined.
    EXPECT_TRUE(vh.argument(5).is_undefined());
    auto object = vh.make_object();
    ASSERT_TRUE(object);
    ASSERT_TRUE(vh.set_property(object->get(), "b", *vh.make_bytes({1, 2, 3})));
    auto bytes = vh.property(object->get(), "b");
    EXPECT_EQ(vh.as_uint8_bytes(bytes->get()), std::optional<std::vector<uint8_t>>({1, 2, 3}));
    auto json = vh.to_json(vh.from_json(*qel_util::json::parse(R"({"a":[1,"x"]})")).get());
    EXPECT_EQ(qel_util::json::to_string(*json), R"({"a":[1,"x"]})");
  });
  // The view covers elements 1 and 2 of a four-byte buffer, so the reader must honour its offset
  // and length and not return the whole buffer.
  with("new Uint8Array([1, 2, 3, 4]).subarray(1, 3)", [](ScriptValueHost& vh, JSValueConst v) {
    EXPECT_EQ(vh.buffer_bytes(v), std::optional<std::vector<uint8_t>>({2, 3}));
  });
}

TEST_F(ValueHostTest, StyleObjectsDecodeToDeclarations) {
  // The listed styles are decoded together: width is the one plain declaration, opacity goes to
  // the animated list with id 2 from its `__av`, and fooBar is left out with a warning instead of
  // failing the decode.
  with("[{width: 10, opacity: {__av: 2}}, {fooBar: 1}]", [](ScriptValueHost& vh, JSValueConst v) {
    auto style = vh.decode_style(v);
    ASSERT_TRUE(style);
    EXPECT_EQ(style->declarations.size(), 1u);
    EXPECT_EQ(style->animated, (std::vector<qel_core::messages::AnimatedStyleProperty>{{0, 2}}));
  });
  // The warning went to the context's sink, which logs each text once.
  EXPECT_TRUE(context_state().warnings.seen.contains("unsupported style property `fooBar`"));
  // An unknown property is tolerated, but a throwing getter ends the decode and its exception
  // stays pending.
  with("({get width() { throw new Error('no'); }})", [](ScriptValueHost& vh, JSValueConst v) {
    auto style = vh.decode_style(v);
    ASSERT_FALSE(style);
    EXPECT_EQ(style.error(), kJsExceptionThrown);
    EXPECT_TRUE(vh.frame().exception);
  });
}

TEST_F(ValueHostTest, AnimatedValuesCarryTheirIdAndAreReleasedWhenCollected) {
  with("0", [](ScriptValueHost& vh, JSValueConst plain) {
    auto a = vh.make_animated(7, 1, 2);
    ASSERT_TRUE(a);
    EXPECT_EQ(vh.animated_id_of(a->get()), std::optional<uint32_t>(7));
    // The decoders read the id from `__av`.
    auto av = vh.property(a->get(), "__av");
    EXPECT_EQ(vh.as_number(av->get()), std::optional<double>(7));
    // This id does not fit a signed 32-bit integer, so reading back 3e9 shows that it did not turn
    // negative.
    auto big = vh.make_animated(3'000'000'000u, 0, 0);
    EXPECT_EQ(vh.as_number(vh.property(big->get(), "__av")->get()), std::optional<double>(3e9));
    // An object that only looks like one is not an animated value here.
    EXPECT_EQ(vh.animated_id_of(plain), std::nullopt);
  });
  // The local handles to both animated values are gone by now; the collection comes before the
  // queue is read so that their releases are in it.
  host::enter_lock_only(host(), [](JSContext* ctx) { JS_RunGC(JS_GetRuntime(ctx)); });
  auto released = host().shared->deferred_animations.take();
  // The order in which collected objects are released is not part of the contract, so the list is
  // sorted by id before it is compared.
  std::sort(released.begin(), released.end(), [](auto& x, auto& y) { return x.id < y.id; });
  EXPECT_EQ(released, (std::vector<qel_core::messages::AnimationOp>{{14, 7}, {14, 3'000'000'000u}}));
}

TEST_F(ValueHostTest, SignalsAndTheirSetters) {
  with("0", [&](ScriptValueHost& vh, JSValueConst) {
    JSContext* ctx = vh.frame().ctx;
    // The temporary string lives until the end of this full expression, which is long enough for
    // make_signal to read it.
    auto made = vh.make_signal(vh.make_string("a")->get());
    ASSERT_TRUE(made);
    // Both are callable from script: the setter takes the new value and answers true, and the
    // signal, called without arguments, reads 5 in place of "a".
    auto& [signal, setter] = *made;
    // An int is stored in the JSValue itself without a reference count, so it can be passed twice
    // and needs no free.
    JSValue arg = JS_NewInt32(ctx, 5);
    handles::Value ok(ctx, JS_Call(ctx, setter.get(), JS_UNDEFINED, 1, &arg));
    EXPECT_EQ(vh.as_bool(ok.get()), std::optional<bool>(true));
    handles::Value read(ctx, JS_Call(ctx, signal.get(), JS_UNDEFINED, 0, nullptr));
    EXPECT_EQ(vh.as_number(read.get()), std::optional<double>(5));
    // Once the node is disposed the setter writes nothing and answers false.
    auto h = signals::live_signal(ctx, context_state(), signal.get());
    ASSERT_TRUE(h);
    signals::dispose_node(context_state(), *h);
    handles::Value gone(ctx, JS_Call(ctx, setter.get(), JS_UNDEFINED, 1, &arg));
    EXPECT_EQ(vh.as_bool(gone.get()), std::optional<bool>(false));
  });
}

TEST_F(ValueHostTest, TheAmbientEnvironmentIsACopyOnceSet) {
  with("0", [&](ScriptValueHost& vh, JSValueConst) {
    // This read must come before set_environment, as only an unset environment gives the error.
    auto before = vh.ambient();
    ASSERT_FALSE(before);
    EXPECT_EQ(before.error(), qel_core::ambient::kEnvironmentBeforeComponentsMessage);
    qel_core::ambient::AmbientEnvironment e;
    e.font_scale = 1.5f;
    ASSERT_TRUE(qel_core::ambient::set_environment(reactive_runtime, e));
    auto after = vh.ambient();
    ASSERT_TRUE(after);
    EXPECT_EQ(*after, e);
  });
}

TEST_F(ValueHostTest, BlobsAndFilesCarryTheirBytes) {
  with("0", [&](ScriptValueHost& vh, JSValueConst) {
    JSContext* ctx = vh.frame().ctx;
    auto source = web::blob::from_bytes({1, 2, 3});
    auto blob = vh.make_blob({source, nullptr}, "text/plain");
    ASSERT_TRUE(blob);
    EXPECT_EQ(vh.as_number(vh.property(blob->get(), "size")->get()), std::optional<double>(3));
    EXPECT_EQ(vh.as_string(vh.property(blob->get(), "type")->get()), std::optional<std::string>("text/plain"));
    auto data = web::blob::read_blob_data(ctx, blob->get());
    ASSERT_TRUE(data && *data);
    // The very same source pointer comes back, so the blob shares its bytes and does not copy
    // them.
    EXPECT_EQ((*data)->source, source);
    // 2001-09-09T01:46:40Z as a file time: 1,000,000,000 s and 1.2345 ms.
    const uint64_t filetime = kUnixEpochFileTime + 10'000'000'000'000'000ull + 12'345;
    auto file = vh.make_file({source, nullptr}, "image/png", "a.png", filetime);
    ASSERT_TRUE(file);
    // File times count steps of 100 ns, so 10,000,000,000,000,000 steps are 1e12 ms and 12,345 are
    // 1.2345 ms; the fraction is dropped, which leaves 1e12 + 1.
    EXPECT_EQ(vh.as_number(vh.property(file->get(), "lastModified")->get()), std::optional<double>(1e12 + 1));
    EXPECT_EQ(vh.as_string(vh.property(file->get(), "name")->get()), std::optional<std::string>("a.png"));
    EXPECT_EQ(vh.as_number(vh.property(file->get(), "size")->get()), std::optional<double>(3));
    // A time before 1970 takes the clock's time instead.
    auto now = vh.make_file({source, nullptr}, "", "b", 5);
    // 1e12 ms falls in September 2001, so any correctly set clock passes without the test knowing
    // the time.
    EXPECT_GT(*vh.as_number(vh.property(now->get(), "lastModified")->get()), 1e12);
  });
}

TEST_F(ValueHostTest, BlobUrlsFindTheirSources) {
  with("0", [&](ScriptValueHost& vh, JSValueConst) {
    JSContext* ctx = vh.frame().ctx;
    auto whole = web::blob::from_bytes({1, 2, 3, 4});
    web::blob::register_object_url(ctx, "blob:a", {"", whole, nullptr, 0, 4});
    // The last two numbers are a start and an exclusive end, not a start and a length: of the
    // bytes 1, 2, 3, 4 the range 1 to 3 picks 2 and 3.
    web::blob::register_object_url(ctx, "blob:b", {"", whole, nullptr, 1, 3});
    // The fragment after # plays no part in the lookup, and an entry that spans its whole source
    // answers that source itself, not a slice.
    EXPECT_EQ(vh.blob_url_source("blob:a#part"), whole);
    EXPECT_EQ(vh.blob_url_source("blob:"), nullptr);
    EXPECT_EQ(vh.blob_url_source("blob:c"), nullptr);
    auto slice = vh.blob_url_source("blob:b");
    ASSERT_NE(slice, nullptr);
    EXPECT_EQ(std::vector<uint8_t>(slice->bytes().begin(), slice->bytes().end()), (std::vector<uint8_t>{2, 3}));
    // The slice is made once and kept.
    EXPECT_EQ(vh.blob_url_source("blob:b"), slice);
  });
}

}  // namespace
}  // namespace qel_js::context::value_host
