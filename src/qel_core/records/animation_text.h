// The diagnostic text forms of layout animations and their timing curves.
#pragma once

#include "qel_core/records/text_form.h"
#include "qel_core/records/view_update.h"

namespace qel_core::records {

void write_text(text_form::Writer& w, const TransitionCurve& curve);
void write_text(text_form::Writer& w, const LayoutTransition& transition);
// `LayoutAnimation { create: .., update: .., delete: .. }`.
void write_text(text_form::Writer& w, const LayoutAnimation& animation);

}  // namespace qel_core::records
