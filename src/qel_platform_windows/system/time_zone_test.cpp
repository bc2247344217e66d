#include "qel_platform_windows/system/time_zone.h"

#include <gtest/gtest.h>

#include <string>

#include "os/testing/available.h"
#include "os/testing/env_guard.h"
#include "os/tz/tz.h"

namespace qel_platform_windows::system {
namespace {

class TimeZoneTest : public ::testing::Test {
 protected:
  void TearDown() override { os::testing::reset_availability(); }
};

// Windows zone names become the table's main IANA zone; anything else, or
// the table missing, is UTC.
TEST_F(TimeZoneTest, AWindowsZoneNameBecomesItsIanaZone) {
  const struct {
    std::u16string key;
    const char* zone;
  } cases[] = {
      {u"W. Europe Standard Time", "Europe/Berlin"},
      {u"Pacific Standard Time", "America/Los_Angeles"},
      {std::u16string(u"Tokyo Standard Time\0junk", 24), "Asia/Tokyo"},
      {u"Nowhere Standard Time", "UTC"},
      {u"", "UTC"},
      {std::u16string(kZoneKeyUnits, u'W') + u". Europe Standard Time", "UTC"},
  };
  for (const auto& c : cases) EXPECT_EQ(iana_zone_for_key(c.key), c.zone);
  os::testing::set_available(os::tz::kFeatureTimeZoneFunctions, false);
  EXPECT_EQ(iana_zone_for_key(u"W. Europe Standard Time"), "UTC");
}

// The system's zone goes through its Windows name, so a zone that shares
// its name with another reports the name's main zone.
TEST_F(TimeZoneTest, TheSystemsZoneGoesThroughItsWindowsName) {
  os::testing::EnvGuard env;
  const struct {
    const char* tz;
    const char* zone;
  } cases[] = {{"Europe/Amsterdam", "Europe/Berlin"}, {"America/Los_Angeles", "America/Los_Angeles"}, {"UTC", "UTC"}};
  for (const auto& c : cases) {
    env.set("TZ", c.tz);
    EXPECT_EQ(system_time_zone(), c.zone) << c.tz;
  }
  env.set("TZ", "Europe/Amsterdam");
  os::testing::set_available(os::tz::kFeatureTimeZoneFunctions, false);
  EXPECT_EQ(system_time_zone(), "UTC");
}

}  // namespace
}  // namespace qel_platform_windows::system
