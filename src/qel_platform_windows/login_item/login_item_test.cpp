#include "qel_platform_windows/login_item/login_item.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/registry/registry.h"
#include "os/testing/fault.h"
#include "os/utf.h"
#include "qel_platform_windows/shell/registry_values.h"

namespace qel_platform_windows::login_item {
namespace {

namespace reg = os::registry;
using qel_core::state::kLoginItemEnabled;
using qel_core::state::kLoginItemNotRegistered;
using qel_core::state::kLoginItemTurnedOff;

constexpr std::string_view kExe = "C:\\Apps\\Mail\\Mail.exe";

TEST(NamesExecutable, ComparesTheProgramPartWithoutCaseSlashesOrLongPathPrefix) {
  const struct {
    std::string_view command, executable;
    bool names;
  } cases[] = {
      {"\"C:\\Apps\\Mail\\Mail.exe\"", kExe, true},
      {"\"C:\\Apps\\Mail\\Mail.exe\" --hidden", kExe, true},
      {"c:/apps/MAIL/mail.EXE --minimized -x", kExe, true},
      {"C:\\Apps\\Mail\\Mail.exe\t-x", kExe, true},
      {"\"\\\\?\\C:\\Apps\\Mail\\Mail.exe\"", kExe, true},
      {"\\\\?\\UNC\\server\\share\\Mail.exe", "\\\\server\\share\\Mail.exe", true},
      {"\"C:\\Program Files\\Mail\\Mail.exe\" -x", "C:\\Program Files\\Mail\\Mail.exe", true},
      // Unquoted, a path with a space names the part before it.
      {"C:\\Program Files\\Mail\\Mail.exe", "C:\\Program Files\\Mail\\Mail.exe", false},
      {"\"C:\\Apps\\Other\\Mail.exe\"", kExe, false},
      {"\"C:\\Apps\\Mail\\Mail.exe", kExe, true},  // no closing quote: to the end
      {"\xC3\x28", "\xC3\x28", false},             // not UTF-8: names nothing
      {"\"\xC3\x89T\xC3\x89.exe\"", "\xC3\xA9t\xC3\xA9.EXE", true},  // Unicode lower case
      {"", kExe, false},
  };
  for (const auto& c : cases) EXPECT_EQ(names_executable(c.command, c.executable), c.names) << c.command;
}

class LoginItemTest : public ::testing::Test {
 protected:
  void SetUp() override { reg::reset_for_testing(); }
  void TearDown() override { reg::reset_for_testing(); }

