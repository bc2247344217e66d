#include "qel_platform_windows/notifications/toasts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "os/notify/notify_values.h"
#include "os/notify/testing.h"
#include "os/notify/toast_document.h"
#include "os/registry/registry.h"
#include "os/testing/fault.h"
#include "os/tray/testing.h"
#include "os/utf.h"
#include "os/window/taskbar_buttons.h"
#include "os/window/window.h"
#include "os/window/window_values.h"
#include "qel_engine/app.h"
#include "qel_engine/notifications.h"
#include "qel_platform_windows/app/start_hooks.h"
#include "qel_platform_windows/shell/registry_values.h"
#include "os/registry/registry_values.h"
#include "qel_platform_windows/notifications/badge_icon.h"
#include "qel_platform_windows/run_loop/message_loop.h"
#include "qel_platform_windows/surface/surface.h"
#include "qel_platform_windows/testing/ui_fixture.h"
#include "testing/capturing_logger.h"

namespace qel_platform_windows::notifications {
namespace {

using Request = qel_core::records::NotificationRequest;
namespace rec = qel_core::records;
namespace w = os::window;

// Values of the 128-bit FNV-1a hash as a separate implementation (Python's
// integers, and its uuid module for the version and variant) gives them.
TEST(ToastNames, TagsAndClassIdsAreTheFnv1a128OfTheirText) {
  // 64 units is the longest id kept as its own tag; 65 is the first that is hashed.
  EXPECT_EQ(toast_tag(std::string(64, 'a')), std::u16string(64, u'a'));
  EXPECT_EQ(toast_tag(std::string(65, 'a')), u"161826d56cd6e5fba5fb78a0e50bf924");
  EXPECT_EQ(toast_tag(std::string(70, 'n')), u"f35bae8cf028cb98aadaaf4cfa7ceb55");
  // Units, not bytes, count: 64 two-byte characters keep their id.
  std::string accented;
  // The text is 128 bytes but 64 units, so a limit counted in bytes would hash it and fail here.
  for (int i = 0; i < 64; ++i) accented += "\xC3\xA9";
  EXPECT_EQ(toast_tag(accented), os::utf16_lossy(accented));
  EXPECT_EQ(qel_engine::notifications::activator_clsid("com.example.Mail"), "{A01B1E77-FB4D-415D-A9C0-420E16DBC95D}");
  EXPECT_EQ(qel_engine::notifications::activator_clsid("dev.qel.scenario"), "{C9B5FC5B-F619-42FE-A06A-D6D302FEBDDA}");
  // The letter n is the byte 6e and the accented e the bytes c3 a9, so a character outside ASCII
  // takes four digits.
  EXPECT_EQ(launch_argument("n\xC3\xA9"), "6ec3a9");
}

// The first case has no body and is not silent, so both optional parts must be missing, and its
// quotes stay as they are. The second has both parts; its line feed and tab survive while the two
// control characters disappear.
TEST(ToastDocument, TextIsEscapedAndTheOptionalPartsAppearOnlyWhenAsked) {
  const struct {
    rec::Notification content;
    std::u16string_view document;
  } cases[] = {
      {{"n1", "a < b & \"c\"", "", false, std::nullopt},
       u"<toast launch=\"6e31\"><visual><binding template=\"ToastGeneric\"><text>a &lt; b &amp; \"c\"</text>"
       u"</binding></visual></toast>"},
      {{"n2", "T", "line1\nline2\t>\x01\x1f", true, std::nullopt},
       u"<toast launch=\"6e32\"><visual><binding template=\"ToastGeneric\"><text>T</text>"
       u"<text>line1\nline2\t&gt;</text></binding></visual><audio silent=\"true\"/></toast>"},
  };
  for (const auto& c : cases) {
    const std::u16string xml = toast_xml(c.content);
    EXPECT_EQ(xml, c.document);
    // The document loads as the notification service takes it.
    EXPECT_TRUE(os::notify::check_toast_document(xml).has_value()) << os::utf8_lossy(xml);
  }
  // The noncharacters go at the start and in the middle, and the carriage return stays.
  EXPECT_EQ(escape_xml_text(u"\uFFFEa\uFFFF\r"), u"a\r");
}

TEST(BadgeIcon, TextSizesAndColoursFollowTheCount) {
  EXPECT_EQ(badge_text(7), "7");
  EXPECT_EQ(badge_text(99), "99");
  EXPECT_EQ(badge_text(100), "99+");
  // Sizes round down: 16 * 7 / 10 is 11.2 and gives 11, 16 * 5 / 10 gives 8 for the three
  // characters of "99+", and 20 * 7 / 10 gives 14.
  EXPECT_EQ(badge_em_size(16, "7"), 11u);
  EXPECT_EQ(badge_em_size(16, "99+"), 8u);
  EXPECT_EQ(badge_em_size(20, "42"), 14u);
  // Without text: the badge red inside the disc, nothing in the corners.
  std::vector<uint8_t> coverage(16 * 16, 0);
  // One fully covered pixel at x 8, y 8, which is index 136, stands in for a text.
  coverage[8 * 16 + 8] = 255;
  const std::vector<uint8_t> pixels = badge_pixels(16, coverage);
  // Four bytes a pixel, row by row: x 4, y 8 starts at (8 * 16 + 4) * 4 = 528.
  const auto at = [&](uint32_t x, uint32_t y) { return std::vector<uint8_t>(pixels.begin() + (y * 16 + x) * 4, pixels.begin() + (y * 16 + x) * 4 + 4); };
  // The order is blue, green, red, alpha. The corner keeps the red's colour values and only its
  // alpha is 0, since the pixels are not premultiplied.
  EXPECT_EQ(at(0, 0), (std::vector<uint8_t>{28, 43, 196, 0}));
  // Inside the disc, without text: plain red, fully opaque. The next pixel has coverage 255 and is
  // therefore pure white.
  EXPECT_EQ(at(4, 8), (std::vector<uint8_t>{28, 43, 196, 255}));
  EXPECT_EQ(at(8, 8), (std::vector<uint8_t>{255, 255, 255, 255}));
  // A real text covers some of the middle.
  auto drawn = text_coverage(16, "7");
  ASSERT_TRUE(drawn.has_value());
  // The bounds are loose because the exact coverage depends on how the font is drawn; the corner
  // must stay empty as the digit is centred.
  EXPECT_GT(*std::max_element(drawn->begin(), drawn->end()), 128);
  EXPECT_EQ((*drawn)[0], 0);
}

// Each test starts from an empty registry, no recorded toasts or taskbar calls, and a forgotten
// registration flag, so the order of the tests does not matter.
class ToastsTest : public testing::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    os::registry::reset_for_testing();
    os::notify::testing::reset_for_testing();
    os::tray::testing::reset_for_testing();
    app::reset_start_hooks_for_testing();
    // Without this the registration flag of an earlier test on this thread would survive while the
    // registry is emptied, and the identity would not be written again.
    reset_for_testing();
    surface = surface_with_window();
    hwnd = surface->window_cell->get();
    engine.emplace(link_engine(*surface));
  }
  void TearDown() override {
    // Faults go first: a test may leave some armed, as the registration test does with its ten
    // failing writes, and they must not reach the next test.
    os::testing::clear_faults();
    w::testing::set_taskbar_running(false);
    reset_for_testing();
    app::reset_start_hooks_for_testing();
    os::notify::testing::reset_for_testing();
    os::registry::reset_for_testing();
    engine.reset();
    surface.reset();
    UiFixture::TearDown();
  }
  // Not part of SetUp, so that a test can run without an identity. The registry values are not
  // written here but by the first request that needs a notifier.
  void with_identity(std::string id = "dev.qel.mail") {
    qel_engine::app::AppConfig config;
    config.id = std::move(id);
    config.name = "Mail";
    config.notifications = true;
    app::set_up_notification_identity(config, surface);
  }
  // Calls handle_request directly, so the window tables that serve_requests empties play no part.
  void request(rec::NotificationRequest::Operation operation) { handle_request(*surface, {std::move(operation)}); }
  // A show request of a notification that is not silent and has no body.
  void show(std::uint32_t id, std::string notification, std::string title = "Hi") {
    request(Request::Show{id, {.id = std::move(notification), .title = std::move(title)}});
  }
  // The notification events the engine received, as "key=value" lines.
  std::vector<std::string> answers() {
    std::vector<std::string> out;
    // Empties the channel, so each call returns just what arrived since the one before. Events of
    // other kinds are read and dropped.
    while (auto event = engine->try_recv()) {
      const auto* element = std::get_if<qel_core::messages::ElementEventMessage>(&event->payload);
      if (element == nullptr || element->event.kind != rec::EventKind::Notification) continue;
      const auto* fields = std::get_if<rec::FieldList>(&element->event.payload);
      if (fields == nullptr) continue;
      std::string line;
      for (const rec::Field& f : fields->fields) {
        if (!line.empty()) line += " ";
        line += f.key + "=";
        // Numbers arrive as doubles; the cast prints the id as "1" and not "1.000000".
        if (const auto* d = std::get_if<double>(&f.value)) line += std::to_string(static_cast<int64_t>(*d));
        if (const auto* b = std::get_if<bool>(&f.value)) line += *b ? "true" : "false";
        if (const auto* s = std::get_if<std::string>(&f.value)) line += *s;
      }
      out.push_back(line);
    }
    return out;
  }

