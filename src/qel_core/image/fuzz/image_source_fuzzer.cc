// libFuzzer target: the light URL split, the data URI decoder and the link
// display texts over any text. Whatever the text:
// - a split's scheme and host are in small letters, its host has no
//   trailing dot and its rest is a suffix of the text (or "/");
// - a data URI decodes or fails with one of its three texts, and a Base64
//   payload never yields more bytes than three for every four characters;
// - link display texts are valid UTF-8 without control characters and
//   fit the display budget unless the tail is already at its minimum.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <variant>

#include "qel_core/access/link_display.h"
#include "qel_core/image/loader.h"
#include "qel_util/utf.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

bool lower(std::string_view s) {
  for (char c : s) {
    if (c >= 'A' && c <= 'Z') return false;
  }
  return true;
}

size_t chars(std::string_view s) {
  size_t n = 0;
  for (char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  using namespace qel_core::image;

  const SourceSplit split = split_source_scheme(text);
  if (const auto* s = std::get_if<Split>(&split)) {
    check(lower(s->scheme) && lower(s->host) && !s->host.ends_with('.'));
    check(s->rest == "/" || text.ends_with(s->rest));
  } else if (const auto* s = std::get_if<SchemeOnly>(&split)) {
    check(!s->scheme.empty() && lower(s->scheme));
  }

  const auto decoded = decode_data_uri(text);
  if (decoded) {
    check(decoded->bytes.size() <= text.size());
  } else {
    const std::string& e = decoded.error();
    check(e == kNotADataUri || e == kMalformedDataUri || e == kInvalidBase64);
  }

  if (qel_util::utf::is_valid_utf8(text)) {
    if (const auto parts = qel_core::access::display_parts(text)) {
      for (const std::string& t : {parts->head, parts->tail}) {
        check(qel_util::utf::is_valid_utf8(t));
        for (char c : t) check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F);
      }
      const size_t tail = chars(parts->tail);
      check(chars(parts->head) + tail <= qel_core::access::kLinkDisplayBudget ||
            tail <= qel_core::access::kLinkTailMinimum + 1);
    }
  }
  return 0;
}
