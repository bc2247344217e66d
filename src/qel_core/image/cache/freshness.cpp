/*
 * Works out from a response's cache headers and the current time whether it may be stored, until
 * when it is fresh, and whether it is strict. `freshness` reads the directives first, then the
 * age, then picks one source for the lifetime. Dates go through `parse_http_date`, which tells
 * three formats apart by word count and leaves range checks to `assemble`. Text that does not
 * parse yields none instead of an error, and nothing is kept between calls.
 */
#include "qel_core/image/cache/freshness.h"

#include <algorithm>
#include <array>
#include <string>
#include <vector>

namespace qel_core::image::cache {
namespace {

// The result points into `s`, so it lives no longer than the text behind it. All-blank text gives
// an empty view.
std::string_view trim_space(std::string_view s) {
  constexpr std::string_view kBlank = " \t\r\n";
  const size_t first = s.find_first_not_of(kBlank);
  if (first == std::string_view::npos) return {};
  return s.substr(first, s.find_last_not_of(kBlank) - first + 1);
}

std::string lower_ascii(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
  return out;
}

// Days from 1970-01-01 to the civil date (proleptic Gregorian).
int64_t days_from_civil(int64_t y, unsigned m, unsigned d) {
  // Years are counted from March, so January and February belong to the year before and a leap day
  // comes last.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // Days since 1 March; the fraction reproduces the 31 and 30 day pattern. 6 November: (153 * 8 +
  // 2) / 5 + 6 - 1 = 250.
  const unsigned doy = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era of 400 years has 146,097 days, and 719,468 days lie between 0000-03-01 and 1970-01-01.
  // 1994-11-06 gives 4 * 146,097 + 144,155 - 719,468 = 9,075.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

std::optional<unsigned> month_of(std::string_view name) {
  static constexpr std::array<std::string_view, 12> kMonths = {"jan", "feb", "mar", "apr", "may", "jun",
                                                               "jul", "aug", "sep", "oct", "nov", "dec"};
  const std::string lower = lower_ascii(name);
  for (unsigned i = 0; i < kMonths.size(); ++i) {
    if (lower == kMonths[i]) return i + 1;
  }
  return std::nullopt;
}

std::optional<unsigned> number_of(std::string_view digits, size_t min_len, size_t max_len) {
  // The length bound also keeps `v` from overflowing: callers allow at most four digits.
  if (digits.size() < min_len || digits.size() > max_len) return std::nullopt;
  unsigned v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  return v;
}

std::vector<std::string_view> words(std::string_view s, std::string_view separators) {
  std::vector<std::string_view> out;
  size_t i = 0;
  while (i < s.size()) {
    // Skips a whole run of separators, so the two spaces in "Nov  6" yield no empty word.
    const size_t start = s.find_first_not_of(separators, i);
    if (start == std::string_view::npos) break;
    const size_t end = std::min(s.find_first_of(separators, start), s.size());
    out.push_back(s.substr(start, end - start));
    i = end;
  }
  return out;
}

std::optional<uint64_t> assemble(int64_t year, unsigned month, unsigned day, std::string_view clock) {
  const std::vector<std::string_view> hms = words(clock, ":");
  // `words` swallows repeated colons, so the length of 8 is needed to refuse "08::49:37".
  if (hms.size() != 3 || clock.size() != 8) return std::nullopt;
  const auto h = number_of(hms[0], 2, 2), m = number_of(hms[1], 2, 2), s = number_of(hms[2], 2, 2);
  // Second 60 admits a leap second, which counts as the first second of the next minute.
  if (!h || !m || !s || *h > 23 || *m > 59 || *s > 60 || day < 1 || day > 31) return std::nullopt;
  // Earlier years would give a negative count that wraps round in the unsigned result.
  if (year < 1970) return std::nullopt;
  const int64_t days = days_from_civil(year, month, day);
  return static_cast<uint64_t>(days * 86400 + *h * 3600 + *m * 60 + *s);
}

}  // namespace

std::optional<uint64_t> parse_decimal(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<uint64_t>(c - '0');
    // Tests before multiplying, as the product could wrap. The largest value ends in 5: the same
    // leading digits followed by 6 are refused.
    if (v > (UINT64_MAX - digit) / 10) return std::nullopt;
    v = v * 10 + digit;
  }
  return v;
}

std::optional<uint64_t> parse_http_date(std::string_view text) {
  text = trim_space(text);
  // The weekday becomes a word of its own and is never checked.
  const std::vector<std::string_view> w = words(text, " ,");
  if (w.size() == 6 && w[5] == "GMT") {  // Sun, 06 Nov 1994 08:49:37 GMT
    const auto day = number_of(w[1], 1, 2);
    const auto month = month_of(w[2]);
    const auto year = number_of(w[3], 4, 4);
    if (!day || !month || !year) return std::nullopt;
    return assemble(*year, *month, *day, w[4]);
  }
  if (w.size() == 4 && w[3] == "GMT") {  // Sunday, 06-Nov-94 08:49:37 GMT
    const std::vector<std::string_view> dmy = words(w[1], "-");
    if (dmy.size() != 3) return std::nullopt;
    const auto day = number_of(dmy[0], 1, 2);
    const auto month = month_of(dmy[1]);
    const auto yy = number_of(dmy[2], 2, 2);
    if (!day || !month || !yy) return std::nullopt;
    // Two-digit years: 70 to 99 are 19xx, the rest 20xx.
    const int64_t year = *yy >= 70 ? 1900 + *yy : 2000 + *yy;
    return assemble(year, *month, *day, w[2]);
  }
  // This form names no zone; its time is taken as UTC like the others.
  if (w.size() == 5) {  // Sun Nov  6 08:49:37 1994
    const auto month = month_of(w[1]);
    const auto day = number_of(w[2], 1, 2);
    const auto year = number_of(w[4], 4, 4);
    if (!day || !month || !year) return std::nullopt;
    return assemble(*year, *month, *day, w[3]);
  }
  return std::nullopt;
}

Freshness freshness(const CacheHeaders& h, uint64_t now) {
  std::optional<uint64_t> max_age;
  bool no_store = false, no_cache = false, must_revalidate = false;
  if (h.cache_control) {
    std::string_view rest = *h.cache_control;
    while (true) {
      const size_t comma = rest.find(',');
      const std::string_view piece = rest.substr(0, comma);
      const size_t eq = piece.find('=');
      const std::string name = lower_ascii(trim_space(piece.substr(0, eq)));
      std::optional<std::string_view> value;
      if (eq != std::string_view::npos) {
        std::string_view v = trim_space(piece.substr(eq + 1));
        while (v.starts_with('"')) v.remove_prefix(1);
        while (v.ends_with('"')) v.remove_suffix(1);
        value = v;
      }
      if (name == "max-age") {
        // The last max-age wins, and one that is no number clears an earlier one.
        max_age = value ? parse_decimal(*value) : std::nullopt;
      } else if (name == "no-store") {
        no_store = true;
      } else if (name == "no-cache") {
        // With a value, as in no-cache="set-cookie", the directive is ignored.
        if (!value) no_cache = true;
      } else if (name == "must-revalidate") {
        must_revalidate = true;
      }
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  } else if (h.pragma && lower_ascii(*h.pragma).find("no-cache") != std::string::npos) {
    no_cache = true;
  }
  Freshness out;
  out.strict = must_revalidate || no_cache;
  out.storable = !no_store;
  if (out.storable && h.vary) {
    std::string_view rest = *h.vary;
    while (true) {
      const size_t comma = rest.find(',');
      if (trim_space(rest.substr(0, comma)) == "*") out.storable = false;
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  uint64_t base = now, apparent_age = 0;
  if (h.date) {
    if (const std::optional<uint64_t> date = parse_http_date(*h.date)) {
      base = *date;
      // A Date ahead of our clock counts as age 0; subtracting would wrap.
      apparent_age = base > now ? 0 : now - base;
    }
  }
  uint64_t age = apparent_age;
  if (h.age) {
    // The larger age wins; an unreadable Age is ignored.
    if (const std::optional<uint64_t> given = parse_decimal(trim_space(*h.age))) age = std::max(age, *given);
  }
  uint64_t lifetime = 0;
  // no-cache beats max-age, which beats Expires, which beats Last-Modified. With none of them the
  // lifetime is 0.
  if (no_cache || max_age) {
    lifetime = no_cache ? 0 : *max_age;
  } else if (h.expires) {
    const std::optional<uint64_t> expires = parse_http_date(*h.expires);
    // Measured from the response's own Date when it has one, so a skewed local clock does not
    // stretch it. An unreadable Expires means already expired and does not fall through to
    // Last-Modified.
    lifetime = expires && *expires > base ? *expires - base : 0;
  } else if (h.last_modified) {
    if (const std::optional<uint64_t> modified = parse_http_date(*h.last_modified)) {
      // A tenth of the time since the last change: 10 days give 1 day. The cap of 604,800 seconds,
      // 7 days, is reached at 70.
      lifetime = std::min<uint64_t>((base > *modified ? base - *modified : 0) / 10, 604'800);
    }
  }
  if (lifetime >= age) {
    // With max-age=60 and an age of 10, 50 seconds are left. The sum stops at the largest value,
    // since a huge max-age would otherwise wrap to a time long past.
    const uint64_t left = lifetime - age;
    out.fresh_until = now > UINT64_MAX - left ? UINT64_MAX : now + left;
  } else {
    out.fresh_until = now;
  }
  return out;
}

}  // namespace qel_core::image::cache
