/*
 * Numbers devices as they are created and treats every number up to a mark as lost, so losing them
 * needs no list of devices. create_device takes the next number from a process-wide counter,
 * lose_device copies that counter into the mark, and Device::lost compares the two on each call.
 * Frame latency belongs to one device, the maximum bitmap size to the process.
 */
#include "os/gfx/device.h"

#include "os/gfx/gfx_values.h"

namespace os::gfx {
namespace {

constexpr uint32_t kDefaultMaximumBitmapSize = 16384;

std::atomic<uint64_t> g_last_generation{0};
// Devices with a generation at or below this one are lost.
std::atomic<uint64_t> g_lost_through{0};
std::atomic<uint32_t> g_maximum_bitmap_size{kDefaultMaximumBitmapSize};

}  // namespace

Device::Device(DriverType type, uint32_t flags, uint64_t generation)
    : type_(type), flags_(flags), generation_(generation) {}

bool Device::lost() const { return generation_ <= g_lost_through.load(std::memory_order_acquire); }

HrResult<void> Device::set_maximum_frame_latency(uint32_t latency) {
  if (auto code = os::testing::take_fault(kFaultSetDeviceFrameLatency, {})) {
    return hr_error(HResult{static_cast<int32_t>(*code)});
  }
  if (latency > kLargestDeviceFrameLatency) return hr_error(DXGI_ERROR_INVALID_CALL);
  latency_.store(latency == 0 ? kDefaultDeviceFrameLatency : latency, std::memory_order_relaxed);
  return {};
}

HrResult<Ref<Device>> create_device(DriverType type, uint32_t flags) {
  const std::string_view subject = type == DriverType::hardware ? "hardware" : "warp";
  if (auto code = os::testing::take_fault(kFaultCreateDevice, subject)) return hr_error(HResult{static_cast<int32_t>(*code)});
  if ((flags & D3D11_CREATE_DEVICE_VIDEO_SUPPORT) != 0) {
    if (auto code = os::testing::take_fault(kFaultCreateDeviceVideo, subject)) {
      return hr_error(HResult{static_cast<int32_t>(*code)});
    }
  }
  // fetch_add answers the value before the addition, so the + 1 numbers the first device 1, above
  // the mark's initial 0; numbered 0 it would start out lost. A faulted creation returns earlier
  // and uses up no number.
  const uint64_t generation = g_last_generation.fetch_add(1, std::memory_order_acq_rel) + 1;
  return make_ref<Device>(type, flags, generation);
}

uint32_t maximum_bitmap_size() { return g_maximum_bitmap_size.load(std::memory_order_relaxed); }

namespace testing {

void lose_device() {
  // After three devices this stores 3: devices 1 to 3 are lost, a fourth is not.
  g_lost_through.store(g_last_generation.load(std::memory_order_acquire), std::memory_order_release);
}

void set_maximum_bitmap_size(uint32_t pixels) {
  g_maximum_bitmap_size.store(pixels == 0 ? kDefaultMaximumBitmapSize : pixels, std::memory_order_relaxed);
}

}  // namespace testing
}  // namespace os::gfx
