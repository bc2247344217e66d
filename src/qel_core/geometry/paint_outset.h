// How far a node's painting reaches outside its box: the outline (with a
// non-negative offset) and the rings, the outer shadows without blur or
// offset that only spread.
#pragma once

#include "qel_core/records/view_update.h"

namespace qel_core::geometry {

float paint_outset(const records::NodePaint& paint);

}  // namespace qel_core::geometry
