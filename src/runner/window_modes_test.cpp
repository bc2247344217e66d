// Full screen by the keyboard, end to end: the hello example runs headless
// in this process and a message hook on its UI thread plays the keyboard.
// Once the main window wrote its first frame the hook gives it F11 and
// then, as a held key does, three auto-repeated key-downs; once a frame of
// the monitor's size was written it gives F11 again, and once the window's
// own size is back it closes the window. The frames, in order, show the
// window's size, the monitor's (the repeats toggled nothing), then the
// window's again.
#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <regex>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "os/gfx/presentation.h"
#include "os/window/hooks.h"
#include "os/window/queue.h"
#include "os/window/timers.h"
#include "os/window/window.h"
#include "os/window/window_values.h"
#include "qel_engine/testing/temp_dir.h"
#include "qel_platform_windows/app_window/app_window.h"
#include "runner/testing/frames.h"
#include "runner/testing/in_process.h"

namespace runner {
namespace {

namespace fs = std::filesystem;
namespace w = os::window;

using Size = std::pair<uint32_t, uint32_t>;

constexpr uintptr_t kPollTimer = 0x7E58;
constexpr w::WParam kF11 = 122;
constexpr w::LParam kRepeatBit = w::LParam{1} << 30;

struct Play {
  fs::path frames;
  w::Hwnd main{};
  // The main window's number in the frame files, once it presented.
  uint32_t number = 0;
  int stage = 0;
  std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
};

std::mutex play_mutex;
Play play;

// The frame files of window `number` (numbered across the process's runs,
// in the order windows first present), in frame order.
std::vector<fs::path> window_frames(const fs::path& dir, uint32_t number) {
  const std::regex name(fmt::format(R"(window-{}-(\d+)\.png)", number));
  std::map<uint64_t, fs::path> sorted;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec)) {
    std::smatch m;
    const std::string file = entry.path().filename().string();
    if (std::regex_match(file, m, name)) sorted[std::stoull(m[1])] = entry.path();
  }
  std::vector<fs::path> out;
  for (auto& [n, path] : sorted) out.push_back(path);
  return out;
}

std::optional<Size> size_of(const fs::path& frame) {
  std::string error;
  const std::optional<testing_support::Image> image = testing_support::load_image(frame, &error);
  if (!image) return std::nullopt;
  return Size{image->width(), image->height()};
}

std::optional<Size> last_size(const fs::path& dir, uint32_t number) {
  if (number == 0) return std::nullopt;
  const std::vector<fs::path> files = window_frames(dir, number);
  return files.empty() ? std::nullopt : size_of(files.back());
}

void press_f11(w::Hwnd main, int repeats) {
  (void)w::post_message(main, w::WM_KEYDOWN, kF11, 1);
  for (int i = 0; i < repeats; ++i) (void)w::post_message(main, w::WM_KEYDOWN, kF11, kRepeatBit | 1);
  (void)w::post_message(main, w::WM_KEYUP, kF11, (w::LParam{3} << 30) | 1);
}

w::LResult play_keys(int code, w::WParam wparam, w::LParam lparam) {
  const auto* msg = reinterpret_cast<const w::Msg*>(static_cast<intptr_t>(lparam));
  if (code == w::HC_ACTION && (wparam & w::PM_REMOVE) != 0 && msg->hwnd) {
    std::lock_guard lock(play_mutex);
    Play& p = play;
    if (!p.main) {
      if (auto data = qel_platform_windows::app_window::window_data_of(msg->hwnd); data && data->main) {
        p.main = msg->hwnd;
        // Messages keep coming while the application idles.
        (void)w::set_timer(p.main, kPollTimer, 20, nullptr);
      }
    }
    if (p.main && p.stage < 3) {
      if (p.number == 0) p.number = os::gfx::frame_file_number(p.main);
      const std::optional<Size> size = last_size(p.frames, p.number);
      if (p.stage == 0 && size) {
        press_f11(p.main, 3);
        p.stage = 1;
      } else if (p.stage == 1 && size == Size{1920, 1080}) {
        press_f11(p.main, 0);
        p.stage = 2;
      } else if (p.stage == 2 && size && size != Size{1920, 1080}) {
        p.stage = 3;
        (void)w::post_message(p.main, w::WM_CLOSE, 0, 0);
      }
      if (p.stage < 3 && std::chrono::steady_clock::now() - p.started > std::chrono::seconds(20)) {
        p.stage = 3;
        (void)w::post_message(p.main, w::WM_CLOSE, 0, 0);
      }
    }
  }
  return w::call_next_hook(code, wparam, lparam);
}

TEST(WindowModesRun, F11TakesTheMainWindowFullScreenOnceWhileHeldAndBackOnTheNextPress) {
  qel_engine::testing::TempDir scratch;
  qel_engine::testing::TempDir frames;
  {
    std::lock_guard lock(play_mutex);
    play = Play{};
    play.frames = frames.path();
  }
  const int status = testing_support::run_in_process(QEL_HELLO_APP_DIR, scratch.path(), play_keys,
                                                     {{"QEL_OS_FRAMES_DIR", frames.path().string()}},
                                                     /*frames=*/1'000'000);
  EXPECT_EQ(status, 0);
  uint32_t number = 0;
  {
    std::lock_guard lock(play_mutex);
    EXPECT_EQ(play.stage, 3);
    number = play.number;
  }
  // The sizes the frames showed, in order, each run of equal sizes once.
  std::vector<Size> sizes;
  for (const fs::path& file : window_frames(frames.path(), number)) {
    const std::optional<Size> size = size_of(file);
    ASSERT_TRUE(size) << file;
    if (sizes.empty() || sizes.back() != *size) sizes.push_back(*size);
  }
  std::string seen;
  for (const Size& size : sizes) seen += fmt::format(" {}x{}", size.first, size.second);
  ASSERT_EQ(sizes.size(), 3u) << "window, monitor, window; the frames showed" << seen;
  EXPECT_EQ(sizes[1], (Size{1920, 1080}));
  EXPECT_EQ(sizes[2], sizes[0]) << seen;
  EXPECT_NE(sizes[0], (Size{1920, 1080}));
}

}  // namespace
}  // namespace runner
