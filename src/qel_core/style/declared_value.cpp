/*
 * Copies and compares declared values by content: a copied source text gets its own parsed value,
 * and equality looks through pointers, so declarations parsed separately can compare equal.
 */
#include "qel_core/style/declared_value.h"

namespace qel_core::style {

CurrentColorTextValue::CurrentColorTextValue(std::string t, DeclaredValue v)
    : text(std::move(t)), value(std::make_unique<DeclaredValue>(std::move(v))) {}

// The value is null in a default-constructed or moved-from object, and a copy keeps it null.
CurrentColorTextValue::CurrentColorTextValue(const CurrentColorTextValue& o)
    : text(o.text), value(o.value ? std::make_unique<DeclaredValue>(*o.value) : nullptr) {}

CurrentColorTextValue& CurrentColorTextValue::operator=(const CurrentColorTextValue& o) {
  if (this != &o) {
    text = o.text;
    value = o.value ? std::make_unique<DeclaredValue>(*o.value) : nullptr;
  }
  return *this;
}

// Defined here because unique_ptr needs the complete DeclaredValue to delete it.
CurrentColorTextValue::~CurrentColorTextValue() = default;

bool operator==(const CurrentColorTextValue& a, const CurrentColorTextValue& b) {
  if (a.text != b.text) return false;
  if (!a.value || !b.value) return !a.value && !b.value;
  return *a.value == *b.value;
}

namespace {

// Shared lists compare by their contents, not by identity.
template <class T>
bool same(const T& a, const T& b) {
  return a == b;
}
template <class T>
bool same(const ListRef<T>& a, const ListRef<T>& b) {
  // Two null lists are equal; a null list and an empty one are not.
  if (!a || !b) return !a && !b;
  return a->items == b->items;
}
bool same(const qel_util::Rc<SharedGridTemplate>& a, const qel_util::Rc<SharedGridTemplate>& b) {
  if (!a || !b) return !a && !b;
  return a->value == b->value;
}

}  // namespace

DeclaredValue DeclaredValue::failure(StyleError e) { return DeclaredValue(ValueKind::Failure, FailureValue{e}); }

DeclaredValue DeclaredValue::unset() { return DeclaredValue(ValueKind::Unset, Empty{}); }

bool operator==(const DeclaredValue& a, const DeclaredValue& b) {
  // Kinds can share a payload type, as FontSize and TextIndent do, so both are compared; equal
  // indexes also keep std::get below from throwing.
  if (a.kind != b.kind || a.payload.index() != b.payload.index()) return false;
  return std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        return same(x, std::get<T>(b.payload));
      },
      a.payload);
}

}  // namespace qel_core::style
