/*
 * Checks the JSON conversions against a real engine context from the host fixture. Script sources
 * are evaluated and converted to trees, whose number kinds, serialised text or error message are
 * compared; the other direction builds script values from trees and reads them back through
 * JSON.stringify or the engine's value tags. The limit cases sit right at the boundary, so
 * changing a limit or the order of its checks shows up here.
 */
#include "qel_js/protocol/json.h"

#include <gtest/gtest.h>

#include <cmath>

#include "qel_js/test_support.h"

namespace qel_js::protocol {
namespace {

using qel_util::json::JsonNumber;

// Tests that expect success use tree, and those that expect an exception or probe a limit use
// convert and look at which alternative it holds.
class JsonTreeTest : public testing::HostFixture {
 protected:
  // Converts the value of `source`; on failure gives the thrown message
  // prefixed with its class ("RangeError: ...").
  std::variant<JsonValue, std::string> convert(const std::string& source) {
    // A failed ASSERT inside the lambda leaves only the lambda, so this text is what convert then
    // returns, and tree reports it as a failure.
    std::variant<JsonValue, std::string> out = std::string("<not run>");
    host::enter_js(host(), [&](JSContext* ctx) {
      auto value = host::evaluate(ctx, source, "test.js", JS_EVAL_TYPE_GLOBAL);
      ASSERT_TRUE(value.has_value());
      ASSERT_FALSE(value->is_exception());
      auto tree = js_to_native_value(ctx, value->get());
      if (tree) {
        out = std::move(*tree);
        return;
      }
      // Taking the exception also clears it, so a test can call convert again in the same context.
      handles::Value e = handles::take_exception(ctx);
      handles::CString text(ctx, e.get());
      out = text.str();
    });
    return out;
  }
  JsonValue tree(const std::string& source) {
    auto r = convert(source);
    if (auto* s = std::get_if<std::string>(&r)) {
      // Records the failure without stopping the test; the default value returned lets the
      // remaining cases of a loop run.
      ADD_FAILURE() << source << " failed: " << *s;
      return {};
    }
    return std::get<JsonValue>(r);
  }
};

TEST_F(JsonTreeTest, NumbersKeepIntegersExact) {
  struct Case {
    const char* source;
    JsonNumber::Kind kind;  // Double also for null below
    bool null = false;
  };
  // The pairs probe the edges of the integer rule: 3.0 is as integral as 3, -0 counts as unsigned,
  // and 9e15 is the first magnitude to stay a double because the bound is exclusive.
  for (const Case& c : {Case{"3", JsonNumber::Kind::Unsigned}, Case{"3.0", JsonNumber::Kind::Unsigned},
                        Case{"1e15", JsonNumber::Kind::Unsigned}, Case{"-1e15", JsonNumber::Kind::Signed},
                        Case{"-7", JsonNumber::Kind::Signed}, Case{"-0", JsonNumber::Kind::Unsigned},
                        Case{"9e15", JsonNumber::Kind::Double}, Case{"1e16", JsonNumber::Kind::Double},
                        Case{"0.5", JsonNumber::Kind::Double}, Case{"NaN", JsonNumber::Kind::Double, true},
                        Case{"Infinity", JsonNumber::Kind::Double, true},
                        Case{"-Infinity", JsonNumber::Kind::Double, true}}) {
    JsonValue v = tree(c.source);
    if (c.null) {
      EXPECT_TRUE(v.is_null()) << c.source;
      continue;
    }
    ASSERT_TRUE(v.is_number()) << c.source;
    EXPECT_EQ(v.as_number()->kind(), c.kind) << c.source;
  }
  // The kind alone would not show a wrong value, so two integers are also compared in full.
  EXPECT_EQ(tree("1e15").as_u64(), std::optional<uint64_t>(1'000'000'000'000'000));
  EXPECT_EQ(tree("-0").as_u64(), std::optional<uint64_t>(0));
}

TEST_F(JsonTreeTest, ShapesFollowJsonSerialisation) {
  struct Case {
    const char* source;
    const char* json;
  };
  // Left-out values vanish from objects but hold their place as null in arrays, and a hole reads
  // as undefined. The function at the top level has no property to be left out of, so it becomes
  // null. Expected keys are in byte order, not source order.
  for (const Case& c : {
           Case{"({b: 1, a: undefined, c: () => 1, d: null})", R"({"b":1,"d":null})"},
           Case{"[undefined, () => 1, Symbol('s')]", "[null,null,null]"},
           Case{"({z: 1, a: 2})", R"({"a":2,"z":1})"},
           Case{"[, 1]", "[null,1]"},
           Case{"({p: Promise.resolve(1), e: new Error('x'), n: 10n, s: 'é'})", R"({"e":null,"n":null,"p":null,"s":"é"})"},
           Case{"undefined", "null"},
           Case{"(() => 1)", "null"},
           Case{"({get g() { return [true]; }})", R"({"g":[true]})"},
       }) {
    EXPECT_EQ(qel_util::json::to_string(tree(c.source)), c.json) << c.source;
  }
}

// A string of more than 1,024 characters made by `+` is a rope to the
// engine: it converts as the string it is, alone and inside objects and
// arrays, and the host names its kind a string.
TEST_F(JsonTreeTest, RopeStringsAreStrings) {
  // 600 + 600 = 1,200 characters, enough to pass the 1,024 at which joining makes a rope.
  const std::string text = std::string(600, 'x') + std::string(600, 'y');
  const std::string rope = "'x'.repeat(600) + 'y'.repeat(600)";
  host::enter_js(host(), [&](JSContext* ctx) {
    auto value = host::evaluate(ctx, rope, "test.js", JS_EVAL_TYPE_GLOBAL);
    ASSERT_TRUE(value && !value->is_exception());
    // Guards the fixture itself: with a flat string the checks below would pass without touching
    // the rope case.
    ASSERT_EQ(JS_VALUE_GET_TAG(value->get()), JS_TAG_STRING_ROPE) << "the fixture is no rope";
    handles::Value plain(ctx, JS_NewString(ctx, "s"));
    EXPECT_STREQ(host::value_kind_name(host::value_kind(ctx, value->get())),
                 host::value_kind_name(host::value_kind(ctx, plain.get())));
  });
  const JsonValue alone = tree(rope);
  ASSERT_NE(alone.as_string(), nullptr);
  EXPECT_EQ(*alone.as_string(), text);
  EXPECT_EQ(qel_util::json::to_string(tree("({src: " + rope + ", list: [" + rope + "]})")),
            R"({"list":[")" + text + R"("],"src":")" + text + R"("})");
}

TEST_F(JsonTreeTest, DepthAndEntryLimits) {
  const std::string limit = "RangeError: a native component value is nested deeper than 64 or has more than 1048576 entries";
  // 64 arrays around a number: the number is at depth 64.
  auto nested = [](int n) { return std::string(n, '[') + "1" + std::string(n, ']'); };
  // The innermost number is the deepest value, so 64 brackets put it at depth 64, which is still
  // allowed, and 65 put it one past.
  EXPECT_TRUE(std::holds_alternative<JsonValue>(convert(nested(64))));
  EXPECT_EQ(std::get<std::string>(convert(nested(65))), limit);
  // Exactly the full budget passes, as the comparison is strict.
  EXPECT_TRUE(std::holds_alternative<JsonValue>(convert("new Array(1048576).fill(0)")));
  // The outer array uses 2 entries first, which leaves 1,048,574 for an inner array that needs
  // 1,048,575.
  EXPECT_EQ(std::get<std::string>(convert("[new Array(1048575).fill(0), 1]")), limit);
  EXPECT_EQ(std::get<std::string>(convert("[new Array(1048575).fill(0), {a: 1}]")), limit);
  // The length is checked before any element is read.
  EXPECT_EQ(std::get<std::string>(convert("({length: 0, a: Object.defineProperty(new Array(2000000), 0, "
                                          "{get() { throw new Error('read'); }})})")),
            limit);
}

TEST_F(JsonTreeTest, ScriptExceptionsPassThrough) {
  // The getter's own class and message must come back, not the RangeError of the limit.
  EXPECT_EQ(std::get<std::string>(convert("({get g() { throw new TypeError('from getter'); }})")),
            "TypeError: from getter");
}

TEST_F(JsonTreeTest, TreesBecomeScriptValues) {
  std::string out;
  host::enter_js(host(), [&](JSContext* ctx) {
    JsonValue v = *qel_util::json::parse(R"({"b":[1,-2,2.5,1e300,"s",null,true],"a":{}})");
    handles::Value js(ctx, json_to_js(ctx, v));
    handles::Value s(ctx, JS_JSONStringify(ctx, js.get(), JS_UNDEFINED, JS_UNDEFINED));
    out = handles::CString(ctx, s.get()).str();
  });
  // 1e300 comes back as 1e+300 because that is how script prints the number; the value is
  // unchanged.
  EXPECT_EQ(out, R"({"a":{},"b":[1,-2,2.5,1e+300,"s",null,true]})");
}

// Every number is read as a double; one that is exactly a 32-bit integer
// (not -0) becomes that integer, the rest stay doubles.
TEST_F(JsonTreeTest, NumbersBecomeIntegersOnlyWhenExactlyThirtyTwoBit) {
  using qel_util::json::JsonNumber;
  struct Case {
    JsonValue value;
    bool integer;
    double number;
  };
  // INT32_MIN is inside the range and 2147483648 is one past its upper end. UINT64_MAX has no
  // exact double and rounds to 2^64, which is the expected number. The kind in the tree does not
  // matter: 3 gives an integer from both an unsigned and a double.
  const Case cases[] = {
      {JsonValue(JsonNumber::from_u64(3)), true, 3},
      {JsonValue(3.0), true, 3},
      {JsonValue(JsonNumber::from_i64(-3)), true, -3},
      {JsonValue(3.5), false, 3.5},
      {JsonValue(JsonNumber::from_u64(2147483648ull)), false, 2147483648.0},
      {JsonValue(JsonNumber::from_i64(INT32_MIN)), true, INT32_MIN},
      {JsonValue(-0.0), false, -0.0},
      {JsonValue(JsonNumber::from_u64(UINT64_MAX)), false, 18446744073709551616.0},
  };
  host::enter_js(host(), [&](JSContext* ctx) {
    for (const Case& c : cases) {
      JSValue v = json_to_js(ctx, c.value);
      // The tag is compared because script arithmetic cannot tell an integer 3 from a double 3.
      EXPECT_EQ(JS_VALUE_GET_TAG(v) == JS_TAG_INT, c.integer) << c.number;
      double got = 0;
      JS_ToFloat64(ctx, &got, v);
      EXPECT_EQ(got, c.number);
      // -0 == 0 holds, so the sign bit needs a check of its own.
      EXPECT_EQ(std::signbit(got), std::signbit(c.number)) << c.number;
      JS_FreeValue(ctx, v);
    }
  });
}

TEST_F(JsonTreeTest, ObjectKeysComeOutInByteOrder) {
  qel_util::json::JsonObject object;
  // Inserted out of order on purpose. Stringify lists such keys in the order they were created, so
  // the output shows the order in which json_to_js defined them: B (0x42), a (0x61), b (0x62).
  object.emplace("b", JsonValue(1.0));
  object.emplace("a", JsonValue(2.0));
  object.emplace("B", JsonValue(3.0));
  std::string out;
  host::enter_js(host(), [&](JSContext* ctx) {
    handles::Value js(ctx, json_to_js(ctx, JsonValue(std::move(object))));
    handles::Value s(ctx, JS_JSONStringify(ctx, js.get(), JS_UNDEFINED, JS_UNDEFINED));
    out = handles::CString(ctx, s.get()).str();
  });
  EXPECT_EQ(out, R"({"B":3,"a":2,"b":1})");
}

}  // namespace
}  // namespace qel_js::protocol
