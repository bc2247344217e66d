/*
 * Turns a platform's JSON answer about content into a `ContentReply`, tolerating bad members by
 * leaving their defaults. `parse_content_reply` reads the members one at a time through the small
 * converters, then measures an inline `data:` URI and drops it if it is over the limit.
 */
#include "qel_core/services/content_reply.h"

#include <cmath>
#include <limits>
#include <string_view>

namespace qel_core::core::components::inline services {

namespace {

constexpr std::string_view kDataScheme = "data:";

// Rounded half away from zero, clamped to the i32 range; NaN gives 0.
std::int32_t pixel_size(double v) {
  // NaN would fail both range tests below and reach the cast, which is undefined for it. Otherwise
  // 2.5 gives 3 and -2.5 gives -3.
  if (std::isnan(v)) return 0;
  const double r = std::round(v);
  if (r <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  if (r >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(r);
}

// Saturating: negative and NaN give 0, anything past the range the largest
// size. An exact unsigned integer is taken as it is.
std::uint64_t byte_size(const qel_util::json::JsonNumber& n) {
  // Kept away from double, which can't hold every integer above 2^53 exactly.
  if (n.is_integer()) {
    if (std::optional<std::uint64_t> u = n.as_u64()) return *u;
    return 0;  // a negative integer
  }
  const double d = n.as_f64();
  if (!(d > 0)) return 0;
  // The bound is 2^64, as the largest 64-bit value itself has no exact double. Below it the cast
  // drops the fraction, so 1.9 gives 1.
  if (d >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(d);
}

// Every non-empty line of a text, a line ending at a line feed with the
// carriage return just before it removed.
std::vector<std::string> lines_of(std::string_view text) {
  std::vector<std::string> out;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    // A last line without a line feed keeps its carriage return. For example "a\r\n\r\nb" gives
    // "a" and "b".
    if (end != std::string_view::npos && !line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!line.empty()) out.emplace_back(line);
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

}  // namespace

std::uint64_t inline_payload_size(std::string_view uri) {
  const std::size_t comma = uri.find(',');
  const std::string_view payload = comma == std::string_view::npos ? std::string_view{} : uri.substr(comma + 1);
  std::uint64_t padding = 0;
  for (auto it = payload.rbegin(); it != payload.rend() && *it == '='; ++it) ++padding;
  const std::uint64_t length = payload.size();
  // Four characters carry three bytes, and dividing first avoids overflow. "QQ==" gives 3 less 2
  // for the padding, so 1; the unpadded "QUI" gives 9 / 4, so 2.
  const std::uint64_t size = (length / 4) * 3 + ((length % 4) * 3) / 4;
  // A payload of "====" has more padding than bytes, 4 against 3, and would wrap round without
  // this test.
  return size > padding ? size - padding : 0;
}

ContentReply parse_content_reply(const qel_util::JsonValue& payload) {
  ContentReply reply;
  const qel_util::json::JsonObject* object = payload.as_object();
  if (!object) return reply;
  for (const auto& [name, value] : *object) {
    if (name == "has") {
      if (auto b = value.as_bool()) reply.has = *b;
    } else if (name == "denied") {
      if (auto b = value.as_bool()) reply.denied = *b;
    } else if (name == "uri") {
      if (const std::string* s = value.as_string()) reply.uri = *s;
    } else if (name == "text") {
      if (const std::string* s = value.as_string()) reply.text = *s;
    } else if (name == "files") {
      if (const std::string* s = value.as_string()) reply.files = lines_of(*s);
    } else if (name == "width" || name == "height") {
      if (auto d = value.as_f64()) (name == "width" ? reply.width : reply.height) = pixel_size(*d);
    } else if (name == "tooLarge") {
      if (const qel_util::json::JsonNumber* n = value.as_number()) reply.too_large = byte_size(*n);
    }
  }
  // Done after the loop, so the result does not depend on where `uri` and `tooLarge` stand in the
  // object: the measured size replaces a reported one.
  if (reply.uri && std::string_view(*reply.uri).starts_with(kDataScheme)) {
    const std::uint64_t size = inline_payload_size(*reply.uri);
    // A payload of exactly the limit is kept: 67,108,864 characters without padding decode to
    // 50,331,648 bytes.
    if (size > kInlineContentLimit) {
      reply.too_large = size;
      reply.uri.reset();
    }
  }
  return reply;
}

}  // namespace qel_core::core::components::services
