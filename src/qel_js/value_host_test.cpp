/*
 * Pins down how ScriptValueHost reads, describes and makes script values, using values that the
 * engine evaluates from short source strings. The fixture's `with` enters the engine, evaluates
 * the source, builds a new frame and host around it and hands both to the test body, so budget and
 * exception flags do not carry over between calls. Failures are told apart in two ways: a plain
 * message with nothing pending in the engine, or kJsExceptionThrown with the script exception
 * still pending.
 */
#include "qel_js/value_host.h"

#include <functional>

#include <gtest/gtest.h>

#include "qel_js/test_support.h"

namespace qel_js::value_host {
namespace {

// Supplies the entry into the engine that the tests share. A fatal assertion inside `f` returns
// from `f` alone, so the cleanup in `with` still runs and the test goes on after the call.
class ValueHostTest : public testing::HostFixture {
 protected:
  // Runs `f` with a frame and the value of `source`, inside an entry.
  void with(const std::string& source, const std::function<void(ScriptValueHost&, JSValueConst)>& f) {
    host::enter_js(host(), [&](JSContext* ctx) {
      // The parentheses make the source an expression: a bare `{a: 1}` would parse as a block, and
      // `function* () {}` as a declaration without a name.
      auto value = host::evaluate(ctx, "(" + source + ")", "test.js", JS_EVAL_TYPE_GLOBAL);
      ASSERT_TRUE(value.has_value());
      ASSERT_FALSE(value->is_exception()) << source;
      JsHostFrame frame;
      frame.ctx = ctx;
      ScriptValueHost vh(frame);
      f(vh, value->get());
      // Drops whatever exception `f` left pending, so that the next evaluation on this context
      // starts with none.
      JS_FreeValue(ctx, JS_GetException(ctx));
    });
  }
  // The message of the exception left pending by the last operation.
  static std::string pending_message(JSContext* ctx) {
    // Takes the exception out of the context, so it can be read once per failure. The text is the
    // error's string form, name included, as in "TypeError: value is not iterable".
    handles::Value e = handles::take_exception(ctx);
    return handles::CString(ctx, e.get()).str();
  }
};

TEST_F(ValueHostTest, KindsAndNoCoercion) {
  struct Case {
    const char* source;
    ValueKind kind;
  };
  // Pairs that are easy to mix up: NaN is still a Number, null is not an Object, arrays and
  // functions have kinds of their own while a Date is a plain Object, and symbols share one kind
  // with bigints.
  for (const Case& c : {Case{"NaN", ValueKind::Number}, Case{"Symbol()", ValueKind::SymbolOrBigInt},
                        Case{"10n", ValueKind::SymbolOrBigInt}, Case{"null", ValueKind::Null},
                        Case{"[]", ValueKind::Array}, Case{"() => 1", ValueKind::Function},
                        Case{"new Date()", ValueKind::Object}, Case{"'a' + 'b'.repeat(300)", ValueKind::String},
                        Case{"undefined", ValueKind::Undefined}, Case{"false", ValueKind::Boolean}}) {
    with(c.source, [&](ScriptValueHost& vh, JSValueConst v) { EXPECT_EQ(vh.kind(v), c.kind) << c.source; });
  }
  // Script would treat 1 as true and '1' as 1; the typed readers answer nullopt instead of
  // converting.
  with("1", [](ScriptValueHost& vh, JSValueConst v) { EXPECT_EQ(vh.as_bool(v), std::nullopt); });
  with("'1'", [](ScriptValueHost& vh, JSValueConst v) { EXPECT_EQ(vh.as_number(v), std::nullopt); });
}

// Reading a property of null gives undefined where script itself would throw a TypeError.
TEST_F(ValueHostTest, PropertyOfNullReadsNothingAndTheBudgetEnds) {
  with("null", [](ScriptValueHost& vh, JSValueConst v) {
    auto r = vh.property(v, "anything");
    ASSERT_TRUE(r);
    EXPECT_TRUE(r->is_undefined());
  });
  with("({a: 1})", [](ScriptValueHost& vh, JSValueConst v) {
    // The budget counts upwards. From kMaxEntries - 1 the first read uses the last entry and
    // succeeds, and the second is refused with a plain message and no script exception.
    vh.frame().entry_budget = kMaxEntries - 1;
    EXPECT_TRUE(vh.property(v, "a").has_value());
    auto r = vh.property(v, "a");
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "the value has more than 1048576 entries");
    EXPECT_FALSE(vh.frame().exception);
  });
  // A throwing getter takes the other failure path: the fixed marker is returned, the frame's flag
  // is set and the exception stays in the context for the caller.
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
    // Three yielded values leave the counter at 3, so the final step that reports `done` is not
    // charged.
    EXPECT_EQ(vh.frame().entry_budget, 3u);
  });
  // Having a `next` method is not enough: the second object is an iterator but has no
  // Symbol.iterator, so it fails just as `{}` does.
  for (const char* source : {"({})", "({next() { return {done: true}; }})"}) {
    with(source, [&](ScriptValueHost& vh, JSValueConst v) {
      auto r = vh.iterate(v);
      ASSERT_FALSE(r) << source;
      EXPECT_EQ(r.error(), kJsExceptionThrown);
      EXPECT_EQ(pending_message(vh.frame().ctx), "TypeError: value is not iterable");
    });
  }
  // A number is no error here. The call succeeds and holds an empty optional, unlike the objects
  // above, which throw.
  with("5", [](ScriptValueHost& vh, JSValueConst v) { EXPECT_EQ(vh.iterate(v).value(), std::nullopt); });
}

