// The SDL backend's clipboard text and input-method compositions in a real
// X server. These tests run only with a display and QEL_OS_BACKEND=sdl (the
// CI stage runs them under xvfb-run); elsewhere they are skipped.
#include "os/window/sdl/sdl_text.h"

#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "os/clipboard/clipboard.h"
#include "os/clipboard/testing.h"
#include "os/ime/ime.h"
#include "os/ime/testing.h"
#include "os/window/backend_choice.h"
#include "os/window/queue.h"
#include "os/window/sdl/sdl_backend.h"
#include "os/window/testing.h"
#include "os/window/window.h"
#include "os/window/window_values.h"

namespace os::window::sdl {
namespace {

// getenv answers null for an unset variable, so each pointer is tested before its text is read. An
// empty DISPLAY counts as no display.
bool sdl_display_run() {
  const char* backend = std::getenv(kBackendVariable);
  const char* display = std::getenv("DISPLAY");
  return backend && std::string_view(backend) == kName && display && *display;
}

// What the composing window's procedure saw, with the composition string
// read at each WM_IME_COMPOSITION.
struct TextSeen {
  uint32_t message;
  // For WM_IME_COMPOSITION this holds the message's lparam, whose GCS_ flags tell which parts
  // changed.
  WParam wparam;
  std::u16string composition;
  int32_t cursor = 0;
  friend bool operator==(const TextSeen&, const TextSeen&) = default;
};
// A window procedure is a plain function and captures nothing, so its record is global. SetUp
// clears it for each test that runs.
std::vector<TextSeen> g_text_seen;

// Recorded messages are answered with 0 and do not reach def_window_proc; all others take the
// default path.
LResult composing_proc(Hwnd hwnd, uint32_t message, WParam wparam, LParam lparam) {
  switch (message) {
    case WM_IME_STARTCOMPOSITION:
    case WM_IME_ENDCOMPOSITION:
    case WM_CHAR:
      g_text_seen.push_back({message, wparam, {}});
      return 0;
    case WM_IME_COMPOSITION: {
      const ime::Himc himc = ime::get_context(hwnd);
      // A commit is read from the result string, any other update from the string still being
      // composed.
      const uint32_t index = (lparam & ime::GCS_RESULTSTR) != 0 ? ime::GCS_RESULTSTR : ime::GCS_COMPSTR;
      // The call with an empty span asks for the length in bytes: 2 for "n", so one unit. A
      // negative answer, an error, becomes an empty string. The second call fills the buffer.
      std::u16string text(static_cast<size_t>(std::max(0, ime::get_composition_string(himc, index, {}))) / 2, u'\0');
      (void)ime::get_composition_string(himc, index, std::span(reinterpret_cast<uint8_t*>(text.data()), text.size() * 2));
      // The cursor position is the call's return value, so no buffer is needed for it.
      g_text_seen.push_back({message, static_cast<WParam>(lparam), text,
                             ime::get_composition_string(himc, ime::GCS_CURSORPOS, {})});
      return 0;
    }
    default:
      return def_window_proc(hwnd, message, wparam, lparam);
  }
}

class SdlTextTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip returns from SetUp before anything is created. TearDown still runs after a skip, so
    // it makes the same test.
    if (!sdl_display_run()) GTEST_SKIP() << "needs a display and QEL_OS_BACKEND=sdl (the xvfb-run CI stage)";
    window::testing::reset_for_testing();
    clipboard::testing::reset_for_testing();
    ime::testing::reset_for_testing();
    ::setenv("SDL_VIDEODRIVER", "x11", 0);
    // An SDL_VIDEODRIVER already in the environment is kept, as setenv's last argument is 0. The
    // variable has to be set before SDL's video starts.
    std::string error;
    backend_ = create_backend(&error);
    ASSERT_TRUE(backend_) << error;
    install_backend(backend_);
    g_text_seen.clear();
  }
  void TearDown() override {
    if (!sdl_display_run()) return;
    // The window layer is reset while `backend_` still holds a reference, so the backend outlives
    // that reset.
    window::testing::reset_for_testing();
    backend_.reset();
    clipboard::testing::reset_for_testing();
    ime::testing::reset_for_testing();
  }
  // Handles what is queued now and returns without waiting. translate_message comes before the
  // dispatch, as in any message loop.
  void pump() {
    Msg msg;
    while (peek_message(msg, Hwnd{}, 0, 0, PM_REMOVE)) {
      translate_message(msg);
      dispatch_message(msg);
    }
  }
  // Pumps until `done` holds, and answers false after about five seconds. The short sleep gives
  // the X server time to deliver without spinning.
  template <class F>
  bool pump_until(F&& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }
  std::shared_ptr<Backend> backend_;
};

