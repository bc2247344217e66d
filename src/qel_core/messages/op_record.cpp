#include "qel_core/messages/op_record.h"

#include "qel_core/messages/value_copy.h"
#include "qel_core/paint/display_list_equal.h"

namespace qel_core::messages {

SetNativeProp::SetNativeProp(const SetNativeProp& o) : node(o.node), value(messages::clone_prop_value(o.value)) {}

SetNativeProp& SetNativeProp::operator=(const SetNativeProp& o) {
  if (this != &o) {
    node = o.node;
    value = messages::clone_prop_value(o.value);
  }
  return *this;
}

bool operator==(const SetNativeProp& a, const SetNativeProp& b) {
  return a.node == b.node && messages::prop_values_equal(a.value, b.value);
}

bool operator==(const SetStyle& a, const SetStyle& b) {
  if (a.node != b.node || a.animated != b.animated || a.declarations.size() != b.declarations.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.declarations.size(); ++i) {
    if (!style::values_equal(a.declarations[i], b.declarations[i])) return false;
  }
  return true;
}

bool operator==(const CanvasDrawing& a, const CanvasDrawing& b) {
  return a.words == b.words && a.records == b.records && a.images == b.images && a.fonts == b.fonts &&
         paint::display_lists_equal(a.display, b.display);
}

bool operator==(const SetCanvasDisplayList& a, const SetCanvasDisplayList& b) {
  if (a.node != b.node || bool(a.list) != bool(b.list)) return false;
  return !a.list || *a.list == *b.list;
}

bool operator==(const CoreCall& a, const CoreCall& b) {
  return a.kind == b.kind && a.operand == b.operand && a.run == b.run && a.call == b.call && a.target == b.target;
}

namespace {

template <class T>
constexpr bool kOutOfLine = false;
template <class T>
constexpr bool kOutOfLine<qel_util::OutOfLine<T>> = true;

}  // namespace

std::uint32_t OpRecord::tag() const {
  return std::visit(
      [](const auto& p) -> std::uint32_t {
        using T = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<T, qel_util::OutOfLine<ViewCommand>>) {
          return p->written_code();
        } else if constexpr (kOutOfLine<T>) {
          // The tag is the payload type's, so a holder emptied by a move
          // still names it.
          return to_word(T::value_type::kTag);
        } else {
          return to_word(T::kTag);
        }
      },
      payload);
}

std::optional<std::pair<float, float>> CanvasDrawing::intrinsic_size() const {
  for (const CanvasRecord& r : records) {
    if (r.kind == CanvasRecord::kSize || r.kind == CanvasRecord::kSizeScaled) return std::pair{r.width, r.height};
  }
  return std::nullopt;
}

bool CanvasDrawing::has_record(std::uint32_t kind) const {
  for (const CanvasRecord& r : records) {
    if (r.kind == kind) return true;
  }
  return false;
}

}  // namespace qel_core::messages
