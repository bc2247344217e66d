/*
 * Checks the copy and comparison rules on hand-built props. Reference counts and addresses tell a
 * shared payload from a copied one, since both would compare equal by content. Other checks change
 * one part, such as the kind, the payload or a nested value, and expect the comparison to notice.
 */
#include "qel_core/messages/value_copy.h"

#include <gtest/gtest.h>

#include <limits>

#include "qel_core/commands/prop_test_values.h"
#include "qel_core/messages/op_record.h"

namespace qel_core::commands {
namespace {

namespace prop = element::prop;

using testing::shared;

// Leaves names and sub-kind at their defaults, so two props built here differ only by kind or
// payload.
prop::PropValue with(std::uint8_t kind, prop::PropPayload payload) {
  prop::PropValue v;
  v.kind = kind;
  v.payload = std::move(payload);
  return v;
}

TEST(PropValueCopy, SharedPayloadsTakeAReferenceAndOwnedOnesAreCopied) {
  prop::SharedText text = shared("label");
  auto record = std::make_shared<const int>(7);
  element::reactive::ValueRef cell = element::reactive::make_value<int>(3);

  prop::PropValue a = clone_prop_value(with(122, text));
  EXPECT_EQ(std::get<prop::SharedText>(a.payload).get(), text.get());
  // The two owners are `text` and the copy, because the temporary source is destroyed at the end
  // of the statement that cloned it.
  EXPECT_EQ(text.use_count(), 2);

  prop::PropValue b = clone_prop_value(with(0, std::shared_ptr<const void>(record)));
  EXPECT_EQ(record.use_count(), 2);  // the temporary source is gone
  prop::PropValue c = clone_prop_value(with(9, cell));
  EXPECT_EQ(std::get<element::reactive::ValueRef>(c.payload).get(), cell.get());
  EXPECT_EQ(cell.use_count(), 2u);

  prop::PropValue bytes = with(37, std::vector<std::uint8_t>{1, 2, 3});
  // Raising the source's capacity to at least 64 for three bytes lets the capacity check below
  // tell a copy sized by length from one that carries spare room over.
  std::get<std::vector<std::uint8_t>>(bytes.payload).reserve(64);
  prop::PropValue bytes_copy = clone_prop_value(bytes);
  const auto& copied = std::get<std::vector<std::uint8_t>>(bytes_copy.payload);
  EXPECT_EQ(copied, (std::vector<std::uint8_t>{1, 2, 3}));
  EXPECT_EQ(copied.capacity(), 3u);
  EXPECT_NE(copied.data(), std::get<std::vector<std::uint8_t>>(bytes.payload).data());

  prop::PropValue empty = clone_prop_value(with(37, std::vector<std::uint8_t>{}));
  EXPECT_EQ(std::get<std::vector<std::uint8_t>>(empty.payload).capacity(), 0u);
}

TEST(PropValueCopy, NestedValuesAreCopiedDeeply) {
  prop::PropValue inner = with(5, 1.5);
  prop::PropValue outer = with(143, std::make_unique<prop::PropValue>(std::move(inner)));
  outer.sub_kind = 14;
  outer.name = shared("screen");
  prop::PropValue copy = clone_prop_value(outer);
  auto& nested = std::get<std::unique_ptr<prop::PropValue>>(copy.payload);
  ASSERT_TRUE(nested);
  EXPECT_NE(nested.get(), std::get<std::unique_ptr<prop::PropValue>>(outer.payload).get());
  EXPECT_TRUE(prop_values_equal(copy, outer));
  // Changing only the copy's nested value from 1.5 to 2.5 must make the two differ; a shared
  // nested value would change in both and still compare equal.
  nested->payload = 2.5;
  EXPECT_FALSE(prop_values_equal(copy, outer));

  std::vector<std::pair<prop::SharedText, prop::PropValue>> named;
  named.emplace_back(shared("a"), with(1, std::int64_t{4}));
  prop::PropValue list = with(3, std::move(named));
  prop::PropValue list_copy = clone_prop_value(list);
  EXPECT_TRUE(prop_values_equal(list, list_copy));
}

TEST(PropValueEquality, TheComparisonsOfTheChangeTail) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_FALSE(prop_values_equal(with(114, nan), with(114, nan)));
  EXPECT_TRUE(prop_values_equal(with(114, 1.0), with(114, 1.0)));
  EXPECT_TRUE(prop_values_equal(with(122, shared("x")), with(122, shared("x"))));
  EXPECT_FALSE(prop_values_equal(with(122, shared("x")), with(122, shared("xy"))));
  // A text against an empty payload fails on the variant index, before contents are looked at.
  EXPECT_FALSE(prop_values_equal(with(122, shared("x")), with(122, std::monostate{})));
  EXPECT_TRUE(prop_values_equal(with(122, std::monostate{}), with(122, std::monostate{})));
  // Equal payloads are not enough: kinds 122 and 123 make these different props.
  EXPECT_FALSE(prop_values_equal(with(122, std::int64_t{1}), with(123, std::int64_t{1})));
  // Counted records are equal only as the same record.
  EXPECT_FALSE(prop_values_equal(with(9, element::reactive::make_value<int>(1)),
                                 with(9, element::reactive::make_value<int>(1))));
}

TEST(PropValueCopy, ACommandCopyFollowsTheCopyRules) {
  prop::SharedText text = shared("t");
  op_record::OpRecord command{op_record::SetNativeProp{2, with(122, text)}};
  op_record::OpRecord copy = command;
  EXPECT_EQ(copy, command);
  EXPECT_EQ(copy.tag(), 85u);
  // Three owners are left: `text`, the prop in `command` and the prop in `copy`.
  EXPECT_EQ(text.use_count(), 3);
  EXPECT_NE(copy, (op_record::OpRecord{op_record::SetNativeProp{4, with(122, text)}}));
}

}  // namespace
}  // namespace qel_core::commands
