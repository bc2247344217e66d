/*
 * Checks parse_predicate from outside, through tables of input text and expected result. Accepted
 * texts are compared by way of shape, which writes the tree with explicit nesting so that
 * precedence and association become visible. Refused texts are compared with the complete message,
 * including the quoted input, and a last test probes the nesting limit from both sides.
 */
#include "qel_core/input/predicate.h"

#include <string>

#include <gtest/gtest.h>

namespace qel_core::input {
namespace {

using Kind = ContextPredicate::Kind;

// A compact form of the tree: Name, Eq(a,b), NotEq(a,b), Not(x), And(x,y),
// Or(x,y).
std::string shape(const ContextPredicate& p) {
  // Dereferences children without a null check, relying on the parser to set left for Not and both
  // sides for And and Or.
  switch (p.kind) {
    case Kind::Name: return p.name;
    case Kind::Eq: return "Eq(" + p.name + "," + p.value + ")";
    case Kind::NotEq: return "NotEq(" + p.name + "," + p.value + ")";
    case Kind::Not: return "Not(" + shape(*p.left) + ")";
    case Kind::And: return "And(" + shape(*p.left) + "," + shape(*p.right) + ")";
    case Kind::Or: return "Or(" + shape(*p.left) + "," + shape(*p.right) + ")";
  }
  return "?";
}

TEST(ContextPredicate, ParsesWithPrecedenceAndLeftAssociation) {
  struct Case {
    std::string_view text;
    std::string_view tree;
  };
  // The rows pair operators of different strength in both orders, then repeat one operator to show
  // grouping to the left. The last row begins with U+3000 and ends with a tab, both skipped as
  // white space.
  const Case cases[] = {
      {"Editor", "Editor"},
      {"Editor && !completing", "And(Editor,Not(completing))"},
      {"!a && b || c", "Or(And(Not(a),b),c)"},
      {"a || b && c", "Or(a,And(b,c))"},
      {"a && b && c", "And(And(a,b),c)"},
      {"a || b || c", "Or(Or(a,b),c)"},
      {"!x == y", "Not(Eq(x,y))"},
      {"x-1 == y_2", "Eq(x-1,y_2)"},
      {"a != b", "NotEq(a,b)"},
      {"!!a", "Not(Not(a))"},
      {"(a||b)&&c", "And(Or(a,b),c)"},
      {"\xE3\x80\x80 mode==insert\t", "Eq(mode,insert)"},
  };
  for (const Case& c : cases) {
    auto parsed = parse_predicate(c.text);
    ASSERT_TRUE(parsed.has_value()) << c.text << ": " << parsed.error();
    EXPECT_EQ(shape(*parsed), c.tree) << c.text;
  }
  // The two sides are parsed separately and share no nodes, so equality has to come from comparing
  // contents.
  EXPECT_EQ(*parse_predicate("a && b"), *parse_predicate("a&&b"));
  EXPECT_FALSE(*parse_predicate("a && b") == *parse_predicate("a || b"));
}

TEST(ContextPredicate, RefusalsQuoteTheTextAndSayWhy) {
  struct Case {
    std::string_view text;
    std::string_view message;
  };
  // Empty and blank texts produce no lexemes and fail where the first operand is due. The "a)" row
  // needs the x delimiter, because its message contains the sequence that would end a plain raw
  // string. In the row with C3 A9 the whole two-byte character is reported, not just its first
  // byte.
  const Case cases[] = {
      {"", R"("" is not a context predicate: expected a name)"},
      {"   ", R"("   " is not a context predicate: expected a name)"},
      {"a &&", R"("a &&" is not a context predicate: expected a name)"},
      {"(a || b", R"("(a || b" is not a context predicate: missing ))"},
      {"a ==", R"("a ==" is not a context predicate: expected a value after == or !=)"},
      {"a b", R"("a b" is not a context predicate: unexpected text after the predicate)"},
      {"a)", R"x("a)" is not a context predicate: unexpected text after the predicate)x"},
      {"a & b", R"("a & b" is not a context predicate: unexpected '&')"},
      {"a | b", R"("a | b" is not a context predicate: unexpected '|')"},
      {"a = b", R"("a = b" is not a context predicate: unexpected '=')"},
      {"mode == \"x\"", R"("mode == \"x\"" is not a context predicate: unexpected '"')"},
      {"caf\xC3\xA9", "\"caf\xC3\xA9\" is not a context predicate: unexpected '\xC3\xA9'"},
      // A bad character anywhere is found before the grammar is read.
      {"(a ~", R"("(a ~" is not a context predicate: unexpected '~')"},
  };
  for (const Case& c : cases) {
    auto parsed = parse_predicate(c.text);
    ASSERT_FALSE(parsed.has_value()) << c.text;
    EXPECT_EQ(parsed.error(), c.message);
  }
}

TEST(ContextPredicate, DeepNestingIsRefusedNotWalked) {
  const std::string bangs = std::string(100000, '!') + "a";
  const std::string parens = std::string(100000, '(') + "a" + std::string(100000, ')');
  for (const std::string& text : {bangs, parens}) {
    auto parsed = parse_predicate(text);
    ASSERT_FALSE(parsed.has_value());
    // Only the ending is compared, since the message starts with the quoted input of over 100000
    // characters.
    EXPECT_TRUE(parsed.error().ends_with(": nested more than 256 levels deep"));
  }
  // With 255 levels the name is read at depth 255, the last one allowed; one more "!" or "(" would
  // put it at 256 and be refused.
  EXPECT_TRUE(parse_predicate(std::string(255, '!') + "a").has_value());
  EXPECT_TRUE(parse_predicate(std::string(255, '(') + "a" + std::string(255, ')')).has_value());
}

}  // namespace
}  // namespace qel_core::input
