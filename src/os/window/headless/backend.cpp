/*
 * Waits on the installed clock and, while a frames folder is set, renders menus into numbered PNG
 * files. A bar paint and a popup opening follow the same path: test the folder, draw a canvas,
 * take a file name under `mutex_`, then encode and write with the mutex released. The counters and
 * each window's last pixels are the shared state; destroying a window drops its entry.
 */
#include "os/window/headless/backend.h"

#include <cstdlib>

#include <fmt/format.h>

#include "os/codec/frame_png.h"
#include "os/gfx/presentation.h"
#include "os/window/menu_drawing.h"
#include "os/window/menu_store.h"
#include "qel_util/log.h"

namespace os::window::headless {
namespace {

constexpr char kLogTarget[] = "os::window::headless";

// Whether the compositor writes frames (getenv: nothing is allocated when
// it does not).
bool frames_written() {
  const char* dir = std::getenv(gfx::kFramesDirVariable);
  return dir != nullptr && *dir != 0;
}

void write_picture(const std::string& name, const menu_drawing::Canvas& canvas) {
  // A popup's number is already taken by now, so an empty canvas leaves a gap in the file numbers.
  if (canvas.pixels.empty()) return;
  auto png = codec::encode_frame_png(codec::FrameView{canvas.pixels, static_cast<uint32_t>(canvas.width),
                                                      static_cast<uint32_t>(canvas.height),
                                                      static_cast<uint32_t>(canvas.width) * 4,
                                                      codec::PixelFormat::bgra_premultiplied});
  if (!png) {
    QEL_WARN(kLogTarget, "the menu picture {} could not be encoded: {}", name, system_message(png.error().hr));
    return;
  }
  (void)gfx::write_frames_file(name, *png);
}

}  // namespace

void HeadlessBackend::wait(clock::Instant deadline, clock::WakeToken& token) {
  clock::wait_until_on_installed(deadline, token);
}

void HeadlessBackend::menu_bar_painted(Hwnd hwnd) {
  if (!frames_written()) return;
  const detail::BarPicture picture = detail::menu_bar_picture(hwnd);
  if (picture.width <= 0 || picture.height <= 0) return;
  menu_drawing::Canvas canvas = menu_drawing::draw_menu_bar(picture.width, picture.height, picture.ops);
  std::string name;
  {
    std::lock_guard lock(mutex_);
    BarFiles& files = bars_[hwnd.value];
    // A first picture has nothing to compare with, hence the test of `written`; later, equal
    // pixels use up no number and write no file.
    if (files.written > 0 && files.last == canvas.pixels) return;
    // Zero means not numbered yet, so the first window gets 1. The counter does not go back when
    // an entry is erased, which keeps a later window from reusing the file names.
    if (files.number == 0) files.number = ++bars_numbered_;
    files.last = canvas.pixels;
    name = fmt::format("menu-bar-{}-{}.png", files.number, ++files.written);
  }
  write_picture(name, canvas);
}

void HeadlessBackend::window_destroyed(Hwnd hwnd) {
  std::lock_guard lock(mutex_);
  bars_.erase(hwnd.value);
}

size_t HeadlessBackend::bars_kept_for_testing() {
  std::lock_guard lock(mutex_);
  return bars_.size();
}

bool HeadlessBackend::open_menu(std::vector<MenuItemView> items, Point at, Hwnd owner, bool bar_item) {
  (void)at, (void)owner, (void)bar_item;
  if (!frames_written()) return false;
  const menu_drawing::Canvas canvas = menu_drawing::draw_popup(menu_drawing::layout_popup(items), items, std::nullopt);
  std::string name;
  {
    std::lock_guard lock(mutex_);
    name = fmt::format("menu-{}.png", ++menus_written_);
  }
  write_picture(name, canvas);
  // The scripted responder answers.
  return false;
}

}  // namespace os::window::headless
