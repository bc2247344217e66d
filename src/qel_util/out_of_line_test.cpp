/*
 * Checks the holders that keep a value in a heap block: when they share a block, copy it, reuse it
 * or have none. Most tests compare block addresses as well as values, because two equal values do
 * not show whether a copy was made. The static assertions fix the holders' sizes and their
 * non-throwing moves at compile time, so a member added to a holder fails the build.
 */
#include "qel_util/out_of_line.h"
#include "qel_util/default_box.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

namespace qel_util {
namespace {

// The defaulted equality is needed: the holders offer == only for a T that can be compared.
struct WideRecord {
  std::string name;
  std::vector<int> values;
  friend bool operator==(const WideRecord&, const WideRecord&) = default;
};

using HeldVariant = std::variant<int, OutOfLine<WideRecord>>;

static_assert(sizeof(OutOfLine<WideRecord>) == sizeof(void*));
static_assert(std::is_nothrow_move_constructible_v<OutOfLine<WideRecord>>);
// A variant's move is noexcept only if each alternative's is. A vector of such variants can then
// move its elements when it grows, where it would otherwise copy every block.
static_assert(std::is_nothrow_move_constructible_v<HeldVariant>);

TEST(OutOfLine, CopiesAreValuesOfTheirOwn) {
  OutOfLine<WideRecord> a(WideRecord{"a", {1, 2}});
  OutOfLine<WideRecord> b = a;
  EXPECT_EQ(a, b);
  EXPECT_NE(a.get(), b.get());
  // Written through b alone; if the copy had shared the block, a would show the 3 as well.
  b->values.push_back(3);
  EXPECT_EQ(a->values, (std::vector<int>{1, 2}));
  EXPECT_NE(a, b);
  a = b;
  EXPECT_EQ(a->values, (std::vector<int>{1, 2, 3}));
  EXPECT_NE(a.get(), b.get());
  // The reference makes the next line a self-assignment, which operator= skips, leaving the block
  // as it is.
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
  // Copying an empty holder must not read through its null pointer; copy_block passes the null on.
  EXPECT_TRUE(copy_of_empty.valueless());
  EXPECT_EQ(a, copy_of_empty);
  EXPECT_NE(a, b);
  // Assignment gives the emptied holder a new block, a copy of b's, so it can be read again.
  a = b;
  EXPECT_EQ(a, b);
}

TEST(OutOfLine, HeldIfReadsInlineAndOutOfLineAlternatives) {
  // The implicit constructor of OutOfLine lets a plain WideRecord initialise the variant.
  HeldVariant v = WideRecord{"w", {4}};
  ASSERT_NE(held_if<WideRecord>(v), nullptr);
  EXPECT_EQ(held_if<WideRecord>(v)->name, "w");
  // Asking for an alternative that is not active gives null, also for int, which the variant holds
  // inline.
  EXPECT_EQ(held_if<int>(v), nullptr);
  held_if<WideRecord>(v)->name = "changed";
  const HeldVariant& read = v;
  EXPECT_EQ(held_if<WideRecord>(read)->name, "changed");
  // Switching to int destroys the OutOfLine and its block, so pointers from earlier held_if calls
  // end here.
  v = 7;
  EXPECT_EQ(held_if<WideRecord>(v), nullptr);
  ASSERT_NE(held_if<int>(read), nullptr);
  EXPECT_EQ(*held_if<int>(read), 7);
}

static_assert(sizeof(OptionalBox<WideRecord>) == sizeof(void*));
static_assert(std::is_nothrow_move_constructible_v<OptionalBox<WideRecord>>);

TEST(OptionalBox, ReadsAndWritesAsAnOptional) {
  OptionalBox<WideRecord> box;
  EXPECT_FALSE(box.has_value());
  EXPECT_FALSE(box);
  EXPECT_EQ(box, std::nullopt);
  box = WideRecord{"a", {1}};
  ASSERT_TRUE(box.has_value());
  EXPECT_EQ(box->name, "a");
  // A held value is assigned in place.
  const WideRecord* block = &*box;
  box = WideRecord{"b", {2}};
  EXPECT_EQ(&*box, block);
  EXPECT_EQ((*box).values, (std::vector<int>{2}));
  // Unlike assignment, emplace makes a new block even when one is held, so `block` must not be
  // used past this point.
  box.emplace(WideRecord{"c", {}});
  EXPECT_EQ(box->name, "c");
  // The exchange moves the block into `taken` before the box is set to nullopt, so "c" survives
  // without a copy.
  OptionalBox<WideRecord> taken = std::exchange(box, std::nullopt);
  EXPECT_FALSE(box);
  ASSERT_TRUE(taken);
  EXPECT_EQ(taken->name, "c");
  taken.reset();
  EXPECT_EQ(taken, std::nullopt);
}

TEST(OptionalBox, CopiesAreValuesOfTheirOwnAndCompareByValue) {
  const OptionalBox<WideRecord> empty;
  OptionalBox<WideRecord> a = WideRecord{"a", {1, 2}};
  OptionalBox<WideRecord> b = a;
  EXPECT_EQ(a, b);
  EXPECT_NE(&*a, &*b);
  b->values.push_back(3);
  EXPECT_NE(a, b);
  EXPECT_NE(a, empty);
  // Copying an empty box frees the block held so far.
  a = empty;
  EXPECT_FALSE(a);
  EXPECT_EQ(a, empty);
  a = b;
  EXPECT_EQ(a->values, (std::vector<int>{1, 2, 3}));
  OptionalBox<WideRecord> moved = std::move(b);
  // Here b has been emptied by the move, so the value is checked against a, which was copied from
  // it earlier.
  EXPECT_EQ(moved, a);
}

// The pointer to the default value is a static member, so it adds nothing to each holder.
static_assert(sizeof(SharedRecord<WideRecord>) == sizeof(std::shared_ptr<const WideRecord>));

TEST(SharedRecord, HoldersShareTheGivenBlockAndAnEmptyOneReadsAsTheDefault) {
  const SharedRecord<WideRecord> empty;
  // An empty holder has no block, yet reading it is allowed and gives the default, unlike an empty
  // OutOfLine or OptionalBox.
  EXPECT_EQ(empty.block(), nullptr);
  EXPECT_EQ(*empty, WideRecord{});
  EXPECT_TRUE(empty->name.empty());

  const auto block = std::make_shared<const WideRecord>(WideRecord{"shared", {1}});
  SharedRecord<WideRecord> a(block);
  const SharedRecord<WideRecord> b = a;
  EXPECT_EQ(&*a, block.get()) << "a given block is held, not copied";
  EXPECT_EQ(&*b, block.get());
  // The three owners are the local pointer, a and b.
  EXPECT_EQ(block.use_count(), 3);

  // Equal values in other blocks, or the default in a block, compare equal.
  EXPECT_EQ(a, SharedRecord<WideRecord>(WideRecord{"shared", {1}}));
  // One side has no block and the other has one, so the pointers differ and the values decide.
  EXPECT_EQ(empty, SharedRecord<WideRecord>(WideRecord{}));
  EXPECT_EQ(a, (WideRecord{"shared", {1}}));
  EXPECT_NE(a, empty);
  a.reset();
  EXPECT_EQ(a, empty);
  // Only a's share was given up; the local pointer and b keep the block alive.
  EXPECT_EQ(block.use_count(), 2);
}

TEST(SharedRecord, AnEditChangesOnlyTheEditingHoldersCopy) {
  const auto block = std::make_shared<const WideRecord>(WideRecord{"kept", {1, 2}});
  SharedRecord<WideRecord> a(block);
  const SharedRecord<WideRecord> b = a;
  // The edit copies {1, 2} into a new block and points a at it before the 3 is added, so b and the
  // local pointer still see two values.
  a.edit().values.push_back(3);
  EXPECT_EQ(block->values, (std::vector<int>{1, 2})) << "the shared block is never written";
  EXPECT_EQ(b->values, (std::vector<int>{1, 2}));
  EXPECT_EQ(a->values, (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(a->name, "kept");
  EXPECT_NE(a, b);
  // An edit of an empty holder starts from the default value.
  SharedRecord<WideRecord> c;
  c.edit().name = "c";
  EXPECT_EQ(*c, (WideRecord{"c", {}}));
  // A fresh empty holder still reads as the default, so the edit above wrote to a copy and not to
  // the default all empty holders share.
  EXPECT_EQ(*SharedRecord<WideRecord>(), WideRecord{});
}

static_assert(sizeof(DefaultBox<std::string>) == sizeof(void*));

TEST(DefaultBox, TheDefaultHoldsNoBlockAndAHeldBlockIsAssignedInPlace) {
  DefaultBox<std::string> text;
  EXPECT_FALSE(text.holds_block());
  EXPECT_EQ(*text, "");
  EXPECT_TRUE(text->empty());
  text = std::string();
  EXPECT_FALSE(text.holds_block()) << "the default value makes no block";

  text = std::string("first");
  ASSERT_TRUE(text.holds_block());
  // This reference is read again after both assignments below, which is valid only while the box
  // keeps the same block.
  const std::string& read = *text;
  text = std::string("second");
  EXPECT_EQ(&read, &*text) << "a held block is assigned in place";
  text = std::string();
  EXPECT_EQ(&read, &*text) << "the default assigned to a held block keeps it";
  EXPECT_EQ(read, "");

  DefaultBox<std::string> edited;
  // Editing a box without a block starts from the default, here the empty string, so the result is
  // "grown" alone.
  edited.edit() += "grown";
  EXPECT_EQ(*edited, "grown");
  edited.reset();
  EXPECT_FALSE(edited.holds_block());
  EXPECT_EQ(*edited, "");
}

TEST(DefaultBox, CopiesAreValuesOfTheirOwnAndCompareByValue) {
  DefaultBox<WideRecord> a(WideRecord{"a", {1}});
  DefaultBox<WideRecord> b = a;
  b.edit().values.push_back(2);
  EXPECT_EQ(a->values, (std::vector<int>{1}));
  EXPECT_EQ(b->values, (std::vector<int>{1, 2}));
  EXPECT_NE(a, b);
  b = a;
  EXPECT_EQ(a, b);
  // Equal values at different addresses: the assignment copied the value and did not share the
  // block.
  EXPECT_NE(&*a, &*b);
  // A block holding the default equals an empty box.
  DefaultBox<WideRecord> emptied;
  // The result is ignored; the call is made only to give the box a block that holds the default.
  emptied.edit();
  EXPECT_EQ(emptied, DefaultBox<WideRecord>());
  EXPECT_EQ(emptied, WideRecord{});
  DefaultBox<WideRecord> moved = std::move(a);
  EXPECT_EQ(moved->name, "a");
}

}  // namespace
}  // namespace qel_util