  surface::SurfaceRef surface;
  w::Hwnd hwnd;
  std::optional<qel_util::Receiver<qel_core::messages::EngineEvent>> engine;
};

// Four requests give two answers, because closing sends none. The empty registry dump shows that
// toast_notifier returned before writing.
TEST_F(ToastsTest, WithoutAnIdentityNothingShowsAndNothingIsWritten) {
  request(Request::Permission{1});
  show(2, "n1");
  request(Request::Close{"n1"});
  request(Request::CloseAll{});
  EXPECT_EQ(answers(), (std::vector<std::string>{"id=1 permission=unavailable", "id=2 shown=false"}));
  EXPECT_TRUE(os::notify::testing::records().empty());
  EXPECT_EQ(os::registry::dump_for_testing(), "[]\n");
}

TEST_F(ToastsTest, PermissionFollowsTheSetting) {
  with_identity();
  // The service flag decides whether the setting can be read at all. The last case has it off and
  // still expects "granted".
  const struct {
    uint32_t setting;
    bool service;
    std::string answer;
  } cases[] = {
      {os::notify::NotificationSetting_Enabled, true, "granted"},
      {os::notify::NotificationSetting_DisabledForUser, true, "denied"},
      // A setting that cannot be read counts as enabled.
      {os::notify::NotificationSetting_Enabled, false, "granted"},
  };
  // A new id for each case ties the answer to its own request.
  std::uint32_t id = 0;
  for (const auto& c : cases) {
    os::notify::testing::set_setting(c.setting);
    os::testing::set_available(os::notify::testing::kNotificationService, c.service);
    request(Request::Permission{++id});
    EXPECT_EQ(answers(), std::vector<std::string>{"id=" + std::to_string(id) + " permission=" + c.answer});
  }
  // Turned on again so that later tests find the service available.
  os::testing::set_available(os::notify::testing::kNotificationService, true);
}

