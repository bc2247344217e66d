#include "os/gfx/presentation.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "os/clock/compositor.h"
#include "os/codec/codec.h"
#include "os/draw/device_context.h"
#include "os/sync/wait_service.h"
#include "os/testing/env_guard.h"

namespace os::gfx {
namespace {

constexpr uint32_t kRed = 0xFFFF0000, kBlue = 0xFF0000FF, kGreen = 0xFF00FF00;

class PresentationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os::testing::clear_faults();
    clock::Compositor::get().reset_for_testing();
    clock::Compositor::get().set_manual_for_testing(true);
    testing::reset_presentation();
    device_ = *create_device(DriverType::hardware, D3D11_CREATE_DEVICE_BGRA_SUPPORT);
    context_ = *draw::create_device_context(device_);
  }
  void TearDown() override {
    context_->set_target(nullptr);
    chains_.clear();
    clock::Compositor::get().reset_for_testing();
    testing::reset_presentation();
    os::testing::clear_faults();
  }

  Ref<SwapChain> chain(Hwnd window, uint32_t w, uint32_t h, uint32_t flags = 0) {
    auto made = create_swap_chain_for_window(*device_, window, {w, h, 2, DXGI_SCALING_STRETCH,
                                                                 DXGI_ALPHA_MODE_UNSPECIFIED, flags});
    EXPECT_TRUE(made.has_value());
    chains_.push_back(*made);
    return *made;
  }

  void fill(SwapChain& chain, draw::RectF rect, draw::ColorF color) {
    auto target = *context_->create_bitmap_from_swap_chain(chain, 0, {draw::AlphaMode::ignore});
    auto brush = *context_->create_solid_color_brush(color);
    context_->set_target(target.get());
    context_->begin_draw();
    context_->fill_rectangle(rect, *brush);
    ASSERT_TRUE(context_->end_draw());
    context_->set_target(nullptr);
  }

  static void blank(uint32_t n = 1) { clock::Compositor::get().step_for_testing(n); }

  Ref<Device> device_;
  Ref<draw::DeviceContext> context_;
  std::vector<Ref<SwapChain>> chains_;
};

TEST_F(PresentationTest, PollingTheWaitableDrawsExactlyOneFramePerBlank) {
  auto c = chain(Hwnd{11}, 4, 4, DXGI_SWAP_CHAIN_FLAG_FRAME_LATENCY_WAITABLE_OBJECT);
  ASSERT_TRUE(c->set_maximum_frame_latency(1));
  auto waitable = c->frame_latency_waitable();
  ASSERT_TRUE(waitable);
  std::vector<int> frames_per_blank;
  for (int b = 0; b < 5; ++b) {
    int frames = 0;
    // A busy loop that would draw as often as it could: the poll paces it.
    for (int attempt = 0; attempt < 4; ++attempt) {
      if (sync::wait_for_single_object(*waitable, 0) != sync::WAIT_OBJECT_0) continue;
      ++frames;
      ASSERT_TRUE(c->present(1, 0));
    }
    frames_per_blank.push_back(frames);
    blank();
  }
  EXPECT_EQ(frames_per_blank, (std::vector<int>{1, 1, 1, 1, 1}));
  blank();
  EXPECT_EQ(sync::wait_for_single_object(*waitable, 0), sync::WAIT_OBJECT_0) << "the last present's release";
  blank(3);
  EXPECT_EQ(sync::wait_for_single_object(*waitable, 0), sync::WAIT_TIMEOUT) << "a blank without a present releases nothing";
}

TEST_F(PresentationTest, LatencyCodes) {
  auto plain = chain(Hwnd{12}, 4, 4);
  EXPECT_FALSE(plain->frame_latency_waitable());
  EXPECT_EQ(plain->set_maximum_frame_latency(1).error().hr, DXGI_ERROR_INVALID_CALL);
  auto waitable = chain(Hwnd{13}, 4, 4, DXGI_SWAP_CHAIN_FLAG_FRAME_LATENCY_WAITABLE_OBJECT);
  EXPECT_EQ(waitable->set_maximum_frame_latency(0).error().hr, DXGI_ERROR_INVALID_CALL);
  EXPECT_EQ(waitable->set_maximum_frame_latency(17).error().hr, DXGI_ERROR_INVALID_CALL);
  EXPECT_EQ(create_swap_chain_for_window(*device_, Hwnd{12}, {4, 4}).error().hr.value,
            static_cast<int32_t>(0x80070005u))
      << "a second chain for one window";
  EXPECT_EQ(create_swap_chain_for_window(*device_, Hwnd{14}, {0, 4}).error().hr, DXGI_ERROR_INVALID_CALL);
}

struct Counter {
  std::atomic<int> calls{0};
};

void count_callback(void* context, bool) { static_cast<Counter*>(context)->calls.fetch_add(1); }

