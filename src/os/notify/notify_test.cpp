/*
 * Checks the notification centre through its public calls and reads the outcome back through its
 * test seams. Each test takes a notifier for one application id, then compares the recorded
 * history, the setting or a delivered press with what it asked for. The centre, the armed faults
 * and the availability switches are shared by the whole process, so the tests rely on the
 * fixture's reset.
 */
#include "os/notify/notify.h"

#include <thread>

#include <gtest/gtest.h>

#include "os/notify/notify_values.h"
#include "os/notify/testing.h"

namespace os::notify {
namespace {

using testing::Record;
using testing::RecordKind;

constexpr char16_t kApp[] = u"qel.example";
constexpr char16_t kDoc[] = u"<toast launch=\"6964\"><visual><binding template=\"ToastGeneric\"><text>t</text></binding></visual></toast>";

class NotifyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::reset_for_testing();
    os::testing::clear_faults();
    os::testing::reset_availability();
  }
  // Runs the same reset again, so that an armed fault or a service left off does not reach tests
  // of other fixtures in this process.
  void TearDown() override { SetUp(); }

  Ref<Notifier> notifier() {
    auto n = create_notifier(kApp);
    // EXPECT, because ASSERT needs a function that returns void; a failure is reported here and
    // then comes back as a null Ref.
    EXPECT_TRUE(n.has_value());
    return n.value_or(nullptr);
  }
};

TEST_F(NotifyTest, ShowsAndRemovalsAreRecordedInOrder) {
  Ref<Notifier> n = notifier();
  ASSERT_TRUE(n->show(kDoc, u"a", u"qel").has_value());
  ASSERT_TRUE(n->show(u"<toast launch=\"62\"/>", u"b", u"qel").has_value());
  ASSERT_TRUE(remove_grouped_tag(u"a", u"qel", kApp).has_value());
  ASSERT_TRUE(remove_grouped_tag(u"never", u"qel", kApp).has_value()) << "nothing to remove is no failure";
  ASSERT_TRUE(remove_group(u"qel", kApp).has_value());
  // The whole list is compared, so an extra, missing or swapped record fails. The removal of
  // "never" is recorded although it matched nothing, and a removal carries no document.
  EXPECT_EQ(testing::records(), (std::vector<Record>{{RecordKind::shown, kApp, u"a", u"qel", kDoc},
                                                     {RecordKind::shown, kApp, u"b", u"qel", u"<toast launch=\"62\"/>"},
                                                     {RecordKind::removed_tag, kApp, u"a", u"qel", u""},
                                                     {RecordKind::removed_tag, kApp, u"never", u"qel", u""},
                                                     {RecordKind::removed_group, kApp, u"", u"qel", u""}}));
}

TEST_F(NotifyTest, AMalformedDocumentOrAnOverlongTagIsRefusedAndNotShown) {
  Ref<Notifier> n = notifier();
  auto broken = n->show(u"<toast><text>a</toast>", u"t", u"qel");
  ASSERT_FALSE(broken.has_value());
  EXPECT_EQ(broken.error(),
            (Error{kToastDocumentInvalid, u"Opening and ending tag mismatch: text line 1 and toast (line 1, column 23)"}));
  const std::u16string longest(kMaxTagUnits, u'x');
  // Exactly 64 units pass; the two calls below use 65, once as the tag and once as the group.
  EXPECT_TRUE(n->show(kDoc, longest, u"qel").has_value());
  EXPECT_EQ(n->show(kDoc, longest + u"x", u"qel").error().hr, E_INVALIDARG);
  EXPECT_EQ(n->show(kDoc, u"t", longest + u"x").error().hr, E_INVALIDARG);
  // Of the four shows above only the one with the longest tag left a record, so a refused show
  // records nothing.
  EXPECT_EQ(testing::records().size(), 1u);
  EXPECT_EQ(create_notifier(u"").error().hr, E_INVALIDARG);
}

TEST_F(NotifyTest, TheSettingIsTheCentresUnlessTheServiceIsMissingOrItFails) {
  Ref<Notifier> n = notifier();
  EXPECT_EQ(n->setting(), HrResult<uint32_t>(NotificationSetting_Enabled));
  testing::set_setting(NotificationSetting_DisabledForUser);
  EXPECT_EQ(n->setting(), HrResult<uint32_t>(NotificationSetting_DisabledForUser));
  os::testing::set_available(testing::kNotificationService, false);
  EXPECT_EQ(static_cast<uint32_t>(n->setting().error().hr.value), 0x80070490u);
  os::testing::set_available(testing::kNotificationService, true);
  // Armed for one call: the next line gets the error, and the one after it reads the setting
  // again.
  os::testing::fail_next(kFaultSetting, 1, 0x80070005u, {"qel.example"});
  EXPECT_EQ(static_cast<uint32_t>(n->setting().error().hr.value), 0x80070005u);
  EXPECT_TRUE(n->setting().has_value());
}

// Filled on the press thread and read by the test without a lock, which works because
// activate_for_testing returns only after the callbacks have.
struct Pressed {
  std::thread::id thread;
  std::u16string app_id, launch;
  int count = 0;
};

void on_press(void* context, std::u16string_view app_id, std::u16string_view launch) {
  auto* p = static_cast<Pressed*>(context);
  p->thread = std::this_thread::get_id();
  // Copied into strings of its own, as a view does not keep its text alive after the call.
  p->app_id = app_id;
  p->launch = launch;
  ++p->count;
}

TEST_F(NotifyTest, APressArrivesOnAnotherThreadWithTheLaunchTextWhileTheActivatorIsRegistered) {
  Ref<Notifier> n = notifier();
  ASSERT_TRUE(n->show(u"<toast launch=\"old\"/>", u"t", u"qel").has_value());
  ASSERT_TRUE(n->show(u"<toast launch=\"6964&amp;\"/>", u"t", u"qel").has_value()) << "replaces the toast of its tag";
  Pressed pressed;
  EXPECT_FALSE(testing::activate_for_testing(u"t")) << "no activator yet";
  {
    // `pressed` is declared outside this block, so it outlives the registration that holds its
    // address.
    auto registration = register_activator(u"{0A0B0C0D-0000-4000-8000-000000000001}", on_press, &pressed);
    ASSERT_TRUE(registration.has_value());
    EXPECT_FALSE(testing::activate_for_testing(u"other"));
    ASSERT_TRUE(testing::activate_for_testing(u"t"));
    EXPECT_EQ(pressed.count, 1);
    EXPECT_NE(pressed.thread, std::this_thread::get_id());
    EXPECT_EQ(pressed.app_id, kApp);
    EXPECT_EQ(pressed.launch, u"6964&");
    ASSERT_TRUE(remove_grouped_tag(u"t", u"qel", kApp).has_value());
    EXPECT_FALSE(testing::activate_for_testing(u"t")) << "a removed toast cannot be pressed";
    // Shown again so that the failure after the block can only come from the ended registration,
    // not from a missing toast.
    ASSERT_TRUE(n->show(kDoc, u"t", u"qel").has_value());
  }
  EXPECT_FALSE(testing::activate_for_testing(u"t")) << "the registration is gone";
  EXPECT_EQ(pressed.count, 1);
  EXPECT_EQ(register_activator(u"", on_press, nullptr).error().hr, E_INVALIDARG);
  EXPECT_EQ(register_activator(u"x", nullptr, nullptr).error().hr, E_POINTER);
}

}  // namespace
}  // namespace os::notify
