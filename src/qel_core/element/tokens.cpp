/*
 * Writes entries into a theme token table, each setter replacing what its map held under the name.
 */
#include "qel_core/element/tokens.h"

#include "qel_util/panic.h"

namespace qel_core::element::tokens {

std::optional<SharedText> shared_text(std::optional<std::string_view> slice) {
  // Missing and empty differ: an empty slice still yields a pointer, to an empty string.
  if (!slice) return std::nullopt;
  if (slice->size() > std::string().max_size()) qel_util::invariant_stop(kCapacityOverflowMessage);
  return std::make_shared<const std::string>(*slice);
}

void set_number(TokenTable& table, std::string_view name, float value) {
  table.numbers.insert_or_assign(std::string(name), value);
}

void set_texts(TokenTable& table, std::string_view name, std::optional<std::string_view> light,
               std::optional<std::string_view> dark) {
  // Replaces both sides together, so passing no dark text discards an earlier one.
  table.texts.insert_or_assign(std::string(name), TextPair{shared_text(light), shared_text(dark)});
}

void set_value(TokenTable& table, std::string_view name, TokenValue value) {
  std::string key(name);
  // Must come before the insert, which moves key away.
  table.texts.erase(key);
  table.values.insert_or_assign(std::move(key), std::move(value));
}

}  // namespace qel_core::element::tokens
