/*
 * Checks that text leaving the script engine is valid UTF-8, with one U+FFFD for each lone
 * surrogate. The byte repair is tested directly; the fixture's tests then evaluate scripts and
 * follow strings out through CString, the native value tree and the console logger. Expected bytes
 * are mostly compared as hex text, so a failure shows them readably.
 */
#include "qel_js/context/handles.h"

#include <string>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "qel_js/protocol/json.h"
#include "qel_js/test_support.h"
#include "testing/capturing_logger.h"

namespace qel_js::inline context::handles {
namespace {

std::string hex(std::string_view bytes) {
  std::string out;
  for (unsigned char c : bytes) out += fmt::format("{}{:02X}", out.empty() ? "" : " ", c);
  return out;
}

// What a UTF-8 encoder that replaces lone surrogates gives (the WHATWG
// encoding standard's UTF-8 encoder, as a script's TextEncoder writes it).
struct SurrogateCase {
  const char* literal;  // a script string literal
  const char* utf8;     // its bytes
};
const SurrogateCase kSurrogates[] = {
    {R"("\uD800")", "EF BF BD"},
    {R"("\uDC00")", "EF BF BD"},
    {R"("\uD83D\uDE00")", "F0 9F 98 80"},
    {R"("a\uD800b")", "61 EF BF BD 62"},
    {R"("\uD800\uD800")", "EF BF BD EF BF BD"},
    {R"("\uDC00\uD800")", "EF BF BD EF BF BD"},
    {R"("\uDBFF")", "EF BF BD"},
    {R"("h\u00E9")", "68 C3 A9"},
};

// ED A0 80 is the three-byte pattern for D800, and ED BF BF the one for DFFF, the two ends of the
// surrogate range.
TEST(RepairScriptUtf8, LoneSurrogateTriplesAndOtherInvalidBytesBecomeOneReplacementEach) {
  const struct {
    std::string_view in;
    const char* out;
  } cases[] = {
      {"\xED\xA0\x80", "EF BF BD"},
      {"\xED\xBF\xBF", "EF BF BD"},
      {"x\xED\xA0", "78 EF BF BD EF BF BD"},  // cut short: two maximal subparts
      {"\xED\x9F\xBF", "ED 9F BF"},  // U+D7FF is valid
      {"\xFF", "EF BF BD"},
      {"ok", "6F 6B"},
  };
  for (const auto& c : cases) EXPECT_EQ(hex(repair_script_utf8(c.in)), c.out) << hex(c.in);
}

class ScriptTextTest : public testing::HostFixture {};

TEST_F(ScriptTextTest, StringsLeaveTheEngineAsValidUtf8) {
  for (const SurrogateCase& c : kSurrogates) {
    std::string viaString;
    std::string viaJson;
    host::enter_js(host(), [&](JSContext* ctx) {
      auto value = host::evaluate(ctx, std::string("String(") + c.literal + ")", "t.js", JS_EVAL_TYPE_GLOBAL);
      // A failed ASSERT leaves only the lambda; the comparisons after it still run, on empty
      // strings.
      ASSERT_TRUE(value && !value->is_exception());
      viaString = CString(ctx, value->get()).str();
      auto tree = protocol::js_to_native_value(ctx, value->get());
      ASSERT_TRUE(tree.has_value());
      viaJson = tree->as_string() ? std::string(*tree->as_string()) : "<not a string>";
    });
    EXPECT_EQ(hex(viaString), c.utf8) << c.literal;
    EXPECT_EQ(hex(viaJson), c.utf8) << c.literal;
  }
}

TEST_F(ScriptTextTest, ConsoleLinesCarryValidUtf8) {
  qel_testing::CapturingLogger logger;
  run(R"(console.log("a\uD800b", "\uD83D\uDE00");)");
  ASSERT_EQ(logger.lines.size(), 1u);
  // The literal is split because b is a hex digit and would extend the \xBD escape.
  EXPECT_EQ(logger.lines[0], "INFO js: a\xEF\xBF\xBD" "b \xF0\x9F\x98\x80");
}

TEST_F(ScriptTextTest, KeysWithANulKeepTheirWholeText) {
  std::string keys;
  host::enter_js(host(), [&](JSContext* ctx) {
    // The parentheses make the braces an object, not a block. The first two keys differ only after
    // the NUL, so cutting there would make both "a".
    auto value = host::evaluate(ctx, R"(({"a\u0000b": 1, "a\u0000c": 2, "\uD800": 3}))", "t.js", JS_EVAL_TYPE_GLOBAL);
    ASSERT_TRUE(value && !value->is_exception());
    auto tree = protocol::js_to_native_value(ctx, value->get());
    ASSERT_TRUE(tree.has_value() && tree->as_object());
    for (const auto& [key, v] : *tree->as_object()) keys += hex(key) + "|";
  });
  EXPECT_EQ(keys, "61 00 62|61 00 63|EF BF BD|");
}

}  // namespace
}  // namespace qel_js::context::handles
