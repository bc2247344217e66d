/*
 * Checks which command lines ask for the removal, and what the removal does to the registry and
 * the log. The fixture tests share one registry state: each starts from a reset, plants keys with
 * write_key, calls unregister and then compares whole subkey listings, so a key too many or too
 * few fails. A CapturingLogger is made after the planting and just before the call, and its lines
 * show whether the call was quiet, failed or refused.
 */
#include "runner/unregister.h"

#include <gtest/gtest.h>

#include "os/registry/registry.h"
#include "os/utf.h"
#include "qel_engine/notifications.h"
#include "testing/capturing_logger.h"

namespace runner {
namespace {

using os::registry::Root;

using qel_testing::CapturingLogger;

// AFailedTreeDeletionIsLoggedAndTheOtherKeyStillGoes spells this out again as the subkey name it
// expects, so the two change together.
constexpr std::string_view kId = "dev.qel.hello";

std::u16string u16(const std::string& s) { return os::utf16_lossy(s); }

// The value goes into a subkey, Sub, so that the listings can tell a key left whole from one that
// lost its tree. A failed ASSERT returns from this helper only; the calling test goes on, marked
// as failed.
void write_key(const std::string& key) {
  // The text "x" and its terminator in UTF-16LE, two bytes each.
  const uint8_t data[] = {'x', 0, 0, 0};
  ASSERT_EQ(os::registry::set_key_value(Root::current_user, u16(key) + u"\\Sub", u"v", os::registry::Type::sz, data),
            0u);
}

class UnregisterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os::registry::reset_for_testing();
    // The same functions give unregister its paths, so the tests write to the very keys it
    // deletes; the parent keys are spelled out in the expectations.
    aumid_ = qel_engine::notifications::app_user_model_id_key(kId);
    clsid_ = qel_engine::notifications::activator_clsid_key(kId);
  }
  void TearDown() override { os::registry::reset_for_testing(); }
  std::string aumid_, clsid_;
};

TEST(UnregisterSwitch, OnlyTheExactArgumentAfterTheProgramPath) {
  struct Case {
    std::vector<std::string> args;
    bool expected;
  };
  // The first argument stands for the program path and is not looked at, so a lone switch in that
  // place gives false.
  const Case cases[] = {
      {{"qel-runner", "--qel-unregister"}, true},
      {{"qel-runner", "a", "--qel-unregister", "b"}, true},
      {{"--qel-unregister"}, false},
      {{"--qel-unregister", "x"}, false},
      {{"qel-runner", "--qel-unregister=1"}, false},
      {{"qel-runner", "--QEL-UNREGISTER"}, false},
      {{"qel-runner", "-qel-unregister"}, false},
      // After the launch-item marker an argument is a link, never a switch.
      {{"qel-runner", "--qel-open", "myapp:x", "--qel-unregister", ""}, false},
      {{"qel-runner", "--qel-unregister", "--qel-open", "myapp:x"}, true},
      {{}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(has_unregister_switch(c.args), c.expected) << ::testing::PrintToString(c.args);
}

TEST_F(UnregisterTest, DeletesBothKeysAndLeavesOthers) {
  write_key(aumid_);
  write_key(clsid_);
  // A neighbour under the same parent shows that the deletion stops at the application's own key.
  write_key("Software\\Classes\\AppUserModelId\\other.app");
  CapturingLogger logger;
  unregister(kId);
  EXPECT_EQ(os::registry::enum_subkeys(Root::current_user, u"Software\\Classes\\AppUserModelId"),
            std::vector<std::u16string>{u"other.app"});
  EXPECT_EQ(os::registry::enum_subkeys(Root::current_user, u"Software\\Classes\\CLSID"), std::vector<std::u16string>{});
  EXPECT_TRUE(logger.lines.empty());
}

TEST_F(UnregisterTest, NeitherKeyExistingIsQuiet) {
  CapturingLogger logger;
  // No key was planted, so both tree deletions find nothing and remove_key returns without trying
  // the key deletions.
  unregister(kId);
  EXPECT_TRUE(logger.lines.empty());
}

TEST_F(UnregisterTest, AFailedTreeDeletionIsLoggedAndTheOtherKeyStillGoes) {
  write_key(aumid_);
  write_key(clsid_);
  // The two faults hit different steps, the tree of the first key and the key deletion of the
  // second, so both warnings in remove_key are reached. The numbers 5 and 1816 are the statuses
  // that come back in the log.
  os::testing::fail_next(os::registry::kFaultDeleteTree, 1, 5, {aumid_});
  os::testing::fail_next(os::registry::kFaultDeleteKey, 1, 1816, {clsid_});
  CapturingLogger logger;
  unregister(kId);
  EXPECT_EQ(logger.lines, (std::vector<std::string>{
                              "WARN qel_platform_windows::notifications: notifications: cannot remove " + aumid_ +
                                  ": WIN32_ERROR(5)",
                              "WARN qel_platform_windows::notifications: notifications: cannot remove " + clsid_ +
                                  ": WIN32_ERROR(1816)",
                          }));
  // The first key was left whole (its key deletion was not tried); the
  // second lost its tree before its key deletion failed.
  EXPECT_EQ(os::registry::enum_subkeys(Root::current_user, u"Software\\Classes\\AppUserModelId"),
            std::vector<std::u16string>{u"dev.qel.hello"});
  EXPECT_EQ(os::registry::enum_subkeys(Root::current_user, u16(aumid_)), std::vector<std::u16string>{u"Sub"});
  EXPECT_EQ(os::registry::enum_subkeys(Root::current_user, u16(clsid_)), std::vector<std::u16string>{});
}

// An identity that is not one key name would make the deletions reach other
// applications' keys: "" names Software\Classes\AppUserModelId itself.
TEST_F(UnregisterTest, RefusesIdentitiesThatNameOtherKeys) {
  write_key("Software\\Classes\\AppUserModelId\\other.app");
  // This key stands beside AppUserModelId, one level above the application keys, where a ".."
  // taken as a path step would lead.
  write_key("Software\\Classes\\other");
  // The last identity needs its length: without it the view would end at the NUL and be "a", which
  // is accepted.
  for (std::string_view bad : {std::string_view(""), std::string_view("."), std::string_view(".."),
                               std::string_view("..\\.."), std::string_view("a\\b"), std::string_view("a/b"),
                               std::string_view("a\0b", 3)}) {
    CapturingLogger logger;
    unregister(bad);
    // An ASSERT, because lines[0] is read next and must exist.
    ASSERT_EQ(logger.lines.size(), 1u) << bad;
    EXPECT_TRUE(logger.lines[0].starts_with(
        "WARN qel_platform_windows::notifications: notifications: not removing the registration of the identity"))
        << logger.lines[0];
  }
  // The two sides of the limit: 256 bytes are refused, 255 pass.
  const std::string long_id(256, 'a');
  EXPECT_TRUE(identity_problem(long_id).has_value());
  EXPECT_FALSE(identity_problem(std::string(255, 'a')).has_value());
  EXPECT_EQ(os::registry::enum_subkeys(Root::current_user, u"Software\\Classes\\AppUserModelId"),
            std::vector<std::u16string>{u"other.app"});
  // CLSID is not in the list because this test plants nothing under it and the refused calls make
  // no keys.
  EXPECT_EQ(os::registry::enum_subkeys(Root::current_user, u"Software\\Classes"),
            (std::vector<std::u16string>{u"AppUserModelId", u"other"}));
}

}  // namespace
}  // namespace runner
