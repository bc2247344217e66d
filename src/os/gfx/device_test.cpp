#include "os/gfx/device.h"

#include <gtest/gtest.h>

#include "os/gfx/gfx_values.h"

namespace os::gfx {
namespace {

// The device's frame latency: 1 to 16 are taken, 0 is the default of 3,
// anything larger is refused and changes nothing.
TEST(DeviceFrameLatency, OneToSixteenAreTakenAndZeroIsTheDefault) {
  auto device = create_device(DriverType::hardware, 0);
  ASSERT_TRUE(device);
  EXPECT_EQ((*device)->maximum_frame_latency(), kDefaultDeviceFrameLatency);
  struct Case {
    uint32_t asked;
    bool taken;
    uint32_t after;
  };
  const Case cases[] = {{1, true, 1}, {16, true, 16}, {17, false, 16}, {0, true, 3}, {0xFFFFFFFFu, false, 3}};
  for (const Case& c : cases) {
    auto set = (*device)->set_maximum_frame_latency(c.asked);
    EXPECT_EQ(set.has_value(), c.taken) << c.asked;
    if (!c.taken) {
      EXPECT_EQ(set.error().hr, DXGI_ERROR_INVALID_CALL) << c.asked;
    }
    EXPECT_EQ((*device)->maximum_frame_latency(), c.after) << c.asked;
  }
}

}  // namespace
}  // namespace os::gfx
