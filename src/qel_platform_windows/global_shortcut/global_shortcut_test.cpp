/*
 * Checks global shortcuts from the key lookup up to the events the engine receives. The plain
 * tests cover the key, modifier and text mappings; the fixture tests register shortcuts on a
 * surface, press combinations through the hot key testing functions, pump the message queue and
 * compare what reached the engine. A registration is answered with (id, true) or (id, false), a
 * press with (id, none). The registration list, the id counter and the active keyboard layout are
 * shared between tests, so the fixture sets or clears them around each one.
 */
#include "qel_platform_windows/global_shortcut/global_shortcut.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "os/hotkey/hotkey.h"
#include "os/hotkey/hotkey_values.h"
#include "os/hotkey/testing.h"
#include "os/status.h"
#include "os/window/keyboard.h"
#include "os/window/queue.h"
#include "os/window/testing.h"
#include "os/window/window.h"
#include "os/window/window_values.h"
#include "qel_core/messages/op_record.h"
#include "qel_core/records/view_update.h"
#include "qel_platform_windows/system/platform_commands.h"
#include "qel_platform_windows/testing/engine_end.h"
#include "qel_platform_windows/testing/ui_fixture.h"
#include "testing/capturing_logger.h"

namespace qel_platform_windows::global_shortcut {
namespace {

namespace w = os::window;
namespace hk = os::hotkey;
namespace rec = qel_core::records;
using qel_core::input::Keystroke;
using qel_core::input::KeyKind;
using qel_core::input::ShortcutKey;

constexpr const char16_t* kPlainClass = u"ShortcutTestWindow";

// The flags are positional in the order Ctrl, Alt, Shift, Meta, so `stroke(k, true, false, true)`
// is Ctrl+Shift+K and `stroke(k, true, true)` is Ctrl+Alt+K.
Keystroke stroke(ShortcutKey key, bool ctrl = false, bool alt = false, bool shift = false, bool meta = false) {
  return Keystroke{.key = key, .ctrl = ctrl, .alt = alt, .shift = shift, .meta = meta};
}

// The same character can give another key, or none, under another layout, so each case names the
// layout it is looked up on. An expected `nullopt` means the shortcut cannot be registered at all.
// The US layout is made active again at the end for the tests that follow.
TEST(VirtualKeyFor, KeysFindTheirVirtualKeyOnTheLayout) {
  struct Case {
    uint64_t layout;
    ShortcutKey key;
    std::optional<uint32_t> vk;
  };
  const std::vector<Case> cases = {
      // Letters in either case and digits are their own keys.
      {w::kLayoutUs, ShortcutKey::character(U'k'), 0x4B},
      {w::kLayoutUs, ShortcutKey::character(U'K'), 0x4B},
      {w::kLayoutUs, ShortcutKey::character(U'7'), 0x37},
      // Punctuation is the key the layout types it with, without Shift.
      {w::kLayoutUs, ShortcutKey::character(U';'), 0xBA},
      {w::kLayoutUs, ShortcutKey::character(U' '), 0x20},
      // ':' needs Shift and the table has none.
      {w::kLayoutUs, ShortcutKey::character(U':'), std::nullopt},
      {w::kLayoutUs, ShortcutKey::character(U'\u00E9'), std::nullopt},
      {w::kLayoutUs, ShortcutKey::character(U'\U0001F600'), std::nullopt},
      // '+' is Shift+= on the US layout (and only the keypad's otherwise),
      // a key of its own on the German one.
      {w::kLayoutUs, ShortcutKey::character(U'+'), std::nullopt},
      {w::kLayoutGerman, ShortcutKey::character(U'+'), 0xBB},
      // ';' is Shift+, on the German layout: the table's US key stands in.
      {w::kLayoutGerman, ShortcutKey::character(U';'), 0xBA},
      {w::kLayoutUs, ShortcutKey::named(KeyKind::Enter), 0x0D},
      {w::kLayoutUs, ShortcutKey::named(KeyKind::ArrowUp), 0x26},
      {w::kLayoutUs, ShortcutKey::named(KeyKind::PageDown), 0x22},
      {w::kLayoutUs, ShortcutKey::function(1), 0x70},
      {w::kLayoutUs, ShortcutKey::function(24), 0x87},
      {w::kLayoutUs, ShortcutKey::function(25), std::nullopt},
      {w::kLayoutUs, ShortcutKey{}, std::nullopt},
  };
  for (const Case& c : cases) {
    // Going on after a failed switch would check the key against the previous case's layout.
    ASSERT_TRUE(w::activate_keyboard_layout(os::Hkl{c.layout}));
    EXPECT_EQ(virtual_key_for(c.key), c.vk) << key_text(c.key) << " on " << std::hex << c.layout;
  }
  (void)w::activate_keyboard_layout(os::Hkl{w::kLayoutUs});
}

// The flags add up as bits: Alt 1, Ctrl 2, Shift 4, Meta 8. Ctrl+Shift gives 2 + 4 = 6 and all
// four give 0xF. The 0x4000 bit is there even without a flag; it keeps a held key from sending
// further hot key messages.
TEST(HotKeyModifiers, EachFlagItsBitAndNeverRepeating) {
  EXPECT_EQ(hot_key_modifiers(stroke(ShortcutKey::character(U'k'), true, false, true)), 0x4006u);
  EXPECT_EQ(hot_key_modifiers(stroke(ShortcutKey::character(U'k'))), 0x4000u);
  EXPECT_EQ(hot_key_modifiers(stroke(ShortcutKey::character(U'k'), true, true, true, true)), 0x400Fu);
  EXPECT_EQ(hot_key_modifiers(stroke(ShortcutKey::character(U'k'), false, true)), 0x4001u);
  EXPECT_EQ(hot_key_modifiers(stroke(ShortcutKey::character(U'k'), false, false, false, true)), 0x4008u);
}

// This text goes into the refusal warnings, so it has to exist for keys without a virtual key too,
// such as ':' and F25. A character is written as UTF-8 (U+00E9 becomes the two bytes C3 A9), while
// the space is spelled out because quotes around a blank are hard to read in a log.
TEST(KeyText, TheVariantWithItsPayload) {
  EXPECT_EQ(key_text(ShortcutKey::character(U':')), "Char(':')");
  EXPECT_EQ(key_text(ShortcutKey::character(U'\u00E9')), "Char('\xC3\xA9')");
  EXPECT_EQ(key_text(ShortcutKey::character(U' ')), "Space");
  EXPECT_EQ(key_text(ShortcutKey::function(25)), "F(25)");
  EXPECT_EQ(key_text(ShortcutKey::named(KeyKind::ArrowLeft)), "Left");
  EXPECT_EQ(key_text(ShortcutKey::named(KeyKind::PageUp)), "PageUp");
}

// Gives each test one surface with its own window and an engine end that collects the events sent
// for it.
class GlobalShortcutTest : public testing::UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    (void)w::register_class({kPlainClass, 0, w::def_window_proc});
    (void)w::activate_keyboard_layout(os::Hkl{w::kLayoutUs});
    // The engine end is built on the surface, so the surface has to exist first.
    surface = surface_with_window();
    hwnd = surface->window_cell->get();
    engine.emplace(*surface);
  }
  // Releases in the reverse order of SetUp: the engine end refers to the surface and goes before
  // it. The registrations are emptied as well, since an entry left behind would count as live in
  // the next test.
  void TearDown() override {
    engine.reset();
    surface.reset();
    (void)registrations().take();
    // Ids start from 1 again, which AnUnknownHotKeyIdIsIgnored counts on: its single shortcut must
    // not receive hot key id 9.
    next_hot_key_id_cell() = 1;
    hk::testing::reset_for_testing();
    UiFixture::TearDown();
  }

