// Line break opportunities (UAX #14, as ICU's line breaker gives them).
//
// Text written only in ASCII letters and digits, spaces, newlines and the
// punctuation , . : ; ! ? (with no space directly before one of , . : ;)
// breaks by a few rules of two neighbouring characters that ICU's breaker
// applies unchanged for every locale: a break after a newline, none before
// a space, a newline or that punctuation, and a break before a letter or a
// digit only after a space, "!" or "?". A text of a single character, of
// any class, has no opportunity before its end. `line_boundaries` answers such text
// without ICU, so that the labels of a typical first frame never open ICU's
// rules and data; any other text goes to ICU's breaker for the locale.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace os::text {

// The boundaries of `text` that ICU's line breaker for `locale` ("" for its
// root rules; "de_DE", "ja@lb=loose") reports after the start: every break
// opportunity in turn, the end of a non-empty text last. `out` is replaced.
void line_boundaries(std::u16string_view text, std::string_view locale, std::vector<uint32_t>& out);

// The same boundaries for text of the simple alphabet above, computed
// without ICU; false, with `out` unchanged, for any other text.
bool simple_line_boundaries(std::u16string_view text, std::vector<uint32_t>& out);

}  // namespace os::text
