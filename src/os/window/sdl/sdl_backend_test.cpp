// The SDL2 backend in a real X server. These tests run only with a display
// and QEL_OS_BACKEND=sdl (the CI stage runs them under xvfb-run); elsewhere
// they are skipped.
#include "os/window/sdl/sdl_backend.h"

#include <SDL.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "os/clock/compositor.h"
#include "os/codec/codec.h"
#include "os/dragdrop/dragdrop.h"
#include "os/dragdrop/test_target.h"
#include "os/gfx/golden_scene_test.h"
#include "os/gfx/presentation.h"
#include "os/hotkey/hotkey.h"
#include "os/hotkey/hotkey_values.h"
#include "os/hotkey/testing.h"
#include "os/window/backend_choice.h"
#include "os/window/input.h"
#include "os/window/monitors.h"
#include "os/window/queue.h"
#include "os/window/testing.h"
#include "os/window/window.h"
#include "os/window/window_values.h"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>

#include "os/window/sdl/x11_close_request.h"
#include "os/window/sdl/x11_drag_source.h"

namespace os::window::sdl {
namespace {

// Colour slack handed to near_rgb both for the pixel-by-pixel comparison and for the probes, so a
// real screen may round colours slightly differently from the headless image.
constexpr int kTolerance = 8;
// Upper bound for the waits on X and SDL. The polling loops stop as soon as their condition holds,
// so the full time is spent only when a test is about to fail.
constexpr auto kPatience = std::chrono::seconds(5);

// Both variables have to be set, DISPLAY must not be empty, and the backend must equal kName
// exactly. The null test on `backend` comes first because a string_view cannot be built from null.
bool display_run() {
  const char* backend = std::getenv(kBackendVariable);
  const char* display = std::getenv("DISPLAY");
  return backend && std::string_view(backend) == kName && display && *display;
}

// What the closing window's procedure saw.
std::vector<std::pair<uint32_t, WParam>> g_seen;

// Records each message before passing it on, so messages sent from inside def_window_proc land
// after the one that caused them. WM_DESTROY posts quit code 0, which is what makes pump() return
// false in the closing test.
LResult closing_proc(Hwnd hwnd, uint32_t message, WParam wparam, LParam lparam) {
  if (message == WM_SYSCOMMAND || message == WM_CLOSE || message == WM_DESTROY) g_seen.emplace_back(message, wparam);
  if (message == WM_DESTROY) post_quit_message(0);
  return def_window_proc(hwnd, message, wparam, lparam);
}

// Each test starts from reset window, compositor and presentation state with a new backend. The
// fixture talks to the X server over its own connection, x_, so it acts on SDL's windows as a
// separate client would.
class SdlWindowTest : public ::testing::Test {
 protected:
  // One connection held across the suite: an X server that resets when its
  // last client leaves would refuse the next test's connection meanwhile.
  static void SetUpTestSuite() {
    // May stay null, either without a display run or when the connection fails; TearDownTestSuite
    // checks for that before closing.
    if (display_run()) held_ = XOpenDisplay(nullptr);
  }
  static void TearDownTestSuite() {
    if (held_) XCloseDisplay(held_);
    held_ = nullptr;
  }
  static inline Display* held_ = nullptr;

  void SetUp() override {
    // GTEST_SKIP leaves SetUp here, but googletest still calls TearDown, which therefore repeats
    // the same check.
    if (!display_run()) GTEST_SKIP() << "needs a display and QEL_OS_BACKEND=sdl (the xvfb-run CI stage)";
    window::testing::reset_for_testing();
    clock::Compositor::get().reset_for_testing();
    // In manual mode the test advances the compositor itself through step_for_testing, which the
    // golden scene test does after presenting.
    clock::Compositor::get().set_manual_for_testing(true);
    gfx::testing::reset_presentation();
    // These tests read the windows through Xlib: SDL must use its X11
    // driver, and say why it cannot rather than fall back to another one.
    ::setenv("SDL_VIDEODRIVER", "x11", 0);
    std::string error;
    backend_ = create_backend(&error);
    // A failed assertion ends SetUp but not the fixture: TearDown still runs, possibly with
    // backend_ and x_ both null.
    ASSERT_TRUE(backend_) << error;
    install_backend(backend_);
    x_ = XOpenDisplay(nullptr);
    ASSERT_NE(x_, nullptr);
  }
  void TearDown() override {
    if (!display_run()) return;
    // The window state is reset while backend_ still keeps the backend alive; only afterwards does
    // the fixture let go of its reference.
    window::testing::reset_for_testing();
    backend_.reset();
    clock::Compositor::get().reset_for_testing();
    gfx::testing::reset_presentation();
    if (x_) XCloseDisplay(x_);
  }

