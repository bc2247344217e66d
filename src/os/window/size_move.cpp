// The modal move and size loop.
#include "os/window/size_move.h"

#include <algorithm>
#include <mutex>
#include <optional>
#include <utility>

#include "os/window/geometry.h"
#include "os/window/input.h"
#include "os/window/queue.h"
#include "os/window/state.h"
#include "os/window/window.h"
#include "os/window/window_values.h"

namespace os::window {

using namespace detail;

namespace {

// What one turn between steps dispatches at most (a procedure that never
// validates its paint would otherwise keep the loop turning).
constexpr int kSizeMoveTurnLimit = 1000;

struct SizeMoveScript {
  std::mutex mutex;
  std::optional<std::vector<Point>> offsets;
};

SizeMoveScript& size_move_script() {
  static auto* const s = new SizeMoveScript();
  return *s;
}

std::optional<std::vector<Point>> take_size_move_script() {
  SizeMoveScript& s = size_move_script();
  std::lock_guard lock(s.mutex);
  return std::exchange(s.offsets, std::nullopt);
}

bool size_move_mouse_message(uint32_t m) {
  return (m >= WM_MOUSEFIRST && m <= WM_MOUSELAST) || (m >= WM_NCMOUSEMOVE && m <= WM_NCXBUTTONDBLCLK);
}

class SizeMoveLoop {
 public:
  SizeMoveLoop(Window& w, uint32_t command, LParam at)
      : hwnd_(w.hwnd),
        sizing_((command & 0xFFF0) == SC_SIZE),
        edge_(sizing_ ? std::clamp<uint32_t>(command & 0x0F, 0, WMSZ_BOTTOMRIGHT) : 0),
        start_rect_(w.rect),
        start_point_(at != 0 ? Point{low_word(at), high_word(at)} : get_cursor_pos()) {
    // A keyboard size (no edge) drags the bottom-right corner.
    if (sizing_ && edge_ == 0) edge_ = WMSZ_BOTTOMRIGHT;
  }

  void run(std::optional<std::vector<Point>> script) {
    const bool mouse = !script && (get_key_state(static_cast<int>(VK_LBUTTON)) & 0x8000) != 0;
    if (!script && !mouse) return;
    Window* w = own(hwnd_);
    if (sizing_) {
      limits_ = min_max_defaults(*w);
      call_proc(*w, WM_GETMINMAXINFO, 0, reinterpret_cast<LParam>(&limits_));
      if ((w = own(hwnd_)) == nullptr) return;
    }
    call_proc(*w, WM_ENTERSIZEMOVE, 0, 0);
    if (script) {
      for (Point offset : *script) {
        if (!step(offset) || !turn()) break;
      }
    } else {
      follow_mouse();
    }
    if (Window* again = own(hwnd_)) call_proc(*again, WM_EXITSIZEMOVE, 0, 0);
  }

 private:
  // One step to the pointer's offset; false when the window is gone.
  bool step(Point offset) {
    Window* w = own(hwnd_);
    if (w == nullptr) return false;
    Rect r;
    if (sizing_) {
      r = start_rect_;
      if (edge_ == WMSZ_LEFT || edge_ == WMSZ_TOPLEFT || edge_ == WMSZ_BOTTOMLEFT) r.left += offset.x;
      if (edge_ == WMSZ_RIGHT || edge_ == WMSZ_TOPRIGHT || edge_ == WMSZ_BOTTOMRIGHT) r.right += offset.x;
      if (edge_ == WMSZ_TOP || edge_ == WMSZ_TOPLEFT || edge_ == WMSZ_TOPRIGHT) r.top += offset.y;
      if (edge_ == WMSZ_BOTTOM || edge_ == WMSZ_BOTTOMLEFT || edge_ == WMSZ_BOTTOMRIGHT) r.bottom += offset.y;
      keep_track_size(r);
    } else {
      // A move keeps the size the window has now (a DPI change may have
      // given it another).
      r = Rect{start_rect_.left + offset.x, start_rect_.top + offset.y, start_rect_.left + offset.x + w->rect.width(),
               start_rect_.top + offset.y + w->rect.height()};
    }
    call_proc(*w, sizing_ ? WM_SIZING : WM_MOVING, sizing_ ? edge_ : 0, reinterpret_cast<LParam>(&r));
    if ((w = own(hwnd_)) == nullptr) return false;
    const bool same_size = r.width() == w->rect.width() && r.height() == w->rect.height();
    position(*w, Hwnd{}, r.left, r.top, r.width(), r.height(),
             SWP_NOZORDER | SWP_NOACTIVATE | (same_size ? SWP_NOSIZE : 0u));
    return own(hwnd_) != nullptr;
  }

