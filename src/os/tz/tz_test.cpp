/*
 * Checks host_zone() and both Windows zone mappings from three sides: hand-written tables, ICU's
 * own i18n functions, and a recorded table of another reader's answers. The fixture points the
 * module at a throwaway tree, and a test then sets TZ and, where it matters, rearranges the link
 * and the timezone file before it asks. Paths and feature switches belong to the process and not
 * to the fixture, so they have to be put back after each test. The helpers in the middle read
 * ICU's resource bundles directly, which lets the large comparison cover the names the installed
 * data holds instead of a fixed list.
 */
#include "os/tz/tz.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unicode/ucal.h>
#include <unicode/uenum.h>
#include <unicode/ures.h>

#include "os/testing/env_guard.h"
#include "testing/record_table.h"

namespace os::tz {
namespace {

namespace fs = std::filesystem;

// Replaces every "{name}" of the text with its value.
std::string expand(std::string text, const fs::path& dir) {
  // The search starts again at the front after each replacement, so the loop ends only because no
  // value contains a placeholder itself. With the folder /tmp/qel-tz-abc123,
  // ":{root}/Europe/Paris" becomes ":/tmp/qel-tz-abc123/zoneinfo/Europe/Paris".
  for (auto [name, value] : {std::pair{"{root}", dir / "zoneinfo"}, std::pair{"{other}", dir / "other"},
                             std::pair{"{dir}", dir}}) {
    for (size_t at = text.find(name); at != std::string::npos; at = text.find(name)) {
      text.replace(at, std::string_view(name).size(), value.string());
    }
  }
  return text;
}

// Parent folders are made first because an ofstream does not create them; a file that can't be
// opened is passed over silently.
void write_file(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream(path) << content;
}

// A zoneinfo tree of empty zone files (only their presence is read) in a
// temporary folder, with the localtime link and the timezone file beside it.
class TimeZones : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/qel-tz-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    dir_ = pattern;
    // The tree keeps the two conditions for an answer apart: "Mars/Olympus" has a file but is no
    // ICU id, while "America/Chicago", used in a case below, is an ICU id without a file here.
    for (const char* zone : {"Europe/Paris", "Europe/Berlin", "America/New_York", "posix/Europe/Paris",
                             "Mars/Olympus", "UTC"}) {
      write_file(dir_ / "zoneinfo" / zone, "");
    }
    // One tree outside the root but in a folder named "zoneinfo", and one that holds a real id
    // below a folder of another name.
    write_file(dir_ / "other/zoneinfo/Asia/Tokyo", "");
    write_file(dir_ / "not-zones/Europe/Berlin", "");
    set_paths_for_testing(Paths{(dir_ / "zoneinfo").string(), (dir_ / "localtime").string(),
                                (dir_ / "timezone").string()});
  }
  void TearDown() override {
    // These settings would otherwise stay in force for the next test, with paths into a folder
    // that is about to be deleted.
    set_paths_for_testing(std::nullopt);
    os::testing::reset_availability();
    fs::remove_all(dir_);
  }

  // The localtime link to `target` (none: no link) and the timezone file
  // with `content` (none: no file).
  void arrange(const std::optional<std::string>& target, const std::optional<std::string>& content) {
    // remove() takes away the link itself and not its target, and a missing name is no error.
    // Without it create_symlink would throw on the second case that has a link.
    fs::remove(dir_ / "localtime");
    fs::remove(dir_ / "timezone");
    // The target is not checked, so it may dangle, and a relative one such as
    // "zoneinfo/America/New_York" is stored as written and resolves from the link's folder.
    if (target) fs::create_symlink(expand(*target, dir_), dir_ / "localtime");
    if (content) write_file(dir_ / "timezone", *content);
  }

  fs::path dir_;
};

