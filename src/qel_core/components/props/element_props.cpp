#include "qel_core/components/props/element_props.h"

#include <algorithm>
#include <iterator>

namespace qel_core::core::components::inline props {

namespace prop = element::prop;

bool place_containers_equal(const PlaceContainer& a, const PlaceContainer& b) {
  if (&a == &b) return true;
  if (!same_place_container(a, b)) return false;
  if (a.value == b.value) return true;
  if (!a.value || !b.value || !a.value_eq) return false;
  return a.value_eq(*a.value, *b.value);
}

bool same_place_container(const PlaceContainer& a, const PlaceContainer& b) {
  return a.host == b.host && a.place_name == b.place_name && a.text.view() == b.text.view();
}

bool str_eq(const StrRef& a, const StrRef& b) {
  if (a.present() != b.present()) return false;
  return a.view() == b.view();
}

namespace {
bool sub_kinded(uint8_t kind) {
  return std::find(std::begin(prop::kind::kSubKinded), std::end(prop::kind::kSubKinded), kind) !=
         std::end(prop::kind::kSubKinded);
}
}  // namespace

PropKey PropKey::of(const prop::PropValue& value) {
  PropKey key;
  key.kind = value.kind;
  switch (value.kind) {
    case prop::kind::kNamedValue:
    case prop::kind::kNamedText: key.name = value.name; break;
    case prop::kind::kNamedDynamic: key.static_name = value.static_name; break;
    default:
      if (sub_kinded(value.kind)) key.sub_kind = value.sub_kind;
      break;
  }
  return key;
}

bool key_eq(const PropKey& a, const PropKey& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case prop::kind::kNamedValue:
    case prop::kind::kNamedText:
      if (a.name == b.name) return true;
      return a.name && b.name && *a.name == *b.name;
    case prop::kind::kNamedDynamic: return a.static_name == b.static_name;
    default: break;
  }
  return !sub_kinded(a.kind) || a.sub_kind == b.sub_kind;
}

}  // namespace qel_core::core::components::props
