/*
 * Checks the defaults kind by kind from a table of cases, then the two ways of comparing
 * floating-point payloads. Kind 17 stands for the props compared by value and kind 47 for those
 * compared by their 32-bit pattern.
 */
#include "qel_core/components/props/prop_defaults.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

#include "qel_core/messages/value_copy.h"

namespace qel_core::components::inline props {
namespace {

// Without a payload argument the value is the empty one, which for kind 47 means an absent
// optional.
messages::PropValue of(std::uint8_t kind, messages::PropPayload payload = std::monostate{}, std::uint8_t sub = 0) {
  messages::PropValue v;
  v.kind = kind;
  v.sub_kind = sub;
  v.payload = std::move(payload);
  return v;
}

TEST(PropDefaults, ByKind) {
  struct Case {
    std::uint8_t kind, sub;
    std::optional<messages::PropPayload> expected;  // none: no default
  };
  const Case cases[] = {
      {29, 0, messages::PropPayload{50.0}},
      {18, 0, messages::PropPayload{1.0}},
      {17, 0, messages::PropPayload{0.0}},
      {31, 0, messages::PropPayload{std::int64_t{1}}},
      {79, 0, messages::PropPayload{std::int64_t{2}}},
      {58, 0, messages::PropPayload{std::int64_t{1}}},
      {63, 0, messages::PropPayload{std::int64_t{255}}},
      {13, 0, messages::PropPayload{std::int64_t{0xFFFFFFFF}}},
      {47, 0, messages::PropPayload{std::monostate{}}},
      {111, 1, messages::PropPayload{std::int64_t{2}}},
      {111, 4, messages::PropPayload{std::int64_t{4}}},
      {111, 7, std::nullopt},
      {0, 0, std::nullopt},
      {5, 0, std::nullopt},
      {146, 0, std::nullopt},
  };
  for (const Case& c : cases) {
    // The input carries the integer 7, which no case expects, so a default that let the caller's
    // payload through would fail.
    const std::optional<messages::PropValue> d = default_for_key(of(c.kind, std::int64_t{7}, c.sub));
    // Must be an ASSERT: it ends the test on a mismatch, before `*c.expected` could be read from
    // an empty optional.
    ASSERT_EQ(d.has_value(), c.expected.has_value()) << int(c.kind);
    if (!d) continue;
    EXPECT_EQ(d->kind, c.kind);
    EXPECT_EQ(d->sub_kind, c.sub);
    EXPECT_TRUE(messages::prop_payloads_equal(d->payload, *c.expected)) << int(c.kind);
  }
}

TEST(PropDefaults, EqualityOfFloatsAndOptionalWords) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // A NaN float never equals: an update holding one is never skipped.
  EXPECT_FALSE(values_equal(of(17, nan), of(17, nan)));
  // By value the two zeros are equal, although their sign bits differ.
  EXPECT_TRUE(values_equal(of(17, 0.0), of(17, -0.0)));
  // Optional 32-bit words compare by their bits.
  EXPECT_TRUE(values_equal(of(47, nan), of(47, nan)));
  EXPECT_FALSE(values_equal(of(47, 1.0), of(47, 2.0)));
  EXPECT_TRUE(values_equal(of(47), of(47)));
  // Only one side holds a double, so the bit comparison is skipped and an absent value differs
  // from a present one.
  EXPECT_FALSE(values_equal(of(47), of(47, 1.0)));
  EXPECT_FALSE(values_equal(of(17, 1.0), of(18, 1.0)));
}

}  // namespace
}  // namespace qel_core::components::props
