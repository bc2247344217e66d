/*
 * Feeds hand-built payloads to the readers and compares the results, covering matching shapes,
 * missing keys, values of the wrong type and unrelated payloads. The cases fix the defaults that
 * handlers receive, along with the rounding and the borrowing of records.
 */
#include "qel_core/records/payload_readers.h"

#include <gtest/gtest.h>

#include <cmath>

namespace qel_core::element::events {
namespace {

// Wraps the entries in their given order, duplicates included, which the first-entry cases rely
// on.
ev::EventPayload fields(std::vector<ev::Field> f) { return ev::FieldList{std::move(f)}; }

TEST(EventReaders, Reasons) {
  struct Case {
    ev::EventPayload payload;
    Reason expected;
  };
  const Case cases[] = {
      {fields({{"reason", std::string("focus")}}), Reason::Focus},
      {fields({{"reason", std::string("escape")}}), Reason::Escape},
      {fields({{"reason", std::string("view")}}), Reason::View},
      {fields({{"reason", std::string("instant")}}), Reason::Instant},
      {fields({{"reason", std::string("Escape")}}), Reason::Other},
      {fields({{"reason", std::string("view")}, {"reason", std::string("focus")}}), Reason::View},
      {fields({{"reason", 2.0}, {"reason", std::string("focus")}}), Reason::Other},  // the first entry decides
      {fields({}), Reason::Other},
      {ev::NoPayload{}, Reason::Other},
  };
  for (const Case& c : cases) EXPECT_EQ(read_reason(c.payload), c.expected);
}

TEST(EventReaders, SizesRoundAndSaturate) {
  // Halves go away from zero: 10.5 becomes 11, and -0.5 on the next line becomes -1, not 0.
  EXPECT_EQ(read_size(fields({{"width", 10.5}, {"height", 80.0}})), (WholeSize{11, 80}));
  EXPECT_EQ(read_size(fields({{"width", -0.5}})), (WholeSize{-1, 0}));
  // NaN becomes 0, and the text "9" is not parsed as a number, so the height reads as absent.
  EXPECT_EQ(read_size(fields({{"width", std::nan("")}, {"height", std::string("9")}})), (WholeSize{0, 0}));
  EXPECT_EQ(read_size(fields({{"width", 3e10}, {"height", -3e10}})), (WholeSize{INT32_MAX, INT32_MIN}));
  EXPECT_EQ(read_size(ev::NoPayload{}), (WholeSize{0, 0}));
  // A size payload's values as they stand.
  EXPECT_EQ(read_size(ev::WholeSizePayload{120, 80}), (WholeSize{120, 80}));
  EXPECT_EQ(read_size(ev::WholeSizePayload{-5, INT32_MAX}), (WholeSize{-5, INT32_MAX}));
  // Just below 2^31 neighbouring f32 values are 128 apart, so this is 2^31 - 128. It must pass
  // through the cast unchanged and not saturate.
  EXPECT_EQ(to_whole(2147483520.0), 2147483520);  // the largest f32 below 2^31
}

TEST(EventReaders, Positions) {
  // Bounds alone are not enough: without a placement there is no position at all.
  EXPECT_EQ(read_position(fields({{"bounds", ev::RectF{1, 2, 3, 4}}})), std::nullopt);
  EXPECT_EQ(read_position(ev::NoPayload{}), std::nullopt);
  struct Case {
    const char* placement;
    uint8_t expected;
  };
  for (Case c : {Case{"top", 0}, Case{"bottom", 1}, Case{"left", 2}, Case{"right", 3}, Case{"centre", 1}}) {
    auto p = read_position(fields({{"placement", std::string(c.placement)},
                                   {"bounds", ev::RectF{1, 2, 3, 4}},
                                   {"available", ev::SizeF{5, 6}}}));
    ASSERT_TRUE(p);
    EXPECT_EQ(p->placement, c.expected) << c.placement;
    EXPECT_EQ(p->bounds, (ev::RectF{1, 2, 3, 4}));
    EXPECT_EQ(p->available, (ev::SizeF{5, 6}));
  }
  // The bounds entry holds a number where a rectangle is wanted. It reads as absent and leaves
  // zeros, while the valid placement still produces a position.
  auto zeros = read_position(fields({{"placement", std::string("top")}, {"bounds", 1.0}}));
  ASSERT_TRUE(zeros);
  EXPECT_EQ(zeros->bounds, ev::RectF{});
}

TEST(EventReaders, PointerAndPressRecords) {
  ev::Mouse mouse;
  mouse.button = 0;
  mouse.pointer_type = 1;
  // Kept in a named variable because the borrowed pointer refers into it.
  ev::EventPayload pointer = mouse;
  Read<ev::Mouse> borrowed = read_pointer(pointer);
  // Comparing addresses, not values, shows that the record was borrowed and not copied.
  EXPECT_EQ(borrowed.borrowed, &std::get<ev::Mouse>(pointer));
  Read<ev::Mouse> fallback = read_pointer(ev::NoPayload{});
  EXPECT_EQ(fallback.borrowed, nullptr);
  // 255 is the value of kNoButton, written as a literal so that a change of the constant shows up
  // here.
  EXPECT_EQ(fallback.get().pressed_button, 255);
  EXPECT_EQ(fallback.get().button, 255);
  EXPECT_EQ(fallback.get().pointer_type, 0);

  ev::EventPayload press = ev::PointerClick{{1, 2}, {3, 4}, 2, {}};
  EXPECT_EQ(read_press(press).get().click_count, 2u);
  // An empty field list is not a press record, so the fallback with a click count of 0 is
  // returned.
  EXPECT_EQ(read_press(fields({})).get(), (ev::PointerClick{{0, 0}, {0, 0}, 0, {}}));
}

TEST(EventReaders, TextsAndPagePositions) {
  // The returned view points into a temporary payload, which lives until the comparison has
  // finished.
  EXPECT_EQ(read_action_name(fields({{"actionName", std::string("activate")}})), "activate");
  EXPECT_EQ(read_action_name(fields({})), std::nullopt);
  EXPECT_EQ(read_message(fields({{"message", std::string("404")}})), "404");
  EXPECT_EQ(read_message(ev::NoPayload{}), std::nullopt);
  EXPECT_EQ(read_message(ev::TextPayload{"gone"}), "gone");
  EXPECT_EQ(read_message(ev::TextPayload{""}), "");
  EXPECT_EQ(read_page_position(fields({{"pagePosition", ev::PointF{7, 8}}})), (ev::PointF{7, 8}));
  // A SizeF also holds two floats, but the type must match exactly, so the point falls back to (0,
  // 0).
  EXPECT_EQ(read_page_position(fields({{"pagePosition", ev::SizeF{7, 8}}})), (ev::PointF{0, 0}));
}

}  // namespace
}  // namespace qel_core::element::events
