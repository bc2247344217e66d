// The theme token table and its update helpers.
//
// The table keeps three maps keyed by the token name: values, light/dark
// text pairs and numbers. A name is never both a value and a text pair:
// setting a value removes the name's texts. The table travels between
// threads as an atomically counted, read-only block (`TokenTableRef`); the
// helpers work on a table before it is shared.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

namespace qel_core::element::tokens {

inline constexpr std::string_view kCapacityOverflowMessage = "capacity overflow";

using SharedText = std::shared_ptr<const std::string>;

// A token's value as the theme code records it.
using TokenValue = std::variant<float, std::string, std::vector<float>>;

struct TextPair {
  std::optional<SharedText> light;
  std::optional<SharedText> dark;
};

struct TokenTable {
  // std::hash of a string has a fixed seed: lookups never depend on the run.
  std::unordered_map<std::string, TokenValue> values;
  std::unordered_map<std::string, TextPair> texts;
  std::unordered_map<std::string, float> numbers;
};
using TokenTableRef = std::shared_ptr<const TokenTable>;

// A counted copy of the slice; none for a missing slice.
std::optional<SharedText> shared_text(std::optional<std::string_view> slice);

void set_number(TokenTable& table, std::string_view name, float value);
void set_texts(TokenTable& table, std::string_view name, std::optional<std::string_view> light,
               std::optional<std::string_view> dark);
void set_value(TokenTable& table, std::string_view name, TokenValue value);

}  // namespace qel_core::element::tokens
