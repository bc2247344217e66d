#include "qel_platform_windows/surface/shader_device.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "qel_core/tree/prop_records.h"
#include "qel_platform_windows/surface/drain.h"

namespace qel_platform_windows::surface {
namespace {

using qel_core::messages::EngineEvent;
using qel_core::messages::EngineEventTag;

class ShaderDeviceTest : public ::testing::Test {
 protected:
  ShaderDeviceTest() {
    auto [tx, rx] = qel_util::channel<EngineEvent>();
    engine.emplace(std::move(rx));
    surface.engine_handle.replace(EngineHandle{.sender = std::move(tx), .wake_flag = nullptr, .coalescing = nullptr});
  }
  // The tags the engine was sent since the last call.
  std::vector<EngineEventTag> sent() {
    std::vector<EngineEventTag> tags;
    while (auto e = engine->try_recv()) tags.push_back(e->tag());
    return tags;
  }
  bool settled() { return std::holds_alternative<ShaderDeviceLink::Settled>(surface.device_link.borrow()->state); }

  Surface surface;
  std::optional<qel_util::Receiver<EngineEvent>> engine;
};

TEST_F(ShaderDeviceTest, NoDeviceIsToldToTheEngineExactlyOnce) {
  EXPECT_EQ(request_shader_device(surface), std::nullopt);
  EXPECT_FALSE(settled()) << "the answer waits for a poll";
  poll_shader_device(surface);
  EXPECT_TRUE(settled());
  EXPECT_EQ(sent(), std::vector<EngineEventTag>{EngineEventTag::EnvironmentChanged});
  poll_shader_device(surface);
  EXPECT_EQ(request_shader_device(surface), std::nullopt) << "settled without a device";
  poll_shader_device(surface);
  EXPECT_TRUE(sent().empty());
}

TEST_F(ShaderDeviceTest, APollBeforeTheAnswerIsPublishedChangesNothing) {
  auto [tx, rx] = qel_util::channel<std::uint8_t>();
  auto published = std::make_shared<std::atomic<bool>>(false);
  surface.device_link.borrow_mut()->state = ShaderDeviceLink::Pending{std::move(rx), published};
  poll_shader_device(surface);
  EXPECT_FALSE(settled());
  EXPECT_TRUE(sent().empty());
  publish_shader_device(published, tx, kNoShaderDevice);
  poll_shader_device(surface);
  EXPECT_TRUE(settled());
  EXPECT_EQ(sent().size(), 1u);
}

TEST_F(ShaderDeviceTest, ADeviceSettlesTheLinkWithItsKindAndTellsTheEngineNothing) {
  auto [tx, rx] = qel_util::channel<std::uint8_t>();
  auto published = std::make_shared<std::atomic<bool>>(false);
  surface.device_link.borrow_mut()->state = ShaderDeviceLink::Pending{std::move(rx), published};
  publish_shader_device(published, tx, 1);
  poll_shader_device(surface);
  EXPECT_EQ(request_shader_device(surface), std::optional<std::uint8_t>(1));
  EXPECT_TRUE(sent().empty());
}

TEST_F(ShaderDeviceTest, TheFirstShaderOfABatchAsksAndTheNextDrainAnswers) {
  {
    auto state = surface.mount_table.borrow_mut();
    auto tables = surface.window_tables.borrow_mut();
    surface.root_view = mount::make_window_root(*state, *tables, 1, {});
  }
  auto shader = std::make_shared<const qel_core::tree::BoundShader>();
  std::vector<qel_core::records::ViewUpdate> batch{qel_core::records::SetShader{5, shader}};
  apply_view_updates(surface, batch);
  EXPECT_FALSE(settled());
  drain_surface_events(surface);
  EXPECT_TRUE(settled());
  EXPECT_EQ(sent(), std::vector<EngineEventTag>{EngineEventTag::EnvironmentChanged});
  apply_view_updates(surface, batch);
  drain_surface_events(surface);
  EXPECT_TRUE(sent().empty());
}

}  // namespace
}  // namespace qel_platform_windows::surface
