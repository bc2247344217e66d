/*
 * Builds and replaces the immutable, reference-counted records that hold a style's rarer fields,
 * and turns parsed CSS values into their stored form. Each setter goes through replace_field,
 * which copies the record, changes one field and publishes the result through share_record, so
 * other holders of the old record see no change.
 */
#include "qel_core/style/shared_style.h"

#include <utility>

namespace qel_core::style {

SharedStyleRef share_record(SharedStyle record) {
  // A null reference stands for the empty record, so setting the last filled field back to empty
  // ends with null, not with a block.
  if (record.empty()) return nullptr;
  return std::make_shared<const SharedStyle>(std::move(record));
}

SharedStyle copy_record(const SharedStyle& record) { return record; }

namespace {

// Take the reference, copy its record (releasing the reference), replace
// one field, publish. A set always yields a fresh block.
template <class Field, class Value>
SharedStyleRef replace_field(SharedStyleRef& ref, Field SharedStyle::*field, Value value) {
  SharedStyleRef old = std::exchange(ref, nullptr);
  // Null reads back as an empty record, the counterpart of share_record.
  SharedStyle record = old ? copy_record(*old) : SharedStyle{};
  old.reset();
  record.*field = std::move(value);
  ref = share_record(std::move(record));
  // The caller's reference and the returned one share the same block.
  return ref;
}

}  // namespace

SharedStyleRef set_box_shadows(SharedStyleRef& ref, std::vector<StoredShadow> value) {
  return replace_field(ref, &SharedStyle::box_shadows, std::move(value));
}
SharedStyleRef set_background_images(SharedStyleRef& ref, std::vector<css::Gradient> value) {
  return replace_field(ref, &SharedStyle::background_images, std::move(value));
}
SharedStyleRef set_filters(SharedStyleRef& ref, std::vector<StoredFilter> value) {
  return replace_field(ref, &SharedStyle::filters, std::move(value));
}
SharedStyleRef set_backdrop_filters(SharedStyleRef& ref, std::vector<StoredFilter> value) {
  return replace_field(ref, &SharedStyle::backdrop_filters, std::move(value));
}
SharedStyleRef set_mask_images(SharedStyleRef& ref, std::vector<css::Gradient> value) {
  return replace_field(ref, &SharedStyle::mask_images, std::move(value));
}
SharedStyleRef set_clip_path(SharedStyleRef& ref, std::optional<ClipShape> value) {
  return replace_field(ref, &SharedStyle::clip_path, std::move(value));
}

std::vector<StoredShadow> shadows_from_value(const std::vector<css::Shadow>& shadows) {
  std::vector<StoredShadow> out;
  out.reserve(shadows.size());
  // Order is kept, so stored shadow i matches bit i of shadow_color_mask. Whether a colour was
  // given is not stored here; the mask carries that.
  for (const css::Shadow& s : shadows) out.push_back({s.x, s.y, s.blur, s.spread, s.color, s.inset});
  return out;
}

std::vector<StoredFilter> filters_from_value(const std::vector<css::FilterFunction>& filters) {
  std::vector<StoredFilter> out;
  out.reserve(filters.size());
  for (const css::FilterFunction& f : filters) out.push_back({f.kind, f.amount, f.y, f.blur, f.color});
  return out;
}

std::vector<css::Gradient> gradients_from_value(const std::vector<css::Gradient>& gradients) {
  return gradients;
}

uint64_t shadow_color_mask(const std::vector<css::Shadow>& shadows) {
  uint64_t mask = 0;
  // Bit i is set when shadow i names no colour: with colours missing on the first and third, the
  // mask is 5. Only the first 64 have a bit, since a shift by 64 would be undefined.
  for (size_t i = 0; i < shadows.size() && i < 64; ++i)
    if (!shadows[i].has_color) mask |= uint64_t(1) << i;
  return mask;
}

uint64_t filter_color_mask(const std::vector<css::FilterFunction>& filters) {
  uint64_t mask = 0;
  // Bits count positions among all filters, not among drop shadows: a blur followed by a drop
  // shadow without a colour gives 2.
  for (size_t i = 0; i < filters.size() && i < 64; ++i)
    if (filters[i].kind == css::FilterKind::DropShadow && !filters[i].has_color)
      mask |= uint64_t(1) << i;
  return mask;
}

}  // namespace qel_core::style