  // The element events on node 1 so far as (id, registered), registered
  // none for a press.
  std::vector<std::pair<double, std::optional<bool>>> answers() {
    // Hot key presses arrive as posted messages, so nothing has reached the engine until the queue
    // has been pumped. The tests expect a second call to return just what came in since the first.
    w::testing::pump_until_idle();
    std::vector<std::pair<double, std::optional<bool>>> out;
    for (const rec::ElementEvent& e : engine->element_events()) {
      if (e.kind != rec::EventKind::Menu) continue;
      EXPECT_EQ(e.target, rec::kRootNode);
      const auto& fields = std::get<rec::FieldList>(e.payload);
      const double* id = fields.find<double>(kIdField);
      const bool* registered = fields.find<bool>(kRegisteredField);
      // A missing id becomes -1, which equals no expected id because shortcut ids are unsigned. A
      // missing `registered` field stays none and marks the event as a press.
      out.emplace_back(id ? *id : -1, registered ? std::optional<bool>(*registered) : std::nullopt);
    }
    return out;
  }

  // Whether another registration of the combination would be refused.
  static bool combination_taken(uint32_t modifiers, uint32_t vk) {
    // Finds out by trying: the combination is registered on a throwaway window and given back at
    // once if that worked, so asking leaves the state as it was. Only the "already registered"
    // error counts as taken; a failure of another kind reads as false.
    const w::Hwnd probe = w::create_window({0, kPlainClass, u"", 0, 0, 0, 10, 10, {}}).value_or(w::Hwnd{});
    const os::Result<void> r = hk::register_hot_key(probe, 0xC000, modifiers, vk);
    if (r) (void)hk::unregister_hot_key(probe, 0xC000);
    (void)w::destroy_window(probe);
    return !r && r.error().code == os::ERROR_HOTKEY_ALREADY_REGISTERED;
  }

