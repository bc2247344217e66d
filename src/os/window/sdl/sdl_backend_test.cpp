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
#include <string_view>
#include <thread>

#include <fmt/core.h>
#include <gtest/gtest.h>

#include "os/clock/compositor.h"
#include "os/codec/codec.h"
#include "os/gfx/golden_scene_test.h"
#include "os/gfx/presentation.h"
#include "os/window/backend_choice.h"
#include "os/window/queue.h"
#include "os/window/testing.h"
#include "os/window/window.h"
#include "os/window/window_values.h"

// Last: Xlib's macros (None, Bool, Status) would break the headers above.
#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include "os/window/sdl/x11_close_request.h"

namespace os::window::sdl {
namespace {

constexpr int kTolerance = 8;
constexpr auto kPatience = std::chrono::seconds(5);

bool display_run() {
  const char* backend = std::getenv(kBackendVariable);
  const char* display = std::getenv("DISPLAY");
  return backend && std::string_view(backend) == kName && display && *display;
}

// What the closing window's procedure saw.
std::vector<std::pair<uint32_t, WParam>> g_seen;

LResult closing_proc(Hwnd hwnd, uint32_t message, WParam wparam, LParam lparam) {
  if (message == WM_SYSCOMMAND || message == WM_CLOSE || message == WM_DESTROY) g_seen.emplace_back(message, wparam);
  if (message == WM_DESTROY) post_quit_message(0);
  return def_window_proc(hwnd, message, wparam, lparam);
}

class SdlWindowTest : public ::testing::Test {
 protected:
  // One connection held across the suite: an X server that resets when its
  // last client leaves would refuse the next test's connection meanwhile.
  static void SetUpTestSuite() {
    if (display_run()) held_ = XOpenDisplay(nullptr);
  }
  static void TearDownTestSuite() {
    if (held_) XCloseDisplay(held_);
    held_ = nullptr;
  }
  static inline Display* held_ = nullptr;

  void SetUp() override {
    if (!display_run()) GTEST_SKIP() << "needs a display and QEL_OS_BACKEND=sdl (the xvfb-run CI stage)";
    window::testing::reset_for_testing();
    clock::Compositor::get().reset_for_testing();
    clock::Compositor::get().set_manual_for_testing(true);
    gfx::testing::reset_presentation();
    // These tests read the windows through Xlib: SDL must use its X11
    // driver, and say why it cannot rather than fall back to another one.
    ::setenv("SDL_VIDEODRIVER", "x11", 0);
    std::string error;
    backend_ = create_backend(&error);
    ASSERT_TRUE(backend_) << error;
    install_backend(backend_);
    x_ = XOpenDisplay(nullptr);
    ASSERT_NE(x_, nullptr);
  }
  void TearDown() override {
    if (!display_run()) return;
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
      if (msg.message == WM_QUIT) {
        if (quit_code) *quit_code = static_cast<int>(msg.wparam);
        return false;
      }
      translate_message(msg);
      dispatch_message(msg);
    }
    return true;
  }

  // Pumps for a while so the X server has drawn what SDL sent it.
  void settle() {
    for (int i = 0; i < 20; ++i) {
      pump();
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  ::Window x_window(Hwnd hwnd) {
    SDL_Window* w = SDL_GetWindowFromID(testing::sdl_window_id(hwnd));
    if (!w) {
      ADD_FAILURE() << "window " << hwnd.value << " has no SDL window";
      return 0;
    }
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(w, &info)) {
      ADD_FAILURE() << "no window manager info: " << SDL_GetError();
      return 0;
    }
    if (info.subsystem != SDL_SYSWM_X11) {
      ADD_FAILURE() << "SDL runs on video driver " << SDL_GetCurrentVideoDriver() << ", not X11";
      return 0;
    }
    return info.info.x11.window;
  }

  std::shared_ptr<Backend> backend_;
  Display* x_ = nullptr;
};

TEST_F(SdlWindowTest, TheGoldenSceneInARealWindowMatchesTheHeadlessImage) {
  const Hwnd hwnd = gfx::golden::create_window();
  ASSERT_TRUE(hwnd);
  ASSERT_NE(testing::sdl_window_id(hwnd), 0u) << "showing the window made its SDL window";
  auto device = *gfx::create_device(gfx::DriverType::hardware, 0);
  auto chain = *gfx::create_swap_chain_for_window(*device, hwnd, {0, 0});
  ASSERT_TRUE(gfx::golden::draw_scene(*device, *chain).has_value());
  ASSERT_TRUE(chain->present(1, 0));
  clock::Compositor::get().step_for_testing();
  settle();
  auto image = gfx::composed_image_for_testing(hwnd);
  ASSERT_TRUE(image);

  const ::Window xw = x_window(hwnd);
  ASSERT_NE(xw, 0u);
  int x = 0, y = 0;
  ::Window child;
  XTranslateCoordinates(x_, xw, DefaultRootWindow(x_), 0, 0, &x, &y, &child);
  const std::filesystem::path shot =
      std::filesystem::temp_directory_path() / fmt::format("qel-sdl-shot-{}.png", ::getpid());
  ASSERT_EQ(std::system(fmt::format("import -window root '{}'", shot.string()).c_str()), 0);
  std::ifstream in(shot, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  std::filesystem::remove(shot);
  auto screen = codec::decode_raster(bytes);
  ASSERT_TRUE(screen.has_value()) << screen.error();
  ASSERT_GE(screen->width, static_cast<uint32_t>(x) + image->width);
  ASSERT_GE(screen->height, static_cast<uint32_t>(y) + image->height);
  uint32_t differ = 0;
  for (uint32_t py = 0; py < image->height; ++py) {
    for (uint32_t px = 0; px < image->width; ++px) {
      const uint8_t* s = screen->pixels.data() + (static_cast<size_t>(y) + py) * screen->stride + (x + px) * 4;
      const uint32_t want = image->pixel(px, py);
      const uint32_t got = (uint32_t{s[0]} << 16) | (uint32_t{s[1]} << 8) | s[2];
      if (!gfx::golden::near_rgb(got, want & 0xFFFFFF, kTolerance)) ++differ;
    }
  }
  EXPECT_EQ(differ, 0u) << "pixels of the client area at (" << x << ", " << y << ") differ from the headless image";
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

  ASSERT_TRUE(sdl::testing::send_close_request(x_, xw));

  int code = -1;
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (pump(&code) && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_EQ(code, 0) << "the loop ends with exit code 0";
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
  SDL_SetWindowSize(w, 320, 200);
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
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
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    (void)post_message(hwnd, kPing, 7, 0);
  });
  const auto start = std::chrono::steady_clock::now();
  Msg msg;
  int got = 0;
  do {
    got = get_message(msg, Hwnd{}, 0, 0);
  } while (got > 0 && msg.message != kPing);
  const auto waited = std::chrono::steady_clock::now() - start;
  poster.join();
  EXPECT_EQ(msg.message, kPing);
  EXPECT_EQ(msg.wparam, 7u);
  EXPECT_LT(waited, std::chrono::milliseconds(500)) << "woken by the post's SDL event, not by the 1 s bound";
}

}  // namespace
}  // namespace os::window::sdl
