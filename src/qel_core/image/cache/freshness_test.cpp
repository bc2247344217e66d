/*
 * Checks parse_http_date and freshness with tables of literal headers and dates. The clock is
 * passed in as a number near kDate, so no result depends on when the tests run. The expected
 * values follow one sum, fresh_until = now + lifetime - age, which never falls below now and never
 * wraps past 64 bits.
 */
#include "qel_core/image/cache/freshness.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace qel_core::image::cache {
namespace {

// 1994-11-06 08:49:37 UTC.
constexpr uint64_t kDate = 784111777;

// A refusal must stay distinct from second 0: the epoch itself parses to 0, while one second
// earlier gives nullopt, as an unsigned count cannot hold it. The two-digit year 94 has to come
// out as 1994.
TEST(HttpDate, ThreeFormsAndRefusals) {
  struct Case {
    std::string_view text;
    std::optional<uint64_t> seconds;
  };
  const Case cases[] = {
      {"Sun, 06 Nov 1994 08:49:37 GMT", kDate},
      {"Sunday, 06-Nov-94 08:49:37 GMT", kDate},
      {"Sun Nov  6 08:49:37 1994", kDate},
      {"Thu, 01 Jan 1970 00:00:00 GMT", 0},
      {"Wed, 31 Dec 1969 23:59:59 GMT", std::nullopt},
      {"Sun, 06 Nov 1994 08:49 GMT", std::nullopt},
      {"Sun, 06 Foo 1994 08:49:37 GMT", std::nullopt},
      {"yesterday", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_http_date(c.text), c.seconds) << c.text;
}

// Each expected triple is fresh_until, storable, strict. With max-age=60 and a Date ten seconds
// back, 60 - 10 leaves now + 50; rows without a Date have no age to take off and get now + 60.
TEST(Freshness, LifetimeAndStrictnessByHeaders) {
  const std::string date = "Sun, 06 Nov 1994 08:49:37 GMT";
  const uint64_t now = kDate + 10;  // ten seconds after Date: apparent age 10
  struct Case {
    const char* name;
    CacheHeaders headers;
    Freshness expected;
  };
  // The rows also show that the three results are independent: no-store still yields a lifetime of
  // 60. In the bad max-age row Expires takes over, 60 seconds after Date, less 10. Ten days since
  // Last-Modified is 864000 seconds, a tenth of which is 86400; a year would give 36.5 days, so
  // the cap of 604800 applies.
  const Case cases[] = {
      {"max-age less the apparent age", {.cache_control = "max-age=60", .date = date}, {now + 50, true, false}},
      {"no-cache overrides max-age and is strict",
       {.cache_control = "max-age=60, no-cache", .date = date},
       {now, true, true}},
      {"no-cache with a value is ignored",
       {.cache_control = "max-age=60, no-cache=\"set-cookie\"", .date = date},
       {now + 50, true, false}},
      {"must-revalidate is strict", {.cache_control = "max-age=60, must-revalidate"}, {now + 60, true, true}},
      {"a bad max-age clears it", {.cache_control = "max-age=6x0", .expires = "Sun, 06 Nov 1994 08:50:37 GMT",
                                   .date = date},
       {now + 50, true, false}},
      {"no-store is not storable", {.cache_control = "no-store, max-age=60"}, {now + 60, false, false}},
      {"Pragma no-cache without Cache-Control", {.date = date, .pragma = "No-Cache"}, {now, true, true}},
      {"Pragma is not read beside Cache-Control", {.cache_control = "max-age=5", .pragma = "no-cache"},
       {now + 5, true, false}},
      {"Vary * is not storable", {.cache_control = "max-age=60", .vary = "Accept, *"}, {now + 60, false, false}},
      {"Vary of names is storable", {.cache_control = "max-age=60", .vary = "Accept"}, {now + 60, true, false}},
      {"Age above the lifetime is stale at once", {.cache_control = "max-age=60", .age = "100"}, {now, true, false}},
      {"Expires before Date gives 0",
       {.expires = "Sun, 06 Nov 1994 08:00:00 GMT", .date = date},
       {now, true, false}},
      {"an unparsable Expires gives 0", {.expires = "soon", .date = date}, {now, true, false}},
      {"Last-Modified ten days before Date gives a day",
       {.date = date, .last_modified = "Thu, 27 Oct 1994 08:49:37 GMT"},
       {now + 86400 - 10, true, false}},
      {"Last-Modified a year before Date is capped at a week",
       {.date = date, .last_modified = "Sat, 06 Nov 1993 08:49:37 GMT"},
       {now + 604800 - 10, true, false}},
      {"nothing gives 0", {}, {now, true, false}},
  };
  for (const Case& c : cases) EXPECT_EQ(freshness(c.headers, now), c.expected) << c.name;
}

TEST(Freshness, DateAfterNowCountsNoAgeAndHugeMaxAgeSaturates) {
  // A server clock ahead of ours: no apparent age.
  EXPECT_EQ(freshness({.cache_control = "max-age=60", .date = "Sun, 06 Nov 1994 08:49:37 GMT"}, kDate - 100)
                .fresh_until,
            kDate - 100 + 60);
  // A plain 64-bit sum would wrap to 999 here and make the entry stale at once.
  EXPECT_EQ(freshness({.cache_control = "max-age=18446744073709551615"}, 1000).fresh_until, UINT64_MAX);
  // One above u64 is not a number: max-age is cleared and nothing else gives a lifetime.
  EXPECT_EQ(freshness({.cache_control = "max-age=18446744073709551616"}, 1000).fresh_until, 1000u);
}

}  // namespace
}  // namespace qel_core::image::cache