  surface::SurfaceRef surface;
  // The window SetUp made, kept apart from `window_cell` because a test points the cell at another
  // window for a while and then puts this one back.
  w::Hwnd hwnd;
  // Optional because it needs the surface, which does not exist until SetUp runs, and so that
  // TearDown can end it first.
  std::optional<testing::EngineEnd> engine;
};

using Answers = std::vector<std::pair<double, std::optional<bool>>>;

TEST_F(GlobalShortcutTest, ARegisteredShortcutReportsEachPressOnceHoweverLongItIsHeld) {
  register_shortcut(*surface, 7, stroke(ShortcutKey::character(U'k'), true, false, true));
  EXPECT_EQ(answers(), (Answers{{7, true}}));
  // 0x4B is the virtual key of K, the same value other tests write as 'K'.
  EXPECT_TRUE(combination_taken(hk::MOD_CONTROL | hk::MOD_SHIFT, 0x4B));
  // Held down with two repeats: one press.
  hk::testing::press(hk::MOD_CONTROL | hk::MOD_SHIFT, 0x4B, 2);
  EXPECT_EQ(answers(), (Answers{{7, std::nullopt}}));
  // Without Shift it is another combination.
  hk::testing::press(hk::MOD_CONTROL, 0x4B);
  EXPECT_TRUE(answers().empty());
}

// The second call replaces the first, though both are answered with true. Ctrl+K is free again
// afterwards, so of the two presses at the end only Ctrl+Alt+J produces an event.
TEST_F(GlobalShortcutTest, RegisteringAnIdAgainKeepsOneHotKeyWithTheSecondShortcut) {
  register_shortcut(*surface, 7, stroke(ShortcutKey::character(U'k'), true));
  register_shortcut(*surface, 7, stroke(ShortcutKey::character(U'j'), true, true));
  EXPECT_EQ(answers(), (Answers{{7, true}, {7, true}}));
  ASSERT_EQ(registrations().borrow()->size(), 1u);
  EXPECT_EQ(registrations().borrow()->front().shortcut_id, 7u);
  EXPECT_FALSE(combination_taken(hk::MOD_CONTROL, 'K'));
  hk::testing::press(hk::MOD_CONTROL, 'K');
  hk::testing::press(hk::MOD_CONTROL | hk::MOD_ALT, 'J');
  EXPECT_EQ(answers(), (Answers{{7, std::nullopt}}));
}

