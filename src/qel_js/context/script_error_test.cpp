/*
 * Runs a table of report texts through from_script_message and compares message, stack and kind.
 */
#include "qel_js/context/script_error.h"

#include <gtest/gtest.h>

namespace qel_js::inline context::script_error {
namespace {

TEST(ScriptMessageSplitTest, SplitsTheStackAtTheFirstLaterLineBeginningWithAt) {
  struct Case {
    const char* text;
    const char* message;
    std::optional<std::string> stack;
  };
  // "attic" lacks the space after "at", so it starts no stack. The white space literals are split
  // after their last hex escape because the "a" of "at" is a hex digit too and would be read as
  // part of the escape.
  const Case cases[] = {
      {"Error: x\n    at f (a.js:1)\n    at g (a.js:2)", "Error: x", "    at f (a.js:1)\n    at g (a.js:2)"},
      {"at first\nat second", "at first", "at second"},
      {"\n  at only", "", "  at only"},
      {"no stack here", "no stack here", std::nullopt},
      {"two\nlines\nattic", "two\nlines\nattic", std::nullopt},
      {"m\n\xC2\xA0" "at nbsp", "m", "\xC2\xA0" "at nbsp"},
      {"m\n\t\xE3\x80\x80" "at ideographic", "m", "\t\xE3\x80\x80" "at ideographic"},
      {"line one\nline two\n  at h", "line one\nline two", "  at h"},
  };
  for (const Case& c : cases) {
    ScriptError e = from_script_message(1, c.text);
    EXPECT_EQ(e.message, c.message) << c.text;
    EXPECT_EQ(e.stack, c.stack) << c.text;
    EXPECT_EQ(e.kind, 1);
  }
}

}  // namespace
}  // namespace qel_js::context::script_error
