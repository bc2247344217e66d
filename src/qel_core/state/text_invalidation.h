// Dropping every text layout at once when something all of them depend on
// changes (a custom font becomes available, the pixel ratio or the cell
// size changes): the custom fonts that waited for the text engine are
// registered first, then every text element's block is reset and queued to
// be measured and laid out again.
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "qel_core/text/thread_engine.h"
#include "qel_core/tree/dirty_bits.h"

namespace qel_core::state {
struct CoreState;
}  // namespace qel_core::state

namespace qel_core::tree {
struct ElementNode;
}  // namespace qel_core::tree

namespace qel_core::state {

inline constexpr std::string_view kFontSlotBorrowed = "already borrowed: a font registration's result";

// Registers custom fonts with the text engine of this thread: the engine
// the thread stored in its text engine slot (`text::store_thread_slot`).
using FontRegistrar = text::FontRegistrar;

// Where a waiting task finds the outcome of its registration: the family
// name, or the error message.
struct FontResultSlot {
  std::optional<std::expected<std::string, std::string>> result;
  std::function<void()> waker;
  bool borrowed = false;
};

// Told once how a registration went: success, or the error text.
struct FontCompletion {
  std::move_only_function<void(std::expected<void, std::string>)> done;
};

struct PendingFontRegistration {
  std::vector<std::uint8_t> data;
  // A callback called with the message when the registration fails, the
  // slot a task waits on, or a completion told either way.
  std::variant<std::move_only_function<void(std::string)>, std::shared_ptr<FontResultSlot>, FontCompletion> outcome;
};

// Registers the waiting fonts when this thread's text engine slot holds an
// engine (else they stay for a later call), then resets the text block of every text element
// that owns one and queues it for measuring; input elements are queued for
// their text again. The text system's probe heights of the text estimate
// are forgotten.
void invalidate_text_layouts(CoreState& core);

// After the language, the default font family or the font scale changed:
// every text element that is not a span of another (dirty 0x4) and every
// input element (its text again, 0x200000, then 0x200) is measured again.
void remeasure_text_nodes(CoreState& core);

// The dirty bits that measure an element's text again: a text element that
// is not a span of another its block, an input its text state and props;
// 0 for other elements.
std::uint32_t remeasure_bits(const tree::ElementNode& node);

}  // namespace qel_core::state
