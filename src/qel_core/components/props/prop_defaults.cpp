/*
 * Answers the fallback value of a prop kind from a table built at compile time, and compares two
 * prop values. A default is made from the caller's value: its key is kept and its payload replaced
 * by the one the table names. Kind 111 is decided by its sub-kind before the table is read. The
 * comparison treats a short list of kinds by their 32-bit patterns and leaves the others to the
 * general one.
 */
#include "qel_core/components/props/prop_defaults.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>

#include "qel_core/messages/value_copy.h"

namespace qel_core::components::inline props {

namespace {

// None comes first and is the initial form, so a kind that make_table does not mention has no
// default.
enum class Form : std::uint8_t { None, Integer, Float, Empty, Bytes16 };
struct Default {
  Form form = Form::None;
  std::int64_t integer = 0;
  double number = 0;
};

// Evaluated as a constant, so a kind of 148 or more in these lists fails to compile. A kind listed
// twice would take the later entry.
constexpr std::array<Default, 148> make_table() {
  std::array<Default, 148> t{};
  auto integer = [&](std::initializer_list<int> kinds, std::int64_t v) {
    for (int k : kinds) t[k] = {Form::Integer, v, 0};
  };
  auto number = [&](std::initializer_list<int> kinds, double v) {
    for (int k : kinds) t[k] = {Form::Float, 0, v};
  };
  auto empty = [&](std::initializer_list<int> kinds) {
    for (int k : kinds) t[k] = {Form::Empty, 0, 0};
  };
  integer({15, 21, 24, 27, 34, 36, 40, 54, 55, 56, 57, 60, 62, 64, 66, 67, 73, 75, 115, 118, 123, 132, 139}, 0);
  integer({58, 59, 68, 137}, 1);
  integer({117, 126, 130}, 2);
  integer({63, 125, 127, 128}, 255);
  integer({20, 112, 129, 35}, 0);
  number({17, 38, 114, 138, 140}, 0.0);
  number({18}, 1.0);
  number({29}, 50.0);
  integer({31}, 1);
  integer({79, 113, 116}, 2);
  // The literal is widened to 64 bits and stays 4294967295; it is not the -1 that kind 22 gets.
  integer({13}, 0xFFFFFFFF);
  // Absent optionals: 32-bit values, shared records, the image source.
  empty({47, 48, 61, 141, 142, 6, 11, 12, 69, 70, 122, 124, 19, 23});
  integer({16, 26, 65, 131, 43, 49}, 0);
  integer({22}, -1);
  t[77] = {Form::Bytes16, 0, 0};
  // Empty lists and texts: the empty payload stands for both.
  empty({14, 37, 107, 133, 50, 52, 106, 41});
  return t;
}

constexpr std::array<Default, 148> kDefaults = make_table();

// Kinds whose value is an optional 32-bit word.
constexpr std::uint8_t kOptionalWordKinds[] = {39, 47, 48, 53, 61, 71, 72, 141, 142};

messages::PropValue with_payload(const messages::PropValue& key, messages::PropPayload payload) {
  messages::PropValue v = messages::same_prop_empty(key);
  v.payload = std::move(payload);
  return v;
}

}  // namespace

// For kind 111, sub-kinds 0 to 2 give 2, sub-kinds 3 and 4 give their own number, and higher ones
// give none.
std::optional<messages::PropValue> default_for_key(const messages::PropValue& value) {
  if (value.kind == 111) {
    if (value.sub_kind < 3) return with_payload(value, std::int64_t{2});
    if (value.sub_kind == 3 || value.sub_kind == 4) return with_payload(value, std::int64_t{value.sub_kind});
    return std::nullopt;
  }
  // The kind can be larger than the table, so this check must precede the index.
  if (value.kind >= kDefaults.size()) return std::nullopt;
  const Default& d = kDefaults[value.kind];
  switch (d.form) {
    case Form::None: return std::nullopt;
    case Form::Integer: return with_payload(value, d.integer);
    case Form::Float: return with_payload(value, d.number);
    case Form::Empty: return with_payload(value, std::monostate{});
    case Form::Bytes16: return with_payload(value, std::vector<std::uint8_t>(16, 0));
  }
  return std::nullopt;
}

bool values_equal(const messages::PropValue& a, const messages::PropValue& b) {
  if (a.kind != b.kind) return false;
  if (std::find(std::begin(kOptionalWordKinds), std::end(kOptionalWordKinds), a.kind) != std::end(kOptionalWordKinds)) {
    const auto* x = std::get_if<double>(&a.payload);
    const auto* y = std::get_if<double>(&b.payload);
    if (x && y) {
      return a.sub_kind == b.sub_kind &&
             std::bit_cast<std::uint32_t>(static_cast<float>(*x)) == std::bit_cast<std::uint32_t>(static_cast<float>(*y));
    }
  }
  return messages::prop_values_equal(a, b);
}

}  // namespace qel_core::components::props