TEST_F(SdlTextTest, CopiedTextReachesTheDesktopClipboardAndComesBack) {
  ASSERT_TRUE(clipboard::open(Hwnd{}));
  ASSERT_TRUE(clipboard::empty());
  ASSERT_TRUE(clipboard::set_data(clipboard::CF_UNICODETEXT, clipboard::unicode_text_bytes(u"h\u00E9llo \u2713")));
  ASSERT_TRUE(clipboard::close());
  // Asks SDL directly, past the bridge, so the text seen is what really reached the desktop's
  // side.
  char* desktop = SDL_GetClipboardText();
  ASSERT_NE(desktop, nullptr);
  // In UTF-8, U+00E9 is the two bytes C3 A9 and U+2713 the three bytes E2 9C 93.
  EXPECT_EQ(std::string(desktop), "h\xC3\xA9llo \xE2\x9C\x93");
  SDL_free(desktop);
  // Another program copies.
  ASSERT_EQ(SDL_SetClipboardText("elsewhere"), 0);
  // Availability is asked while the clipboard is closed; only reading the data needs it open.
  EXPECT_TRUE(clipboard::is_format_available(clipboard::CF_UNICODETEXT));
  ASSERT_TRUE(clipboard::open(Hwnd{}));
  auto got = clipboard::get_data(clipboard::CF_UNICODETEXT);
  ASSERT_TRUE(clipboard::close());
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, clipboard::unicode_text_bytes(u"elsewhere"));
}

TEST_F(SdlTextTest, TheDesktopsCompositionsReachTheFocusWindow) {
  ASSERT_TRUE(register_class(WindowClass{u"SdlComposing", 0, composing_proc}));
  auto hwnd = create_window(CreateParams{0, u"SdlComposing", u"compose", WS_OVERLAPPEDWINDOW, 50, 50, 300, 200});
  ASSERT_TRUE(hwnd);
  show_window(*hwnd, SW_SHOW);
  // The X server's focus events for the new window come in first.
  for (int i = 0; i < 20; ++i) {
    pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // Compositions go to the focus window, so without the focus the events below would not reach
  // this procedure.
  ASSERT_EQ(get_focus(), *hwnd);
  ASSERT_TRUE(ime::get_context(*hwnd));
  // Only the call's success is checked; the rectangle SDL receives is not read back.
  EXPECT_TRUE(ime::set_composition_window(ime::get_context(*hwnd), ime::CompositionForm{ime::CFS_POINT, {10, 20}, {}}));
  pump();
  // Drops whatever the procedure recorded while the window was being shown.
  g_text_seen.clear();
  // SDL_PushEvent copies the event into its queue, so a local one will do. snprintf keeps the text
  // within the event's fixed array.
  auto push_editing = [](const char* text, int start) {
    SDL_Event e{};
    e.type = SDL_TEXTEDITING;
    std::snprintf(e.edit.text, sizeof e.edit.text, "%s", text);
    e.edit.start = start;
    SDL_PushEvent(&e);
  };
  auto push_input = [](const char* text) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::snprintf(e.text.text, sizeof e.text.text, "%s", text);
    SDL_PushEvent(&e);
  };
  push_editing("n", 1);
  push_editing("\xF0\x9F\x98\x80n", 1);  // the cursor after the first character: two units
  push_input("\xE4\xBD\xA0");
  push_input("x");  // no composition: typed
  // Six messages are due: the start, two updates, the result, the end and one typed character.
  ASSERT_TRUE(pump_until([] { return g_text_seen.size() >= 6; }));
  // The first editing event causes two messages, the start and its update; the commit also causes
  // two, the result and the end. The final "x" finds no composition open and so arrives as
  // WM_CHAR.
  const std::vector<TextSeen> expected = {
      {WM_IME_STARTCOMPOSITION, 0, {}},
      {WM_IME_COMPOSITION, ime::GCS_COMPSTR | ime::GCS_COMPATTR | ime::GCS_CURSORPOS, u"n", 1},
      {WM_IME_COMPOSITION, ime::GCS_COMPSTR | ime::GCS_COMPATTR | ime::GCS_CURSORPOS, u"\U0001F600n", 2},
      {WM_IME_COMPOSITION, ime::GCS_RESULTSTR, u"\u4F60", 0},
      {WM_IME_ENDCOMPOSITION, 0, {}},
      {WM_CHAR, u'x', {}},
  };
  // Compares every field in order, so a swapped, missing or extra message among those recorded
  // fails here.
  EXPECT_EQ(g_text_seen, expected);
  destroy_window(*hwnd);
}

}  // namespace
}  // namespace os::window::sdl