// The first request writes the identity's registration; a failed write
// fails that request and the next one writes again.
TEST_F(ToastsTest, TheRegistrationIsWrittenOnceAndRetriedAfterAFailure) {
  with_identity();
  qel_testing::CapturingLogger log;
  // A single failing write is enough: write_registration stops at it and the flag stays false, so
  // the second show repeats the registration and succeeds.
  os::testing::fail_next(os::registry::kFaultSetValue, 1, 5);
  show(1, "n1");
  EXPECT_EQ(answers(), std::vector<std::string>{"id=1 shown=false"});
  ASSERT_EQ(log.lines.size(), 1u);
  // Only the start is compared, as the rest is the error's own text.
  EXPECT_TRUE(log.lines[0].starts_with("WARN qel_platform_windows::notifications: notifications: not shown: "));
  show(2, "n1");
  EXPECT_EQ(answers(), std::vector<std::string>{"id=2 shown=true"});
  const std::string clsid = qel_engine::notifications::activator_clsid("dev.qel.mail");
  const std::u16string key = u"Software\\Classes\\AppUserModelId\\dev.qel.mail";
  const auto value = [](std::u16string_view key, std::optional<std::u16string_view> name) {
    auto data = shell::read_value(key, name, os::registry::RRF_RT_REG_SZ);
    return data && *data ? os::utf8_lossy(shell::string_of(**data)) : std::string("<none>");
  };
  EXPECT_EQ(value(key, u"DisplayName"), "Mail");
  EXPECT_EQ(value(key, u"CustomActivator"), clsid);
  EXPECT_EQ(value(key, u"IconUri"), "");
  // No name reads the key's default value. Just the end of the command is checked because the
  // executable's path differs between machines.
  const std::string server = value(os::utf16_lossy("Software\\Classes\\CLSID\\" + clsid + "\\LocalServer32"), std::nullopt);
  EXPECT_TRUE(server.ends_with("\" -ToastActivated")) << server;
  // Written once: later writes would fail now, and the show goes on.
  os::testing::fail_next(os::registry::kFaultSetValue, 10, 5);
  show(3, "n2");
  EXPECT_EQ(answers(), std::vector<std::string>{"id=3 shown=true"});
}