TEST_F(GlobalShortcutTest, RefusalsAnswerFalseWithTheirMessageAndStoreNothing) {
  // Plays the part of another program that already owns Ctrl+Alt+P, so the third case fails in the
  // system call and not in the key lookup.
  hk::testing::hold_combination_elsewhere(hk::MOD_CONTROL | hk::MOD_ALT, 'P');
  struct Case {
    Keystroke keystroke;
    std::string line;
  };
  const std::vector<Case> cases = {
      {stroke(ShortcutKey::character(U':'), true),
       "WARN qel_platform_windows::global_shortcut: global shortcut: Windows has no key for Char(':')"},
      {stroke(ShortcutKey::function(25)),
       "WARN qel_platform_windows::global_shortcut: global shortcut: Windows has no key for F(25)"},
      {stroke(ShortcutKey::character(U'p'), true, true),
       "INFO qel_platform_windows::global_shortcut: global shortcut: refused: " +
           os::system_message(os::Win32Error{os::ERROR_HOTKEY_ALREADY_REGISTERED})},
  };
  // Incremented before use, so the cases run as 21, 22 and 23, and an answer left over from one
  // case could not pass for the next one's.
  uint32_t id = 20;
  for (const Case& c : cases) {
    std::vector<std::string> lines;
    {
      qel_testing::CapturingLogger log;
      register_shortcut(*surface, ++id, c.keystroke);
      // Copied out while the logger still exists; the block then ends the capture before the
      // answers are pumped.
      lines = log.lines;
    }
    EXPECT_EQ(lines, std::vector<std::string>{c.line});
    EXPECT_EQ(answers(), (Answers{{id, false}})) << c.line;
  }
  EXPECT_TRUE(registrations().borrow()->empty());
}

// Both surfaces use shortcut id 5, which shows that a registration is found by surface and id
// together. Matching by id alone would remove B as well.
TEST_F(GlobalShortcutTest, UnregisteringTakesOnlyThatSurfacesShortcut) {
  auto second = surface_with_window();
  // Declared after its surface, so it is destroyed before it, as in TearDown.
  testing::EngineEnd second_engine(*second);
  register_shortcut(*surface, 5, stroke(ShortcutKey::character(U'a'), true));
  register_shortcut(*second, 5, stroke(ShortcutKey::character(U'b'), true));
  unregister(*surface, 9);  // never registered: nothing changes
  EXPECT_EQ(registrations().borrow()->size(), 2u);
  unregister(*surface, 5);
  ASSERT_EQ(registrations().borrow()->size(), 1u);
  EXPECT_EQ(registrations().borrow()->front().window, second->window_cell->get());
  EXPECT_FALSE(combination_taken(hk::MOD_CONTROL, 'A'));
  EXPECT_TRUE(combination_taken(hk::MOD_CONTROL, 'B'));
}

TEST_F(GlobalShortcutTest, IdsWrapToOnePastTheLiveOnes) {
  // Each entry is surface, window, shortcut id and hot key id, so hot key ids 1 and 2 are in use
  // here.
  registrations().replace({{surface, hwnd, 7, 1}, {surface, hwnd, 8, 2}});
  next_hot_key_id_cell() = kLastHotKeyId;
  EXPECT_EQ(take_hot_key_id(), kLastHotKeyId);
  // After the last id the search starts over at 1, passes over the live 1 and 2 and takes 3, which
  // leaves the counter at 4.
  EXPECT_EQ(take_hot_key_id(), 3u);
  EXPECT_EQ(next_hot_key_id_cell(), 4u);
}

TEST_F(GlobalShortcutTest, NoIdLeftIsAWarningAndARefusal) {
  std::vector<ShortcutRegistration> all;
  // Occupies each id from 1 to the last with an entry that has no surface or window, so the search
  // for a free one has to give up.
  for (uint32_t id = 1; id <= kLastHotKeyId; ++id) all.push_back({{}, {}, id, id});
  registrations().replace(std::move(all));
  std::vector<std::string> lines;
  {
    qel_testing::CapturingLogger log;
    register_shortcut(*surface, 3, stroke(ShortcutKey::character(U'k'), true));
    lines = log.lines;
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"WARN qel_platform_windows::global_shortcut: " +
                                             std::string(kNoHotKeyIdLeft)}));
  EXPECT_EQ(answers(), (Answers{{3, false}}));
  // The refusal comes before the system is asked, so Ctrl+K stays free for others.
  EXPECT_FALSE(combination_taken(hk::MOD_CONTROL, 'K'));
}

