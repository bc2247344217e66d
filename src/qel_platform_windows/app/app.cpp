#include "qel_platform_windows/app/app.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <functional>
#include <limits>
#include <memory>
#include <thread>
#include <utility>

#include <fmt/format.h>

#include "os/clipboard/clipboard.h"
#include "os/clipboard/clipboard_values.h"
#include "os/clipboard/file_list.h"
#include "os/dragdrop/desktop.h"
#include "os/dragdrop/dragdrop.h"
#include "os/env/env.h"
#include "os/gfx/presentation.h"
#include "os/instance/instance.h"
#include "os/process/process.h"
#include "os/utf.h"
#include "os/window/menu.h"
#include "os/window/metrics.h"
#include "os/window/input.h"
#include "os/window/links.h"
#include "os/window/pointer.h"
#include "os/window/props.h"
#include "os/window/backend_choice.h"
#include "os/window/queue.h"
#include "os/window/window.h"
#include "os/window/window_values.h"
#include "qel_core/runtime/context.h"
#include "qel_core/i18n/region_prefs.h"
#include "qel_engine/engine/app_start.h"
#include "qel_engine/paths.h"
#include "qel_engine/perf.h"
#include "qel_engine/storage.h"
#include "qel_platform_windows/app/restart.h"
#include "qel_platform_windows/app/run_state.h"
#include "qel_platform_windows/app/start_hooks.h"
#include "qel_platform_windows/app_window/app_window.h"
#include "qel_platform_windows/app_window/app_windows.h"
#include "qel_platform_windows/image/view_loads.h"
#include "qel_platform_windows/render/window_frame.h"
#include "qel_platform_windows/image/web_loader.h"
#include "qel_platform_windows/linking/app_id.h"
#include "qel_platform_windows/linking/hand_over.h"
#include "qel_platform_windows/linking/launch_args.h"
#include "qel_platform_windows/linking/launch_routing.h"
#include "qel_platform_windows/linking/registration.h"
#include "qel_platform_windows/login_item/login_item.h"
#include "qel_platform_windows/native/registry.h"
#include "qel_platform_windows/sound/sound_backend.h"
#include "qel_platform_windows/transform/matrix.h"
#include "qel_platform_windows/view/dirty.h"
#include "qel_platform_windows/view/placement.h"
#include "qel_platform_windows/run_loop/message_loop.h"
#include "qel_platform_windows/shell/attributes.h"
#include "qel_platform_windows/surface/appearance_refresh.h"
#include "qel_platform_windows/surface/engine_start.h"
#include "qel_platform_windows/surface/engine_thread.h"
#include "qel_platform_windows/surface/frame_stats.h"
#include "qel_platform_windows/surface/reset.h"
#include "qel_platform_windows/surface/visibility.h"
#include "qel_platform_windows/system/changes.h"
#include "qel_platform_windows/timer/thread_timer.h"
#include "qel_platform_windows/window/ui_thread.h"
#include "qel_platform_windows/window_state/placement.h"
#include "qel_util/heap_growth.h"
#include "qel_util/log.h"