TEST_F(ValueHostTest, Descriptions) {
  struct Case {
    const char* source;
    const char* text;
  };
  // Strings are cut after 40 characters: 41 gives 40 and an ellipsis, 40 stays whole. Numbers
  // differ from script's own String(), which would give "1e+21" for 1e21 and "0" for -0. Quotes
  // and newlines come out escaped.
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
  // Uint8Array and DataView share one class and are told apart by the name, which is empty in the
  // other cases. A Promise falls under Other.
  for (const Case& c : {Case{"new Uint8Array(2)", {ObjectClass::TypedArrayOrDataView, "Uint8Array"}},
                        Case{"new DataView(new ArrayBuffer(2))", {ObjectClass::TypedArrayOrDataView, "DataView"}},
                        Case{"Promise.resolve()", {ObjectClass::Other, ""}}, Case{"new Map()", {ObjectClass::Map, ""}},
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
         // Index 0 is the variant's empty alternative. Items with no primitive form keep their
         // place in the list, so positions still match the script array; even `new Number(3)` is
         // not unwrapped.
         for (int i : {3, 4, 5, 6, 8, 9, 10, 11}) EXPECT_EQ(items[i].index(), 0u) << i;
         EXPECT_EQ(items[7], HostPrimitive(HostDate{0}));
         // NaN never equals itself and -0.0 equals 0.0, so plain equality could not check these
         // two items.
         EXPECT_TRUE(std::isnan(std::get<HostDate>(items[12]).ms));
         EXPECT_TRUE(std::signbit(std::get<double>(items[13])));
       });
  with("({n: 2, a: [1, 2]})", [](ScriptValueHost& vh, JSValueConst v) {
    auto r = vh.object_entries(v);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->size(), 2u);
    EXPECT_EQ((*r)[0], (std::pair<std::string, HostPrimitive>{"n", 2.0}));
    // The array under "a" is kept as an entry with an empty value, not left out.
    EXPECT_EQ((*r)[1].second.index(), 0u);
  });
}

TEST_F(ValueHostTest, MakingValues) {
  with("0", [](ScriptValueHost& vh, JSValueConst) {
    // Whole numbers that fit 32 bits take the engine's integer tag. 0.5 has a fraction, -0.0 would
    // lose its sign, and 3e9 is above 2147483647, so these three must not.
    EXPECT_EQ(JS_VALUE_GET_TAG(vh.make_number(3.0).get()), JS_TAG_INT);
    EXPECT_NE(JS_VALUE_GET_TAG(vh.make_number(0.5).get()), JS_TAG_INT);
    EXPECT_NE(JS_VALUE_GET_TAG(vh.make_number(-0.0).get()), JS_TAG_INT);
    EXPECT_NE(JS_VALUE_GET_TAG(vh.make_number(3e9).get()), JS_TAG_INT);
    EXPECT_TRUE(vh.argument(5).is_undefined());
    auto object = vh.make_object();
    ASSERT_TRUE(object);
    ASSERT_TRUE(vh.set_property(object->get(), "b", *vh.make_bytes({1, 2, 3})));
    auto bytes = vh.property(object->get(), "b");
    EXPECT_EQ(vh.as_uint8_bytes(bytes->get()), std::optional<std::vector<uint8_t>>({1, 2, 3}));
    auto json = vh.to_json(vh.from_json(*qel_util::json::parse(R"({"a":[1,"x"]})")).get());
    EXPECT_EQ(qel_util::json::to_string(*json), R"({"a":[1,"x"]})");
  });
  // The view starts at offset 1 and is 2 long, so the bytes are {2, 3}, not the 4 bytes of the
  // buffer beneath it.
  with("new Uint8Array([1, 2, 3, 4]).subarray(1, 3)", [](ScriptValueHost& vh, JSValueConst v) {
    EXPECT_EQ(vh.buffer_bytes(v), std::optional<std::vector<uint8_t>>({2, 3}));
  });
}

}  // namespace
}  // namespace qel_js::value_host
