// Readers that turn the payload of an element event into the typed value a
// component's handler takes. A reader answering none means the handler is
// not called. Readers keep no state and never fail: a payload of another
// shape reads as the documented default.
//
// Object entries are looked up by the first entry with the key; a later
// entry with the same key is never looked at, even when the first holds a
// value of another kind (which then reads as absent).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "qel_core/records/element_event.h"

namespace qel_core::element::events {

namespace ev = element_event;

// A value borrowed from the payload, or made by the reader.
template <class T>
struct Read {
  const T* borrowed = nullptr;
  T owned{};
  const T& get() const { return borrowed ? *borrowed : owned; }
};

struct WholeSize {
  int32_t width = 0;
  int32_t height = 0;
  friend bool operator==(const WholeSize&, const WholeSize&) = default;
};

// Why an overlay was dismissed or shown: 0 other, 1 focus, 2 escape,
// 3 view, 4 instant.
enum class Reason : uint8_t { Other = 0, Focus = 1, Escape = 2, View = 3, Instant = 4 };

// Placement: 0 top, 1 bottom (and any other text), 2 left, 3 right.
struct Position {
  ev::RectF bounds;
  ev::SizeF available;
  uint8_t placement = 1;
  friend bool operator==(const Position&, const Position&) = default;
};

// onPressOutside: the "pagePosition" point, (0, 0) otherwise.
ev::PointF read_page_position(const ev::EventPayload& payload);
// onLoad: a size payload as it stands, else the "width" and "height"
// numbers, rounded; (0, 0) otherwise.
WholeSize read_size(const ev::EventPayload& payload);
// onDismiss, onShow: the "reason" keyword.
Reason read_reason(const ev::EventPayload& payload);
// onPosition: none without a "placement" text.
std::optional<Position> read_position(const ev::EventPayload& payload);
// onMouseEnter, onMouseLeave: the pointer record, or a default one.
Read<ev::Mouse> read_pointer(const ev::EventPayload& payload);
// onPress: the press record, or one with all fields zero.
Read<ev::PointerClick> read_press(const ev::EventPayload& payload);
// onAccessibilityAction: the "actionName" text.
std::optional<std::string_view> read_action_name(const ev::EventPayload& payload);
// onError: a text payload, else the "message" text.
std::optional<std::string_view> read_message(const ev::EventPayload& payload);

// A number narrowed to f32, rounded half away from zero, and saturated to
// i32 (NaN gives 0).
int32_t to_whole(double number);

}  // namespace qel_core::element::events
