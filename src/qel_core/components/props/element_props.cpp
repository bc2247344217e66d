#include "qel_core/components/props/element_props.h"

#include <algorithm>
#include <iterator>

namespace qel_core::components::inline props {

namespace prop = messages;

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
  return std::find(std::begin(qel_core::messages::kind::kSubKinded), std::end(qel_core::messages::kind::kSubKinded),
                   kind) != std::end(qel_core::messages::kind::kSubKinded);
}
}  // namespace

PropKey PropKey::of(const prop::PropValue& value) {
  PropKey key;
  key.kind = value.kind;
  switch (value.kind) {
    case qel_core::messages::kind::kNamedValue:
    case qel_core::messages::kind::kNamedText:
      key.name = value.name;
      break;
    case qel_core::messages::kind::kNamedDynamic:
      key.static_name = value.static_name;
      break;
    default:
      if (sub_kinded(value.kind)) key.sub_kind = value.sub_kind;
      break;
  }
  return key;
}

bool key_eq(const PropKey& a, const PropKey& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
    case qel_core::messages::kind::kNamedValue:
    case qel_core::messages::kind::kNamedText:
      if (a.name == b.name) return true;
      return a.name && b.name && *a.name == *b.name;
    case qel_core::messages::kind::kNamedDynamic:
      return a.static_name == b.static_name;
    default: break;
  }
  return !sub_kinded(a.kind) || a.sub_kind == b.sub_kind;
}

}  // namespace qel_core::components::props
