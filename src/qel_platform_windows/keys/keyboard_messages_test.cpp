/*
 * Drives the keyboard message handlers with made-up messages and checks which events the engine
 * hears, what text lands in a field and which status comes back. The UTF-16 decoder is tested
 * without a window; the rest share a fixture with one surface, its window and an engine end that
 * collects events. Tests that send through the window run its whole handler, while those that care
 * about the status call handle_keyboard_message directly. A sent message is handled at once, but a
 * WM_CHAR made by translation is posted and has to be pumped or peeked from the queue.
 */
#include "qel_platform_windows/keys/keyboard_messages.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/ime/ime_values.h"
#include "os/textedit/testing.h"
#include "os/window/keyboard.h"
#include "os/window/queue.h"
#include "os/window/window_values.h"
#include "qel_core/messages/prop_value.h"
#include "qel_platform_windows/input/key_dispatch.h"
#include "qel_platform_windows/key_bindings/bound_keys.h"
#include "qel_platform_windows/keys/key_capture.h"
#include "qel_platform_windows/testing/engine_end.h"
#include "qel_platform_windows/testing/ui_fixture.h"
#include "qel_platform_windows/text_input/focus.h"
#include "qel_platform_windows/text_input/text_field.h"
#include "qel_platform_windows/window/messages.h"
#include "qel_util/utf.h"

