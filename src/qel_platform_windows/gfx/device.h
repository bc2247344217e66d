// The UI thread's graphics device: one device with its drawing factory and
// device context, shared by every window and frame of the thread.
//
// The device is made on first use (hardware first, WARP with one warning
// when there is none; a driver that refuses video support is asked again
// without it), and dropped on device loss or when the thread's last surface
// goes. The thread's device generation starts at 1 and grows by one each
// time the device is dropped: records that keep device-bound objects stamp
// the generation they were made under and remake them when it differs.
// Everything here is per thread and unsynchronised.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "os/draw/device_context.h"
#include "os/draw/geometry.h"
#include "os/gfx/device.h"

namespace qel_platform_windows::gfx {

inline constexpr std::string_view kLogTarget = "qel_platform_windows::gfx";
inline constexpr std::string_view kNoHardwareDevice = "no hardware Direct3D device ({}); drawing with WARP";
inline constexpr std::string_view kDeviceLost = "the graphics device was lost; recreating it";

struct GraphicsDevice {
  os::Ref<os::gfx::Device> d3d_device;
  os::Ref<os::draw::Factory> factory;
  os::Ref<os::draw::DeviceContext> context;
};
using DeviceRef = std::shared_ptr<GraphicsDevice>;

// One device attempt for one driver type: with video support, then once
// more without it (the second answer is the answer).
os::HrResult<os::Ref<os::gfx::Device>> create_d3d_device(os::gfx::DriverType type);

// The thread's device, made on first use; clears the trimmed flag.
os::HrResult<DeviceRef> thread_device();
// The device in the slot without making one (none when there is none).
DeviceRef current_device();
std::uint64_t device_generation();

// Device loss: logs the warning, empties the thread's render caches
// (`render::purge_thread_caches`) and runs the purges registered here,
// drops the device, raises the generation and clears the trimmed flag.
void reset_device();
// The same without the warning, for the thread's last surface.
void release_device();

// Set by the idle trim, cleared when the device is next used or dropped.
bool device_trimmed();
void set_device_trimmed(bool trimmed);

// Other holders of device-bound objects register a purge run at each
// reset, after the render caches.
void add_cache_purge(std::function<void()> purge);

}  // namespace qel_platform_windows::gfx
