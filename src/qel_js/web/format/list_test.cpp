/*
 * Checks list formatting at two levels: whole scripts through Intl.ListFormat with the en-US data,
 * and separator_of and join called directly with made-up patterns. The script rows pin wording,
 * list reading and errors; the direct calls show which pattern is used at which position.
 */
#include "qel_js/web/format/list.h"

#include <gtest/gtest.h>

#include "qel_js/web/format/script_test.h"

namespace qel_js::web::format::list {
namespace {

using ListFormatTest = testing::IntlScriptTest;

TEST_F(ListFormatTest, JoinsByTypeAndStyle) {
  struct Case {
    // Both options and list are script source pasted into the call, not values, so they need their
    // own brackets and quotes.
    const char* options;
    const char* list;
    const char* text;
  };
  // Lists of one to four items cover each choice in join: no separator, pair, start with end, and
  // middle. The row with length 2.9 has a third item that must not appear.
  const Case cases[] = {
      {"{}", "['a']", "a"},
      {"{}", "['a', 'b']", "a and b"},
      {"{}", "['a', 'b', 'c']", "a, b, and c"},
      {"{}", "['a', 'b', 'c', 'd']", "a, b, c, and d"},
      {"{style: 'short'}", "['a', 'b', 'c']", "a, b, & c"},
      {"{style: 'short'}", "['a', 'b']", "a & b"},
      {"{style: 'narrow'}", "['a', 'b', 'c']", "a, b, c"},
      {"{type: 'disjunction'}", "['a', 'b', 'c']", "a, b, or c"},
      {"{type: 'disjunction'}", "['a', 'b']", "a or b"},
      {"{type: 'unit'}", "['a', 'b', 'c']", "a, b, c"},
      {"{type: 'unit', style: 'narrow'}", "['a', 'b', 'c']", "a b c"},
      {"{}", "[]", ""},
      {"{}", "{length: 2, 0: 'x', 1: 'y'}", "x and y"},
      {"{}", "{length: 2.9, 0: 'x', 1: 'y', 2: 'z'}", "x and y"},
      {"{}", "{length: -1, 0: 'x'}", ""},
      {"{}", "new Set(['a'])", ""},
      {"{}", "['\\u00e9', '\\ud83d\\ude00']", "\u00e9 and \U0001F600"},
  };
  for (const Case& c : cases) {
    const std::string script = std::string("log(new Intl.ListFormat('en-US', ") + c.options + ").format(" + c.list + "))";
    EXPECT_EQ(logs(script), c.text) << c.options << " " << c.list;
  }
}

TEST_F(ListFormatTest, PartsErrorsAndReentry) {
  // The list with a hole fails because the hole reads as undefined. In the last row the getter for
  // item 0 formats "x and y" with the formatter already in use, and the outer call then joins that
  // text to z.
  const testing::ScriptCase cases[] = {
      {"log(JSON.stringify(new Intl.ListFormat().formatToParts(['a', 'b', 'c'])),"
       "  JSON.stringify(new Intl.ListFormat().formatToParts([])))",
       R"([{"type":"element","value":"a"},{"type":"literal","value":", "},{"type":"element","value":"b"},)"
       R"({"type":"literal","value":", and "},{"type":"element","value":"c"}] [])"},
      {"const lf = new Intl.ListFormat(); attempt(() => lf.format('ab')); attempt(() => lf.format());"
       "attempt(() => lf.formatToParts(5)); attempt(() => lf.format([1])); attempt(() => lf.format(['a', , 'c']));"
       "attempt(() => lf.format([new String('a')]));"
       "attempt(() => lf.format({get length() { throw new Error('no length'); }}))",
       "throws TypeError: Argument must be an object|throws TypeError: Argument must be an object|"
       "throws TypeError: Argument must be an object|throws TypeError: List items must be strings|"
       "throws TypeError: List items must be strings|throws TypeError: List items must be strings|"
       "throws Error: no length"},
      // No state is held while the list is read: a getter may use the
      // same formatter.
      {"const lf = new Intl.ListFormat(); log(lf.format({length: 2, get 0() { return lf.format(['x', 'y']); }, 1: 'z'}))",
       "x and y and z"},
  };
  check(cases);
}

TEST(ListSeparator, PatternsGiveTheirSeparators) {
  EXPECT_EQ(separator_of("{0}, {1}"), ", ");
  EXPECT_EQ(separator_of("{0}{1}"), "");
  EXPECT_EQ(separator_of("{1} / {0}"), "{1} / {0}");  // used whole
  // Without its closing brace the text doesn't end in "{1}", so it isn't taken apart.
  EXPECT_EQ(separator_of("{0}{1"), "{0}{1");
  // The fields are start, middle, end and pair. Each separator differs, so the joined text reveals
  // which one was used where.
  locale::Joint joint{"{0}; {1}", "{0}: {1}", "{0} + {1}", "{1} / {0}"};
  // The pair pattern has its placeholders swapped, so it lands whole between the items.
  EXPECT_EQ(join_parts(join(joint, {"a", "b"})), "a{1} / {0}b");
  EXPECT_EQ(join_parts(join(joint, {"a", "b", "c", "d", "e"})), "a; b: c: d + e");
}

}  // namespace
}  // namespace qel_js::web::format::list
