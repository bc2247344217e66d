// The blend of a view's look between two visual records while a transition
// runs: the UI thread keeps the "from" and "to" records of a view and, each
// tick, writes their blend at the eased progress into the live one, for the
// property groups the node's style names.
#pragma once

#include <cstdint>
#include <memory>

#include "qel_core/records/view_update.h"
#include "qel_core/transition/compare.h"
#include "qel_core/style/shared_style.h"

namespace qel_core::transition {

// Writes into `live` the blend of `from` and `to` at progress `t` (already
// eased; colours clamp it into [0, 1], other values use it as given) for the
// groups in `flags`. Widths, radii and blur stay at or above 0 and opacity
// within [0, 1]; a transform whose steps do not pair up, or shadows whose
// kinds differ, are left as they are. A shared style left empty is released.
void interpolate_visual(VisualRecord& live, const VisualRecord& from, const VisualRecord& to, std::uint8_t flags,
                        float t);

// The shared style of a slot, made unique for writing: a block held once is
// copied out of its shared form, as is a shared one; none gives an empty one.
style::SharedStyle& shared_style_make_mut(std::shared_ptr<const style::SharedStyle>& slot,
                                          std::shared_ptr<style::SharedStyle>& scratch);

}  // namespace qel_core::transition
