#include "qel_platform_windows/gfx/device.h"

#include <gtest/gtest.h>

#include <thread>

#include "os/gfx/device.h"
#include "os/gfx/gfx_values.h"
#include "os/testing/fault.h"
#include "qel_platform_windows/surface/surface.h"
#include "testing/capturing_logger.h"

namespace qel_platform_windows::gfx {
namespace {

// Each test runs on its own thread: the device state is per thread.
template <typename F>
void on_fresh_thread(F f) {
  std::thread(f).join();
}

TEST(ThreadDevice, IsMadeOnceAndSharedUntilReset) {
  on_fresh_thread([] {
    qel_testing::CapturingLogger logger;
    EXPECT_EQ(device_generation(), 1u);
    auto a = thread_device();
    auto b = thread_device();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(a->get(), b->get());
    EXPECT_EQ((*a)->d3d_device->driver_type(), os::gfx::DriverType::hardware);
    EXPECT_TRUE(logger.lines.empty());
    int purged = 0;
    add_cache_purge([&purged] { ++purged; });
    set_device_trimmed(true);
    reset_device();
    EXPECT_EQ(device_generation(), 2u);
    EXPECT_EQ(current_device(), nullptr);
    EXPECT_FALSE(device_trimmed());
    EXPECT_EQ(purged, 1);
    ASSERT_EQ(logger.lines.size(), 1u);
    EXPECT_NE(logger.lines[0].find(kDeviceLost), std::string::npos);
    // The old reference still holds its device; the next one is new.
    auto c = thread_device();
    ASSERT_TRUE(c);
    EXPECT_NE(c->get(), a->get());
    EXPECT_NE((*a)->d3d_device, nullptr);
    reset_device();
    EXPECT_EQ(device_generation(), 3u);
    // Using the device clears the trim mark.
    set_device_trimmed(true);
    (void)thread_device();
    EXPECT_FALSE(device_trimmed());
  });
}

// The device lets the most frames queue (the windows pace by their own
// waitables); a device that refuses the setting still serves, silently.
TEST(ThreadDevice, TheDeviceTakesTheLargestFrameLatencyOrServesWithout) {
  on_fresh_thread([] {
    auto device = thread_device();
    ASSERT_TRUE(device);
    EXPECT_EQ((*device)->d3d_device->maximum_frame_latency(), 16u);
    release_device();
    qel_testing::CapturingLogger logger;
    os::testing::fail_next(os::gfx::kFaultSetDeviceFrameLatency, 1,
                           static_cast<std::uint32_t>(os::gfx::DXGI_ERROR_INVALID_CALL.value));
    device = thread_device();
    ASSERT_TRUE(device);
    EXPECT_EQ((*device)->d3d_device->maximum_frame_latency(), os::gfx::kDefaultDeviceFrameLatency);
    EXPECT_TRUE(logger.lines.empty());
    release_device();
  });
}

TEST(ThreadDevice, TheLastSurfaceTakesTheDeviceWithIt) {
  on_fresh_thread([] {
    auto a = surface::make_surface();
    auto b = surface::make_surface();
    ASSERT_TRUE(thread_device());
    set_device_trimmed(true);
    b.reset();
    EXPECT_NE(current_device(), nullptr);
    EXPECT_FALSE(device_trimmed());
    EXPECT_EQ(device_generation(), 1u);
    a.reset();
    EXPECT_EQ(current_device(), nullptr);
    EXPECT_EQ(device_generation(), 2u);
  });
}

TEST(ThreadDevice, FallsBackToWarpWithOneWarning) {
  on_fresh_thread([] {
    qel_testing::CapturingLogger logger;
    // Both hardware attempts (with and without video support) fail.
    os::testing::fail_next(os::gfx::kFaultCreateDevice, 2, 0x887A0004u, {.subject = "hardware"});
    auto device = thread_device();
    ASSERT_TRUE(device);
    EXPECT_EQ((*device)->d3d_device->driver_type(), os::gfx::DriverType::warp);
    ASSERT_EQ(logger.lines.size(), 1u);
    EXPECT_NE(logger.lines[0].find("no hardware Direct3D device ("), std::string::npos);
    EXPECT_NE(logger.lines[0].find("); drawing with WARP"), std::string::npos);
    (void)thread_device();
    EXPECT_EQ(logger.lines.size(), 1u);
  });
}

TEST(ThreadDevice, ARefusedVideoFlagIsRetriedSilently) {
  on_fresh_thread([] {
    qel_testing::CapturingLogger logger;
    os::testing::fail_next(os::gfx::kFaultCreateDeviceVideo, 1, 0x80070057u, {.subject = "hardware"});
    auto device = thread_device();
    ASSERT_TRUE(device);
    EXPECT_EQ((*device)->d3d_device->driver_type(), os::gfx::DriverType::hardware);
    EXPECT_EQ((*device)->d3d_device->flags() & os::gfx::D3D11_CREATE_DEVICE_VIDEO_SUPPORT, 0u);
    EXPECT_NE((*device)->d3d_device->flags() & os::gfx::D3D11_CREATE_DEVICE_BGRA_SUPPORT, 0u);
    EXPECT_TRUE(logger.lines.empty());
  });
}

}  // namespace
}  // namespace qel_platform_windows::gfx
