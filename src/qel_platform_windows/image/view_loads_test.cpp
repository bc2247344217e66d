#include "qel_platform_windows/image/view_loads.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "os/codec/codec.h"
#include "os/window/testing.h"
#include "qel_engine/testing/temp_dir.h"
#include "qel_platform_windows/image/load.h"
#include "qel_platform_windows/mount/mount_test_support.h"
#include "qel_platform_windows/window/ui_thread.h"

namespace qel_platform_windows::image {
namespace {

using namespace mount::testing;  // NOLINT: the harness's builders
namespace fs = std::filesystem;

// Image views mounted from view updates, loading from an assets folder
// with logo.png (5 x 3).
class ViewLoadsTest : public MountTest {
 protected:
  ViewLoadsTest() {
    window::init_ui_thread();
    fs::create_directories(assets_.path());
    os::codec::Frame f;
    f.width = 5, f.height = 3, f.stride = 20, f.pixels.assign(60, 255);
    const auto png = *os::codec::encode_png(f);
    std::ofstream(assets_.path() / "logo.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
    qel_core::style::AssetBase base;
    base.base = qel_core::style::AssetBase::Roots{{assets_.path().string()}};
    loads_ = make_view_loads(std::move(base), 1);
    tables.image_loads = loads_.get();
  }
  ~ViewLoadsTest() override { state.views.clear(); }

  static vu::SetImageSource image(qel_core::node_id::NodeId node, const char* url) {
    return {node, vu::ImageSourceSpec{std::make_shared<const std::string>(url), std::nullopt, 0, {}}, std::nullopt, 0, {}};
  }

  bool pump_until_loaded(view::View& v) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (v.image->first.load_state == kSlotLoading && std::chrono::steady_clock::now() < deadline) {
      os::window::testing::pump_until_idle();
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return v.image->first.load_state != kSlotLoading;
  }

  qel_engine::testing::TempDir assets_;
  std::unique_ptr<view::ImageLoads> loads_;
};

TEST_F(ViewLoadsTest, AnImageViewLoadsItsSourceOnceItHasASize) {
  apply({vu::CreateView{2, ViewKind::Image}, vu::InsertView{std::nullopt, 1, 2}, image(2, "asset:/logo.png")});
  view::View& v = view_of(2);
  EXPECT_EQ(v.image->first.load_state, 0) << "no size yet: the load waits";
  apply({vu::SetFrame{{0, 0, 50, 30}, 2}});
  ASSERT_EQ(v.image->first.load_state, kSlotLoading);
  ASSERT_TRUE(pump_until_loaded(v));
  EXPECT_EQ(v.image->first.load_state, kSlotLoaded);
  EXPECT_TRUE(v.image->first.decoded);
}

TEST_F(ViewLoadsTest, ANewSourceCancelsTheRunningLoadAndAMissingOneFails) {
  apply({vu::CreateView{2, ViewKind::Image}, vu::InsertView{std::nullopt, 1, 2}, vu::SetFrame{{0, 0, 50, 30}, 2},
         image(2, "asset:/logo.png")});
  view::View& v = view_of(2);
  apply({image(2, "asset:/missing.png")});
  EXPECT_EQ(waiting_callbacks_for_testing(), 0u) << "the first request was released";
  EXPECT_EQ(v.image->first.load_state, kSlotFailed) << "a source that does not resolve fails at once";
  EXPECT_FALSE(v.image->first.decoded);
}

}  // namespace
}  // namespace qel_platform_windows::image