// A long id's toast is shown and closed under its hashed tag; a short
// one's under the id itself; close all takes the group.
TEST_F(ToastsTest, ToastsAreShownAndClosedUnderTheirTagsInTheGroup) {
  with_identity();
  // One unit above the limit, so its tag is the hash that the ToastNames test also expects.
  const std::string long_id(65, 'a');
  request(Request::Show{1, {.id = long_id, .title = "<b> & c", .silent = true}});
  request(Request::Show{2, {.id = "n2", .title = "T", .body = "B"}});
  request(Request::Close{long_id});
  request(Request::CloseAll{});
  // The two closing requests add no lines here; their effect is seen in the records below.
  EXPECT_EQ(answers(), (std::vector<std::string>{"id=1 shown=true", "id=2 shown=true"}));
  using os::notify::testing::RecordKind;
  const auto records = os::notify::testing::records();
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0].kind, RecordKind::shown);
  EXPECT_EQ(records[0].tag, u"161826d56cd6e5fba5fb78a0e50bf924");
  EXPECT_EQ(records[0].group, u"qel");
  EXPECT_EQ(records[0].app_id, u"dev.qel.mail");
  // The title's markup must arrive as text, so the tag characters and the ampersand are escaped in
  // the document handed over.
  EXPECT_NE(records[0].document.find(u"<text>&lt;b&gt; &amp; c</text>"), std::u16string::npos);
  EXPECT_EQ(records[1].tag, u"n2");
  EXPECT_EQ(records[2].kind, RecordKind::removed_tag);
  // Equal to the tag of the first record: closing finds the toast only if both sides hash the id
  // the same way.
  EXPECT_EQ(records[2].tag, u"161826d56cd6e5fba5fb78a0e50bf924");
  EXPECT_EQ(records[3].kind, RecordKind::removed_group);
  EXPECT_EQ(records[3].group, u"qel");
}

