// Caret movement helpers shared by text editing and the run splitter.
//
// Clusters follow a fixed rule set rather than full Unicode segmentation:
// combining marks of the common scripts, emoji sequences joined by U+200D,
// variation selectors, skin tones, tag sequences and flag pairs stay with
// the character before them; every other code point is a cluster of its
// own (so CR LF is two).
#pragma once

#include <cstddef>
#include <string_view>

namespace qel_core::text_edit {

// Whether the code point extends the cluster before it.
bool is_extending(char32_t c);

// The byte offset of the next cluster boundary after `offset` in the UTF-8
// text; the text length when `offset` is at the end or the cluster runs to
// it. An offset off a character boundary or past the end is a broken
// invariant.
size_t next_grapheme_boundary(std::string_view text, size_t offset);

}  // namespace qel_core::text_edit
