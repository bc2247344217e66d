#include "qel_util/out_of_line.h"

#include <string>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

namespace qel_util {
namespace {

struct WideRecord {
  std::string name;
  std::vector<int> values;
  friend bool operator==(const WideRecord&, const WideRecord&) = default;
};

using HeldVariant = std::variant<int, OutOfLine<WideRecord>>;

static_assert(sizeof(OutOfLine<WideRecord>) == sizeof(void*));
static_assert(std::is_nothrow_move_constructible_v<OutOfLine<WideRecord>>);
static_assert(std::is_nothrow_move_constructible_v<HeldVariant>);

TEST(OutOfLine, CopiesAreValuesOfTheirOwn) {
  OutOfLine<WideRecord> a(WideRecord{"a", {1, 2}});
  OutOfLine<WideRecord> b = a;
  EXPECT_EQ(a, b);
  EXPECT_NE(a.get(), b.get());
  b->values.push_back(3);
  EXPECT_EQ(a->values, (std::vector<int>{1, 2}));
  EXPECT_NE(a, b);
  a = b;
  EXPECT_EQ(a->values, (std::vector<int>{1, 2, 3}));
  EXPECT_NE(a.get(), b.get());
  const OutOfLine<WideRecord>& same = a;
  a = same;
  EXPECT_EQ(a->name, "a");
}

TEST(OutOfLine, AMovedFromHolderIsEmptyAndStaysUsable) {
  OutOfLine<WideRecord> a(WideRecord{"a", {1}});
  const WideRecord* block = a.get();
  OutOfLine<WideRecord> b = std::move(a);
  EXPECT_EQ(b.get(), block) << "a move hands the block over without copying";
  EXPECT_TRUE(a.valueless());
  EXPECT_FALSE(b.valueless());
  // Empty holders are equal to each other and to nothing else.
  const OutOfLine<WideRecord> copy_of_empty = a;
  EXPECT_TRUE(copy_of_empty.valueless());
  EXPECT_EQ(a, copy_of_empty);
  EXPECT_NE(a, b);
  a = b;
  EXPECT_EQ(a, b);
}

TEST(OutOfLine, HeldIfReadsInlineAndOutOfLineAlternatives) {
  HeldVariant v = WideRecord{"w", {4}};
  ASSERT_NE(held_if<WideRecord>(v), nullptr);
  EXPECT_EQ(held_if<WideRecord>(v)->name, "w");
  EXPECT_EQ(held_if<int>(v), nullptr);
  held_if<WideRecord>(v)->name = "changed";
  const HeldVariant& read = v;
  EXPECT_EQ(held_if<WideRecord>(read)->name, "changed");
  v = 7;
  EXPECT_EQ(held_if<WideRecord>(v), nullptr);
  ASSERT_NE(held_if<int>(read), nullptr);
  EXPECT_EQ(*held_if<int>(read), 7);
}

}  // namespace
}  // namespace qel_util
