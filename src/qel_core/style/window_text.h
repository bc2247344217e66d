// The diagnostic text form of window attributes: the patch prints all of
// its fields in their order, an absent one as `None`, a field given
// without a value (cleared) as `Some(None)`.
#pragma once

#include "qel_core/records/text_form.h"
#include "qel_core/style/window_attributes.h"

namespace qel_core::style {

void write_text(records::text_form::Writer& w, const WindowAttributes& attributes);
void write_text(records::text_form::Writer& w, const TitleBar& title_bar);
void write_text(records::text_form::Writer& w, const TaskbarProgress& progress);

}  // namespace qel_core::style
