#include "qel_base/avatar/model.h"

#include <gtest/gtest.h>

#include <string>

namespace qel_base::avatar {
namespace {

TEST(AvatarModel, Initials) {
  struct Case {
    std::string_view name;
    std::string_view initials;
  } cases[] = {
      {"Mira Stone", "MS"},
      {"lena ruth okafor", "lr"},
      {"tom", "to"},
      {"  Tom  ", "To"},
      {"A", "A"},
      {"3rd Street", "3S"},
      {"42nd", "4"},
      {"\xC3\x89mile Zola", "\xC3\x89Z"},                   // É and Z
      {"\xE5\xB1\xB1\xE7\x94\xB0", "\xE5\xB1\xB1"},         // two CJK characters: the first alone
      {"\xC7\x85" "ab", "\xC7\x85"},                          // a titlecase letter is not cased
      {"Ann\xE3\x80\x80" "Bell", "AB"},                     // U+3000 splits words
      {"Ann\xC2\xA0" "Bell", "AB"},                         // U+00A0 too
      {"", ""},
      {" \t\n ", ""},
      // A lead byte whose next byte continues nothing is one U+FFFD: the B
      // after it is not taken into a character.
      {"Ann \xC3" "Bell", "A\xEF\xBF\xBD"},
      {"\xE2\x82" "x y", "\xEF\xBF\xBDy"},
  };
  for (const Case& c : cases) EXPECT_EQ(initials(c.name), c.initials) << c.name;
}

TEST(AvatarModel, FallbackDelays) {
  struct Case {
    double ms;
    bool timer;
    uint64_t secs;
    uint32_t nanos;
  } cases[] = {
      {0, true, 0, 0},
      {-5, true, 0, 0},
      {std::nan(""), true, 0, 0},
      {500, true, 0, 500000000},
      {1500.5, true, 1, 500500000},
      {2147483647, true, 2147483, 647000000},
      {2147483648, false, 0, 0},
      {3000000000, false, 0, 0},
  };
  for (const Case& c : cases) {
    const FallbackDelay delay = fallback_delay(c.ms);
    EXPECT_EQ(delay.timer, c.timer) << c.ms;
    EXPECT_EQ(delay.duration.secs, c.secs) << c.ms;
    EXPECT_EQ(delay.duration.nanos, c.nanos) << c.ms;
  }
  EXPECT_TRUE(fallback_allowed_now(Status::Loading, fallback_delay(0)));
  EXPECT_FALSE(fallback_allowed_now(Status::Loading, fallback_delay(500)));
  EXPECT_FALSE(fallback_allowed_now(Status::Loading, fallback_delay(3000000000)));
  EXPECT_TRUE(fallback_allowed_now(Status::Error, fallback_delay(3000000000)));
  EXPECT_TRUE(fallback_allowed_now(Status::Idle, fallback_delay(500)));
  EXPECT_EQ(status_name(Status::Loaded), "loaded");
}

}  // namespace
}  // namespace qel_base::avatar