TEST_F(GlobalShortcutTest, AnUnknownHotKeyIdIsIgnored) {
  register_shortcut(*surface, 42, stroke(ShortcutKey::character(U'k'), true));
  (void)answers();
  (void)w::post_message(hwnd, hk::WM_HOTKEY, 9, 0);
  EXPECT_TRUE(answers().empty());
}

TEST_F(GlobalShortcutTest, TheWindowsDestructionTakesItsShortcuts) {
  register_shortcut(*surface, 1, stroke(ShortcutKey::character(U'k'), true));
  auto second = surface_with_window();
  testing::EngineEnd second_engine(*second);
  register_shortcut(*second, 2, stroke(ShortcutKey::character(U'j'), true));
  ASSERT_EQ(registrations().borrow()->size(), 2u);
  ASSERT_TRUE(w::destroy_window(hwnd));
  // Looked at straight after the destruction with no pumping between, so the entries have to go
  // while the window is being destroyed and not through a later message.
  ASSERT_EQ(registrations().borrow()->size(), 1u);
  EXPECT_EQ(registrations().borrow()->front().shortcut_id, 2u);
}

// The engine's desktop requests reach the shortcuts through the platform
// commands; an embedded window answers without asking the system.
TEST_F(GlobalShortcutTest, TheDesktopRequestsRegisterAndUnregister) {
  // Sends the request the way the engine does, as a boxed desktop command. The form byte chooses
  // between registering and unregistering; the latter needs just the id, hence the default
  // keystroke.
  const auto request = [&](uint8_t form, uint32_t id, Keystroke keystroke = {}) {
    auto command = std::make_shared<const qel_core::messages::WindowCommand>(qel_core::messages::WindowCommand{
        .form = form, .shortcut = {id, keystroke}});
    system::run_platform_command(
        *surface, rec::ViewCommand{qel_core::messages::to_byte(qel_core::messages::ViewCommandKind::Desktop),
                                   rec::ViewCommand::Boxed(command)});
  };
  request(qel_core::messages::kRegisterGlobalShortcutForm, 4, stroke(ShortcutKey::character(U'k'), true, false, true));
  EXPECT_EQ(answers(), (Answers{{4, true}}));
  EXPECT_TRUE(combination_taken(hk::MOD_CONTROL | hk::MOD_SHIFT, 'K'));
  request(qel_core::messages::kUnregisterGlobalShortcutForm, 4);
  // Unregistering sends no answer, unlike registering.
  EXPECT_TRUE(answers().empty());
  EXPECT_FALSE(combination_taken(hk::MOD_CONTROL | hk::MOD_SHIFT, 'K'));

  const w::Hwnd host = w::create_window({0, kPlainClass, u"", w::WS_VISIBLE, 0, 0, 300, 200, {}}).value();
  const w::Hwnd embedded =
      w::create_window({0, kPlainClass, u"", w::WS_CHILD | w::WS_VISIBLE, 0, 0, 200, 100, host}).value();
  // With a child window in the cell the surface counts as embedded in a host.
  surface->window_cell->set(embedded);
  std::vector<std::string> lines;
  {
    qel_testing::CapturingLogger log;
    request(qel_core::messages::kRegisterGlobalShortcutForm, 5, stroke(ShortcutKey::character(U'k'), true));
    lines = log.lines;
  }
  surface->window_cell->set(hwnd);
  // The streamed text is evaluated only when the check fails, which is when there is a first line
  // to show.
  EXPECT_TRUE(lines.empty()) << lines.front();
  EXPECT_EQ(answers(), (Answers{{5, false}}));
  EXPECT_FALSE(combination_taken(hk::MOD_CONTROL, 'K'));
  EXPECT_TRUE(registrations().borrow()->empty());
  (void)w::destroy_window(host);
}

}  // namespace
}  // namespace qel_platform_windows::global_shortcut
