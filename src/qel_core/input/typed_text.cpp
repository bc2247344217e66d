/*
 * Decides whether typed text triggers a binding: cheap refusals come first, then a backward search
 * in which the first match settles the answer.
 */
#include "qel_core/input/typed_text.h"

namespace qel_core::input {

namespace {

constexpr uint8_t kKeyMatch = 1;

// U+0000 to U+001F, U+007F, and U+0080 to U+009F (C2 80 to C2 9F in UTF-8).
bool has_control_character(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 0x20 || b == 0x7F) return true;
    // C2 leads U+0080 to U+00BF, so the next byte decides: C2 85 is a control character, C2 A0 is
    // not.
    if (b == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

}  // namespace

TypedTextMatch match_typed_text(std::span<const TypedTextBinding> bindings, uint32_t key, std::string_view text,
                                TypedModifiers modifiers, bool skip, bool consume) {
  if (bindings.empty() || skip || text == " ") return {};
  if (has_control_character(text)) return {};
  // Equal flags mean both or neither of Control and Alt are held.
  if (modifiers.control != modifiers.alt || modifiers.system) return {};
  for (auto it = bindings.rbegin(); it != bindings.rend(); ++it) {
    if (it->match_kind == kKeyMatch && it->key != key) continue;
    // This ends the search, so an earlier binding with its flag set is not considered.
    if (consume && !it->flag) return {TypedTextMatch::Kind::Consumed, 0};
    return {TypedTextMatch::Kind::Action, it->action};
  }
  return {};
}

}  // namespace qel_core::input