TEST_F(ToastsTest, ADisabledSettingShowsNothingWithoutAWarning) {
  with_identity();
  qel_testing::CapturingLogger log;
  // show returns before the toast is handed over. A disabled setting is an ordinary answer, not a
  // failure, so the log must stay empty as well.
  os::notify::testing::set_setting(os::notify::NotificationSetting_DisabledForApplication);
  show(4, "n1");
  EXPECT_EQ(answers(), std::vector<std::string>{"id=4 shown=false"});
  EXPECT_TRUE(log.lines.empty());
  EXPECT_TRUE(os::notify::testing::records().empty());
}

// Presses before the application asks for them wait, in order; a press
// brings the minimised main window back.
TEST_F(ToastsTest, PressesWaitForTheTargetAndRestoreTheWindow) {
  // No identity is set: delivering a press needs just a listening surface. As none has asked yet,
  // both ids wait and no event is sent.
  deliver_press("first");
  deliver_press("second");
  EXPECT_TRUE(answers().empty());
  (void)w::show_window(hwnd, w::SW_SHOWMINIMIZED);
  // Makes sure the window really is minimised, or the check for its return further down would
  // prove nothing.
  ASSERT_TRUE(w::is_iconic(hwnd));
  request(Request::Listen{});
  // The waiting presses are delivered within the Listen request itself, so no messages need
  // pumping before reading them.
  EXPECT_EQ(answers(), (std::vector<std::string>{"pressed=first", "pressed=second"}));
  EXPECT_FALSE(w::is_iconic(hwnd));
  // The target is known by now, so this press skips the queue.
  deliver_press("third");
  EXPECT_EQ(answers(), std::vector<std::string>{"pressed=third"});
}

// The badge waits for the taskbar button: before it a failure is a debug
// record, and the button's creation applies the stored count.
TEST_F(ToastsTest, TheBadgeIsAppliedWhenTheTaskbarButtonAppears) {
  qel_testing::CapturingLogger log;
  request(Request::SetBadge{100});
  // The surface keeps the true count; the shortening to "99+" happens when the badge is drawn.
  EXPECT_EQ(surface->badge_count, 100u);
  // One window and one record: set_taskbar_badge stops at its first failure.
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_TRUE(log.lines[0].starts_with("DEBUG qel_platform_windows::notifications: notifications: no badge yet: "));
  w::testing::set_taskbar_running(true);
  (void)w::show_window(hwnd, w::SW_SHOW);
  // The button appears through window messages, so the loop has to run; the time limit turns a
  // button that never comes into a failed test, not a hang.
  ASSERT_TRUE(run_loop::pump_until([&] { return w::has_taskbar_button(hwnd); }, std::chrono::seconds(2)));
  const auto badge_calls = [] {
    std::vector<os::tray::testing::TaskbarCall> out;
    for (const auto& call : os::tray::testing::taskbar_calls()) {
      // Leaves out the other taskbar calls and the failed attempts, so an entry here means that an
      // overlay was set or cleared.
      if (call.call == "set_overlay_icon" && call.hr.value == 0) out.push_back(call);
    }
    return out;
  };
  ASSERT_TRUE(run_loop::pump_until([&] { return !badge_calls().empty(); }, std::chrono::seconds(2)));
  auto calls = badge_calls();
  EXPECT_EQ(calls.back().description, u"99+");
  ASSERT_TRUE(calls.back().icon.has_value());
  EXPECT_EQ(calls.back().icon->width, badge_side(hwnd));
  request(Request::SetBadge{7});
  request(Request::SetBadge{0});
  calls = badge_calls();
  // At least three, not exactly: the stored count may be applied more than once, so the checks
  // below count from the end.
  ASSERT_GE(calls.size(), 3u);
  EXPECT_EQ(calls[calls.size() - 2].description, u"7");
  // Clearing passes a null icon, which is recorded as no icon.
  EXPECT_FALSE(calls.back().icon.has_value());
  EXPECT_EQ(surface->badge_count, 0u);
}

}  // namespace
}  // namespace qel_platform_windows::notifications