namespace qel_platform_windows::app {

namespace w = os::window;

namespace {

constexpr uint32_t kDefaultDpi = 96;
// How often, and how many times, a switch's step looks again for windows
// still drawing (about a second in all).
constexpr uint32_t kStepLookMs = 16;
constexpr uint32_t kStepLooks = 60;

// The close switch: a count of at least 1, or none (with a warning for a
// value that is not one).
std::optional<uint64_t> close_after_frames() {
  const std::optional<std::string> raw = os::env::get_raw(kCloseAfterFramesVariable);
  if (!raw || raw->empty()) return std::nullopt;
  uint64_t count = 0;
  const auto [end, error] = std::from_chars(raw->data(), raw->data() + raw->size(), count);
  if (error != std::errc{} || end != raw->data() + raw->size() || count == 0) {
    QEL_WARN(kLogTarget, kBadCloseAfterFrames, *raw);
    return std::nullopt;
  }
  return count;
}

// Counts the frames the main window presents with the application's views
// in them (not the empty paint that can come before the engine's first
// update) and closes the window, as its close button would, after the n-th.
// The n-th frame reaches the screen (and its PNG file) at the next blank,
// or at its present when QEL_OS_FRAMES_AT_PRESENT shows frames as they
// come, and the close waits for it.
// The views of the frame the close switch ends on, each with its rectangle
// in the window, at Debug (what a test compares with a reference layout).
void log_views(const view::View& v) {
  const std::optional<transform::Mat4> to_window = view::transform_of(v);
  const os::draw::RectF at = to_window ? transform::transform_rect_bounds(
                                             *to_window, {0, 0, v.frame.width, v.frame.height})
                                       : os::draw::RectF{};
  QEL_DEBUG(kLogTarget, kCloseSwitchView, v.node_id, at.left, at.top, at.right - at.left, at.bottom - at.top);
  for (const view::ViewRef& child : v.children()) log_views(*child);
}

void install_close_switch(surface::Surface& surface, uint64_t frames) {
  surface.frame_hook = [&surface, left = frames]() mutable {
    if (left == 0 || !surface.root_view || surface.root_view->children().empty()) return;
    if (--left != 0) return;
    if (qel_util::log::would_log(qel_util::log::Level::Debug, kLogTarget)) log_views(*surface.root_view);
    os::gfx::wait_for_shown_frames();
    const w::Hwnd hwnd = surface.window_cell->get();
    if (hwnd) (void)w::post_message(hwnd, w::WM_CLOSE, 0, 0);
  };
}

// The screen point of client pixels (x, y) at 96 DPI in the window.
w::Point screen_point(w::Hwnd hwnd, int32_t x, int32_t y) {
  uint32_t dpi = w::get_dpi_for_window(hwnd);
  if (dpi == 0) dpi = kDefaultDpi;
  const float ratio = static_cast<float>(dpi) / kDefaultDpi;
  return w::client_to_screen(hwnd, {static_cast<int32_t>(std::lround(static_cast<float>(x) * ratio)),
                                    static_cast<int32_t>(std::lround(static_cast<float>(y) * ratio))});
}

// Whether the surface's windows still have something to show: an app window
// opened shown that has not shown yet (its first frame is drawn as it shows,
// outside the frames a switch counts), or a window with a paint asked for.
bool windows_still_drawing(surface::Surface& surface) {
  const auto paint_asked = [](w::Hwnd hwnd) {
    const app_window::WindowDataRef data = app_window::window_data_of(hwnd);
    return data && data->render && data->render->invalidated;
  };
  if (const w::Hwnd main = surface.window_cell->get(); main && paint_asked(main)) return true;
  const auto windows = surface.app_windows.borrow();
  return std::ranges::any_of(*windows, [&](const app_window::AppWindowRef& window) {
    if (window->closed || window->hidden) return false;
    return window->first_show != app_window::kShown || paint_asked(window->hwnd);
  });
}

// A switch's steps: step i acts on the frames[i]-th frame with the
// application's views in it, counted from the step before. While `waiting`,
// the step before has acted and the window's views may not yet hold what
// the engine made of its input: frames are not counted. `presented` is the
// UI thread's view change stamp at the last frame presented.
struct Steps {
  std::vector<uint64_t> frames;
  std::function<void(w::Hwnd, size_t)> act;
  size_t next = 0;
  uint64_t left = 0;
  bool waiting = false;
  uint64_t presented = 0;
};
using StepsRef = std::shared_ptr<Steps>;

void count_frame(surface::Surface& surface, const StepsRef& steps);

// The wait for the engine after a step's input, when a step follows. The
// input's messages are queued; a thread timer is retrieved only when the
// thread has no sent, posted or input message left (timers come last), so
// when it fires the window procedure has handled the input and sent its
// events to the engine. A Settle sent then follows those events; its
// closure comes back behind the view updates of the engine's commit of
// them, so when it runs they are mounted. The next frame presented shows
// them and counts; when no view changed since the last frame was presented
// and no window has a paint to make, the frame on the screen already shows
// them, and counts at once. Without an engine to ask, nothing is waited
// for.
void await_engine(uint64_t surface_key, StepsRef steps) {
  const auto answered = [surface_key, steps] {
    steps->waiting = false;
    const surface::SurfaceRef surface = surface::surface_for_window(surface_key);
    if (surface && steps->presented == view::current_change_stamp() && !windows_still_drawing(*surface)) {
      count_frame(*surface, steps);
    }
  };
  const auto ask = [surface_key, steps, answered] {
    const surface::SurfaceRef surface = surface::surface_for_window(surface_key);
    if (!surface) return;
    bool sent = false;
    {
      auto handle = surface->engine_handle.borrow();
      sent = *handle && (*handle)->sender.send(qel_core::messages::Settle{.after_commit = answered}).has_value();
    }
    if (!sent) answered();
  };
  // The shortest timer: its place in the retrieval order is what matters.
  // One that cannot be set drops its closure: the engine is asked now.
  if (!timer::start(0, ask)) ask();
}

// A switch's step acts once the windows have shown what its frames asked
// for: while an app window opened meanwhile is still to show, or a window
// still has a paint asked for, it looks again a frame's time later (a page
// that never stops asking is given up on after a while), so that the step's
// input never reaches a window before the changes the frames began show.
// Then, when a step follows, the engine is waited for.
void run_step(uint64_t surface_key, StepsRef steps, size_t step, uint32_t looks = 0) {
  const surface::SurfaceRef surface = surface::surface_for_window(surface_key);
  if (!surface) return;
  if (looks < kStepLooks && windows_still_drawing(*surface)) {
    // A timer that cannot be set drops its closure: the step then acts now.
    if (timer::start(kStepLookMs, [surface_key, steps, step, looks]() mutable {
          run_step(surface_key, std::move(steps), step, looks + 1);
        })) {
      return;
    }
  }
  os::gfx::wait_for_shown_frames();
  const w::Hwnd hwnd = surface->window_cell->get();
  if (!hwnd) return;
  steps->act(hwnd, step);
  if (steps->waiting) await_engine(surface_key, std::move(steps));
}

// A frame with the application's views toward the next step; the step
// acts on its last one.
void count_frame(surface::Surface& surface, const StepsRef& steps) {
  if (steps->next == steps->frames.size() || steps->waiting || !surface.root_view ||
      surface.root_view->children().empty()) {
    return;
  }
  if (--steps->left != 0) return;
  const size_t step = steps->next++;
  if (steps->next < steps->frames.size()) {
    steps->left = steps->frames[steps->next];
    steps->waiting = true;
  }
  run_step(surface.key, steps, step);
}

// Runs `act(hwnd, i)` with the main window for each step i in turn: step i
// on the frames[i]-th frame with the application's views in it, counted
// from the step before: from the first frame that shows what the engine
// made of that step's input (the frames drawn before, while the engine may
// still be at it, do not count). The frame reaches the screen (and its PNG
// file) at the next blank, or at its present when QEL_OS_FRAMES_AT_PRESENT
// shows frames as they come, and the action waits for it, so the frame
// before the action is seen. It runs after the hook installed before it.
void after_frames(surface::Surface& surface, std::vector<uint64_t> frames,
                  std::function<void(w::Hwnd, size_t)> act) {
  if (frames.empty()) return;
  const uint64_t first = frames.front();
  auto steps = std::make_shared<Steps>(Steps{.frames = std::move(frames), .act = std::move(act), .left = first});
  surface.frame_hook = [&surface, steps = std::move(steps), before = std::move(surface.frame_hook)]() {
    if (before) before();
    steps->presented = view::current_change_stamp();
    count_frame(surface, steps);
  };
}

// The click switch: each click's left button goes down and up at its point
// (in device-independent pixels of the client area) through the desktop's
// mouse input, so the press takes the whole pointer road: the message
// queue, the window procedure, hit testing and the press tracker. Each
// click counts its frames from the one before.
void install_click_switch(surface::Surface& surface, std::vector<ScriptedClick> clicks) {
  std::vector<uint64_t> frames;
  frames.reserve(clicks.size());
  for (const ScriptedClick& click : clicks) frames.push_back(click.frames);
  after_frames(surface, std::move(frames), [clicks = std::move(clicks)](w::Hwnd hwnd, size_t i) {
    const w::Point at = screen_point(hwnd, clicks[i].x, clicks[i].y);
    if (clicks[i].kind == ScriptedClick::Kind::PenHover) {
      w::send_input(w::PointerInput{.type = w::PT_PEN, .message = w::WM_POINTERUPDATE, .screen = at, .window = hwnd});
      return;
    }
    w::send_input(w::MouseInput{.message = w::WM_MOUSEMOVE, .screen = at, .window = hwnd});
    if (clicks[i].kind == ScriptedClick::Kind::Move) return;
    if (clicks[i].kind == ScriptedClick::Kind::Drag) {
      const w::Point to = screen_point(hwnd, clicks[i].to_x, clicks[i].to_y);
      w::send_input(w::MouseInput{.message = w::WM_LBUTTONDOWN, .screen = at, .window = hwnd});
      w::send_input(w::MouseInput{.message = w::WM_MOUSEMOVE, .screen = to, .window = hwnd});
      w::send_input(w::MouseInput{.message = w::WM_LBUTTONUP, .screen = to, .window = hwnd});
      return;
    }
    const bool right = clicks[i].kind == ScriptedClick::Kind::RightClick;
    for (const uint32_t message : {right ? w::WM_RBUTTONDOWN : w::WM_LBUTTONDOWN, right ? w::WM_RBUTTONUP : w::WM_LBUTTONUP}) {
      w::send_input(w::MouseInput{.message = message, .screen = at, .window = hwnd});
    }
  });
}

// The wheel switch: each turn moves the mouse to its point and turns the
// wheel there through the desktop's mouse input, so the turn takes the
// whole wheel road: the message queue, the window procedure and the wheel
// input. Each turn counts its frames from the one before.
void install_wheel_switch(surface::Surface& surface, std::vector<ScriptedWheel> turns) {
  std::vector<uint64_t> frames;
  frames.reserve(turns.size());
  for (const ScriptedWheel& turn : turns) frames.push_back(turn.at.frames);
  after_frames(surface, std::move(frames), [turns = std::move(turns)](w::Hwnd hwnd, size_t i) {
    const w::Point at = screen_point(hwnd, turns[i].at.x, turns[i].at.y);
    w::send_input(w::MouseInput{.message = w::WM_MOUSEMOVE, .screen = at, .window = hwnd});
    w::send_input(w::MouseInput{.message = w::WM_MOUSEWHEEL, .screen = at, .wheel_delta = turns[i].delta,
                                .window = hwnd});
  });
}

// The resize switch: the window's outer size is set so that its client
// area takes the asked size, as the end of a person's drag of an edge.
void install_resize_switch(surface::Surface& surface, std::vector<ScriptedResize> sizes) {
  std::vector<uint64_t> frames;
  frames.reserve(sizes.size());
  for (const ScriptedResize& size : sizes) frames.push_back(size.frames);
  after_frames(surface, std::move(frames), [sizes = std::move(sizes)](w::Hwnd hwnd, size_t i) {
    uint32_t dpi = w::get_dpi_for_window(hwnd);
    if (dpi == 0) dpi = kDefaultDpi;
    const float ratio = static_cast<float>(dpi) / kDefaultDpi;
    const w::Rect outer = w::get_window_rect(hwnd);
    const w::Rect client = w::get_client_rect(hwnd);
    const int32_t frame_x = (outer.right - outer.left) - (client.right - client.left);
    const int32_t frame_y = (outer.bottom - outer.top) - (client.bottom - client.top);
    const auto width = static_cast<int32_t>(std::lround(static_cast<float>(sizes[i].width) * ratio)) + frame_x;
    const auto height = static_cast<int32_t>(std::lround(static_cast<float>(sizes[i].height) * ratio)) + frame_y;
    (void)w::set_window_pos(hwnd, w::Hwnd{}, 0, 0, width, height, w::SWP_NOMOVE | w::SWP_NOZORDER | w::SWP_NOACTIVATE);
  });
}

// The drop switch: the file is dropped at the point as another program's
// drop arrives from the desktop (enter, over and drop to the window's drop
// target).
void install_drop_switch(surface::Surface& surface, ScriptedDrop drop) {
  after_frames(surface, {drop.at.frames}, [drop](w::Hwnd hwnd, size_t) {
    const std::string paths[] = {drop.path};
    os::dragdrop::deliver_desktop_drop(hwnd, screen_point(hwnd, drop.at.x, drop.at.y), paths, {});
  });
}

// The paste switch: the file goes on the clipboard, the point is pressed
// and Ctrl+V typed, as a person who copied the file elsewhere would.
void install_paste_switch(surface::Surface& surface, ScriptedDrop paste) {
  after_frames(surface, {paste.at.frames}, [paste](w::Hwnd hwnd, size_t) {
    const std::u16string paths[] = {os::utf16_lossy(paste.path)};
    if (os::clipboard::open(w::Hwnd{})) {
      if (os::clipboard::empty()) {
        (void)os::clipboard::set_data(os::clipboard::CF_HDROP, os::clipboard::encode_file_list(paths));
      }
      (void)os::clipboard::close();
    }
    const w::Point at = screen_point(hwnd, paste.at.x, paste.at.y);
    for (const uint32_t message : {w::WM_MOUSEMOVE, w::WM_LBUTTONDOWN, w::WM_LBUTTONUP}) {
      w::send_input(w::MouseInput{.message = message, .screen = at, .window = hwnd});
    }
    w::send_input(w::KeyInput{.vk = w::VK_CONTROL});
    w::send_input(w::KeyInput{.vk = 'V'});
    w::send_input(w::KeyInput{.vk = 'V', .up = true});
    w::send_input(w::KeyInput{.vk = w::VK_CONTROL, .up = true});
  });
}

// The large heap growth of start-up (qel_util::heap_growth) ends with the
// first frame that shows the application's views. Installed after the
// switches' hooks, which it runs first.
void end_start_up_growth_after_first_page(surface::Surface& surface) {
  if (!qel_util::heap_growth::in_start_up_growth()) return;
  surface.frame_hook = [&surface, before = std::move(surface.frame_hook)]() mutable {
    if (before) before();
    if (!qel_util::heap_growth::in_start_up_growth() || !surface.root_view ||
        surface.root_view->children().empty()) {
      return;
    }
    qel_util::heap_growth::end_start_up_growth();
    // The start went deeper on this thread (the window's and the font
    // configuration's set-up) than its frames and messages go.
    (void)qel_util::heap_growth::release_unused_stack();
  };
}

// The typing switch: each character goes down and up as the key that types
// it, through the desktop's keyboard input, so it takes the road of a
// person's typing: the focus window's key-down, its translation into
// WM_CHAR, and the focused field.
void install_typing_switch(surface::Surface& surface, std::vector<ScriptedTyping> texts) {
  std::vector<uint64_t> frames;
  frames.reserve(texts.size());
  for (const ScriptedTyping& typing : texts) frames.push_back(typing.frames);
  after_frames(surface, std::move(frames), [texts = std::move(texts)](w::Hwnd, size_t i) {
    for (const char c : texts[i].text) {
      const char16_t unit = static_cast<char16_t>(c);
      const uint32_t vk = c == ' ' ? w::VK_SPACE : static_cast<uint32_t>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
      w::send_input(w::KeyInput{.vk = vk, .has_text = true, .text = std::u16string_view(&unit, 1)});
      w::send_input(w::KeyInput{.vk = vk, .up = true});
    }
  });
}

// The keys switch: each key goes down and up through the desktop's
// keyboard input, each after its frames.
void install_keys_switch(surface::Surface& surface, std::vector<ScriptedKey> keys) {
  std::vector<uint64_t> frames;
  frames.reserve(keys.size());
  for (const ScriptedKey& key : keys) frames.push_back(key.frames);
  after_frames(surface, std::move(frames), [keys = std::move(keys)](w::Hwnd, size_t i) {
    if (keys[i].ctrl) w::send_input(w::KeyInput{.vk = w::VK_CONTROL});
    w::send_input(w::KeyInput{.vk = keys[i].vk});
    w::send_input(w::KeyInput{.vk = keys[i].vk, .up = true});
    if (keys[i].ctrl) w::send_input(w::KeyInput{.vk = w::VK_CONTROL, .up = true});
  });
}

// One stretch of the still-frame fallback: when no frame came since the one
// numbered `at`, the switches' hooks run as for a presented frame (which
// counts it and starts the next stretch).
void arm_still_frame(uint64_t surface_key, std::shared_ptr<uint64_t> presented, uint64_t at, uint32_t ms) {
  (void)timer::start(ms, [surface_key, presented = std::move(presented), at] {
    const surface::SurfaceRef surface = surface::surface_for_window(surface_key);
    if (!surface || *presented != at || !surface->frame_hook) return;
    surface->frame_hook();
  });
}

// The still-frame fallback: every frame the window presents starts a
// stretch of `ms`; a stretch that ends without a further frame counts as
// one, so a page that draws once and then waits still reaches the counts
// of the frame-counted switches (the close switch's among them). It wraps
// the switches' hooks, installed before it.
void install_still_frames(surface::Surface& surface, uint32_t ms) {
  auto presented = std::make_shared<uint64_t>(0);
  surface.frame_hook = [&surface, presented, ms, before = std::move(surface.frame_hook)]() {
    before();
    arm_still_frame(surface.key, presented, ++*presented, ms);
  };
}

// A test switch's value: its variable read by `parse`; a variable that is
// set but does not read is warned of with `bad` and gives the empty value.
template <class Parse>
auto switch_value(std::string_view variable, const char* bad, Parse parse) {
  using T = decltype(parse(std::string_view{}));
  const std::optional<std::string> raw = os::env::get_raw(variable);
  if (!raw || raw->empty()) return T{};
  T value = parse(*raw);
  if (value == T{}) QEL_WARN(kLogTarget, fmt::runtime(bad), *raw);
  return value;
}

// The test switches that drive the main window without a person.
void install_test_switches(surface::Surface& surface) {
  if (std::optional<uint64_t> frames = close_after_frames()) install_close_switch(surface, *frames);
  if (std::vector<ScriptedClick> clicks =
          switch_value(kClickAfterFramesVariable, kBadClickAfterFrames, parse_scripted_clicks);
      !clicks.empty()) {
    install_click_switch(surface, std::move(clicks));
  }
  if (std::optional<uint32_t> item = switch_value(kMenuChoiceVariable, kBadMenuChoice, parse_menu_choice)) {
    // The popup menus' scripted person picks the item at once.
    w::menu::testing::set_popup_responder({.kind = w::menu::testing::PopupResponse::Kind::choose, .id = *item});
  }
  if (std::vector<ScriptedWheel> turns =
          switch_value(kWheelAfterFramesVariable, kBadWheelAfterFrames, parse_scripted_wheels);
      !turns.empty()) {
    install_wheel_switch(surface, std::move(turns));
  }
  if (std::optional<ScriptedDrop> drop =
          switch_value(kDropAfterFramesVariable, kBadDropAfterFrames, parse_scripted_drop)) {
    install_drop_switch(surface, std::move(*drop));
  }
  if (std::vector<ScriptedResize> sizes =
          switch_value(kResizeAfterFramesVariable, kBadResizeAfterFrames, parse_scripted_resizes);
      !sizes.empty()) {
    install_resize_switch(surface, std::move(sizes));
  }
  if (std::vector<ScriptedKey> keys = switch_value(kKeysAfterFramesVariable, kBadKeysAfterFrames, parse_scripted_keys);
      !keys.empty()) {
    install_keys_switch(surface, std::move(keys));
  }
  if (std::vector<ScriptedTyping> texts =
          switch_value(kTypeAfterFramesVariable, kBadTypeAfterFrames, parse_scripted_typing);
      !texts.empty()) {
    install_typing_switch(surface, std::move(texts));
  }
  if (std::optional<ScriptedDrop> paste =
          switch_value(kPasteAfterFramesVariable, kBadPasteAfterFrames, parse_scripted_drop)) {
    install_paste_switch(surface, std::move(*paste));
  }
  if (std::optional<uint32_t> ms = switch_value(kStillFrameVariable, kBadStillFrame, parse_still_frame_ms);
      ms && surface.frame_hook) {
    install_still_frames(surface, *ms);
  }
}

}  // namespace

void apply_idiom_setting(qel_core::ambient::AmbientEnvironment& environment) {
  const std::optional<std::string> raw = os::env::get_raw(kIdiomVariable);
  if (!raw || raw->empty()) return;
  namespace amb = qel_core::ambient;
  if (*raw == kTerminalIdiomValue) {
    environment.idiom = amb::Idiom::Terminal;
    environment.cell_size = kTerminalCell;
  } else if (*raw == kPhoneIdiomValue) {
    environment.os = amb::PlatformOs::Web;
    environment.idiom = amb::Idiom::Phone;
    environment.fine_pointer = false;
    // The web names no system version: the desktop's own would read as a
    // version of the web.
    environment.platform_version_major = 0;
    environment.platform_version_minor = 0;
  } else {
    QEL_WARN(kLogTarget, fmt::runtime(kBadIdiom), *raw);
  }
}

std::vector<ScriptedClick> parse_scripted_clicks(std::string_view text) {
  std::vector<ScriptedClick> clicks;
  const char* p = text.data();
  const char* end = text.data() + text.size();
  auto number = [&](auto& out, char after) {
    const auto [next, error] = std::from_chars(p, end, out);
    if (error != std::errc{} || next == p) return false;
    p = next;
    if (after == 0) return p == end || *p == ';';
    if (p == end || *p != after) return false;
    ++p;
    return true;
  };
  // An optional ":move", ":right", ":pen" or ":drag:x,y" after the point.
  auto kind = [&](ScriptedClick& out) {
    if (p == end || *p != ':') return true;
    const std::string_view rest(p, static_cast<size_t>(end - p));
    if (rest.starts_with(":drag:")) {
      p += 6;
      out.kind = ScriptedClick::Kind::Drag;
      return number(out.to_x, ',') && number(out.to_y, 0);
    }
    for (const auto& [word, value] : {std::pair{std::string_view(":move"), ScriptedClick::Kind::Move},
                                      std::pair{std::string_view(":right"), ScriptedClick::Kind::RightClick},
                                      std::pair{std::string_view(":pen"), ScriptedClick::Kind::PenHover}}) {
      if (rest.starts_with(word) && (rest.size() == word.size() || rest[word.size()] == ';')) {
        out.kind = value;
        p += word.size();
        return true;
      }
    }
    return false;
  };
  auto number_before_kind = [&](int32_t& out) {
    const auto [next, error] = std::from_chars(p, end, out);
    if (error != std::errc{} || next == p) return false;
    p = next;
    return p == end || *p == ';' || *p == ':';
  };
  while (true) {
    ScriptedClick click;
    if (!number(click.frames, ':') || click.frames == 0 || !number(click.x, ',') || !number_before_kind(click.y) ||
        !kind(click)) {
      return {};
    }
    clicks.push_back(click);
    if (p == end) return clicks;
    ++p;  // the ';' before the next click
  }
}

namespace {

// Reads "frames:value" entries joined by ";" (frames at least 1), each
// value read by `read` (none when it is malformed); empty when any entry is.
template <typename Entry, typename Read>
std::vector<Entry> frame_entries(std::string_view text, Read read) {
  std::vector<Entry> entries;
  while (true) {
    const size_t end = std::min(text.find(';'), text.size());
    const std::string_view entry = text.substr(0, end);
    const size_t colon = entry.find(':');
    if (colon == std::string_view::npos) return {};
    uint64_t frames = 0;
    const auto [next, error] = std::from_chars(entry.data(), entry.data() + colon, frames);
    if (error != std::errc{} || next != entry.data() + colon || frames == 0) return {};
    std::optional<Entry> read_entry = read(entry.substr(colon + 1));
    if (!read_entry) return {};
    read_entry->frames = frames;
    entries.push_back(std::move(*read_entry));
    if (end == text.size()) return entries;
    text.remove_prefix(end + 1);
  }
}

}  // namespace

std::vector<ScriptedKey> parse_scripted_keys(std::string_view text) {
  static constexpr std::pair<std::string_view, uint32_t> kNames[] = {
      {"PageUp", w::VK_PRIOR},    {"PageDown", w::VK_NEXT},    {"Home", w::VK_HOME},   {"End", w::VK_END},
      {"ArrowUp", w::VK_UP},      {"ArrowDown", w::VK_DOWN},   {"ArrowLeft", w::VK_LEFT},
      {"ArrowRight", w::VK_RIGHT}, {"Tab", w::VK_TAB},          {"Escape", w::VK_ESCAPE}, {"Enter", w::VK_RETURN},
      {"Space", w::VK_SPACE},     {"Backspace", w::VK_BACK},   {"Delete", w::VK_DELETE},
  };
  return frame_entries<ScriptedKey>(text, [](std::string_view name) -> std::optional<ScriptedKey> {
    ScriptedKey key;
    if (name.size() == 6 && name.starts_with("Ctrl+") && name[5] >= 'A' && name[5] <= 'Z') {
      key.ctrl = true;
      key.vk = static_cast<uint32_t>(name[5]);
      return key;
    }
    const auto* it = std::ranges::find(kNames, name, &std::pair<std::string_view, uint32_t>::first);
    if (it == std::end(kNames)) return std::nullopt;
    key.vk = it->second;
    return key;
  });
}

std::optional<uint32_t> parse_menu_choice(std::string_view text) {
  uint32_t item = 0;
  const auto [next, error] = std::from_chars(text.data(), text.data() + text.size(), item);
  if (error != std::errc{} || next != text.data() + text.size() || item == 0) return std::nullopt;
  return item;
}

std::vector<ScriptedResize> parse_scripted_resizes(std::string_view text) {
  constexpr int32_t kLargest = 16384;
  std::vector<ScriptedResize> sizes;
  while (!text.empty()) {
    const size_t semicolon = std::min(text.find(';'), text.size());
    const std::string_view entry = text.substr(0, semicolon);
    const char* p = entry.data();
    const char* end = entry.data() + entry.size();
    auto number = [&](auto& out, char after) {
      const auto [next, error] = std::from_chars(p, end, out);
      if (error != std::errc{} || next == p) return false;
      p = next;
      if (after == 0) return p == end;
      if (p == end || *p != after) return false;
      ++p;
      return true;
    };
    ScriptedResize size;
    if (!number(size.frames, ':') || !number(size.width, 'x') || !number(size.height, 0)) return {};
    if (size.frames == 0 || size.width <= 0 || size.height <= 0 || size.width > kLargest || size.height > kLargest) {
      return {};
    }
    sizes.push_back(size);
    if (semicolon + 1 == text.size()) return {};  // a ';' with no size after it
    text.remove_prefix(std::min(semicolon + 1, text.size()));
  }
  return sizes;
}

std::vector<ScriptedWheel> parse_scripted_wheels(std::string_view text) {
  std::vector<ScriptedWheel> turns;
  while (!text.empty()) {
    const size_t semicolon = std::min(text.find(';'), text.size());
    const std::string_view turn = text.substr(0, semicolon);
    const size_t colon = turn.rfind(':');
    if (colon == std::string_view::npos || turn.find(',') > colon) return {};
    const std::vector<ScriptedClick> at = parse_scripted_clicks(turn.substr(0, colon));
    ScriptedWheel wheel;
    const std::string_view delta = turn.substr(colon + 1);
    const auto [next, error] = std::from_chars(delta.data(), delta.data() + delta.size(), wheel.delta);
    if (at.size() != 1 || error != std::errc{} || next != delta.data() + delta.size() || wheel.delta == 0) return {};
    wheel.at = at.front();
    turns.push_back(wheel);
    if (semicolon == text.size()) return turns;
    text.remove_prefix(semicolon + 1);
    if (text.empty()) return {};
  }
  return {};
}

std::vector<ScriptedTyping> parse_scripted_typing(std::string_view text) {
  return frame_entries<ScriptedTyping>(text, [](std::string_view typed) -> std::optional<ScriptedTyping> {
    if (typed.empty()) return std::nullopt;
    for (const char c : typed) {
      const bool typable = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ';
      if (!typable) return std::nullopt;
    }
    return ScriptedTyping{.text = std::string(typed)};
  });
}

std::optional<uint32_t> parse_still_frame_ms(std::string_view text) {
  uint32_t ms = 0;
  const auto [next, error] = std::from_chars(text.data(), text.data() + text.size(), ms);
  if (error != std::errc{} || next != text.data() + text.size() || ms == 0 || ms > kLongestStillFrameMs) {
    return std::nullopt;
  }
  return ms;
}

std::optional<ScriptedDrop> parse_scripted_drop(std::string_view text) {
  // The point ends at the first ":" after the ","; the path is the rest.
  const size_t comma = text.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  const size_t colon = text.find(':', comma);
  if (colon == std::string_view::npos || colon + 1 == text.size()) return std::nullopt;
  const std::vector<ScriptedClick> at = parse_scripted_clicks(text.substr(0, colon));
  if (at.size() != 1) return std::nullopt;
  return ScriptedDrop{at.front(), std::string(text.substr(colon + 1))};
}

void set_locale_environment(qel_core::ambient::AmbientEnvironment& environment, const os::env::Locale& locale) {
  using Tag = decltype(environment.locale);
  const std::string tag = os::utf8_lossy(locale.user_locale);
  environment.locale = Tag::of(tag);
  auto& settings = environment.locale_settings;
  // The conventions of the locale's language and region, with its tag's
  // extension keywords over them.
  const qel_core::i18n::RegionConventions conventions = qel_core::i18n::tag_conventions(tag);
  settings.temperature_unit = conventions.temperature_unit;
  settings.measurement_system = conventions.measurement_system;
  settings.hour_cycle = conventions.hour_cycle;
  settings.first_day_of_week = conventions.first_day_of_week;
  settings.language_count = 0;
  for (const std::u16string& language : locale.ui_languages) {
    if (settings.language_count == settings.languages.size()) break;
    settings.languages[settings.language_count++] = Tag::of(os::utf8_lossy(language));
  }
}

bool fps_requested(const std::optional<std::string>& raw) { return qel_engine::engine::switched_on(raw); }

std::pair<int32_t, int32_t> initial_size(const qel_engine::LoadedApp& app, const qel_engine::app::AppConfig& config) {
  if (const auto& window = app.manifest.window; window && window->default_size) {
    const qel_engine::SizeF size = *window->default_size;
    if (size.width >= 1 && size.height >= 1) {
      return {static_cast<int32_t>(std::min<double>(size.width, std::numeric_limits<int32_t>::max())),
              static_cast<int32_t>(std::min<double>(size.height, std::numeric_limits<int32_t>::max()))};
    }
  }
  return {static_cast<int32_t>(config.window_size.first), static_cast<int32_t>(config.window_size.second)};
}

bool frameless_hint(uint64_t os_version) { return (os_version >> 32) >= kFramelessBuild; }

os::Result<AppWindow> create_main_window(const StartRecord& start, bool frameless_hint) {
  auto surface = surface::make_surface();
  set_up_notification_identity(*start.config, surface);
  run_start_hook(*start.config);
  const auto [width, height] = initial_size(*start.app, *start.config);
  // The main window is a Normal window with the manifest's attributes over
  // that kind's, so that what is fixed when a window opens (transparency,
  // whether it composes) is the manifest's; the engine's first attribute
  // request brings them again with the script's.
  const qel_core::style::WindowAttributes none;
  const auto& manifest = start.app->manifest.window;
  const shell::ResolvedAttributes attributes =
      shell::resolve_attributes(manifest ? manifest->attributes : none, shell::WindowKind::Normal);
  // The window's title is the manifest's `window.title`; the app's name
  // stands in only when the block gives none.
  const std::string& title = manifest && manifest->attributes.title ? *manifest->attributes.title : start.config->name;
  auto hwnd = app_window::create_main_window(surface, {.title = os::utf16_lossy(title),
                                                        .width = width,
                                                        .height = height,
                                                        .attributes = attributes,
                                                        .frameless_start = frameless_hint || attributes.frameless});
  if (!hwnd) return std::unexpected(hwnd.error());
  note_main_window_created();
  shell::apply_attributes(*surface, *hwnd, nullptr, attributes);

  // The size was given in device-independent pixels: the client area takes
  // it at the window's DPI, and a window that then leaves the work area of
  // its screen is centred in it.
  window_state::set_logical_content_size(*hwnd, static_cast<float>(width), static_cast<float>(height));
  window_state::ensure_on_screen(*hwnd, static_cast<float>(width), static_cast<float>(height));
  uint32_t dpi = w::get_dpi_for_window(*hwnd);
  if (dpi == 0) dpi = kDefaultDpi;

  // The client size and scale the engine lays out against.
  const w::Rect client = w::get_client_rect(*hwnd);
  const float ratio = static_cast<float>(dpi) / kDefaultDpi;
  surface->environment.pixel_ratio = ratio;
  // This platform's byte (3): a desktop platform, whose engine makes the
  // opened-windows host at start.
  surface->environment.os = qel_core::ambient::PlatformOs::Windows;
  // The version the OS layer reports (10.0 by default), which `platform`
  // tells the script as major.minor.
  const uint64_t os_version = os::env::os_version();
  surface->environment.platform_version_major = static_cast<uint16_t>(os_version & 0xFFFF);
  surface->environment.platform_version_minor = static_cast<uint16_t>((os_version >> 16) & 0xFFFF);
  // What this platform can do, which the engine's requests read.
  surface->environment.features = qel_core::ambient::kWindowsFeatures;
  set_locale_environment(surface->environment, os::env::user_locale());
  // A desktop window is worked with a mouse: a fine pointer.
  surface->environment.fine_pointer = true;
  apply_idiom_setting(surface->environment);
  // The window's first placement, which later reports compare with.
  surface->environment.window = surface::window_state_record(*hwnd, std::nullopt);
  surface->environment.window_size = {static_cast<float>(client.right - client.left) / ratio,
                                      static_cast<float>(client.bottom - client.top) / ratio};
  // A manifest's default size below the window's least size (its minSize,
  // else the main window's own least) opens larger than asked: said once,
  // as the window opens.
  if (manifest && manifest->default_size) {
    const auto opened_width = static_cast<int32_t>(std::lround(surface->environment.window_size.width));
    const auto opened_height = static_cast<int32_t>(std::lround(surface->environment.window_size.height));
    if (opened_width > width || opened_height > height) {
      QEL_WARN(kLogTarget, kDefaultSizeBelowLeast, width, height, opened_width, opened_height);
    }
  }

  // Image views load from the application's assets folder, in the
  // application's context as the engine thread holds it; local files are
  // read beneath the read roots the engine's source check granted them
  // under, so a link put in place after the check cannot lead the open out
  // of them.
  const qel_core::access::RuntimeDirectories directories = qel_engine::paths::runtime_directories(
      qel_engine::app_data_dir(start.config->data_root, start.config->id));
  const std::optional<std::filesystem::path> data_dir =
      qel_engine::paths::data_dir(start.config->data_dir, qel_engine::paths::appdata_folder(), start.config->id);
  qel_core::style::AssetBase assets =
      qel_core::runtime::app_context(start.config->assets_location.folder.string(), start.app->grants, directories,
                                     start.config->assets_location.signed_digests,
                                     data_dir ? data_dir->string() : std::string())
          .assets;
  // Web images within the application's network grant (the same shared
  // grants the engine checks against), kept between runs in the app's
  // image disk cache.
  surface->image_loads = image::make_view_loads(
      {std::move(assets), image::make_web_loader(start.app->grants, image::app_disk_cache(*start.config))}, ratio,
      surface->key);
  surface->window_tables.borrow_mut()->image_loads = surface->image_loads.get();

  // The native components the process registered, for the views that
  // name them.
  surface->native_components.replace(native::registered_components());

  surface->icon_path = start.config->icon;
  std::shared_ptr<WindowIcons> icons = set_window_icons(*hwnd, start.config->icon);
  surface::thread_conditions().accent = system::read_accent_colours();
  if (start.frame_stats || fps_requested(os::env::get_raw(kFpsVariable))) surface::enable_frame_stats(*surface);
  return AppWindow{std::move(surface), *hwnd, std::move(icons)};
}

int run(const qel_engine::LoadedApp& app, const qel_engine::app::AppConfig& config, const ShowError& show_error,
        const RunOptions& options) {
  RunState& state = run_state();
  state.active = true;
  // OLE for the thread's drop targets and the shell's objects; a failure
  // only loses those.
  (void)os::dragdrop::ole_initialize();
  if (!config.schemes.empty() || !config.file_types.empty() || config.single_instance) {
    linking::register_declared(config);
    state.declared_schemes = config.schemes;
    state.declared_file_types = config.file_types;
    // The schemes and file types are registered first; then the instance
    // lock decides whether this start hands its launch to a running
    // instance, before any window exists.
    const std::string id = linking::sanitize_app_id(config.id);
    state.instance_id = id;
    state.window_property = u"qel.app." + os::utf16_lossy(id);
    const std::vector<std::string> arguments = os::process::current_arguments();
    linking::LaunchDecision decision = linking::take_single_instance_decision(
        {.arguments = arguments,
         .schemes = config.schemes,
         .file_types = config.file_types,
         .single_instance = config.single_instance,
         .cwd = linking::current_directory_text()},
        id);
    if (decision.handed_over) {
      os::dragdrop::ole_uninitialize();
      state.active = false;
      return 0;
    }
    state.pending_launch_items = std::move(decision.launch_items);
  }
  const bool hint = frameless_hint(os::env::os_version());
  std::optional<window_state::WindowPlacement> saved;
  if (app.manifest.window && app.manifest.window->restore_bounds) saved = read_saved_placement(options.open_storage);

  // The thread's window classes, hook and dispatcher come first, so that
  // the main window is the first window the run creates after them.
  window::init_ui_thread();
  auto created = create_main_window({.app = &app, .config = &config}, hint);
  if (!created) {
    os::HResult hr = os::hresult_from_win32(created.error().code);
    if (hr.value == 0) hr = os::E_FAIL;
    const std::string message = fmt::format(fmt::runtime(kCannotOpenWindow), os::system_message(hr));
    // The runner's error box also logs it as an error.
    if (show_error) show_error(message);
    os::dragdrop::ole_uninitialize();
    state.active = false;
    return 1;
  }
  AppWindow window = std::move(*created);
  install_test_switches(*window.surface);
  end_start_up_growth_after_first_page(*window.surface);

  // The core lays the first page out at the window's own scale.
  const std::uint32_t dpi = w::get_dpi_for_window(window.hwnd);
  qel_engine::engine::EngineSetup setup =
      qel_engine::engine::setup_for_app(app, config, static_cast<float>(dpi == 0 ? 96 : dpi) / 96.0f);
  // The login item names this executable (a development run keeps its own).
  if (!setup.login_item) setup.login_item = login_item::make_backend(config.id);
  // Sound plays through SDL's audio device when windows show on a desktop.
  if (!setup.sound) {
    setup.sound = sound::make_backend(os::window::choose_backend() == "sdl" ? sound::OutputKind::Sdl
                                                                            : sound::OutputKind::Headless);
  }
  surface::start_engine(*window.surface, {.setup = std::move(setup)});
  surface::apply_appearance(*window.surface);
  if (state.window_property) {
    // A later start of the application hands its launch to the main
    // window's root window: the property marks it within this process,
    // the published channel reaches it from other processes of the user,
    // and the subclass routes what arrives.
    state.main_surface = window.surface;
    const w::Hwnd root = w::get_ancestor(window.hwnd, w::GA_ROOT);
    (void)w::set_prop(root, *state.window_property, 1);
    (void)linking::install_launch_routing(root);
    if (state.instance_id) {
      if (const os::Result<void> published = os::instance::publish_window(*state.instance_id, root); !published) {
        QEL_DEBUG(kLogTarget, "single instance: later starts cannot hand over: {}",
                  os::system_message(published.error()));
      }
    }
    // This start's own launch items reach the application as links.
    for (std::string& item : std::exchange(state.pending_launch_items, {})) {
      linking::deliver_launch_url(*window.surface, std::move(item));
    }
  }
  place_and_show_main_window(window.hwnd, app.manifest.window, saved);

  window.surface->session_end.run_loop_ready = true;
  const int code = run_loop::run_message_loop();

  // Tear down: the application leaves the surface (its engine stopped and
  // joined), then a main window still open when the loop ended (a quit
  // posted by other means than its close) is destroyed, which frees its
  // window record.
  window.surface->frame_hook = nullptr;
  surface::reset_app_state(*window.surface);
  if (w::is_window(window.hwnd)) (void)w::destroy_window(window.hwnd);
  window.surface.reset();
  os::dragdrop::ole_uninitialize();
  state.active = false;
  if (std::exchange(state.restart, false)) (void)restart_application();
  return code == 0 ? 0 : 1;
}

void ui_main(qel_engine::LoadedApp app, qel_engine::app::AppConfig config, qel_util::Sender<int32_t> exit,
             ShowError show_error) {
  // The saved placements come from the app's storage file, the store the
  // engine's storage shares while both hold it.
  RunOptions options;
  options.open_storage = [&config]() -> StorageContents {
    const std::shared_ptr<qel_core::storage::StorageBackend> store = qel_engine::storage::open_data_dir_storage(
        qel_engine::paths::data_dir(config.data_dir, qel_engine::paths::appdata_folder(), config.id));
    if (!store) return StorageContents();
    auto loaded = store->load();
    if (!loaded) return std::unexpected(std::move(loaded.error()));
    return std::move(*loaded).value_or(qel_core::storage::StorageMap());
  };
  const int code = run(app, config, show_error, options);
  // A receiver that is gone drops the code.
  (void)exit.send(code);
  // The main thread ends the process once it has the code.
  for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
}

}  // namespace qel_platform_windows::app
