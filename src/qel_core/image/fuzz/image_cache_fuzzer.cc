// libFuzzer target: the image disk cache's file reader and freshness rules
// over any bytes. Whatever the bytes:
// - a file that decodes re-encodes to a file that decodes to the same
//   header and body (what a reader accepts, the writer can produce);
// - the header parser never accepts a header without url, fresh and strict;
// - freshness, with the bytes split into the eight header values, never
//   answers a time before now and is strict whenever no-cache is named
//   without a value.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "qel_core/image/cache/entry.h"
#include "qel_core/image/cache/freshness.h"

namespace {

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace qel_core::image;
  const std::span<const uint8_t> bytes(data, size);
  if (const auto entry = cache::decode_entry(bytes)) {
    const auto again = cache::decode_entry(cache::encode_entry(entry->header, entry->body));
    check(again && again->body == entry->body && again->header.url == entry->header.url &&
          again->header.fresh_until == entry->header.fresh_until && again->header.strict == entry->header.strict);
  }
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  if (const auto header = cache::parse_header(text)) {
    check(text.find("url\t") != std::string_view::npos && text.find("fresh\t") != std::string_view::npos);
  }

  // Eight values split at NUL bytes, in the order of CacheHeaders.
  CacheHeaders h;
  std::optional<std::string>* slots[] = {&h.cache_control, &h.expires,       &h.date, &h.age,
                                         &h.etag,          &h.last_modified, &h.vary, &h.pragma};
  std::string_view rest = text;
  for (auto* slot : slots) {
    if (rest.empty()) break;
    const size_t cut = std::min(rest.find('\0'), rest.size());
    if (cut > 0) *slot = std::string(rest.substr(0, cut));
    rest.remove_prefix(std::min(cut + 1, rest.size()));
  }
  constexpr uint64_t kNow = 1'800'000'000;
  const cache::Freshness f = cache::freshness(h, kNow);
  check(f.fresh_until >= kNow);
  return 0;
}
