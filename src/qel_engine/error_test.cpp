/*
 * Checks how an error text is cut into a description and a stack, how `rendered` joins the two
 * again, and which kinds count as fatal. The cases go through `from_script_message`, so they also
 * cover the splitter of the script host that it calls.
 */
#include "qel_engine/error.h"

#include <gtest/gtest.h>

namespace qel_engine::error {
namespace {

TEST(FromScriptMessage, SplitsDescriptionAndStack) {
  struct Case {
    const char* what;
    std::string text;
    std::string message;
    std::optional<std::string> stack;
  };
  // The cut takes out one line feed and nothing else: "boom\r\n at f\r\n" gives "boom\r" and " at
  // f\r\n", so both carriage returns and the final line feed stay.
  const Case cases[] = {
      {"two indented stack lines", "TypeError: x is undefined\n    at f (a.js:1)\n    at g (a.js:2)",
       "TypeError: x is undefined", "    at f (a.js:1)\n    at g (a.js:2)"},
      {"trailing line feed, no stack", "boom\n", "boom\n", std::nullopt},
      {"the first line is never the stack", "at first\nat second", "at first", "at second"},
      {"leading line feed", "\n  at f", "", "  at f"},
      {"a word starting with at", "boom\nattack at dawn", "boom\nattack at dawn", std::nullopt},
      {"carriage return stays", "boom\r\n at f\r\n", "boom\r", " at f\r\n"},
      {"no-break space before at", "boom\n\u00A0at f", "boom", "\u00A0at f"},
      {"ideographic space before at", "boom\n\u3000at f", "boom", "\u3000at f"},
      {"at without its space", "boom\n  at\n", "boom\n  at\n", std::nullopt},
      {"empty text", "", "", std::nullopt},
      {"stack after description lines", "a\nb\n\tat f\nc", "a\nb", "\tat f\nc"},
  };
  for (const auto& c : cases) {
    ScriptError e = from_script_message(ScriptErrorKind::Uncaught, c.text);
    EXPECT_EQ(e.message, c.message) << c.what;
    EXPECT_EQ(e.stack, c.stack) << c.what;
    EXPECT_EQ(e.kind, ScriptErrorKind::Uncaught);
    // Splitting leaves the origin null; a reporter's context has to be set on the record
    // afterwards.
    EXPECT_EQ(e.origin, nullptr);
  }
}

TEST(ScriptErrorRendered, JoinsMessageAndStackWithOneLineFeed) {
  // The split drops one line feed and `rendered` puts one back, so the text survives the round
  // trip.
  const std::string text = "boom\n    at f (a.js:1)";
  EXPECT_EQ(from_script_message(ScriptErrorKind::Bundle, text).rendered(), text);
  EXPECT_EQ(from_script_message(ScriptErrorKind::Bundle, "just this").rendered(), "just this");
}

TEST(ScriptErrorKind, OnlyBundleAndStoppedAreFatal) {
  EXPECT_TRUE(is_fatal(ScriptErrorKind::Bundle));
  EXPECT_TRUE(is_fatal(ScriptErrorKind::Stopped));
  EXPECT_FALSE(is_fatal(ScriptErrorKind::Uncaught));
  EXPECT_FALSE(is_fatal(ScriptErrorKind::HotUpdate));
  EXPECT_FALSE(is_fatal(ScriptErrorKind::Runtime));
  // The number matters because `from_script_message` passes the kind to the host's splitter as a
  // `uint8_t`.
  EXPECT_EQ(static_cast<int>(ScriptErrorKind::Runtime), 4);
}

}  // namespace
}  // namespace qel_engine::error
