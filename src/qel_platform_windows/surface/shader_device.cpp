#include "qel_platform_windows/surface/shader_device.h"

#include <utility>
#include <vector>

#include "os/window/queue.h"
#include "qel_platform_windows/timer/thread_timer.h"
#include "qel_platform_windows/shader/shader_state.h"
#include "qel_platform_windows/view/dirty.h"
#include "qel_platform_windows/window/messages.h"
#include "qel_util/log.h"
#include "qel_util/panic.h"

namespace qel_platform_windows::surface {

inline constexpr std::string_view kPublishedWithoutValue = "published renderer result";

namespace {

// Wakes the window for the published answer; false when neither the post
// nor, for a full queue, the sent notification reached it.
bool notify_window(os::window::Hwnd window) {
  auto posted = os::window::post_message(window, window::MSG_WAKE_SURFACE, 0, 0);
  if (posted) return true;
  // Other posting failures (a window being destroyed) are not reported: the
  // surface's next drain takes the answer all the same.
  if (posted.error().code != os::ERROR_NOT_ENOUGH_QUOTA) return true;
  auto sent = os::window::send_notify_message(window, window::MSG_WAKE_SURFACE, 1, 0);
  if (sent) return true;
  const os::HResult hr = sent.error().code != 0 ? os::hresult_from_win32(sent.error().code)
                                                : os::HResult{kNotifyFailedWithoutCode};
  QEL_DEBUG(kWindowLogTarget, kCannotNotify, os::system_message(hr));
  return false;
}

}  // namespace

SharedShaderDevice shader_device(Surface& surface) {
  std::shared_ptr<std::atomic<bool>> published;
  std::optional<qel_util::Sender<std::uint8_t>> sender;
  {
    auto link = surface.device_link.borrow_mut();
    if (const auto* settled = std::get_if<ShaderDeviceLink::Settled>(&link->state)) return settled->kind;
    if (!std::holds_alternative<std::monostate>(link->state)) return nullptr;
    auto [tx, rx] = qel_util::channel<std::uint8_t>();
    published = std::make_shared<std::atomic<bool>>(false);
    link->state = ShaderDeviceLink::Pending{std::move(rx), published};
    sender.emplace(std::move(tx));
  }
  // No shader programs run on this platform: the answer is "no device".
  publish_shader_device(published, *sender, kNoShaderDevice);
  if (const os::window::Hwnd window = surface.window_cell->get(); window && !notify_window(window)) {
    // Nothing will wake the window for this request: forget it, so that the
    // next call asks again instead of waiting for good.
    auto link = surface.device_link.borrow_mut();
    if (const auto* pending = std::get_if<ShaderDeviceLink::Pending>(&link->state);
        pending != nullptr && pending->published == published) {
      link->state = std::monostate{};
    }
  }
  return nullptr;
}

SharedShaderDevice settled_shader_device(Surface& surface) {
  auto link = surface.device_link.borrow();
  const auto* settled = std::get_if<ShaderDeviceLink::Settled>(&link->state);
  return settled != nullptr ? settled->kind : nullptr;
}

void publish_shader_device(const std::shared_ptr<std::atomic<bool>>& published, qel_util::Sender<std::uint8_t>& answer,
                           std::uint8_t kind) {
  if (!answer.send(kind)) return;
  published->store(true, std::memory_order_release);
}

void poll_shader_device(Surface& surface) {
  std::vector<view::ViewRef> shader_views;
  std::uint8_t answer = 0;
  {
    auto link = surface.device_link.borrow_mut();
    auto* pending = std::get_if<ShaderDeviceLink::Pending>(&link->state);
    if (pending == nullptr || !pending->published->load(std::memory_order_acquire) || surface.shader_retry_armed) {
      return;
    }
    if (surface.mount_table.is_borrowed_mut()) {
      // The views are being changed: the whole step waits 16 ms, so that
      // nothing is half applied.
      surface.shader_retry_armed = true;
      const std::uint64_t key = surface.key;
      auto started = timer::start(kShaderRetryMs, [key] {
        SurfaceRef again = surface_for_window(key);
        if (!again) return;
        again->shader_retry_armed = false;
        if (!again->draining) poll_shader_device(*again);
      });
      if (!started) {
        QEL_WARN(timer::kInputLogTarget, "{}", timer::kSetTimerFailed);
        surface.shader_retry_armed = false;
      }
      return;
    }
    {
      auto state = surface.mount_table.borrow();
      for (const auto& [node, v] : state->views) {
        if (v->side->shader_state) shader_views.push_back(v);
      }
    }
    if (!pending->answer) qel_util::invariant_stop(kPublishedWithoutValue);
    auto received = pending->answer->try_recv();
    if (!received) qel_util::invariant_stop(kPublishedWithoutValue);
    answer = *received;
    link->state = ShaderDeviceLink::Settled{answer == kNoShaderDevice ? nullptr
                                                                       : std::make_shared<const std::uint8_t>(answer)};
  }
  if (answer == kNoShaderDevice) {
    auto handle = surface.engine_handle.borrow();
    if (*handle) (void)(*handle)->sender.send(qel_core::messages::EnvironmentChanged{});
    return;
  }
  // A device: every shader view draws with it from its next frame.
  for (const view::ViewRef& v : shader_views) {
    if (!v->side->shader_state) continue;
    if (v->side->shader_state->animated || v->side->shader_state->apply_again) view::mark_dirty(*v);
  }
}

}  // namespace qel_platform_windows::surface