TEST_F(TimeZones, HostZoneFromTzLocaltimeAndTimezoneFile) {
  struct Case {
    const char* what;
    std::optional<std::string> tz;         // none: unset
    std::optional<std::string> localtime;  // the link's target; none: no link
    std::optional<std::string> timezone;   // the file's content; none: no file
    const char* zone;
  };
  // Rows with several candidates filled in show when the search stops. With TZ "Mars/Olympus", a
  // link to Berlin and a file naming Paris, the answer is UTC, because a bad first candidate is
  // not skipped. A link outside any zoneinfo folder is no candidate at all, so there the file
  // decides.
  const Case cases[] = {
      {"TZ with a colon", ":Europe/Paris", std::nullopt, std::nullopt, "Europe/Paris"},
      {"TZ, a plain id", "Europe/Paris", std::nullopt, std::nullopt, "Europe/Paris"},
      {"TZ, a path under the root", "{root}/Europe/Paris", std::nullopt, std::nullopt, "Europe/Paris"},
      {"TZ, a colon and a path", ":{root}/Europe/Paris", std::nullopt, std::nullopt, "Europe/Paris"},
      {"TZ, the posix variant", "{root}/posix/Europe/Paris", std::nullopt, std::nullopt, "Europe/Paris"},
      {"TZ, an id in the posix variant", "posix/Europe/Paris", std::nullopt, std::nullopt, "Europe/Paris"},
      {"TZ, another zoneinfo folder", "{other}/zoneinfo/Asia/Tokyo", std::nullopt, std::nullopt, "Asia/Tokyo"},
      {"TZ, a path under no zoneinfo folder", "{dir}/not-zones/Europe/Berlin", std::nullopt, std::nullopt, "UTC"},
      {"TZ wins over the link", "Europe/Paris", "{root}/Europe/Berlin", std::nullopt, "Europe/Paris"},
      {"TZ, an id ICU does not know", "Mars/Olympus", "{root}/Europe/Berlin", "Europe/Paris", "UTC"},
      {"TZ, an id ICU knows without a file", "America/Chicago", std::nullopt, std::nullopt, "UTC"},
      {"TZ, an id leaving the root", "Europe/../Europe/Paris", std::nullopt, std::nullopt, "UTC"},
      {"TZ, a rule and no id", "CET-1CEST,M3.5.0,M10.5.0/3", std::nullopt, std::nullopt, "UTC"},
      {"empty TZ counts as unset", "", "{root}/Europe/Berlin", std::nullopt, "Europe/Berlin"},
      {"the link, absolute", std::nullopt, "{root}/America/New_York", std::nullopt, "America/New_York"},
      {"the link, relative", std::nullopt, "zoneinfo/America/New_York", std::nullopt, "America/New_York"},
      {"the link into the posix variant", std::nullopt, "{root}/posix/Europe/Paris", std::nullopt,
       "Europe/Paris"},
      {"the link to an unknown id", std::nullopt, "{root}/Mars/Olympus", "Europe/Paris", "UTC"},
      {"the link dangling", std::nullopt, "{root}/Asia/Tokyo", "Europe/Paris", "UTC"},
      {"the link outside zoneinfo, then the file", std::nullopt, "{dir}/not-zones/Europe/Berlin",
       "Europe/Berlin\n", "Europe/Berlin"},
      {"the file's first line, trimmed", std::nullopt, std::nullopt, " Europe/Paris \r\nEurope/Berlin\n",
       "Europe/Paris"},
      {"the file, an unknown id", std::nullopt, std::nullopt, "Mars/Olympus\n", "UTC"},
      {"the file, empty", std::nullopt, std::nullopt, "", "UTC"},
      {"nothing", std::nullopt, std::nullopt, std::nullopt, "UTC"},
  };
  for (const Case& c : cases) {
    os::testing::EnvGuard env;
    // An absent value and an empty one are kept apart here: nullopt unsets TZ, "" sets it to
    // nothing, and a row covers each.
    env.set("TZ", c.tz ? std::optional(expand(*c.tz, dir_)) : std::nullopt);
    arrange(c.localtime, c.timezone);
    EXPECT_EQ(host_zone(), c.zone) << c.what;
  }
}

