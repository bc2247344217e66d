/*
 * Runs present_layers over real composition swap chains and reads back, from the present recorder,
 * which chains were presented and in what order. The fixture turns recording on before a test
 * makes its chains, and the tests compare the recorded chain ids with those of the layers they
 * passed in.
 */
#include "qel_platform_windows/render/present_layers.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/gfx/device.h"
#include "os/gfx/gfx_values.h"
#include "os/gfx/swap_chain.h"
#include "os/testing/fault.h"

namespace qel_platform_windows::render {
namespace {

namespace og = os::gfx;

// The template asks only for a `swap_chain` member, so this stands in for a window's layer; an
// empty reference is a layer without a chain.
struct Layer {
  os::Ref<og::SwapChain> swap_chain;
};

class PresentLayersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    device = *og::create_device(og::DriverType::hardware, og::D3D11_CREATE_DEVICE_BGRA_SUPPORT);
    og::set_present_recording_for_testing(true);
    og::present_recorder().clear();
  }
  // Recording and injected faults are set outside the fixture object, so they are undone here to
  // keep them from reaching later tests.
  void TearDown() override {
    og::set_present_recording_for_testing(false);
    os::testing::clear_faults();
  }
  os::Ref<og::SwapChain> chain() {
    return *og::create_swap_chain_for_composition(
        *device, {.width = 16, .height = 16, .alpha = og::DXGI_ALPHA_MODE_PREMULTIPLIED});
  }
  std::vector<std::uint64_t> presented_chains() {
    std::vector<std::uint64_t> ids;
    for (const og::PresentRecord& r : og::present_recorder().snapshot()) {
      EXPECT_EQ(r.sync_interval, 0u);
      ids.push_back(r.chain);
    }
    return ids;
  }
  os::Ref<og::Device> device;
};

TEST_F(PresentLayersTest, TheFramesLayersArePresentedInOrderAtSyncZero) {
  // Layer 1 has lost its chain (a device loss); layer 3 is left from an
  // earlier frame with more hosts.
  const std::vector<Layer> layers{{chain()}, {}, {chain()}, {chain()}};
  // The skipped layer still counts: indexes 0 and 2 present, 1 is passed over, and index 3 equals
  // the count and ends the loop.
  ASSERT_TRUE(present_layers(layers, 3).has_value());
  EXPECT_EQ(presented_chains(), (std::vector<std::uint64_t>{layers[0].swap_chain->id(), layers[2].swap_chain->id()}));
  og::present_recorder().clear();
  ASSERT_TRUE(present_layers(layers, 0).has_value());
  EXPECT_TRUE(presented_chains().empty());
}

TEST_F(PresentLayersTest, TheFirstFailureEndsThePresents) {
  const std::vector<Layer> layers{{chain()}, {chain()}, {chain()}};
  os::testing::fail_next(og::kFaultPresent, 1, 0x887A0005u, {.subject = std::to_string(layers[1].swap_chain->id())});
  const auto presented = present_layers(layers, 3);
  ASSERT_FALSE(presented.has_value());
  EXPECT_EQ(static_cast<std::uint32_t>(presented.error().hr.value), 0x887A0005u);
  // The failed present leaves no record, and the third chain is not reached.
  EXPECT_EQ(presented_chains(), (std::vector<std::uint64_t>{layers[0].swap_chain->id()}));
}

}  // namespace
}  // namespace qel_platform_windows::render
