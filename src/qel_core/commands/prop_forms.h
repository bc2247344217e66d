// The plain value forms that the prop cases read from a PropValue payload:
// a byte (an integer 0 to 255, or a bool), a float (a double or an
// integer), an optional shared text (none, an empty payload, or a shared
// text) and a record the script's decoder shared. Each answers none when the
// payload has another form.
#pragma once

#include <cstdint>
#include <optional>
#include <type_traits>
#include <variant>

#include "qel_core/messages/prop.h"

namespace qel_core::commands {

inline std::optional<std::uint8_t> byte_of(const messages::PropValue& v) {
  if (const auto* b = std::get_if<bool>(&v.payload)) return *b ? 1 : 0;
  if (const auto* i = std::get_if<std::int64_t>(&v.payload)) {
    if (*i >= 0 && *i <= 0xFF) return static_cast<std::uint8_t>(*i);
  }
  return std::nullopt;
}

inline std::optional<float> float_of(const messages::PropValue& v) {
  if (const auto* d = std::get_if<double>(&v.payload)) return static_cast<float>(*d);
  if (const auto* i = std::get_if<std::int64_t>(&v.payload)) return static_cast<float>(*i);
  return std::nullopt;
}

// The number at full precision (a duration's seconds, which a float would
// round to the nearest 2^-24 of their magnitude).
inline std::optional<double> double_of(const messages::PropValue& v) {
  if (const auto* d = std::get_if<double>(&v.payload)) return *d;
  if (const auto* i = std::get_if<std::int64_t>(&v.payload)) return static_cast<double>(*i);
  return std::nullopt;
}

inline std::optional<messages::SharedText> optional_text_of(const messages::PropValue& v) {
  if (std::holds_alternative<std::monostate>(v.payload)) return messages::SharedText{};
  if (const auto* t = std::get_if<messages::SharedText>(&v.payload)) return *t;
  return std::nullopt;
}

// The shared record of type T the payload carries, or null (also for none).
template <class T>
const T* record_of(const messages::PropValue& v) {
  const auto* shared = std::get_if<std::shared_ptr<const void>>(&v.payload);
  return shared ? static_cast<const T*>(shared->get()) : nullptr;
}

// The same record as a typed shared pointer.
template <class T>
std::shared_ptr<const T> shared_record_of(const messages::PropValue& v) {
  const auto* shared = std::get_if<std::shared_ptr<const void>>(&v.payload);
  return shared ? std::static_pointer_cast<const T>(*shared) : nullptr;
}

}  // namespace qel_core::commands