  static std::u16string run_value() {
    auto data = shell::read_value(kRunKey, u"dev.qel.mail", reg::RRF_RT_REG_SZ);
    return data && *data ? shell::string_of(**data) : u"<none>";
  }
  static void set_run_value(std::u16string_view command) {
    ASSERT_TRUE(shell::write_string(kRunKey, u"dev.qel.mail", command));
  }
  Backend backend{"dev.qel.mail", std::string(kExe)};
};

TEST_F(LoginItemTest, EnablingWritesTheQuotedPathOnceAndDisablingRemovesIt) {
  EXPECT_EQ(backend.status(), kLoginItemNotRegistered);
  EXPECT_EQ(backend.set_enabled(true), kLoginItemEnabled);
  EXPECT_EQ(run_value(), u"\"C:\\Apps\\Mail\\Mail.exe\"");
  // The second call finds the same value: with every write failing it
  // still succeeds.
  os::testing::fail_next(reg::kFaultSetValue, 10, 5);
  EXPECT_EQ(backend.set_enabled(true), kLoginItemEnabled);
  os::testing::clear_faults();
  EXPECT_EQ(backend.set_enabled(false), kLoginItemNotRegistered);
  EXPECT_EQ(run_value(), u"<none>");
  // Disabling what is not there is no failure.
  EXPECT_EQ(backend.set_enabled(false), kLoginItemNotRegistered);
}

// The user's switch in the system's settings is reported, never changed.
TEST_F(LoginItemTest, AnEntryTheUserTurnedOffReportsTwoAndKeepsItsApproval) {
  const std::vector<uint8_t> off{0x03, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
  ASSERT_EQ(reg::set_key_value(reg::Root::current_user, kApprovedKey, u"dev.qel.mail", reg::Type::binary, off), 0u);
  set_run_value(u"\"C:\\Apps\\Mail\\Mail.exe\"");
  const std::string before = reg::dump_for_testing();
  EXPECT_EQ(backend.status(), kLoginItemTurnedOff);
  EXPECT_EQ(backend.set_enabled(true), kLoginItemTurnedOff);
  EXPECT_EQ(reg::dump_for_testing(), before);
  // An even first byte (or an empty value) is approved.
  const std::vector<uint8_t> on{0x02};
  ASSERT_EQ(reg::set_key_value(reg::Root::current_user, kApprovedKey, u"dev.qel.mail", reg::Type::binary, on), 0u);
  EXPECT_EQ(backend.status(), kLoginItemEnabled);
  ASSERT_EQ(reg::set_key_value(reg::Root::current_user, kApprovedKey, u"dev.qel.mail", reg::Type::binary, {}), 0u);
  EXPECT_EQ(backend.status(), kLoginItemEnabled);
}

TEST_F(LoginItemTest, AValueNamingAnotherCopyIsLeftAlone) {
  set_run_value(u"\"D:\\Old\\Mail.exe\" --tray");
  EXPECT_EQ(backend.status(), kLoginItemNotRegistered);
  EXPECT_EQ(backend.set_enabled(false), kLoginItemNotRegistered);
  EXPECT_EQ(run_value(), u"\"D:\\Old\\Mail.exe\" --tray");
  // Enabling takes it over.
  EXPECT_EQ(backend.set_enabled(true), kLoginItemEnabled);
  EXPECT_EQ(run_value(), u"\"C:\\Apps\\Mail\\Mail.exe\"");
}

TEST_F(LoginItemTest, APathOf258UnitsFitsAndOneMoreIsRefused) {
  const std::string fits = "C:\\" + std::string(255, 'a');
  ASSERT_EQ(fits.size(), 258u);
  Backend longest{"dev.qel.mail", fits};
  EXPECT_EQ(longest.set_enabled(true), kLoginItemEnabled);

  reg::reset_for_testing();
  const std::string over = fits + "b";
  Backend too_long{"dev.qel.mail", over};
  EXPECT_EQ(too_long.set_enabled(true),
            std::unexpected("the app's path is too long for a login item (260 characters at most): " + over));
  EXPECT_EQ(run_value(), u"<none>");
}

TEST_F(LoginItemTest, RefusalsAndReadFailuresAreReported) {
  Backend unnamed{"", std::string(kExe)};
  EXPECT_EQ(unnamed.status(), std::unexpected(std::string("an empty app id cannot name a login item")));
  EXPECT_EQ(unnamed.set_enabled(true), std::unexpected(std::string("an empty app id cannot name a login item")));

  Backend not_unicode{"dev.qel.mail", std::string("C:\\\xFF.exe")};
  EXPECT_EQ(not_unicode.set_enabled(true),
            std::unexpected(std::string("the app's path is not Unicode, so no login item can name it: C:\\\xFF.exe")));

  // A value that grows between every two reads.
  set_run_value(u"\"C:\\Apps\\Mail\\Mail.exe\"");
  reg::set_growing_for_testing(std::u16string(kRunKey), u"dev.qel.mail");
  EXPECT_EQ(backend.status(), std::unexpected(std::string("the registry value dev.qel.mail keeps changing")));
  reg::reset_for_testing();

  os::testing::fail_next(reg::kFaultGetValue, 1, 5);
  const auto denied = backend.status();
  ASSERT_FALSE(denied.has_value());
  EXPECT_EQ(denied.error(), shell::registry_error(5).message);
}

}  // namespace
}  // namespace qel_platform_windows::login_item
