/*
 * Compares the values that element prop records hold and builds and matches the keys that name
 * their prop entries. The comparisons of shared records first ask whether both sides are one
 * record, which also settles two nulls, and only then look inside. PropKey::of and key_eq form a
 * pair: the first fills the key field that a kind uses, the second reads that same field. Nothing
 * here changes its input or keeps state.
 */
#include "qel_core/components/props/element_props.h"

#include <algorithm>
#include <iterator>

#include "qel_core/messages/density_variants.h"
#include "qel_core/messages/op_record.h"
#include "qel_core/style/window_attributes.h"

namespace qel_core::components::inline props {

namespace prop = messages;

bool place_containers_equal(const PlaceContainer& a, const PlaceContainer& b) {
  if (&a == &b) return true;
  if (!same_place_container(a, b)) return false;
  if (a.value == b.value) return true;
  // Two different value records need a comparison function. Without one they count as different,
  // so such a value equals only itself.
  if (!a.value || !b.value || !a.value_eq) return false;
  return a.value_eq(*a.value, *b.value);
}

bool same_place_container(const PlaceContainer& a, const PlaceContainer& b) {
  return a.host == b.host && a.place_name == b.place_name && a.text.view() == b.text.view();
}

bool str_eq(const StrRef& a, const StrRef& b) {
  // A none text views as empty, so presence is compared first; otherwise none would equal an empty
  // text.
  if (a.present() != b.present()) return false;
  return a.view() == b.view();
}

bool image_sources_equal(const std::shared_ptr<const messages::ImageSource>& a,
                         const std::shared_ptr<const messages::ImageSource>& b) {
  // The same record is equal even when its size holds a NaN, because its fields are never reached.
  if (a == b) return true;
  if (!a || !b) return false;
  if (a->url != b->url || a->first_part != b->first_part || a->variants != b->variants) return false;
  if (a->size.has_value() != b->size.has_value()) return false;
  // Floats compare as floats: a NaN size is never equal.
  return !a->size || (a->size->width == b->size->width && a->size->height == b->size->height);
}

bool drawings_equal(const std::shared_ptr<const messages::CanvasDrawing>& a,
                    const std::shared_ptr<const messages::CanvasDrawing>& b) {
  if (a == b) return true;
  return a && b && *a == *b;
}

bool window_attributes_equal(const std::shared_ptr<const style::WindowAttributes>& a,
                             const std::shared_ptr<const style::WindowAttributes>& b) {
  if (a == b) return true;
  return a && b && *a == *b;
}

bool element_styles_equal(const std::shared_ptr<const element::ElementStyle>& a,
                          const std::shared_ptr<const element::ElementStyle>& b) {
  if (a == b) return true;
  return a && b && element::styles_equal(*a, *b);
}

bool text_lists_equal(const std::vector<SharedText>& a, const std::vector<SharedText>& b) {
  // Different lengths are unequal. A null entry reads as an empty text, so a list of one null
  // equals a list of one empty text.
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const SharedText& x, const SharedText& y) {
    const std::string_view xv = x ? std::string_view(*x) : std::string_view();
    const std::string_view yv = y ? std::string_view(*y) : std::string_view();
    return xv == yv;
  });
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
  // Must stay in step with the switch in key_eq: a kind that gets another key field here has to be
  // compared by that field there.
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
      // Two null names were already equal above, so a null here has a real name on the other side
      // and does not match.
      return a.name && b.name && *a.name == *b.name;
    case qel_core::messages::kind::kNamedDynamic:
      return a.static_name == b.static_name;
    default: break;
  }
  return !sub_kinded(a.kind) || a.sub_kind == b.sub_kind;
}

}  // namespace qel_core::components::props
