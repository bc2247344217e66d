/*
 * Gives masked drop shadows one colour, editing a copied filter list so that other holders of the
 * block keep theirs.
 */
#include "qel_core/style/current_color.h"

namespace qel_core::style {

void recolor_filters(SharedStyleRef& shared, uint64_t mask, css::PackedColor color) {
  if (!shared || mask == 0) return;
  std::vector<StoredFilter> filters = shared->filters;
  bool changed = false;
  // A 64-bit mask cannot be shifted by 64 or more.
  for (size_t i = 0; i < filters.size() && i < 64; ++i) {
    if ((mask >> i & 1) == 0 || filters[i].kind != css::FilterKind::DropShadow) continue;
    if (filters[i].color != color) {
      filters[i].color = color;
      changed = true;
    }
  }
  if (changed) set_filters(shared, std::move(filters));
}

}  // namespace qel_core::style