  // Dispatches what is deliverable; false once WM_QUIT came (its code in
  // `quit_code`).
  bool pump(int* quit_code = nullptr) {
    Msg msg;
    while (peek_message(msg, Hwnd{}, 0, 0, PM_REMOVE)) {
      // WM_QUIT is never dispatched. Messages behind it stay in the queue, and `quit_code` is
      // written only here, so a caller can preset a value that means no quit came.
      if (msg.message == WM_QUIT) {
        if (quit_code) *quit_code = static_cast<int>(msg.wparam);
        return false;
      }
      // Has to precede the dispatch: translation is what turns a key-down into the WM_CHAR that
      // the key tests expect after it.
      translate_message(msg);
      dispatch_message(msg);
    }
    return true;
  }

  // Pumps for a while so the X server has drawn what SDL sent it.
  void settle() {
    // Twenty rounds of 10 ms make at least 200 ms. The result of pump() is ignored, so a WM_QUIT
    // arriving in this time is consumed without notice.
    for (int i = 0; i < 20; ++i) {
      pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  ::Window x_window(Hwnd hwnd) {
    // Goes from the window handle to the SDL id, from there to the SDL_Window and then to the X
    // window. Each failing step records a test failure and returns 0, so callers check for 0
    // before sending events.
    SDL_Window* w = SDL_GetWindowFromID(testing::sdl_window_id(hwnd));
    if (!w) {
      ADD_FAILURE() << "window " << hwnd.value << " has no SDL window";
      return 0;
    }
    SDL_SysWMinfo info;
    // SDL reads the version from the structure to learn which layout the caller was built with, so
    // it must be filled in before the call.
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(w, &info)) {
      ADD_FAILURE() << "no window manager info: " << SDL_GetError();
      return 0;
    }
    // Can happen although SetUp asks for x11, because setenv with a final 0 keeps an
    // SDL_VIDEODRIVER already in the environment. The x11 member read below is meaningful only for
    // this subsystem.
    if (info.subsystem != SDL_SYSWM_X11) {
      ADD_FAILURE() << "SDL runs on video driver " << SDL_GetCurrentVideoDriver() << ", not X11";
      return 0;
    }
    return info.info.x11.window;
  }

  // A shown window of the input procedure's class (which the first call
  // registers), its SDL window settled.
  Hwnd make(uint32_t style);
  // The window's X window with the keyboard focus, its events settled and
  // the procedure's record emptied; 0 (and a failure) without one.
  ::Window focus(Hwnd hwnd);
  uint32_t sdl_id(Hwnd hwnd) { return testing::sdl_window_id(hwnd); }

  // Pumps until `done` says so or the patience runs out.
  template <class F>
  bool pump_until(F&& done) {
    const auto deadline = std::chrono::steady_clock::now() + kPatience;
    // The condition is tested before the deadline and before the first pump. One that already
    // holds succeeds at once, and one fulfilled by the last pump still counts even if the time has
    // just run out.
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  }

  // Sends an X event to the window as the server would deliver it.
  void send_x(::Window w, XEvent& e, long mask) {
    // Fills in the display and window common to all event types. The assertion leaves only this
    // helper, so after a failed send the calling test carries on until its own wait or check
    // fails.
    e.xany.display = x_;
    e.xany.window = w;
    ASSERT_NE(XSendEvent(x_, w, True, mask, &e), 0);
    // Xlib buffers requests; without the flush the event could stay in this process while the test
    // waits for its effect.
    XFlush(x_);
  }
  void x_pointer(::Window w, int type, int x, int y, unsigned button = 0) {
    XEvent e{};
    e.type = type;
    if (type == MotionNotify) {
      // The point is relative to the window. The root coordinates merely repeat it, so they do not
      // give the true place on the screen.
      e.xmotion = XMotionEvent{MotionNotify, 0, True, x_, w, DefaultRootWindow(x_), 0, CurrentTime, x, y, x, y, 0,
                               NotifyNormal, True};
      send_x(w, e, PointerMotionMask);
      return;
    }
    // X reports the button state as it was just before the event: nothing held for a press, button
    // 1 held for a release. The fixed Button1Mask fits because the tests click with button 1 only.
    e.xbutton = XButtonEvent{type, 0, True, x_, w, DefaultRootWindow(x_), 0, CurrentTime, x, y, x, y,
                             type == ButtonRelease ? Button1Mask : 0u, button, True};
    send_x(w, e, type == ButtonPress ? ButtonPressMask : ButtonReleaseMask);
  }
  void x_key(::Window w, int type, KeySym sym) {
    XEvent e{};
    // The symbol becomes a keycode through the server's current keyboard map. The modifier state
    // is 0 even while Control is down, so a combination has to be built from separate key presses,
    // as the hot key test does.
    e.xkey = XKeyEvent{type, 0, True, x_, w, DefaultRootWindow(x_), 0, CurrentTime, 1, 1, 1, 1, 0,
                       static_cast<unsigned>(XKeysymToKeycode(x_, sym)), True};
    send_x(w, e, type == KeyPress ? KeyPressMask : KeyReleaseMask);
  }

  // Also handed to install_backend; this reference keeps the backend alive until TearDown has
  // reset the window state.
  std::shared_ptr<Backend> backend_;
  // The test's own connection, opened for each test and distinct from both held_ and SDL's.
  Display* x_ = nullptr;
};

// What the input window's procedure saw.
std::vector<Msg> g_input;
bool g_caption_on_top = false;  // answers HTCAPTION in the client area's top 20 pixels

// Records key, mouse, hit-test, move-loop and hot key messages in order of arrival, before they
// are handled. Other messages pass through unrecorded, so tests can compare whole sequences
// without noise such as painting.
LResult input_proc(Hwnd hwnd, uint32_t message, WParam wparam, LParam lparam) {
  if ((message >= WM_KEYFIRST && message <= WM_KEYLAST) || (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST) ||
      message == WM_NCHITTEST || message == WM_NCLBUTTONDOWN || message == WM_ENTERSIZEMOVE ||
      message == WM_MOVING || message == WM_EXITSIZEMOVE || message == hotkey::WM_HOTKEY) {
    g_input.push_back(Msg{hwnd, message, wparam, lparam});
  }
  if (message == WM_NCHITTEST && g_caption_on_top) {
    // WM_NCHITTEST carries screen coordinates, so the point is converted before the comparison. A
    // press at client y 10 answers HTCAPTION; one at y 100 falls through to the default procedure.
    const Point client = screen_to_client(hwnd, Point{low_word(lparam), high_word(lparam)});
    if (client.y < 20) return HTCAPTION;
  }
  return def_window_proc(hwnd, message, wparam, lparam);
}

Hwnd SdlWindowTest::make(uint32_t style) {
  // The record and the caption switch are globals that outlive a test, so both start afresh here.
  // A test that wants the caption must set g_caption_on_top after calling make().
  g_input.clear();
  g_caption_on_top = false;
  (void)register_class({u"SdlInputWindow", 0, input_proc});
  auto hwnd = create_window({0, u"SdlInputWindow", u"input", style, 60, 60, 300, 200});
  EXPECT_TRUE(hwnd.has_value());
  show_window(*hwnd, SW_SHOW);
  settle();
  return hwnd.value_or(Hwnd{});
}

::Window SdlWindowTest::focus(Hwnd hwnd) {
  const ::Window xw = x_window(hwnd);
  if (xw == 0) return 0;
  // X refuses focus for a window that is not yet viewable, which is why make() settles after
  // showing it. The flush and settle let the focus change arrive before the record is emptied.
  XSetInputFocus(x_, xw, RevertToParent, CurrentTime);
  XFlush(x_);
  settle();
  g_input.clear();
  return xw;
}

// Returns a pointer into g_input, or null when no such message was recorded. Further pumping may
// grow the vector and leave the pointer dangling, so use it before the next pump.
const Msg* first_of(uint32_t message) {
  for (const Msg& m : g_input) {
    if (m.message == message) return &m;
  }
  return nullptr;
}



// Draws the golden scene through the swap chain, takes a screenshot of the X root window and
// compares the client area with the image composed in memory. This covers the path from the
// compositor to the visible screen.
TEST_F(SdlWindowTest, TheGoldenSceneInARealWindowMatchesTheHeadlessImage) {
  const Hwnd hwnd = gfx::golden::create_window();
  ASSERT_TRUE(hwnd);
  ASSERT_NE(testing::sdl_window_id(hwnd), 0u) << "showing the window made its SDL window";
  auto device = *gfx::create_device(gfx::DriverType::hardware, 0);
  auto chain = *gfx::create_swap_chain_for_window(*device, hwnd, {0, 0});
  ASSERT_TRUE(gfx::golden::draw_scene(*device, *chain).has_value());
  ASSERT_TRUE(chain->present(1, 0));
  // The compositor is in manual mode, so the presented frame is composed by this step; settle()
  // then gives the X server time to show it.
  clock::Compositor::get().step_for_testing();
  settle();
  auto image = gfx::composed_image_for_testing(hwnd);
  ASSERT_TRUE(image);

  const ::Window xw = x_window(hwnd);
  ASSERT_NE(xw, 0u);
  int x = 0, y = 0;
  ::Window child;
  // Finds where the client area's top left corner lies on the root window, as the screenshot
  // covers the whole screen and not just this window.
  XTranslateCoordinates(x_, xw, DefaultRootWindow(x_), 0, 0, &x, &y, &child);
  const std::filesystem::path shot =
      std::filesystem::temp_directory_path() / fmt::format("qel-sdl-shot-{}.png", ::getpid());
  // Runs ImageMagick's import through the shell, so the tool must be installed. The process id in
  // the file name keeps test processes running side by side from overwriting each other's shot.
  ASSERT_EQ(std::system(fmt::format("import -window root '{}'", shot.string()).c_str()), 0);
  std::ifstream in(shot, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  std::filesystem::remove(shot);
  auto screen = codec::decode_raster(bytes);
  ASSERT_TRUE(screen.has_value()) << screen.error();
  // The loops below index the screenshot without further checks, so the client area must not reach
  // past its right or bottom edge.
  ASSERT_GE(screen->width, static_cast<uint32_t>(x) + image->width);
  ASSERT_GE(screen->height, static_cast<uint32_t>(y) + image->height);
  uint32_t differ = 0;
  for (uint32_t py = 0; py < image->height; ++py) {
    for (uint32_t px = 0; px < image->width; ++px) {
      // Rows are `stride` bytes apart and pixels 4 bytes wide. With the client area at (50, 50),
      // pixel (2, 1) is read at 51 * stride + 208.
      const uint8_t* s = screen->pixels.data() + (static_cast<size_t>(y) + py) * screen->stride + (x + px) * 4;
      const uint32_t want = image->pixel(px, py);
      // Packs red, green and blue into 0xRRGGBB, so the bytes 12 34 56 (hex) give 0x123456. The
      // composed pixel's top byte is masked off below to match that form.
      const uint32_t got = (uint32_t{s[0]} << 16) | (uint32_t{s[1]} << 8) | s[2];
      if (!gfx::golden::near_rgb(got, want & 0xFFFFFF, kTolerance)) ++differ;
    }
  }
  EXPECT_EQ(differ, 0u) << "pixels of the client area at (" << x << ", " << y << ") differ from the headless image";
  // The probes carry fixed expected colours, so they also catch a mistake that the screen and the
  // composed image share and the comparison above would miss.
  for (const gfx::golden::Probe& probe : gfx::golden::probes()) {
    const uint8_t* s = screen->pixels.data() + (static_cast<size_t>(y) + probe.y) * screen->stride + (x + probe.x) * 4;
    const uint32_t got = (uint32_t{s[0]} << 16) | (uint32_t{s[1]} << 8) | s[2];
    EXPECT_TRUE(gfx::golden::near_rgb(got, probe.rgb, kTolerance)) << fmt::format("{} is #{:06X}", probe.name, got);
  }
}

TEST_F(SdlWindowTest, AnX11CloseRequestClosesDestroysAndEndsTheLoop) {
  g_seen.clear();
  ASSERT_TRUE(register_class({u"ClosingWindow", 0, closing_proc}).has_value());
  auto hwnd = create_window({0, u"ClosingWindow", u"close me", WS_OVERLAPPEDWINDOW, 50, 50, 200, 150});
  ASSERT_TRUE(hwnd.has_value());
  show_window(*hwnd, SW_SHOW);
  settle();
  const ::Window xw = x_window(*hwnd);
  ASSERT_NE(xw, 0u);

  // Sent over the test's own connection, so the request reaches SDL from outside and has to travel
  // through the event queue to the procedure.
  ASSERT_TRUE(sdl::testing::send_close_request(x_, xw));

  // Stays -1 if the loop runs out of time, which keeps a missing WM_QUIT apart from the expected
  // exit code 0.
  int code = -1;
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (pump(&code) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(code, 0) << "the loop ends with exit code 0";
  // The exact list also rules out repeats: one close request must lead to a single command, a
  // single close and a single destroy.
  EXPECT_EQ(g_seen, (std::vector<std::pair<uint32_t, WParam>>{{WM_SYSCOMMAND, SC_CLOSE}, {WM_CLOSE, 0}, {WM_DESTROY, 0}}));
  EXPECT_FALSE(is_window(*hwnd));
  EXPECT_EQ(testing::sdl_window_id(*hwnd), 0u) << "the SDL window went with it";
}

TEST_F(SdlWindowTest, AResizeBecomesTheWindowsNewClientSize) {
  auto hwnd = gfx::golden::create_window();
  ASSERT_TRUE(hwnd);
  settle();
  SDL_Window* w = SDL_GetWindowFromID(testing::sdl_window_id(hwnd));
  ASSERT_NE(w, nullptr);
  // Resizes behind the window layer's back through SDL itself, so get_client_rect can change only
  // if the backend takes up the resulting SDL event.
  SDL_SetWindowSize(w, 320, 200);
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  // Waits on the width alone; the height is checked afterwards and is expected to have arrived
  // with the same change.
  while (get_client_rect(hwnd).width() != 320 && std::chrono::steady_clock::now() < deadline) {
    pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(get_client_rect(hwnd).width(), 320);
  EXPECT_EQ(get_client_rect(hwnd).height(), 200);
}

TEST_F(SdlWindowTest, APostFromAnotherThreadWakesTheSdlWait) {
  auto hwnd = gfx::golden::create_window();
  ASSERT_TRUE(hwnd);
  settle();
  constexpr uint32_t kPing = 0x8000 + 0x55;
  std::thread poster([&] {
    // Gives the main thread time to enter get_message, so that the post has to wake a waiting loop
    // rather than be found in the queue.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    (void)post_message(hwnd, kPing, 7, 0);
  });
  const auto start = std::chrono::steady_clock::now();
  Msg msg;
  int got = 0;
  // Messages other than kPing are dropped without dispatch. A result of 0 means WM_QUIT and a
  // negative one an error; both end the loop and leave the checks below to fail.
  do {
    got = get_message(msg, Hwnd{}, 0, 0);
  } while (got > 0 && msg.message != kPing);
  const auto waited = std::chrono::steady_clock::now() - start;
  // A std::thread destroyed while still joinable terminates the program, so it is joined before
  // the checks. The measured time includes the poster's 50 ms sleep, leaving about 450 ms for the
  // wake-up.
  poster.join();
  EXPECT_EQ(msg.message, kPing);
  EXPECT_EQ(msg.wparam, 7u);
  EXPECT_LT(waited, std::chrono::milliseconds(500)) << "woken by the post's SDL event, not by the 1 s bound";
}

}  // namespace
}  // namespace os::window::sdl

namespace os::window::sdl {
namespace {

TEST_F(SdlWindowTest, ARealKeyPressReachesTheProcedureAsKeyDownThenItsCharacter) {
  const Hwnd hwnd = make(WS_OVERLAPPEDWINDOW);
  const ::Window xw = focus(hwnd);
  ASSERT_NE(xw, 0u);
  x_key(xw, KeyPress, XK_a);
  x_key(xw, KeyRelease, XK_a);
  // The release was sent last, so once its WM_KEYUP is recorded the key-down and the character
  // should be there too.
  ASSERT_TRUE(pump_until([] { return first_of(WM_KEYUP) != nullptr; }));
  std::vector<std::pair<uint32_t, WParam>> keys;
  for (const Msg& m : g_input) {
    if (m.message >= WM_KEYFIRST && m.message <= WM_KEYLAST) keys.emplace_back(m.message, m.wparam);
  }
  EXPECT_EQ(keys, (std::vector<std::pair<uint32_t, WParam>>{{WM_KEYDOWN, 'A'}, {WM_CHAR, u'a'}, {WM_KEYUP, 'A'}}));
  // Bits 16 to 23 of lparam hold the scan code. For A they are 0x1E, the value kKeys in
  // sdl_input.cpp gives SDL_SCANCODE_A.
  EXPECT_EQ((first_of(WM_KEYDOWN)->lparam >> 16) & 0xFF, 0x1E) << "the set-1 scan code of A";
}

TEST_F(SdlWindowTest, ARealKeyPressOfAHotKeyBecomesWmHotkeyInsteadOfKeyDown) {
  const Hwnd hwnd = make(WS_OVERLAPPEDWINDOW);
  // Hot key registrations are reset at both ends of the test, so none leaks in from an earlier
  // test or out to a later one.
  hotkey::testing::reset_for_testing();
  ASSERT_TRUE(hotkey::register_hot_key(hwnd, 5, hotkey::MOD_CONTROL | hotkey::MOD_NOREPEAT, 'K').has_value());
  const ::Window xw = focus(hwnd);
  ASSERT_NE(xw, 0u);
  x_key(xw, KeyPress, XK_Control_L);
  x_key(xw, KeyPress, XK_k);
  x_key(xw, KeyRelease, XK_k);
  x_key(xw, KeyRelease, XK_Control_L);
  // The leading first_of check also guarantees that g_input is not empty, which back() requires.
  // Control is released last, so its key-up marks the end of the sequence.
  ASSERT_TRUE(pump_until([] { return first_of(WM_KEYUP) != nullptr && g_input.back().message == WM_KEYUP &&
                                     g_input.back().wparam == VK_CONTROL; }));
  // The posted WM_HOTKEY comes before input still waiting (the queue's
  // order), so the hot key and the keys are compared apart.
  std::vector<std::pair<uint32_t, WParam>> keys, hot;
  for (const Msg& m : g_input) {
    if (m.message == hotkey::WM_HOTKEY) hot.emplace_back(m.message, m.wparam);
    if (m.message == WM_KEYDOWN || m.message == WM_KEYUP) keys.emplace_back(m.message, m.wparam);
  }
  EXPECT_EQ(hot, (std::vector<std::pair<uint32_t, WParam>>{{hotkey::WM_HOTKEY, 5}}));
  // The hot key swallows only the press of K. Its release still arrives as an ordinary WM_KEYUP.
  EXPECT_EQ(keys, (std::vector<std::pair<uint32_t, WParam>>{{WM_KEYDOWN, VK_CONTROL}, {WM_KEYUP, 'K'}, {WM_KEYUP, VK_CONTROL}}))
      << "no key-down of K";
  hotkey::testing::reset_for_testing();
}

TEST_F(SdlWindowTest, ARealClickArrivesAtTheClientPoint) {
  const Hwnd hwnd = make(WS_OVERLAPPEDWINDOW);
  const ::Window xw = x_window(hwnd);
  ASSERT_NE(xw, 0u);
  x_pointer(xw, MotionNotify, 40, 30);
  x_pointer(xw, ButtonPress, 40, 30, Button1);
  x_pointer(xw, ButtonRelease, 40, 30, Button1);
  ASSERT_TRUE(pump_until([] { return first_of(WM_LBUTTONUP) != nullptr; }));
  const Msg* down = first_of(WM_LBUTTONDOWN);
  ASSERT_NE(down, nullptr);
  EXPECT_EQ(down->hwnd, hwnd);
  // The point is packed with x in the low word and y in the high one: (40, 30) travels as 30 *
  // 65536 + 40 = 1966120.
  EXPECT_EQ(low_word(down->lparam), 40);
  EXPECT_EQ(high_word(down->lparam), 30);
  EXPECT_EQ(down->wparam & MK_LBUTTON, MK_LBUTTON);
  EXPECT_EQ(low_word(first_of(WM_LBUTTONUP)->lparam), 40);
  // Mouse messages carry client coordinates while the cursor position is in screen coordinates, so
  // the expected point is converted.
  EXPECT_EQ(get_cursor_pos(), client_to_screen(hwnd, Point{40, 30}));
}

TEST_F(SdlWindowTest, ABorderlessWindowsPressesAskItsProcedureForTheCaption) {
  const Hwnd hwnd = make(WS_POPUP);
  g_caption_on_top = true;
  const ::Window xw = x_window(hwnd);
  ASSERT_NE(xw, 0u);
  x_pointer(xw, MotionNotify, 10, 10);
  ASSERT_TRUE(pump_until([] { return first_of(WM_NCHITTEST) != nullptr; }));
  settle();
  auto asks = [] { return std::count_if(g_input.begin(), g_input.end(), [](const Msg& m) { return m.message == WM_NCHITTEST; }); };
  // Counted only after settling, so hit tests caused by the motion are not mistaken for the one
  // that the press has to cause.
  const auto before = asks();
  // On the caption SDL asks the procedure and hands the press to the
  // window manager (a drag): no button message.
  x_pointer(xw, ButtonPress, 10, 10, Button1);
  ASSERT_TRUE(pump_until([&] { return asks() > before; }));
  // Taken straight after the wait, while the hit test is the newest record. Its point is on the
  // screen, unlike the client points sent through x_pointer.
  const Msg& ask = g_input.back();
  EXPECT_EQ(Point(low_word(ask.lparam), high_word(ask.lparam)), client_to_screen(hwnd, Point{10, 10}));
  x_pointer(xw, ButtonRelease, 10, 10, Button1);
  settle();
  EXPECT_EQ(first_of(WM_LBUTTONDOWN), nullptr);
  EXPECT_EQ(first_of(WM_NCLBUTTONDOWN), nullptr);
  // Below it the press is the window's.
  x_pointer(xw, MotionNotify, 10, 100);
  x_pointer(xw, ButtonPress, 10, 100, Button1);
  ASSERT_TRUE(pump_until([] { return first_of(WM_LBUTTONDOWN) != nullptr; }));
  EXPECT_EQ(high_word(first_of(WM_LBUTTONDOWN)->lparam), 100);
}

TEST_F(SdlWindowTest, SdlKeysAndWheelsBecomeTheSameMessages) {
  const Hwnd hwnd = make(WS_OVERLAPPEDWINDOW);
  // The key events pushed below leave windowID at 0 and so name no window; the test therefore
  // makes sure first that its own window is the active one.
  ASSERT_EQ(get_active_window(), hwnd);
  auto key = [](SDL_Scancode code, SDL_Keycode sym, bool down, const char* text = nullptr) {
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.scancode = code;
    e.key.keysym.sym = sym;
    SDL_PushEvent(&e);
    // SDL reports typed text in an event of its own after the key-down, so a key without `text`
    // stands for a press that produced no characters.
    if (text != nullptr) {
      SDL_Event t{};
      t.type = SDL_TEXTINPUT;
      std::snprintf(t.text.text, sizeof t.text.text, "%s", text);
      SDL_PushEvent(&t);
    }
  };
  struct Case {
    const char* name;
    std::function<void()> push;
    std::vector<std::pair<uint32_t, WParam>> expected;  // key and character messages
  };
  const Case cases[] = {
      // The desktop's layout typed ü at the US [ position.
      {"text", [&] { key(SDL_SCANCODE_LEFTBRACKET, 0xFC, true, "\xc3\xbc"); },
       {{WM_KEYDOWN, VK_OEM_4}, {WM_CHAR, u'ü'}}},
      // A dead key of the desktop's: no text, no character.
      {"dead", [&] { key(SDL_SCANCODE_APOSTROPHE, SDLK_QUOTE, true); }, {{WM_KEYDOWN, VK_OEM_7}}},
      {"enter", [&] { key(SDL_SCANCODE_RETURN, SDLK_RETURN, true); }, {{WM_KEYDOWN, VK_RETURN}, {WM_CHAR, u'\r'}}},
      {"ctrl+c",
       [&] {
         // No text event is pushed for C, yet a character is expected: with Control held it is the
         // control code, 'C' & 0x1F = 0x43 & 0x1F = 0x03.
         key(SDL_SCANCODE_LCTRL, SDLK_LCTRL, true);
         key(SDL_SCANCODE_C, SDLK_c, true);
         key(SDL_SCANCODE_C, SDLK_c, false);
         key(SDL_SCANCODE_LCTRL, SDLK_LCTRL, false);
       },
       {{WM_KEYDOWN, VK_CONTROL}, {WM_KEYDOWN, 'C'}, {WM_CHAR, 0x03}, {WM_KEYUP, 'C'}, {WM_KEYUP, VK_CONTROL}}},
      // Letters follow the desktop's symbol (a German Z at the US Y position).
      {"letter", [&] { key(SDL_SCANCODE_Y, SDLK_z, true, "z"); }, {{WM_KEYDOWN, 'Z'}, {WM_CHAR, u'z'}}},
      {"unknown scancode", [&] { key(SDL_SCANCODE_F13, SDLK_F13, true); }, {}},
  };
  for (const Case& c : cases) {
    // Drains whatever the previous case left behind before the record is emptied, so that each
    // case is compared with its own messages only.
    settle();
    g_input.clear();
    c.push();
    settle();
    std::vector<std::pair<uint32_t, WParam>> got;
    for (const Msg& m : g_input) {
      if (m.message >= WM_KEYFIRST && m.message <= WM_KEYLAST) got.emplace_back(m.message, m.wparam);
    }
    EXPECT_EQ(got, c.expected) << c.name;
  }
  g_input.clear();
  SDL_Event wheel{};
  wheel.type = SDL_MOUSEWHEEL;
  wheel.wheel.windowID = sdl_id(hwnd);
  wheel.wheel.y = -1;
  wheel.wheel.preciseY = -1.0f;
  SDL_PushEvent(&wheel);
  ASSERT_TRUE(pump_until([] { return first_of(WM_MOUSEWHEEL) != nullptr; }));
  // One notch towards the user, y = -1, becomes -120 in the high word of wparam. The sign matters,
  // so the value is read as a signed word.
  EXPECT_EQ(high_word(static_cast<int64_t>(first_of(WM_MOUSEWHEEL)->wparam)), -120);
}

TEST_F(SdlWindowTest, TheMonitorsAreSdlsDisplaysAndTheWindowManagersMovesAModalLoop) {
  // Xvfb's one screen.
  const MonitorInfo info = get_monitor_info(primary_monitor()).value();
  EXPECT_EQ(info.monitor, (Rect{0, 0, 1280, 1024}));
  EXPECT_EQ(info.device, u"\\\\.\\DISPLAY1");
  const Hwnd hwnd = make(WS_OVERLAPPEDWINDOW);
  g_input.clear();
  const Point origin = client_to_screen(hwnd, Point{0, 0});
  // Two moves, to +10/+5 and then +20/+10 from the origin, show that the second continues the
  // modal loop instead of opening another.
  for (int i = 1; i <= 2; ++i) {
    SDL_Event e{};
    e.type = SDL_WINDOWEVENT;
    e.window.windowID = sdl_id(hwnd);
    e.window.event = SDL_WINDOWEVENT_MOVED;
    e.window.data1 = origin.x + 10 * i;
    e.window.data2 = origin.y + 5 * i;
    SDL_PushEvent(&e);
  }
  // A single pump without sleeping, so the quiet time that ends the loop has not yet passed when
  // the record is compared.
  pump();
  std::vector<uint32_t> loop;
  for (const Msg& m : g_input) loop.push_back(m.message);
  EXPECT_EQ(loop, (std::vector<uint32_t>{WM_ENTERSIZEMOVE, WM_MOVING, WM_MOVING})) << "the loop has not ended yet";
  EXPECT_EQ(client_to_screen(hwnd, Point{0, 0}), (Point{origin.x + 20, origin.y + 10}));
  const auto start = std::chrono::steady_clock::now();
  ASSERT_TRUE(pump_until([] { return first_of(WM_EXITSIZEMOVE) != nullptr; }));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(90)) << "ended after the quiet time";
  EXPECT_EQ(std::count_if(g_input.begin(), g_input.end(), [](const Msg& m) { return m.message == WM_ENTERSIZEMOVE; }), 1);
}

TEST_F(SdlWindowTest, AFileOrATextDroppedByAnotherProgramArrivesAsEnterOverAndDrop) {
  const Hwnd hwnd = make(WS_OVERLAPPEDWINDOW);
  const ::Window xw = x_window(hwnd);
  ASSERT_NE(xw, 0u);
  int x = 0, y = 0;
  ::Window child;
  // Turns client point (40, 30) into root coordinates, used for the pointer, the source's move and
  // the positions expected in the target's log.
  XTranslateCoordinates(x_, xw, DefaultRootWindow(x_), 40, 30, &x, &y, &child);
  ASSERT_EQ(dragdrop::ole_initialize(), S_OK);
  dragdrop::test_support::CallLog log;
  auto target = make_ref<dragdrop::test_support::RecordingTarget>("window", log);
  ASSERT_EQ(dragdrop::register_drag_drop(hwnd, target), S_OK);
  // Makes a path of 305 characters with its /tmp/ prefix, so a fixed buffer of the usual 260 would
  // cut it short.
  const std::string long_name(300, 'n');
  struct Case {
    const char* type;
    std::string data;
    // Each case sets either paths or link. The empty one is compared as well, so dropped files
    // must not also be offered as a link, nor the reverse.
    std::optional<std::vector<std::u16string>> paths;
    std::optional<std::u16string> link;
  };
  const Case cases[] = {
      {"text/uri-list", "file:///tmp/qel%20drop/%C3%A9t%C3%A9.txt\r\nfile:///tmp/" + long_name + "\r\n",
       std::vector<std::u16string>{u"/tmp/qel drop/\u00E9t\u00E9.txt", u"/tmp/" + std::u16string(300, u'n')}, {}},
      {"text/plain", "https://example.com/\xC3\xA4", {}, u"https://example.com/\u00E4"},
  };
  for (const Case& c : cases) {
    testing::XdndSource source(x_, c.type, c.data);
    // Where the pointer is when the drop comes.
    XWarpPointer(x_, None, DefaultRootWindow(x_), 0, 0, 0, 0, x, y);
    source.enter_and_move(xw, x, y);
    // The drag source and the window share this thread, so the wait has to alternate between
    // serving the source's side and pumping the window's.
    ASSERT_TRUE(pump_until([&] {
      source.serve();
      return source.status;
    })) << c.type << ": the window never answered the move";
    EXPECT_TRUE(source.accepted) << c.type;
    source.drop();
    ASSERT_TRUE(pump_until([&] {
      source.serve();
      return source.finished;
    })) << c.type << ": the drop never finished";
    pump();
    using dragdrop::DROPEFFECT_COPY;
    EXPECT_EQ(log.take(), (std::vector<dragdrop::test_support::TargetCall>{
                              {"window", "enter", 0, {x, y}, DROPEFFECT_COPY, DROPEFFECT_COPY},
                              {"window", "over", 0, {x, y}, DROPEFFECT_COPY, DROPEFFECT_COPY},
                              {"window", "drop", 0, {x, y}, DROPEFFECT_COPY, DROPEFFECT_COPY}}))
        << c.type;
    // Three calls are logged but two offers are recorded; the content is checked in the second.
    // Clearing them below lets the next case count from zero.
    ASSERT_EQ(target->offers.size(), 2u) << c.type;
    EXPECT_EQ(target->offers[1].paths, c.paths) << c.type;
    EXPECT_EQ(target->offers[1].link, c.link) << c.type;
    target->offers.clear();
  }
  // The target is revoked while drag and drop is still initialised, undoing the setup in reverse
  // order.
  EXPECT_EQ(dragdrop::revoke_drag_drop(hwnd), S_OK);
  dragdrop::ole_uninitialize();
}

}  // namespace
}  // namespace os::window::sdl
