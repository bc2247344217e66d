/*
 * Matches schemes exactly, so "HTTP" is not special, and converts UTF-16 to UTF-8 onto the end of
 * the caller's string; neither function keeps state.
 */
#include "qel_core/url/code_points.h"

#include "qel_util/utf.h"

namespace qel_core::url {

std::optional<int> special_scheme_default_port(std::string_view scheme) {
  // https://url.spec.whatwg.org/#default-port
  switch (scheme.size()) {
    case 2:
      if (scheme == "ws") return 80;
      break;
    case 3:
      if (scheme == "wss") return 443;
      if (scheme == "ftp") return 21;
      break;
    case 4:
      if (scheme == "http") return 80;
      if (scheme == "file") return -1;
      break;
    case 5:
      if (scheme == "https") return 443;
      break;
  }
  return std::nullopt;
}

void append_utf16_as_utf8(std::string& out, std::u16string_view s) {
  // A lower bound: each UTF-16 unit yields at least one byte, and non-ASCII text may still grow
  // the string.
  out.reserve(out.size() + s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t cp = s[i];
    // A high surrogate in last place fails the bounds test and becomes U+FFFD below.
    if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 &&
        s[i + 1] <= 0xDFFF) {
      // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      // Without this skip, the low half would be appended again as U+FFFD.
      ++i;
    } else if (cp >= 0xD800 && cp <= 0xDFFF) {
      cp = 0xFFFD;
    }
    qel_util::utf::append_utf8(out, cp);
  }
}

}  // namespace qel_core::url