namespace qel_platform_windows::keys {
namespace {

namespace w = os::window;
namespace rec = qel_core::records;
namespace msg = qel_core::messages;
using rec::EventKind;

// One pending unit, starting at 0, runs through all units of a case, so a row checks the kept
// state as well as the text. In the last row 0xD83D waits, 0xD83E replaces it, and 0xDD14
// completes U+1F914.
TEST(DecodeCharUnitTest, UnitsBecomeTextOncePaired) {
  struct Case {
    const char* name;
    std::vector<char16_t> units;
    std::vector<std::string> texts;  // one entry per unit; "-" for none
  };
  const Case cases[] = {
      {"a plain unit", {u'a'}, {"a"}},
      {"a pair is one character", {0xD83D, 0xDE00}, {"-", "\xF0\x9F\x98\x80"}},
      {"a low half alone is the replacement character", {0xDE00}, {"\xEF\xBF\xBD"}},
      {"a high half another unit follows is dropped", {0xD83D, u'b'}, {"-", "b"}},
      {"a stale high half pairs with no later low half", {0xD83D, u'b', 0xDE00}, {"-", "b", "\xEF\xBF\xBD"}},
      {"a second high half replaces the first", {0xD83D, 0xD83E, 0xDD14}, {"-", "-", "\xF0\x9F\xA4\x94"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char16_t pending = 0;
    std::vector<std::string> got;
    // The "-" keeps the place of a unit that gave no text, so the lists also show at which unit a
    // character came out.
    for (const char16_t unit : c.units) got.push_back(decode_char_unit(pending, unit).value_or("-"));
    EXPECT_EQ(got, c.texts);
  }
}

class KeyboardMessagesTest : public testing::UiFixture {
 protected:
  // The field services are reset before the surface exists, and the engine end is attached once
  // there is a surface to attach to. The record of ignored messages is cleared last, so a test
  // does not count those of the set-up.
  void SetUp() override {
    UiFixture::SetUp();
    reset_field_services();
    surface = surface_with_window();
    hwnd = surface->window_cell->get();
    surface->root_view->frame = {0, 0, 400, 300};
    engine.emplace(*surface);
    os::textedit::testing::clear_ignored_messages();
  }
  // References go before the things they belong to: the views and the focus entries are dropped
  // while the surface still stands, then the engine end built on the surface, and then the surface
  // itself.
  void TearDown() override {
    views.clear();
    surface->window_tables.borrow_mut()->focused_field.reset();
    surface->window_tables.borrow_mut()->focused_views.clear();
    engine.reset();
    surface.reset();
    reset_field_services();
    UiFixture::TearDown();
  }

  // Looks the data up from the window handle at each call, so it may be used only while the window
  // has its data.
  app_window::WindowData& data() { return *app_window::window_data_of(hwnd); }

  // The view goes under the given parent, or under the root view when there is none. The list
  // keeps a reference, so the returned view stays valid until TearDown.
  view::View& add_view(rec::NodeId id, view::ViewKind kind, view::View* parent = nullptr) {
    view::ViewRef v = view::new_view(id, kind);
    v->frame = {10, 10, 200, 40};
    view::insert_child(parent != nullptr ? *parent : *surface->root_view, *v, nullptr);
    views.push_back(v);
    return *v;
  }
  view::View& add_field(rec::NodeId id) {
    view::View& v = add_view(id, view::ViewKind::Input);
    text_input::create_field(v, surface->key);
    return v;
  }
  // The event flags lie in two 64-bit words. A kind below 64 sets its bit in the low word, any
  // other sets bit kind % 64 in the high one: a kind of 70 would set bit 6 there.
  static void listen(view::View& v, EventKind kind) {
    const auto k = static_cast<uint32_t>(kind);
    (k < 64 ? v.side.edit().event_flags.low : v.side.edit().event_flags.high) |= uint64_t{1} << (k % 64);
  }
  // Writes the main window's table entry and nothing else, so no focus handling runs; fields get
  // their focus through move_focus instead.
  void focus(view::View& v) { surface->window_tables.borrow_mut()->focused_views[rec::kRootNode] = view::ViewRef(&v); }

  // The key events sent, as (target, kind, key name).
  struct Heard {
    rec::NodeId target;
    EventKind kind;
    std::string key;
    friend bool operator==(const Heard&, const Heard&) = default;
  };
  // Other kinds are skipped before the payload is read, because std::get throws when the payload
  // is not a field list. A key event without a name comes out with an empty one and fails the
  // comparison. The tests count on a call returning only the events since the one before.
  std::vector<Heard> key_events() {
    std::vector<Heard> out;
    for (const auto& e : engine->element_events()) {
      if (e.kind != EventKind::KeyDown && e.kind != EventKind::KeyUp) continue;
      const auto& fields = std::get<rec::FieldList>(e.payload);
      const std::string* key = fields.find<std::string>("key");
      out.push_back({e.target, e.kind, key ? *key : ""});
    }
    return out;
  }

  // Works only for a view that has a text field, such as one from add_field, since the field is
  // dereferenced.
  std::string text_of(view::View& v) {
    return qel_util::utf::utf16_to_utf8_lossy(text_input::read_text_lf(*v.text_field));
  }

  surface::SurfaceRef surface;
  w::Hwnd hwnd;
  std::optional<testing::EngineEnd> engine;
  std::vector<view::ViewRef> views;
};

TEST_F(KeyboardMessagesTest, TheFocusedViewHearsItsKeysWhenItOrAnAncestorListens) {
  view::View& outer = add_view(4, view::ViewKind::Plain);
  view::View& inner = add_view(6, view::ViewKind::Plain, &outer);
  focus(inner);
  w::send_message(hwnd, w::WM_KEYDOWN, 'A', 0x1E << 16 | 1);
  EXPECT_TRUE(key_events().empty()) << "nothing on the way up listens";
  // The ancestor listens for key-ups only, yet the key-down is expected too: one key listener on
  // the way up is enough for both kinds to be sent.
  listen(outer, EventKind::KeyUp);
  w::send_message(hwnd, w::WM_KEYDOWN, 'A', 0x1E << 16 | 1);
  // The top two bits of 0xC0000001 say that the key was down before and is now being released, as
  // a real key-up has them.
  w::send_message(hwnd, w::WM_KEYUP, 'A', 0x1E << 16 | 0xC000'0001);
  // The target is the focused view itself: the engine takes the keys up
  // to the ancestors that handle them.
  EXPECT_EQ(key_events(), (std::vector<Heard>{{6, EventKind::KeyDown, "a"}, {6, EventKind::KeyUp, "a"}}));
}

TEST_F(KeyboardMessagesTest, WithoutAFocusedViewTheRootHearsTheKeysUnlessAFieldTakesThem) {
  listen(*surface->root_view, EventKind::KeyDown);
  w::send_message(hwnd, w::WM_KEYDOWN, w::VK_RETURN, 0x1C << 16 | 1);
  EXPECT_EQ(key_events(), (std::vector<Heard>{{rec::kRootNode, EventKind::KeyDown, "Enter"}}));
  view::View& field = add_field(8);
  // Events that the focus move may send are thrown away below, so the check sees only what the
  // second Enter causes.
  text_input::move_focus(*surface, &field);
  (void)engine->element_events();
  w::send_message(hwnd, w::WM_KEYDOWN, w::VK_RETURN, 0x1C << 16 | 1);
  EXPECT_TRUE(key_events().empty()) << "the focused field handles its keys itself";
}

TEST_F(KeyboardMessagesTest, KeyEventTimesNeverGoBack) {
  listen(*surface->root_view, EventKind::KeyDown);
  const keys::KeyRecord now = make_key_record(w::WM_KEYDOWN, 'A', 0, 0, 0);
  // This call sets the time that the next one is held against, so both have to use the same
  // surface.
  const double first = input::key_event_time(*surface, now);
  // A message stamped long ago would be earlier than the last event.
  keys::KeyRecord old = now;
  old.time = 1;
  EXPECT_GE(input::key_event_time(*surface, old), first);
}

TEST_F(KeyboardMessagesTest, TwoCharMessagesOfAPairTypeOneCharacter) {
  view::View& field = add_field(8);
  text_input::move_focus(*surface, &field);
  w::send_message(hwnd, w::WM_CHAR, 0xD83D, 1);
  // The high half waits in the window's data and not in the field, so the text stays empty until
  // the second message.
  EXPECT_EQ(data().high_surrogate, 0xD83D);
  EXPECT_EQ(text_of(field), "");
  w::send_message(hwnd, w::WM_CHAR, 0xDE00, 1);
  EXPECT_EQ(text_of(field), "\xF0\x9F\x98\x80");
  EXPECT_EQ(data().high_surrogate, 0);
  // A low half alone types the replacement character, never a broken one.
  w::send_message(hwnd, w::WM_CHAR, 0xDE00, 1);
  EXPECT_EQ(text_of(field), "\xF0\x9F\x98\x80\xEF\xBF\xBD");
}

// A handled Alt combination swallows its WM_SYSCHAR and the Alt key's
// release (no menu beep, no menu bar); one nothing took leaves both to the
// default procedure.
TEST_F(KeyboardMessagesTest, AHandledAltKeySwallowsItsCharacterAndTheAltRelease) {
  // Calls the handler directly, since a sent message returns only a result and would hide whether
  // the key was handled or left to the default procedure.
  const auto status = [&](uint32_t message, w::WParam wparam, w::LParam lparam) {
    return handle_keyboard_message(*surface, data(), hwnd, message, wparam, lparam).status;
  };
  // Bit 29 of lParam is the context code, set while Alt is held. The Alt releases below come
  // without it.
  constexpr w::LParam kAlt = 1 << 29;
  // Alt+F is bound; Alt+G is not.
  auto record = std::make_shared<qel_core::tree::KeyBindingsRecord>();
  // The binding is put straight into the capture list of the root id, which is the id of the main
  // window that the messages are for.
  record->bindings = std::make_shared<const qel_core::tree::RootKeyBindings>(qel_core::tree::RootKeyBindings{
      {.kind = key_bindings::kPlatformBinding, .modifiers = key_bindings::kBindingAlt, .key = 'F', .action = 3}});
  surface->key_capture.lists[rec::kRootNode] = record;
  const std::array<std::uint8_t, 256> none{};
  std::array<std::uint8_t, 256> alt_held{};
  alt_held[w::VK_MENU] = 0x80;
  w::set_keyboard_state(alt_held);
  // Alt alone matches no binding, so its press is left to the default procedure; F pressed with it
  // is what the binding takes.
  EXPECT_EQ(status(w::WM_SYSKEYDOWN, w::VK_MENU, 0x38 << 16 | kAlt | 1), app_window::Status::NotHandled);
  EXPECT_EQ(status(w::WM_SYSKEYDOWN, 'F', 0x21 << 16 | kAlt | 1), app_window::Status::Handled);
  EXPECT_EQ(status(w::WM_SYSCHAR, 'f', kAlt), app_window::Status::Handled);
  // The key state is cleared before the key-up, as Alt is no longer down when its release is
  // handled.
  w::set_keyboard_state(none);
  EXPECT_EQ(status(w::WM_SYSKEYUP, w::VK_MENU, 0x38 << 16 | 0xC000'0001), app_window::Status::Handled);
  EXPECT_EQ(status(w::WM_SYSCHAR, 'f', kAlt), app_window::Status::NotHandled) << "the release ended the mark";

  // The same sequence with the unbound G is the counterpart: nothing takes the key, so the
  // character and the Alt release, both swallowed above, now pass.
  w::set_keyboard_state(alt_held);
  EXPECT_EQ(status(w::WM_SYSKEYDOWN, 'G', 0x22 << 16 | kAlt | 1), app_window::Status::NotHandled);
  EXPECT_EQ(status(w::WM_SYSCHAR, 'g', kAlt), app_window::Status::NotHandled);
  w::set_keyboard_state(none);
  EXPECT_EQ(status(w::WM_SYSKEYUP, w::VK_MENU, 0x38 << 16 | 0xC000'0001), app_window::Status::NotHandled);
}

TEST_F(KeyboardMessagesTest, ACapturedKeyDownNothingTakesStillTypesItsCharacter) {
  view::View& field = add_field(8);
  text_input::move_focus(*surface, &field);
  // Sending the renamed number leads through handle_captured_key. The dispatch does not take the
  // key, so it is replayed as WM_KEYDOWN and translated, which posts the character.
  w::send_message(hwnd, window::MSG_KEY_DOWN, 'Q', 0x10 << 16 | 1);
  // The replay's translation posted the character the renaming withheld.
  w::testing::pump_until_idle();
  EXPECT_EQ(text_of(field), "q");
}

// A captured printable key-down keeps its character exactly when no view
// that handles onKeyDown heard it.
TEST_F(KeyboardMessagesTest, ACapturedKeyTypesItsCharacterOnlyWhenNoKeyHandlerConsumedIt) {
  // The focus stays on the inner view in all cases; only the view that listens changes.
  view::View& outer = add_view(4, view::ViewKind::Plain);
  view::View& target = add_view(6, view::ViewKind::Plain, &outer);
  focus(target);
  // The filter lets the focused view capture all keys. Without a capture the key-down would not be
  // renamed, and the check on MSG_KEY_DOWN below would stop the test.
  msg::KeyCapture all{.code = static_cast<uint8_t>(qel_core::input::KeyFilter::All)};
  target.paint_props.edit().capture_keys = std::make_shared<const msg::KeyCapture>(all);
  struct Case {
    const char* name;
    view::View* listener;  // the view with onKeyDown, if any
    bool consumed;
  };
  const Case cases[] = {
      {"nobody handles key-downs", nullptr, false},
      {"the target handles them", &target, true},
      {"an ancestor handles them", &outer, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The cases share both views, so the flags are cleared first; otherwise the target's listener
    // from the second case would still be there in the third and hide whether the ancestor's
    // counts.
    outer.side.edit().event_flags = {};
    target.side.edit().event_flags = {};
    if (c.listener != nullptr) listen(*c.listener, EventKind::KeyDown);
    // The key arrives renamed, as the capture before translation left it.
    w::Msg m{.hwnd = hwnd, .message = w::WM_KEYDOWN, .wparam = 'Q', .lparam = 0x10 << 16 | 1};
    // Renames the message in place, which is why the send below takes its number from m.
    pretranslate_key_down(m);
    ASSERT_EQ(m.message, window::MSG_KEY_DOWN);
    w::send_message(hwnd, m.message, m.wparam, m.lparam);
    w::Msg typed{};
    // The filter admits WM_CHAR alone, and PM_REMOVE takes it off the queue so that it is not
    // found again in the next case. Peeking instead of pumping keeps the character from being
    // dispatched before it is checked.
    const bool char_posted = w::peek_message(typed, hwnd, w::WM_CHAR, w::WM_CHAR, w::PM_REMOVE);
    EXPECT_EQ(char_posted, !c.consumed);
    if (char_posted) {
      EXPECT_EQ(typed.wparam, static_cast<w::WParam>('q'));
    }
    // The first case has no listener and still expects the event: the capture is reason enough to
    // send it, unlike the uncaptured key of the first fixture test.
    EXPECT_EQ(key_events(), (std::vector<Heard>{{6, EventKind::KeyDown, "q"}})) << "the target hears it either way";
  }
}

TEST_F(KeyboardMessagesTest, ImeMessagesWithoutAFocusedFieldGoToTheDefaultProcedure) {
  for (const uint32_t m : {w::WM_IME_STARTCOMPOSITION, w::WM_IME_COMPOSITION, w::WM_IME_SETCONTEXT, w::WM_IME_NOTIFY,
                           w::WM_IME_REQUEST}) {
    EXPECT_EQ(handle_keyboard_message(*surface, data(), hwnd, m, 1, os::ime::ISC_SHOWUIALL).status,
              app_window::Status::NotHandled)
        << m;
  }
  // An empty record shows that no text service was handed these messages and left them alone; the
  // handler itself turned them away.
  EXPECT_TRUE(os::textedit::testing::ignored_messages().empty());
}

TEST_F(KeyboardMessagesTest, SetContextReachesTheFieldWithoutTheCompositionWindowBit) {
  view::View& field = add_field(8);
  text_input::move_focus(*surface, &field);
  // The focus move may already have brought the service messages, so the record is emptied right
  // before the one under test.
  os::textedit::testing::clear_ignored_messages();
  const Answer answer =
      handle_keyboard_message(*surface, data(), hwnd, w::WM_IME_SETCONTEXT, 1, os::ime::ISC_SHOWUIALL);
  EXPECT_EQ(answer.status, app_window::Status::Handled);
  // The service leaves it to the default procedure, with the bit cleared.
  const auto ignored = os::textedit::testing::ignored_messages();
  // The size is asserted because the next lines index the first entry.
  ASSERT_EQ(ignored.size(), 1u);
  EXPECT_EQ(ignored[0].message, w::WM_IME_SETCONTEXT);
  // Comparing the whole lParam also shows that the other bits of the flag set arrive unchanged.
  EXPECT_EQ(ignored[0].lparam, os::ime::ISC_SHOWUIALL & ~os::ime::ISC_SHOWUICOMPOSITIONWINDOW);
}

}  // namespace
}  // namespace qel_platform_windows::keys