bool wait_for(const std::atomic<int>& value, int want) {
  for (int i = 0; i < 2000 && value.load() < want; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return value.load() == want;
}

TEST_F(PresentationTest, AOnceOnlyWaitCallsBackOncePerRelease) {
  auto c = chain(Hwnd{15}, 4, 4, DXGI_SWAP_CHAIN_FLAG_FRAME_LATENCY_WAITABLE_OBJECT);
  Counter counter;
  for (int frame = 1; frame <= 3; ++frame) {
    auto handle = sync::register_wait(c->frame_latency_waitable(), count_callback, &counter, sync::INFINITE,
                                      sync::WT_EXECUTEONLYONCE | sync::WT_EXECUTEINWAITTHREAD);
    ASSERT_TRUE(handle.has_value());
    ASSERT_TRUE(wait_for(counter.calls, frame)) << "frame " << frame;
    ASSERT_TRUE(c->present(1, 0));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(counter.calls.load(), frame) << "nothing until the blank";
    blank();
    sync::unregister_wait_blocking(*handle);
  }
  EXPECT_EQ(counter.calls.load(), 3);
}

TEST_F(PresentationTest, DeviceLossCodesAndRecovery) {
  auto c = chain(Hwnd{16}, 2, 2);
  testing::lose_device();
  EXPECT_EQ(c->present(1, 0).error().hr, DXGI_ERROR_DEVICE_REMOVED);
  EXPECT_EQ(c->present1(1, 0, {}).error().hr, DXGI_ERROR_DEVICE_REMOVED);
  EXPECT_EQ(create_swap_chain_for_window(*device_, Hwnd{17}, {2, 2}).error().hr, DXGI_ERROR_DEVICE_REMOVED);
  EXPECT_EQ(context_->create_solid_color_brush({}).error().hr, draw::D2DERR_RECREATE_TARGET);
  chains_.clear();
  c = {};

  device_ = *create_device(DriverType::hardware, 0);
  context_ = *draw::create_device_context(device_);
  auto again = chain(Hwnd{16}, 2, 2);
  fill(*again, {0, 0, 2, 2}, {0, 0, 1, 1});
  ASSERT_TRUE(again->present(1, 0));
  blank();
  auto image = composed_image_for_testing(Hwnd{16});
  ASSERT_TRUE(image);
  EXPECT_EQ(image->pixel(1, 1), kBlue);
}

TEST_F(PresentationTest, TheComposedImageFollowsTheDirtyRectanglesOfEachPresent) {
  auto c = chain(Hwnd{18}, 4, 1);
  EXPECT_FALSE(composed_image_for_testing(Hwnd{18})) << "nothing before the first blank";
  fill(*c, {0, 0, 4, 1}, {1, 0, 0, 1});
  ASSERT_TRUE(c->present(1, 0));
  blank();
  fill(*c, {0, 0, 2, 1}, {0, 0, 1, 1});
  const PixelRect left{0, 0, 2, 1};
  ASSERT_TRUE(c->present1(1, 0, {&left, 1}));
  blank();
  // The back buffer is the first frame's; this frame repaints only its own
  // rectangle, so the stale red of the back buffer outside the dirty
  // rectangle never reaches the screen.
  fill(*c, {2, 0, 3, 1}, {0, 1, 0, 1});
  const PixelRect third{2, 0, 3, 1};
  ASSERT_TRUE(c->present1(1, 0, {&third, 1}));
  blank();
  auto image = composed_image_for_testing(Hwnd{18});
  ASSERT_TRUE(image);
  EXPECT_EQ(image->frame, 3u);
  EXPECT_EQ(image->pixel(0, 0), kBlue);
  EXPECT_EQ(image->pixel(1, 0), kBlue);
  EXPECT_EQ(image->pixel(2, 0), kGreen);
  EXPECT_EQ(image->pixel(3, 0), kRed);
}

TEST_F(PresentationTest, FramesAreWrittenOnlyWhenPixelsChange) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("qel-frames-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  os::testing::EnvGuard env;
  env.set(kFramesDirVariable, dir.string());
  const Hwnd window{0x100000019};
  auto c = chain(window, 3, 2);
  fill(*c, {0, 0, 3, 2}, {1, 0, 0, 1});
  ASSERT_TRUE(c->present(1, 0));
  blank();
  fill(*c, {0, 0, 3, 2}, {1, 0, 0, 1});
  ASSERT_TRUE(c->present(1, 0));
  blank();
  fill(*c, {0, 0, 1, 1}, {0, 1, 0, 1});
  ASSERT_TRUE(c->present(1, 0));
  blank();
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(dir)) files.push_back(e.path().filename().string());
  std::ranges::sort(files);
  EXPECT_EQ(files, (std::vector<std::string>{"window-4294967321-1.png", "window-4294967321-2.png"}));
  std::ifstream in(dir / "window-4294967321-2.png", std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  auto frame = codec::decode_raster(bytes);
  ASSERT_TRUE(frame.has_value()) << frame.error();
  EXPECT_EQ(frame->width, 3u);
  EXPECT_EQ((std::vector<uint8_t>(frame->pixels.begin(), frame->pixels.begin() + 8)),
            (std::vector<uint8_t>{0, 255, 0, 255, 255, 0, 0, 255}));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace os::gfx
