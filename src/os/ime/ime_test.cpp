/*
 * Drives the input method layer through real windows and checks what their window procedure
 * receives. The fixture registers one window class whose procedure appends to a shared log. A test
 * focuses a window, composes through a scripted input method or the desktop calls, and compares
 * the log with an exact list. Since the procedure reads the composition strings while it handles a
 * message, the log shows the context as an application would find it at that moment. The tests run
 * no message loop, so an expected message has to arrive before the call that causes it returns.
 */
#include "os/ime/ime.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/ime/testing.h"
#include "os/window/testing.h"
#include "os/window/window.h"
#include "os/window/window_values.h"

namespace os::ime {
namespace {

using namespace os::window;

// What the procedure saw: IME, focus and character messages, with the
// composition and result strings read while WM_IME_COMPOSITION was handled.
struct Seen {
  Hwnd hwnd;
  uint32_t message;
  WParam wparam;
  LParam lparam;
  // This and the result stay empty except in entries for WM_IME_COMPOSITION.
  std::u16string composition;
  std::u16string result;
  // Compares all six fields, so one vector comparison checks message order, parameters and both
  // strings.
  friend bool operator==(const Seen&, const Seen&) = default;
};
std::vector<Seen> g_seen;
// Whether WM_IME_COMPOSITION goes on to def_window_proc (an application
// that does not handle compositions).
bool g_default_compositions = false;

// Asks twice: an empty buffer gets the size in bytes, then a buffer of that size gets the text.
// For "ni" the first call answers 4, which makes a string of 2 units. Zero and the negative error
// codes both come back as an empty string.
std::u16string read(Himc himc, uint32_t index) {
  const int32_t bytes = get_composition_string(himc, index, {});
  if (bytes <= 0) return {};
  std::u16string text(static_cast<size_t>(bytes) / 2, u'\0');
  const int32_t copied =
      get_composition_string(himc, index, std::span(reinterpret_cast<uint8_t*>(text.data()), text.size() * 2));
  EXPECT_EQ(copied, bytes);
  return text;
}

// Logs a message before passing it on, so whatever def_window_proc sends in turn is logged after
// the message that caused it.
LResult ime_proc(Hwnd hwnd, uint32_t message, WParam wparam, LParam lparam) {
  switch (message) {
    case WM_IME_STARTCOMPOSITION:
    case WM_IME_ENDCOMPOSITION:
    case WM_IME_SETCONTEXT:
    case WM_IME_CHAR:
    case WM_CHAR:
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
      g_seen.push_back({hwnd, message, wparam, lparam, {}, {}});
      break;
    case WM_IME_COMPOSITION: {
      const Himc himc = get_context(hwnd);
      g_seen.push_back({hwnd, message, wparam, lparam, read(himc, GCS_COMPSTR), read(himc, GCS_RESULTSTR)});
      // Stopping here keeps def_window_proc from turning a result into characters, which would add
      // entries to the lists most tests expect.
      if (!g_default_compositions) return 0;
      break;
    }
    default:
      break;
  }
  return def_window_proc(hwnd, message, wparam, lparam);
}

class Ime : public ::testing::Test {
 protected:
  void SetUp() override {
    window::testing::reset_for_testing();
    testing::reset_for_testing();
    g_seen.clear();
    g_default_compositions = false;
    // A fatal failure in SetUp skips the test body, so no test runs without its window class.
    ASSERT_TRUE(register_class(WindowClass{u"ImeWindow", 0, ime_proc}));
  }
  void TearDown() override {
    testing::reset_for_testing();
    window::testing::reset_for_testing();
  }
  // Uses EXPECT because ASSERT needs a function returning void; on failure the test goes on with a
  // null handle.
  Hwnd make() {
    auto hwnd = create_window(CreateParams{0, u"ImeWindow", u"", WS_OVERLAPPEDWINDOW, 0, 0, 300, 200});
    EXPECT_TRUE(hwnd);
    return hwnd.value_or(Hwnd{});
  }
  // A focused window with the input method in use.
  Hwnd focused() {
    const Hwnd hwnd = make();
    // This call does more than check: asking for a context puts the input method in use, so it has
    // to come before the focus change.
    EXPECT_TRUE(get_context(hwnd));
    show_window(hwnd, SW_SHOW);
    set_focus(hwnd);
    // Drops the messages of showing and focusing, so a test's log starts empty.
    g_seen.clear();
    return hwnd;
  }
};

// 0x08 | 0x10 | 0x80, which is 0x98: the lParam expected for every update.
constexpr LParam kUpdate = GCS_COMPSTR | GCS_COMPATTR | GCS_CURSORPOS;

TEST_F(Ime, CompositionsSendTheirMessagesInOrder) {
  struct Case {
    const char* name;
    // A plain function pointer is enough because the scripts capture nothing.
    void (*script)(testing::ScriptedIme&);
    std::vector<Seen> expected;  // hwnd filled in below
  };
  // In the updates below the cursor is at the end of the text, and wParam is expected to be the
  // last unit: "ni" gives 'i', "ka" gives 'a'.
  const Case cases[] = {
      {"start, updates, commit",
       [](testing::ScriptedIme& ime) {
         ime.start();
         ime.update(u"n", 1);
         ime.update(u"ni", 2);
         ime.commit(u"\u4F60");
       },
       {{{}, WM_IME_STARTCOMPOSITION, 0, 0, u"", u""},
        {{}, WM_IME_COMPOSITION, u'n', kUpdate, u"n", u""},
        {{}, WM_IME_COMPOSITION, u'i', kUpdate, u"ni", u""},
        {{}, WM_IME_COMPOSITION, 0x4F60, GCS_RESULTSTR, u"", u"\u4F60"},
        {{}, WM_IME_ENDCOMPOSITION, 0, 0, u"", u""}}},
      {"start, update, cancel",
       [](testing::ScriptedIme& ime) {
         ime.start();
         ime.update(u"ka", 2);
         ime.cancel();
       },
       {{{}, WM_IME_STARTCOMPOSITION, 0, 0, u"", u""},
        {{}, WM_IME_COMPOSITION, u'a', kUpdate, u"ka", u""},
        {{}, WM_IME_COMPOSITION, 0, 0, u"", u""},
        {{}, WM_IME_ENDCOMPOSITION, 0, 0, u"", u""}}},
      {"steps without a start send nothing",
       [](testing::ScriptedIme& ime) {
         ime.update(u"x", 1);
         ime.commit(u"x");
         ime.cancel();
       },
       {}},
      {"a second start joins the open composition",
       [](testing::ScriptedIme& ime) {
         ime.start();
         ime.start();
         ime.commit(u"y");
       },
       {{{}, WM_IME_STARTCOMPOSITION, 0, 0, u"", u""},
        {{}, WM_IME_COMPOSITION, u'y', GCS_RESULTSTR, u"", u"y"},
        {{}, WM_IME_ENDCOMPOSITION, 0, 0, u"", u""}}},
  };
  for (const Case& c : cases) {
    // A new window for each case; focused() also clears what the previous case and the destruction
    // of its window logged.
    const Hwnd hwnd = focused();
    testing::ScriptedIme ime;
    c.script(ime);
    // The table is const and was written before the window existed, so a copy gets the handle.
    std::vector<Seen> expected = c.expected;
    for (Seen& s : expected) s.hwnd = hwnd;
    EXPECT_EQ(g_seen, expected) << c.name;
    EXPECT_FALSE(composing()) << c.name;
    destroy_window(hwnd);
  }
}

TEST_F(Ime, NotifyCompletesOrCancelsTheOpenComposition) {
  const Hwnd hwnd = focused();
  const Himc himc = get_context(hwnd);
  testing::ScriptedIme ime;
  // Nothing open: nothing to do, but a context and a known action.
  EXPECT_TRUE(notify(himc, NI_COMPOSITIONSTR, CPS_COMPLETE, 0));
  EXPECT_TRUE(g_seen.empty());
  ime.start();
  ime.update(u"abc", 1);
  EXPECT_TRUE(composing());
  // The position is the return value itself, not a byte count, and no buffer is needed.
  EXPECT_EQ(get_composition_string(himc, GCS_CURSORPOS, {}), 1);
  g_seen.clear();
  EXPECT_TRUE(notify(himc, NI_COMPOSITIONSTR, CPS_COMPLETE, 0));
  // The text has three units but wParam carries just the first, 'a'; the procedure reads the whole
  // result from the context.
  EXPECT_EQ(g_seen, (std::vector<Seen>{{hwnd, WM_IME_COMPOSITION, u'a', GCS_RESULTSTR, u"", u"abc"},
                                       {hwnd, WM_IME_ENDCOMPOSITION, 0, 0, u"", u""}}));
  ime.start();
  ime.update(u"de", 2);
  g_seen.clear();
  EXPECT_TRUE(notify(himc, NI_COMPOSITIONSTR, CPS_CANCEL, 0));
  // The result is empty here although "abc" was committed before on the same context, so an old
  // result must not show up in a cancel.
  EXPECT_EQ(g_seen, (std::vector<Seen>{{hwnd, WM_IME_COMPOSITION, 0, 0, u"", u""},
                                       {hwnd, WM_IME_ENDCOMPOSITION, 0, 0, u"", u""}}));
  EXPECT_FALSE(composing());
  // 2 is neither CPS_COMPLETE (1) nor CPS_CANCEL (4). It is refused for that, not because nothing
  // is open: the first call of this test succeeded in the same state.
  EXPECT_FALSE(notify(himc, NI_COMPOSITIONSTR, 2, 0));
  EXPECT_FALSE(notify(Himc{}, NI_COMPOSITIONSTR, CPS_COMPLETE, 0));
}

TEST_F(Ime, ADissociatedWindowHasNoContextAndNoCompositions) {
  const Hwnd hwnd = focused();
  const Himc himc = get_context(hwnd);
  ASSERT_TRUE(himc);
  EXPECT_TRUE(release_context(hwnd, himc));
  EXPECT_TRUE(associate_context_ex(hwnd, Himc{}, 0));
  EXPECT_FALSE(get_context(hwnd));
  testing::ScriptedIme ime;
  // The window still has the focus but no context, so the start opens nothing and the update finds
  // nothing to change.
  ime.start();
  ime.update(u"x", 1);
  EXPECT_TRUE(g_seen.empty());
  EXPECT_TRUE(associate_context_ex(hwnd, Himc{}, IACE_DEFAULT));
  // The same handle returns, so dissociating must not destroy the default context.
  EXPECT_EQ(get_context(hwnd), himc);
  // Another window's context can be lent, a context that is none cannot.
  const Hwnd other = make();
  EXPECT_TRUE(associate_context_ex(other, himc, 0));
  EXPECT_EQ(get_context(other), himc);
  // Adding 2^32 leaves the low 32 bits as they were, so a lookup that cut the handle to 32 bits
  // would wrongly accept it.
  EXPECT_FALSE(associate_context_ex(other, Himc{himc.value + 0x1'0000'0000ull}, 0));
  destroy_window(other);
  EXPECT_FALSE(get_context(other));
  EXPECT_FALSE(associate_context_ex(other, Himc{}, IACE_DEFAULT));
  // A window's context goes with it.
  destroy_window(hwnd);
  // The error tells a context that is gone from a live one with no text, which would answer 0.
  EXPECT_EQ(get_composition_string(himc, GCS_COMPSTR, {}), IMM_ERROR_GENERAL);
}

TEST_F(Ime, FocusChangesSetTheContexts) {
  const Hwnd a = make();
  const Hwnd b = make();
  show_window(a, SW_SHOW);
  // Showing the window gave it the focus, as the WM_KILLFOCUS expected below relies on; those
  // messages are not of interest.
  g_seen.clear();
  // The input method is not in use yet.
  set_focus(b);
  auto focus_messages = [] {
    std::vector<Seen> out;
    for (const Seen& s : g_seen) {
      if (s.message == WM_SETFOCUS || s.message == WM_KILLFOCUS || s.message == WM_IME_SETCONTEXT) out.push_back(s);
    }
    return out;
  };
  EXPECT_EQ(focus_messages(), (std::vector<Seen>{{a, WM_KILLFOCUS, b.value, 0, {}, {}},
                                                 {b, WM_SETFOCUS, a.value, 0, {}, {}}}));
  (void)get_context(a);
  g_seen.clear();
  set_focus(a);
  // Each window hears WM_IME_SETCONTEXT before its own focus message, and the losing window gets
  // both of its messages first.
  EXPECT_EQ(focus_messages(), (std::vector<Seen>{{b, WM_IME_SETCONTEXT, 0, ISC_SHOWUIALL, {}, {}},
                                                 {b, WM_KILLFOCUS, a.value, 0, {}, {}},
                                                 {a, WM_IME_SETCONTEXT, 1, ISC_SHOWUIALL, {}, {}},
                                                 {a, WM_SETFOCUS, b.value, 0, {}, {}}}));
}

TEST_F(Ime, AWindowThatLeavesCompositionsToTheDefaultGetsCharacters) {
  const Hwnd hwnd = focused();
  g_default_compositions = true;
  testing::ScriptedIme ime;
  ime.start();
  ime.update(u"\u3042", 1);
  // U+1F600 lies outside the BMP and takes two units, 0xD83D and 0xDE00. The commit therefore has
  // three units and yields three WM_IME_CHAR messages.
  ime.commit(u"\u65E5\U0001F600");
  std::vector<std::pair<uint32_t, WParam>> characters;
  for (const Seen& s : g_seen) {
    if (s.message == WM_IME_CHAR || s.message == WM_CHAR) characters.emplace_back(s.message, s.wparam);
  }
  // Each WM_CHAR directly follows its WM_IME_CHAR, as the default handling produces it. The
  // update's U+3042 is absent: only results become characters.
  EXPECT_EQ(characters, (std::vector<std::pair<uint32_t, WParam>>{{WM_IME_CHAR, 0x65E5},
                                                                  {WM_CHAR, 0x65E5},
                                                                  {WM_IME_CHAR, 0xD83D},
                                                                  {WM_CHAR, 0xD83D},
                                                                  {WM_IME_CHAR, 0xDE00},
                                                                  {WM_CHAR, 0xDE00}}));
  (void)hwnd;
}

TEST_F(Ime, CompositionStringsAreReadInBytes) {
  const Hwnd hwnd = focused();
  const Himc himc = get_context(hwnd);
  testing::ScriptedIme ime;
  ime.start();
  ime.update(u"\u304B\u306A", 2);
  // Two units: four bytes of text, but one attribute byte for each unit.
  EXPECT_EQ(get_composition_string(himc, GCS_COMPSTR, {}), 4);
  EXPECT_EQ(get_composition_string(himc, GCS_COMPATTR, {}), 2);
  EXPECT_EQ(get_composition_string(himc, GCS_RESULTSTR, {}), 0);
  // A buffer of three bytes takes the one whole unit that fits.
  uint8_t small[3] = {0xAA, 0xAA, 0xAA};
  EXPECT_EQ(get_composition_string(himc, GCS_COMPSTR, small), 2);
  // U+304B is stored low byte first, 0x4B then 0x30; the third byte keeps its fill value because
  // half a unit is not written.
  EXPECT_EQ(small[0], 0x4B);
  EXPECT_EQ(small[1], 0x30);
  EXPECT_EQ(small[2], 0xAA);
  // ATTR_INPUT is 0, so the non-zero fill shows that the byte was really written.
  uint8_t attributes[2] = {0xAA, 0xAA};
  EXPECT_EQ(get_composition_string(himc, GCS_COMPATTR, attributes), 2);
  EXPECT_EQ(attributes[0], ATTR_INPUT);
  EXPECT_EQ(get_composition_string(himc, 0x4000, {}), IMM_ERROR_NODATA);
  EXPECT_EQ(get_composition_string(Himc{}, GCS_COMPSTR, {}), IMM_ERROR_GENERAL);
  ime.cancel();
}

// Logs the calls the layer makes to the desktop. The test and the layer share ownership, so the
// test can read the logs while it is installed.
class FakeDesktopIme : public DesktopIme {
 public:
  void start_text_input(Hwnd hwnd) override { started.push_back(hwnd); }
  void set_text_input_rect(Hwnd hwnd, const Rect& rect) override { rects.emplace_back(hwnd, rect); }
  void clear_composition() override { ++clears; }
  std::vector<Hwnd> started;
  std::vector<std::pair<Hwnd, Rect>> rects;
  int clears = 0;
};

TEST_F(Ime, TheDesktopComposesThroughTheSameMessages) {
  auto desktop = std::make_shared<FakeDesktopIme>();
  // Has to precede focused(), since the desktop hears of a window when that window gains the
  // focus.
  install_desktop_ime(desktop);
  const Hwnd hwnd = focused();
  EXPECT_EQ(desktop->started, std::vector<Hwnd>{hwnd});
  // Text with no composition open is the caller's to type.
  EXPECT_FALSE(desktop_commit(u"plain"));
  // With nothing open, this one report causes two messages, the start and the first update.
  desktop_composition(u"n", 1);
  desktop_composition(u"ni", 2);
  EXPECT_TRUE(desktop_commit(u"\u4F60"));
  EXPECT_EQ(g_seen, (std::vector<Seen>{{hwnd, WM_IME_STARTCOMPOSITION, 0, 0, u"", u""},
                                       {hwnd, WM_IME_COMPOSITION, u'n', kUpdate, u"n", u""},
                                       {hwnd, WM_IME_COMPOSITION, u'i', kUpdate, u"ni", u""},
                                       {hwnd, WM_IME_COMPOSITION, 0x4F60, GCS_RESULTSTR, u"", u"\u4F60"},
                                       {hwnd, WM_IME_ENDCOMPOSITION, 0, 0, u"", u""}}));
  // An empty report cancels; the program's own completion tells the desktop.
  desktop_composition(u"x", 1);
  g_seen.clear();
  desktop_composition(u"", 0);
  // The emptied composition and its end.
  EXPECT_EQ(g_seen.size(), 2u);
  // The desktop dropped the composition itself, so it is not told to clear; the completion through
  // notify below raises the count to 1.
  EXPECT_EQ(desktop->clears, 0);
  desktop_composition(u"y", 1);
  EXPECT_TRUE(notify(get_context(hwnd), NI_COMPOSITIONSTR, CPS_COMPLETE, 0));
  EXPECT_EQ(desktop->clears, 1);
  EXPECT_FALSE(composing());
  // Positions go to the desktop and the records.
  const Himc himc = get_context(hwnd);
  EXPECT_TRUE(set_composition_window(himc, CompositionForm{CFS_POINT, {10, 20}, {}}));
  EXPECT_TRUE(set_candidate_window(himc, CandidateForm{0, CFS_EXCLUDE, {10, 20}, {10, 20, 30, 44}}));
  EXPECT_TRUE(set_composition_window(himc, CompositionForm{CFS_DEFAULT, {}, {}}));
  // Three calls give two rectangles. The point becomes an empty rectangle at (10, 20), CFS_EXCLUDE
  // passes its area, and CFS_DEFAULT sends nothing, though it is recorded below.
  EXPECT_EQ(desktop->rects, (std::vector<std::pair<Hwnd, Rect>>{{hwnd, {10, 20, 10, 20}}, {hwnd, {10, 20, 30, 44}}}));
  EXPECT_EQ(testing::position_records(),
            (std::vector<testing::PositionRecord>{{himc, false, CFS_POINT, {10, 20}, {}},
                                                  {himc, true, CFS_EXCLUDE, {10, 20}, {10, 20, 30, 44}},
                                                  {himc, false, CFS_DEFAULT, {}, {}}}));
  EXPECT_FALSE(set_composition_window(Himc{}, CompositionForm{}));
  // A dissociated window gaining the focus is not composed for.
  const Hwnd other = make();
  ASSERT_TRUE(associate_context_ex(other, Himc{}, 0));
  set_focus(other);
  // Still the single entry from the start of the test.
  EXPECT_EQ(desktop->started, std::vector<Hwnd>{hwnd});
}

}  // namespace
}  // namespace os::ime