TEST_F(TimeZones, WindowsKeyNamesMapBothWays) {
  struct Case {
    std::u16string key;
    std::optional<std::string> region;
    std::optional<std::u16string> iana;
  };
  // One key answers by region: "NL" picks Europe/Amsterdam, while no region and the unlisted "ZZ"
  // both fall back to Europe/Berlin.
  const Case to_iana[] = {
      {u"W. Europe Standard Time", std::nullopt, u"Europe/Berlin"},
      {u"W. Europe Standard Time", "NL", u"Europe/Amsterdam"},
      {u"W. Europe Standard Time", "ZZ", u"Europe/Berlin"},  // a region the table lacks
      {u"Pacific Standard Time", std::nullopt, u"America/Los_Angeles"},
      {u"Tokyo Standard Time", std::nullopt, u"Asia/Tokyo"},
      {u"No Such Standard Time", std::nullopt, std::nullopt},
      {u"", std::nullopt, std::nullopt},
  };
  for (const Case& c : to_iana) {
    EXPECT_EQ(iana_for_windows_key(c.key, c.region), c.iana) << std::string(c.key.begin(), c.key.end());
  }

  const std::pair<const char*, std::optional<std::u16string>> to_key[] = {
      {"Europe/Berlin", u"W. Europe Standard Time"},
      {"Europe/Amsterdam", u"W. Europe Standard Time"},  // the round trip loses the city
      {"America/Los_Angeles", u"Pacific Standard Time"},
      {"US/Pacific", u"Pacific Standard Time"},
      {"Mars/Olympus", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [iana, key] : to_key) EXPECT_EQ(windows_key_name_for(iana), key) << iana;

  // Only membership is checked, as the full list and its length depend on the ICU data installed.
  const std::vector<std::string> zones = available_zones();
  for (const char* id : {"Europe/Berlin", "America/Los_Angeles", "UTC"}) {
    EXPECT_NE(std::ranges::find(zones, id), zones.end()) << id;
  }
}

TEST_F(TimeZones, WithoutIcusZoneFunctionsNothingMapsAndTheZoneIsUtc) {
  os::testing::EnvGuard env;
  env.set("TZ", "Europe/Paris");
  // Establishes that TZ gives Paris while the functions are there, so the "UTC" below can only
  // come from the switch.
  ASSERT_EQ(host_zone(), "Europe/Paris");
  os::testing::set_available(kFeatureTimeZoneFunctions, false);
  EXPECT_EQ(host_zone(), "UTC");
  EXPECT_EQ(iana_for_windows_key(u"W. Europe Standard Time", std::nullopt), std::nullopt);
  EXPECT_EQ(windows_key_name_for("Europe/Berlin"), std::nullopt);
  EXPECT_TRUE(available_zones().empty());
  // Mapping works again after the switch is turned back, so the missing state must not be
  // remembered from the calls made meanwhile.
  os::testing::set_available(kFeatureTimeZoneFunctions, true);
  EXPECT_EQ(windows_key_name_for("Europe/Berlin"), u"W. Europe Standard Time");
}

// The keys of a table in ICU's data, or of a table inside it.
std::vector<std::string> data_keys(const char* bundle, std::initializer_list<const char*> path) {
  UErrorCode status = U_ZERO_ERROR;
  UResourceBundle* table = ures_openDirect(nullptr, bundle, &status);
  // Each step reuses the bundle object as both parent and result, so one close at the end is
  // enough. A failed lookup stays in `status`; ICU calls then do nothing and the loop below is not
  // entered.
  for (const char* key : path) table = ures_getByKey(table, key, table, &status);
  std::vector<std::string> keys;
  while (U_SUCCESS(status) && ures_hasNext(table)) {
    UResourceBundle* entry = ures_getNextResource(table, nullptr, &status);
    if (const char* key = ures_getKey(entry)) keys.emplace_back(key);
    // With no object passed in to fill, ures_getNextResource allocates one for each entry, and it
    // would leak without this close.
    ures_close(entry);
  }
  ures_close(table);
  // A failure is reported but the keys read so far are still returned, so callers also check that
  // they got a plausible number.
  EXPECT_TRUE(U_SUCCESS(status)) << bundle;
  return keys;
}

// Widens char by char, which is right for ASCII only; zone ids and Windows key names are ASCII.
std::u16string units(std::string_view text) { return std::u16string(text.begin(), text.end()); }

std::optional<std::u16string> icu_result(const std::array<UChar, 128>& buffer, int32_t length, UErrorCode status) {
  // A result too long for the buffer is a failure status in ICU, so `length` can't exceed 128 past
  // this point. At exactly 128 units ICU only warns that there is no terminator, which is harmless
  // because the string is built from the length.
  if (U_FAILURE(status) || length <= 0) return std::nullopt;
  return std::u16string(buffer.data(), static_cast<size_t>(length));
}

// The answers of ICU's own zone functions (its i18n library), to hold the
// mappings' reading of the zone data against.
bool icu_knows(std::string_view id) {
  const std::u16string text = units(id);
  std::array<UChar, 128> buffer{};
  UBool system = false;
  UErrorCode status = U_ZERO_ERROR;
  ucal_getCanonicalTimeZoneID(text.data(), static_cast<int32_t>(text.size()), buffer.data(), 128, &system,
                              &status);
  // Success alone is not enough: ICU also accepts custom ids such as "GMT+5" and normalises them,
  // but leaves `system` false for them.
  return U_SUCCESS(status) && system;
}

std::optional<std::u16string> icu_windows_key(std::string_view id) {
  const std::u16string text = units(id);
  std::array<UChar, 128> buffer{};
  UErrorCode status = U_ZERO_ERROR;
  const int32_t length =
      ucal_getWindowsTimeZoneID(text.data(), static_cast<int32_t>(text.size()), buffer.data(), 128, &status);
  return icu_result(buffer, length, status);
}

std::optional<std::u16string> icu_id_for_key(std::u16string_view key, const char* region) {
  std::array<UChar, 128> buffer{};
  UErrorCode status = U_ZERO_ERROR;
  // A null region asks ICU for the main zone of the key, the counterpart of nullopt in
  // iana_for_windows_key().
  const int32_t length = ucal_getTimeZoneIDForWindowsID(key.data(), static_cast<int32_t>(key.size()), region,
                                                        buffer.data(), 128, &status);
  return icu_result(buffer, length, status);
}

// The host's zone and both mappings read ICU's zone data themselves (the
// start does not load the i18n library): they answer as ICU's zone
// functions do for every zone id, alias and link ICU knows, every Windows
// key name with each of its regions, and ids that are almost one of them.
TEST_F(TimeZones, TheMappingsAnswerAsIcusZoneFunctionsForEveryZone) {
  std::vector<std::string> ids = available_zones();
  // Without a lower bound an empty list would let the comparison pass while testing almost
  // nothing.
  ASSERT_GT(ids.size(), 400u);
  for (const char* table : {"typeMap", "typeAlias"}) {
    for (std::string key : data_keys("keyTypeData", {table, "timezone"})) {
      // Resource keys can't hold "/", as ICU uses it to separate paths, so the data writes
      // "America:New_York" for "America/New_York".
      std::ranges::replace(key, ':', '/');
      ids.push_back(key);
    }
  }
  // "America/" is 8 characters, so this id has 128, exactly the size of the buffers above, and the
  // one with "y" added has 129.
  const std::string long_id = "America/" + std::string(120, 'x');
  for (const std::string& odd : {
           std::string("Etc/Unknown"), std::string("GMT+5"), std::string("GMT"), std::string("europe/berlin"),
           std::string("US/Pacific#"), std::string("Europe/Berlin!"), std::string("America/Los_Angeles~x"),
           std::string("Europe/Berlin "), std::string("Europe"), std::string("Zulu"), std::string("EST5EDT"),
           long_id, long_id + "y"}) {
    ids.push_back(odd);
  }
  // Every id gets a file, so that ICU's knowledge of the id is what decides the answer. "Europe"
  // is already a folder by then; opening it as a file fails without an exception and the id still
  // expects UTC.
  for (const std::string& id : ids) write_file(dir_ / "zoneinfo" / id, "");
  for (const std::string& id : ids) {
    os::testing::EnvGuard env;
    env.set("TZ", id);
    EXPECT_EQ(host_zone(), icu_knows(id) ? id : std::string("UTC")) << id;
    EXPECT_EQ(windows_key_name_for(id), icu_windows_key(id)) << id;
  }

  const std::vector<std::string> keys = data_keys("windowsZones", {"mapTimezones"});
  ASSERT_GT(keys.size(), 100u);
  for (const std::string& key : keys) {
    std::vector<std::string> regions = data_keys("windowsZones", {"mapTimezones", key.c_str()});
    // Adds an unlisted region, an empty one and a lower-case one to those of the table. The
    // expected answer is whatever ICU gives, not a value fixed here.
    regions.insert(regions.end(), {"ZZ", "", "nl"});
    for (const std::string& region : regions) {
      EXPECT_EQ(iana_for_windows_key(units(key), region), icu_id_for_key(units(key), region.c_str()))
          << key << " " << region;
    }
    EXPECT_EQ(iana_for_windows_key(units(key), std::nullopt), icu_id_for_key(units(key), nullptr)) << key;
  }
  // Near misses of a real key, in case, trailing character and trailing space, and keys of 127 and
  // 128 units on the edge of a 128-unit buffer.
  for (const std::u16string& odd : {std::u16string(u"utc"), std::u16string(u"UTC#"), std::u16string(u"UTC "),
                                    std::u16string(127, u'x'), std::u16string(128, u'x')}) {
    EXPECT_EQ(iana_for_windows_key(odd, std::nullopt), icu_id_for_key(odd, nullptr));
  }
}

// host_zone against an outside judge: for each TZ value of
// testdata/host-zone/corpus.txt, the zone Python's zoneinfo takes for it
// over Debian's tzdata (record.txt, written once by record.py).
TEST(TimeZonesOutside, HostZoneIsWhatPythonsZoneinfoReads) {
  const std::string dir = std::string(QEL_SOURCE_DIR) + "/src/os/tz/testdata/host-zone/";
  const auto corpus = qel_testing::read_record_table(dir + "corpus.txt");
  const auto record = qel_testing::read_record_table(dir + "record.txt");
  ASSERT_GE(corpus.size(), 15u);
  // Stops before the lookups by name below, which need a recorded answer for every corpus entry.
  ASSERT_EQ(corpus.size(), record.size()) << "record.txt is older than corpus.txt: run record.py again";
  // No fixture here: the default paths are used, so the answers depend on the zoneinfo files
  // installed on the machine that runs the test.
  set_paths_for_testing(std::nullopt);
  for (const auto& [name, value] : corpus) {
    os::testing::EnvGuard env;
    env.set("TZ", value);
    EXPECT_EQ(host_zone(), record.at(name)) << name << ": " << value;
  }
}

}  // namespace
}  // namespace os::tz
