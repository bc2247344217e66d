// The graphics device: what every frame is drawn on.
//
// There is one kind of device, the CPU device; `create_device` answers it for
// both driver types. Each device carries a process-wide creation number
// (`generation`, 1 for the first) for tests and logs. A device can be lost
// (os::gfx::testing::lose_device); from then on every drawing, present and
// creation on it fails with the loss codes until callers make a new one.
// Nothing is repaired behind callers' backs.
#pragma once

#include <atomic>
#include <cstdint>

#include "os/ref.h"
#include "os/status.h"
#include "os/testing/fault.h"

namespace os::gfx {

enum class DriverType { hardware, warp };

inline constexpr uint32_t kDefaultDeviceFrameLatency = 3;
inline constexpr uint32_t kLargestDeviceFrameLatency = 16;
// Fails Device::set_maximum_frame_latency.
inline constexpr os::testing::FaultPoint kFaultSetDeviceFrameLatency{"os::gfx::set_maximum_frame_latency"};

// Fails create_device; the subject is "hardware" or "warp".
inline constexpr os::testing::FaultPoint kFaultCreateDevice{"os::gfx::create_device"};
// Fails create_device only when the flags ask for video support.
inline constexpr os::testing::FaultPoint kFaultCreateDeviceVideo{"os::gfx::create_device_video"};

class Device final : public RefCounted {
 public:
  Device(DriverType type, uint32_t flags, uint64_t generation);

  uint64_t generation() const { return generation_; }
  DriverType driver_type() const { return type_; }
  uint32_t flags() const { return flags_; }
  bool lost() const;

  void trim() { trims_.fetch_add(1, std::memory_order_relaxed); }
  // How many frames the device lets queue up for presentation, 3 until
  // set (the value DXGI documents as its default). 1 to 16, 0 for the
  // default; anything else is DXGI_ERROR_INVALID_CALL.
  HrResult<void> set_maximum_frame_latency(uint32_t latency);
  uint32_t maximum_frame_latency() const { return latency_.load(std::memory_order_relaxed); }
  void clear_state_and_flush() {}
  uint32_t trim_count_for_testing() const { return trims_.load(std::memory_order_relaxed); }

 private:
  DriverType type_;
  uint32_t flags_;
  uint64_t generation_;
  std::atomic<uint32_t> trims_{0};
  std::atomic<uint32_t> latency_{kDefaultDeviceFrameLatency};
};

HrResult<Ref<Device>> create_device(DriverType type, uint32_t flags);

// The largest bitmap or buffer side: 16384 unless a test set another.
uint32_t maximum_bitmap_size();

namespace testing {
// Marks every device made so far as lost.
void lose_device();
void set_maximum_bitmap_size(uint32_t pixels);
}  // namespace testing

}  // namespace os::gfx
