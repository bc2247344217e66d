/*
 * Holds the payload kind numbers fixed at compile time, and at run time checks typed lookup in a
 * field list and the mapping from a payload variant to its kind.
 */
#include "qel_core/records/element_event.h"

#include <gtest/gtest.h>

#include <string>

namespace qel_core::records {
namespace {

// Renumbering one of the kinds listed here stops the build, so a mismatch with the shared tag
// numbers shows before any test runs.
static_assert(static_cast<int>(PayloadKind::None) == 2);
static_assert(static_cast<int>(PayloadKind::FieldList) == 4);
static_assert(static_cast<int>(PayloadKind::TextChange) == 11);
static_assert(static_cast<int>(PayloadKind::Touch) == 12);
static_assert(static_cast<int>(PayloadKind::Mouse) == 13);
static_assert(static_cast<int>(PayloadKind::Point) == 14);
static_assert(static_cast<int>(PayloadKind::PointerClick) == 18);
static_assert(static_cast<int>(PayloadKind::Clipboard) == 22);
static_assert(static_cast<int>(PayloadKind::PickerResult) == 25);
static_assert(static_cast<int>(PayloadKind::WindowEvent) == 27);
static_assert(static_cast<int>(PayloadKind::FileRequestResult) == 28);
static_assert(static_cast<int>(PayloadKind::Audio) == 30);
// Ties the upper bound to Json: changing either one alone breaks the build.
static_assert(static_cast<int>(PayloadKind::Json) == kLastPayloadKind);

// Keys may repeat: a reader takes the first entry with the key whose value
// has the kind it expects, skipping entries of the same key and another kind.
TEST(ElementEventTest, FieldListFindTakesFirstEntryOfTheExpectedKind) {
  // The outer braces fill the struct and the inner ones its vector; the static kKind takes no
  // initializer.
  FieldList list{{
      {"url", 3.0},
      {"url", std::string("app://first")},
      {"url", std::string("app://second")},
      {"frame", RectF{1, 2, 3, 4}},
  }};
  // The 3.0 entry matches the key but holds no string, so the search goes on and stops at the
  // second entry.
  const std::string* url = list.find<std::string>("url");
  ASSERT_NE(url, nullptr);
  EXPECT_EQ(*url, "app://first");
  const double* number = list.find<double>("url");
  ASSERT_NE(number, nullptr);
  EXPECT_EQ(*number, 3.0);
  // All three "url" entries are tried and none holds a PointF, so the result is null.
  EXPECT_EQ(list.find<PointF>("url"), nullptr);
  EXPECT_EQ(list.find<std::string>("URL"), nullptr);
  ASSERT_NE(list.find<RectF>("frame"), nullptr);
  EXPECT_EQ(*list.find<RectF>("frame"), (RectF{1, 2, 3, 4}));
}

TEST(ElementEventTest, KindOfEachPayload) {
  struct Case {
    EventPayload payload;
    PayloadKind kind;
  };
  // Default-constructed payloads are enough, since kind_of reads the static kKind of the held
  // alternative and no field values.
  const Case cases[] = {
      {NoPayload{}, PayloadKind::None},         {FieldList{}, PayloadKind::FieldList},
      {Offset{}, PayloadKind::Offset},          {TextChange{"abc", 2}, PayloadKind::TextChange},
      {Mouse{}, PayloadKind::Mouse},            {Point{}, PayloadKind::Point},
      {PointerClick{}, PayloadKind::PointerClick},
  };
  for (const auto& c : cases) EXPECT_EQ(kind_of(c.payload), c.kind);
}

}  // namespace
}  // namespace qel_core::records