  // Between the track sizes, the edge opposite the dragged one staying.
  void keep_track_size(Rect& r) const {
    const int32_t min_w = limits_.min_track_size.x, min_h = limits_.min_track_size.y;
    const int32_t max_w = std::max(min_w, limits_.max_track_size.x);
    const int32_t max_h = std::max(min_h, limits_.max_track_size.y);
    const int32_t width = std::clamp(r.width(), min_w, max_w), height = std::clamp(r.height(), min_h, max_h);
    const bool left = edge_ == WMSZ_LEFT || edge_ == WMSZ_TOPLEFT || edge_ == WMSZ_BOTTOMLEFT;
    const bool top = edge_ == WMSZ_TOP || edge_ == WMSZ_TOPLEFT || edge_ == WMSZ_TOPRIGHT;
    if (left) r.left = r.right - width;
    else r.right = r.left + width;
    if (top) r.top = r.bottom - height;
    else r.bottom = r.top + height;
  }

  // Dispatches what is deliverable now; false when the loop is to end.
  bool turn() {
    Msg msg;
    for (int i = 0; i < kSizeMoveTurnLimit && peek_message(msg, Hwnd{}, 0, 0, PM_REMOVE); ++i) {
      if (!handle_other(msg)) return false;
    }
    return own(hwnd_) != nullptr;
  }

  // A message that is not the drag's own: WM_QUIT ends the loop (posted
  // again for the thread's loop), mouse input belongs to the drag, the
  // rest is dispatched.
  bool handle_other(const Msg& msg) {
    if (msg.message == WM_QUIT) {
      post_quit_message(static_cast<int>(static_cast<int64_t>(msg.wparam)));
      return false;
    }
    if (!size_move_mouse_message(msg.message)) {
      translate_message(msg);
      dispatch_message(msg);
    }
    return own(hwnd_) != nullptr;
  }

  void follow_mouse() {
    set_capture(hwnd_);
    Msg msg;
    for (;;) {
      if (get_message(msg, Hwnd{}, 0, 0) == 0) {
        post_quit_message(static_cast<int>(static_cast<int64_t>(msg.wparam)));
        break;
      }
      if (msg.message == WM_MOUSEMOVE && msg.hwnd == hwnd_) {
        if (!step(Point{msg.pt.x - start_point_.x, msg.pt.y - start_point_.y})) break;
      } else if (msg.message == WM_LBUTTONUP || msg.message == WM_NCLBUTTONUP) {
        break;
      } else if (msg.message == WM_KEYDOWN && msg.wparam == VK_ESCAPE) {
        if (Window* w = own(hwnd_)) {
          position(*w, Hwnd{}, start_rect_.left, start_rect_.top, start_rect_.width(), start_rect_.height(),
                   SWP_NOZORDER | SWP_NOACTIVATE);
        }
        break;
      } else if (msg.message == WM_KEYDOWN && msg.wparam == VK_RETURN) {
        break;
      } else if (!handle_other(msg)) {
        break;
      }
      if (own(hwnd_) == nullptr || get_capture() != hwnd_) break;
    }
    if (get_capture() == hwnd_) release_capture();
  }

  const Hwnd hwnd_;
  const bool sizing_;
  uint32_t edge_;
  const Rect start_rect_;
  const Point start_point_;
  MinMaxInfo limits_{};
};

}  // namespace

void detail::run_size_move(Hwnd hwnd, uint32_t command, LParam at) {
  // A script is for the next command, whether it moves the window or not.
  std::optional<std::vector<Point>> script = take_size_move_script();
  Window* w = own(hwnd);
  if (w == nullptr || !w->top_level() || w->state != ShowState::normal) return;
  const bool sizing = (command & 0xFFF0) == SC_SIZE;
  if (sizing && (w->style & WS_THICKFRAME) == 0) return;
  SizeMoveLoop(*w, command, at).run(std::move(script));
}

void detail::reset_size_move_script() { (void)take_size_move_script(); }

namespace testing {

void script_size_move(std::vector<Point> offsets) {
  SizeMoveScript& s = size_move_script();
  std::lock_guard lock(s.mutex);
  s.offsets = std::move(offsets);
}

}  // namespace testing

}  // namespace os::window
