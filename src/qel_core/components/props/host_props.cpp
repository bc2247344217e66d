/*
 * Sorts one prop into an ElementProps, either into a field or into the entry list.
 * `apply_host_prop` tries `apply_to_field` first, which hands the accessibility group on to
 * `apply_accessibility`. When either of these answers false it has written nothing, and the
 * untouched value goes on to become an entry. The payload readers answer with an empty result for
 * a form they do not know; depending on the prop, that clears the field or makes the prop an
 * entry.
 */
#include "qel_core/components/props/host_props.h"

#include <memory>
#include <utility>

#include "qel_core/components/flow/builder.h"
#include "qel_core/messages/prop_value.h"

namespace qel_core::components::inline props {

namespace {

namespace m = messages;
using m::PropKind;

using namespace field_sub;

// A byte from the integer or flag forms the decoders write.
std::optional<uint8_t> byte_of(const m::PropPayload& payload) {
  // Only the low eight bits are kept, so 258 is stored as 2.
  if (const auto* i = std::get_if<int64_t>(&payload)) return static_cast<uint8_t>(*i);
  if (const auto* b = std::get_if<bool>(&payload)) return static_cast<uint8_t>(*b ? 1 : 0);
  return std::nullopt;
}

StrRef text_of(const m::PropPayload& payload) {
  // Any other payload gives an absent text, which callers store to clear the field.
  if (const auto* text = std::get_if<m::SharedText>(&payload)) return StrRef::from_shared(*text);
  return {};
}

// The payload has lost its type, so T is not checked: the caller must choose it from the kind and
// sub-kind. The pointer is borrowed from the payload and must not outlive it.
template <class T>
const T* record_of(const m::PropPayload& payload) {
  const auto* shared = std::get_if<std::shared_ptr<const void>>(&payload);
  return shared && *shared ? static_cast<const T*>(shared->get()) : nullptr;
}

// The extras to write a field of: made unless `empty` and there are none.
PropExtras* extras_for(ElementProps& block, bool empty) {
  // Null is returned only when there are no extras and the value is empty. Missing extras already
  // stand for empty fields, so the caller can skip the write.
  if (!block.extras && !empty) block.extras = std::make_unique<PropExtras>();
  return block.extras.get();
}

std::optional<NumberRecord> number_record(const m::PropValue& value) {
  const m::AccessibilityValue* record = record_of<m::AccessibilityValue>(value.payload);
  if (value.sub_kind == kNoValue || record == nullptr) return std::nullopt;
  NumberRecord n;
  // Remembers which of the two sub-kinds the value came under, so it can be sent back under the
  // same one.
  n.fourth = value.sub_kind == kValueText ? 1 : 0;
  // The mask tells a value that was set to zero from one that is missing. With min 0, max 10 and
  // now 4, `first` is 0, `third` 10, `fifth` 4 and `second` 1 + 2 + 4 = 7.
  if (record->min) {
    n.first = *record->min;
    n.second |= kMinSet;
  }
  if (record->max) {
    n.third = *record->max;
    n.second |= kMaxSet;
  }
  if (record->now) {
    n.fifth = *record->now;
    n.second |= kNowSet;
  }
  if (record->text && *record->text) n.shared = reactive::make_value<m::SharedText>(*record->text);
  return n;
}

// The accessibility group's variants that the record keeps in fields;
// false for the others.
bool apply_accessibility(ElementProps& block, const m::PropValue& value) {
  switch (value.sub_kind) {
    case kValue:
    case kValueText:
    case kNoValue: {
      std::optional<NumberRecord> numbers = number_record(value);
      // With no numbers, existing extras have theirs reset here, so an old value does not survive.
      if (PropExtras* extras = extras_for(block, !numbers)) extras->numbers = std::move(numbers);
      return true;
    }
    case kAccessible: {
      const uint8_t accessible = byte_of(value.payload).value_or(kTriStateUnset);
      if (PropExtras* extras = extras_for(block, accessible == kTriStateUnset)) extras->tri_state = accessible;
      return true;
    }
    case kLabel: block.first_text = text_of(value.payload); return true;
    case kHint:
    case kDescription: {
      StrRef text = text_of(value.payload);
      // Presence is tested before the text is moved into the extras.
      if (PropExtras* extras = extras_for(block, !text.present())) {
        (value.sub_kind == kHint ? extras->first_text : extras->second_text) = std::move(text);
      }
      return true;
    }
    case kRole: {
      const std::optional<uint8_t> role = byte_of(value.payload);
      // Unlike `accessible`, a role that is not a byte does not reset the field; the prop becomes
      // an entry instead.
      if (!role) return false;
      block.g = *role;
      return true;
    }
    case kState: {
      static const m::AccessibilityState kUnset;
      const m::AccessibilityState* given = record_of<m::AccessibilityState>(value.payload);
      // All nine bytes are overwritten at once, so a state missing from the new record, or a
      // missing record, falls back to its default and does not linger.
      const m::AccessibilityState& s = given ? *given : kUnset;
      block.b = s.disabled;
      block.c = {s.selected, s.busy, s.has_popup, s.invalid};
      block.d = s.expanded;
      block.e = {s.checked, s.pressed, s.current};
      return true;
    }
    default: return false;
  }
}

// The props kept in fields; false for those that go to the entry list.
bool apply_to_field(ElementProps& block, const m::PropValue& value) {
  switch (static_cast<PropKind>(value.kind)) {
    case PropKind::InteractionFlagE: {
      const std::optional<uint8_t> flag = byte_of(value.payload);
      if (!flag) return false;
      block.f = *flag;
      return true;
    }
    case PropKind::WebViewVideoGroup: {
      // Only the disabled flag: a text under the same sub-kind is a
      // video's poster, an entry.
      const std::optional<uint8_t> flag = value.sub_kind == kDisabled ? byte_of(value.payload) : std::nullopt;
      if (!flag) return false;
      block.a = *flag;
      return true;
    }
    case PropKind::StateWord: {
      const auto* word = std::get_if<int64_t>(&value.payload);
      if (!word) return false;
      const auto bits = static_cast<uint16_t>(*word);
      // Emptiness is judged on the sixteen bits kept, so 65536 counts as 0 and makes no extras.
      if (PropExtras* extras = extras_for(block, bits == 0)) extras->bits = bits;
      return true;
    }
    case PropKind::ViewInputA: {
      StrRef text = text_of(value.payload);
      if (PropExtras* extras = extras_for(block, !text.present())) extras->view_input_a = std::move(text);
      return true;
    }
    case PropKind::ViewInputB: {
      const m::TextList* list = record_of<m::TextList>(value.payload);
      const bool empty = list == nullptr || list->empty();
      if (PropExtras* extras = extras_for(block, empty)) {
        extras->view_input_b = empty ? std::vector<SharedText>{} : std::vector<SharedText>(*list);
      }
      return true;
    }
    case PropKind::AccessibilityGroup: return apply_accessibility(block, value);
    default: return false;
  }
}

bool is_named(uint8_t kind) {
  return kind == m::kind::kNamedValue || kind == m::kind::kNamedText || kind == m::kind::kNamedDynamic;
}

}  // namespace

bool apply_host_prop(ElementProps& block, messages::PropValue value) {
  // Named props skip both the fields and the range check below, because their kind bytes are not
  // among the fixed prop kinds.
  if (!is_named(value.kind) && apply_to_field(block, value)) return true;
  if (!is_named(value.kind) && value.kind >= m::kPropKindCount) return false;
  // The key is read from the value, so it must be made before the value is moved into the entry.
  PropKey key = PropKey::of(value);
  flow::set_prop_entry(block.entries, PropEntry{std::move(key), std::move(value)});
  return true;
}

}  // namespace qel_core::components::props
