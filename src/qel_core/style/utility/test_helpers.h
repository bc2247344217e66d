// Helpers shared by the utility tests: compiling against the default theme
// and reading the items back.
#pragma once

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

#include "qel_core/style/parse_declaration.h"
#include "qel_core/style/utility/compiler.h"
#include "qel_core/style/utility/dispatch.h"

namespace qel_core::style::utility::testing {

// Built on the first call and then shared, since an inline function has one static across all
// files that include it. It is const, so no test can change what another sees.
inline const UtilityTheme& theme() {
  static const UtilityTheme t = default_utility_theme();
  return t;
}

inline std::optional<Declarations> utility(std::string_view text) {
  return compile_utility(theme(), text);
}

// The one item of a utility that must compile to exactly one.
inline DeclarationItem only(std::string_view text) {
  std::optional<Declarations> d = utility(text);
  if (!d || d->size() != 1) {
    // ADD_FAILURE does not end the test, so the caller goes on with a default item. A text that
    // fails to compile is reported as 0 items.
    ADD_FAILURE() << text << " gave " << (d ? d->size() : 0) << " items";
    return {};
  }
  return (*d)[0];
}

// An item of another kind yields a static default, so a wrong kind shows up as a failed comparison
// rather than a null dereference.
inline const PropertyItem& property(const DeclarationItem& item) {
  static const PropertyItem none;
  const PropertyItem* p = item.as_property();
  return p ? *p : none;
}

inline const VisualValue& visual(const DeclarationItem& item) {
  static const VisualValue none;
  const VisualValue* v = item.as_visual();
  return v ? *v : none;
}

inline DeclaredValue number(PropertyId p, float n) {
  return parse_declaration(p, StyleInput::num(n));
}
inline DeclaredValue text(PropertyId p, std::string_view t) {
  return parse_declaration(p, StyleInput::str(t));
}
inline DeclaredValue color(css::PackedColor c) {
  return DeclaredValue(ValueKind::Color, ColorValue{1, c});
}

// Each T has its own static fallback, returned when the variant holds another type.
template <class T>
const T& payload(const VisualValue& v) {
  static const T none{};
  const T* p = std::get_if<T>(&v.payload);
  return p ? *p : none;
}

}  // namespace qel_core::style::utility::testing
