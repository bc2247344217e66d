// The diagnostic text form of a canvas drawing: its operations with their
// operands, slots, node records and view paints.
#pragma once

#include "qel_core/paint/display_list.h"
#include "qel_core/records/text_form.h"

namespace qel_core::paint {

// `Drawing { ops: [...], slots: [...], nodes: [...], view_paints: [...] }`.
void write_text(records::text_form::Writer& w, const DisplayList& drawing);
void write_text(records::text_form::Writer& w, const CanvasOp& op);
void write_text(records::text_form::Writer& w, const CanvasGradient& gradient);
void write_text(records::text_form::Writer& w, const CanvasFont& font);
// `CanvasNode { bounds: Bounds { ... }, role: Button, label: "OK", test_id: None, selected: false }`.
void write_text(records::text_form::Writer& w, const CanvasNode& node);
// "Png".
void write_text(records::text_form::Writer& w, ImageFormat format);

}  // namespace qel_core::paint
