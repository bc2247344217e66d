// How long a cached image response stays fresh, by the rules of HTTP
// caching: Cache-Control (max-age, no-cache, no-store, must-revalidate),
// Pragma, Vary, Date, Age, Expires and, as a last resort, a tenth of the
// time since Last-Modified (at most a week).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "qel_core/image/http_fetch.h"

namespace qel_core::image::cache {

struct Freshness {
  // Unix seconds; the entry is fresh while now < fresh_until.
  uint64_t fresh_until = 0;
  bool storable = false;
  // A stale copy is never served for a failed fetch or a 5xx.
  bool strict = false;
  friend bool operator==(const Freshness&, const Freshness&) = default;
};

Freshness freshness(const CacheHeaders& headers, uint64_t now);

// Digits with at most one leading '+', fitting in 64 bits.
std::optional<uint64_t> parse_decimal(std::string_view text);

// An HTTP date (IMF-fixdate, the obsolete RFC 850 form or the asctime
// form) at or after 1970, in Unix seconds.
std::optional<uint64_t> parse_http_date(std::string_view text);

}  // namespace qel_core::image::cache
