// Whether a newly recorded canvas drawing differs from the one a canvas
// holds, so that an unchanged drawing is neither stored again nor painted
// and sent to the UI thread.
//
// Operations compare by kind, then by what their kind carries (the fields
// an operation of another kind leaves unused do not count). A number
// operand equals another when both read the same animated slot, or both
// are constants and equal as floats (NaN never equals, 0 equals -0): a
// constant never equals a slot, whatever the slot holds now. Shared
// payloads (paths, gradients, dash lists, texts, images) compare by
// identity first, then by contents, so two recordings of the same calls
// are equal though each made its own payloads.
#pragma once

#include "qel_core/paint/display_list.h"

namespace qel_core::paint {

bool display_lists_equal(const DisplayList& a, const DisplayList& b);
bool ops_equal(const CanvasOp& a, const CanvasOp& b);
bool paints_equal(const Paint& a, const Paint& b);
bool path_elements_equal(const PathElement& a, const PathElement& b);

}  // namespace qel_core::paint
