/*
 * Reads typed values out of event payloads for component handlers. Most readers go through entry,
 * which searches a field list for a key and checks the value's type; some first accept a dedicated
 * payload type. Several results point into the payload, so it must outlive them.
 */
#include "qel_core/records/payload_readers.h"

#include <cmath>

namespace qel_core::element::events {

namespace {

// The value of the first entry with the key, when it holds a T.
template <class T>
const T* entry(const ev::EventPayload& payload, std::string_view key) {
  // Payloads other than a field list have no keys and read as absent.
  const auto* list = std::get_if<ev::FieldList>(&payload);
  if (!list) return nullptr;
  for (const ev::Field& f : list->fields) {
    if (f.key == key) return std::get_if<T>(&f.value);
  }
  return nullptr;
}

constexpr std::string_view kPagePosition = "pagePosition";
constexpr std::string_view kWidth = "width";
constexpr std::string_view kHeight = "height";
constexpr std::string_view kReason = "reason";
constexpr std::string_view kPlacement = "placement";
constexpr std::string_view kBounds = "bounds";
constexpr std::string_view kAvailable = "available";
constexpr std::string_view kActionName = "actionName";
constexpr std::string_view kMessage = "message";

}  // namespace

int32_t to_whole(double number) {
  float f = static_cast<float>(number);
  if (std::isnan(f)) return 0;
  float r = std::round(f);
  // INT32_MAX has no exact f32, so the bound is 2^31: 3e10 saturates here instead of reaching a
  // cast that would be undefined.
  if (r >= 2147483648.0f) return INT32_MAX;
  // Strictly less, since -2^31 itself fits an int32_t.
  if (r < -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(r);
}

ev::PointF read_page_position(const ev::EventPayload& payload) {
  const ev::PointF* p = entry<ev::PointF>(payload, kPagePosition);
  return p ? *p : ev::PointF{};
}

WholeSize read_size(const ev::EventPayload& payload) {
  if (const auto* size = std::get_if<ev::WholeSizePayload>(&payload)) return {size->width, size->height};
  if (!std::holds_alternative<ev::FieldList>(payload)) return {};
  const double* w = entry<double>(payload, kWidth);
  const double* h = entry<double>(payload, kHeight);
  // Each side falls back to 0 separately, so a lone width of -0.5 gives {-1, 0}.
  return {w ? to_whole(*w) : 0, h ? to_whole(*h) : 0};
}

Reason read_reason(const ev::EventPayload& payload) {
  const std::string* text = entry<std::string>(payload, kReason);
  // A missing reason and an unknown one give the same answer, so callers cannot tell them apart.
  // The comparisons below are case-sensitive: "Escape" is Other.
  if (!text) return Reason::Other;
  if (*text == "focus") return Reason::Focus;
  if (*text == "escape") return Reason::Escape;
  if (*text == "view") return Reason::View;
  if (*text == "instant") return Reason::Instant;
  return Reason::Other;
}

std::optional<Position> read_position(const ev::EventPayload& payload) {
  const std::string* placement = entry<std::string>(payload, kPlacement);
  if (!placement) return std::nullopt;
  Position p;
  p.placement = *placement == "top" ? 0 : *placement == "left" ? 2 : *placement == "right" ? 3 : 1;
  // Bounds and available are optional: when missing or of another type, they keep their defaults
  // and the position is still returned.
  if (const ev::RectF* b = entry<ev::RectF>(payload, kBounds)) p.bounds = *b;
  if (const ev::SizeF* a = entry<ev::SizeF>(payload, kAvailable)) p.available = *a;
  return p;
}

Read<ev::Mouse> read_pointer(const ev::EventPayload& payload) {
  Read<ev::Mouse> r;
  // On a match nothing is copied and get() refers into the payload; otherwise borrowed stays null
  // and get() returns owned.
  r.borrowed = std::get_if<ev::Mouse>(&payload);
  if (!r.borrowed) {
    r.owned = ev::Mouse{};
    // Set outright, so the fallback does not depend on the record's own defaults.
    r.owned.pointer_type = 0;
    r.owned.pressed_button = ev::kNoButton;
    r.owned.button = ev::kNoButton;
  }
  return r;
}

Read<ev::PointerClick> read_press(const ev::EventPayload& payload) {
  Read<ev::PointerClick> r;
  r.borrowed = std::get_if<ev::PointerClick>(&payload);
  if (!r.borrowed) r.owned.click_count = 0;
  return r;
}

std::optional<std::string_view> read_action_name(const ev::EventPayload& payload) {
  const std::string* text = entry<std::string>(payload, kActionName);
  if (!text) return std::nullopt;
  return std::string_view(*text);
}

std::optional<std::string_view> read_message(const ev::EventPayload& payload) {
  // An empty text payload yields an empty view, not none, so it still counts as a message.
  if (const auto* text = std::get_if<ev::TextPayload>(&payload)) return std::string_view(text->text);
  const std::string* text = entry<std::string>(payload, kMessage);
  if (!text) return std::nullopt;
  return std::string_view(*text);
}

}  // namespace qel_core::element::events
