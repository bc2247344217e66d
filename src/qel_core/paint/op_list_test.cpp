/*
 * Checks that list errors turn into their texts and that the reader moves through a list word by
 * word. Each reader test puts a reader over a small list and calls operation() and operands() in
 * the order the words lie, since the two share one position. The vectors stay alive beside their
 * readers, which hold just a span of the words.
 */
#include "qel_core/paint/op_list.h"

#include <gtest/gtest.h>

#include <vector>

namespace qel_core::paint {
namespace {

TEST(OpListError, EachKindReadsAsItsText) {
  using Kind = OpListError::Kind;
  struct Case {
    OpListError error;
    const char* text;
  };
  // Kinds given without a number leave it at 0, which their texts do not show. The largest 32-bit
  // value checks that the number prints unsigned.
  for (const Case& c : {Case{{Kind::Truncated}, "truncated list of operations"},
                        Case{{Kind::MissingOperation}, "expected an operation"},
                        Case{{Kind::UnknownOperation, 300}, "unknown operation 300"},
                        Case{{Kind::MisplacedOperation, 7}, "operation 7 does not belong here"},
                        Case{{Kind::UnknownOperation, 4294967295u}, "unknown operation 4294967295"}}) {
    EXPECT_EQ(to_string(c.error), c.text);
    EXPECT_EQ(fmt::format("qel canvas: {}", c.error), std::string("qel canvas: ") + c.text);
  }
}

// Operation 7 may not stand in this list; every other known one may.
bool not_seven(std::uint32_t operation) { return operation != 7; }

TEST(OpListReader, ReadsOperationsAndOperandsInOrder) {
  // Read as operation 2, its operands 10 and 20, then operation 5.
  const std::vector<std::uint32_t> words = {2, 10, 20, 5};
  OpListReader reader(words, 35, not_seven);
  EXPECT_EQ(reader.operation(), 2u);
  auto operands = reader.operands(2);
  // Using the span of a failed result would be undefined, so the test stops here if there is none.
  ASSERT_TRUE(operands.has_value());
  EXPECT_EQ(std::vector<std::uint32_t>(operands->begin(), operands->end()), (std::vector<std::uint32_t>{10, 20}));
  EXPECT_EQ(reader.operation(), 5u);
  EXPECT_TRUE(reader.at_end());
}

TEST(OpListReader, AnUnreadableListStopsWithItsError) {
  using Kind = OpListError::Kind;
  {
    const std::vector<std::uint32_t> words = {300};
    OpListReader reader(words, 35);
    EXPECT_EQ(reader.operation(), std::unexpected(OpListError{Kind::UnknownOperation, 300}));
  }
  {
    // 7 is below 35 and so known; not_seven is what makes it misplaced.
    const std::vector<std::uint32_t> words = {7};
    OpListReader reader(words, 35, not_seven);
    EXPECT_EQ(reader.operation(), std::unexpected(OpListError{Kind::MisplacedOperation, 7}));
  }
  {
    // The last known number is 34: 35 is past them.
    const std::vector<std::uint32_t> words = {34, 35};
    OpListReader reader(words, 35);
    EXPECT_EQ(reader.operation(), 34u);
    EXPECT_EQ(reader.operation(), std::unexpected(OpListError{Kind::UnknownOperation, 35}));
  }
  {
    // Two words are left after operation 12, so asking for four fails.
    const std::vector<std::uint32_t> words = {12, 1, 2};
    OpListReader reader(words, 35);
    EXPECT_EQ(reader.operation(), 12u);
    EXPECT_EQ(reader.operands(4), std::unexpected(OpListError{Kind::Truncated}));
    // A failed read takes nothing: the words are still there.
    EXPECT_EQ(reader.operands(2).has_value(), true);
    EXPECT_TRUE(reader.at_end());
  }
  {
    OpListReader reader({}, 35);
    EXPECT_EQ(reader.operation(), std::unexpected(OpListError{Kind::MissingOperation}));
  }
}

}  // namespace
}  // namespace qel_core::paint
