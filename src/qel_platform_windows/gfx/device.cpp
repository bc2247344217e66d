#include "qel_platform_windows/gfx/device.h"

#include <vector>

#include "os/gfx/gfx_values.h"
#include "qel_platform_windows/render/thread_caches.h"
#include "qel_util/log.h"

namespace qel_platform_windows::gfx {

namespace {

namespace og = os::gfx;

constexpr std::uint32_t kFlags = og::D3D11_CREATE_DEVICE_BGRA_SUPPORT | og::D3D11_CREATE_DEVICE_VIDEO_SUPPORT |
                                 og::D3D11_CREATE_DEVICE_PREVENT_INTERNAL_THREADING_OPTIMIZATIONS;

struct ThreadState {
  DeviceRef device;
  std::uint64_t generation = 1;
  bool trimmed = false;
  std::vector<std::function<void()>> purges;
};

ThreadState& state() {
  thread_local ThreadState s;
  return s;
}

void drop_device() {
  ThreadState& s = state();
  render::purge_thread_caches();
  for (auto& purge : s.purges) purge();
  DeviceRef dropped = std::move(s.device);
  s.device = nullptr;
  ++s.generation;
  s.trimmed = false;
}

}  // namespace

os::HrResult<os::Ref<og::Device>> create_d3d_device(og::DriverType type) {
  auto device = og::create_device(type, kFlags);
  if (device) return device;
  return og::create_device(type, kFlags & ~og::D3D11_CREATE_DEVICE_VIDEO_SUPPORT);
}

os::HrResult<DeviceRef> thread_device() {
  ThreadState& s = state();
  s.trimmed = false;
  if (s.device) return s.device;
  auto d3d = create_d3d_device(og::DriverType::hardware);
  if (!d3d) {
    QEL_WARN(kLogTarget, kNoHardwareDevice, os::system_message(d3d.error().hr));
    d3d = create_d3d_device(og::DriverType::warp);
    if (!d3d) return std::unexpected(d3d.error());
  }
  // The most frames the device may queue: the windows pace themselves by
  // their swap chains' waitables, so the device never holds a frame back.
  // A device that refuses keeps its own and still serves.
  (void)(*d3d)->set_maximum_frame_latency(og::kLargestDeviceFrameLatency);
  auto factory = os::draw::create_factory();
  if (!factory) return std::unexpected(factory.error());
  auto context = os::draw::create_device_context(*d3d);
  if (!context) return std::unexpected(context.error());
  s.device = std::make_shared<GraphicsDevice>(GraphicsDevice{*d3d, *factory, *context});
  return s.device;
}

DeviceRef current_device() { return state().device; }

std::uint64_t device_generation() { return state().generation; }

void reset_device() {
  QEL_WARN(kLogTarget, "{}", kDeviceLost);
  drop_device();
}

void release_device() {
  if (state().device) drop_device();
}

bool device_trimmed() { return state().trimmed; }
void set_device_trimmed(bool trimmed) { state().trimmed = trimmed; }

void add_cache_purge(std::function<void()> purge) { state().purges.push_back(std::move(purge)); }

}  // namespace qel_platform_windows::gfx
