// The diagnostic text form of a theme token set: its colours for both
// appearances, their definitions, its numbers and its fonts, each map in
// its own order.
#pragma once

#include "qel_core/records/text_form.h"
#include "qel_core/tokens/tokens.h"

namespace qel_core::tokens {

void write_text(records::text_form::Writer& w, const Hsla& color);
void write_text(records::text_form::Writer& w, const Tokens& tokens);

}  // namespace qel_core::tokens
