#include "os/gfx/presentation.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "os/clock/compositor.h"
#include "os/codec/codec.h"
#include "os/draw/device_context.h"
#include "os/sync/wait_service.h"
#include "os/testing/env_guard.h"
#include "os/window/appearance.h"
#include "os/window/testing.h"
#include "os/window/window.h"
#include "os/window/window_values.h"

namespace os::gfx {
namespace {

constexpr uint32_t kRed = 0xFFFF0000, kBlue = 0xFF0000FF, kGreen = 0xFF00FF00;

constexpr char16_t kClass[] = u"GfxTestWindow";

class PresentationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os::testing::clear_faults();
    clock::Compositor::get().reset_for_testing();
    clock::Compositor::get().set_manual_for_testing(true);
    testing::reset_presentation();
    window::testing::reset_for_testing();
    ASSERT_TRUE(window::register_class({kClass, 0, window::def_window_proc}).has_value());
    device_ = *create_device(DriverType::hardware, D3D11_CREATE_DEVICE_BGRA_SUPPORT);
    context_ = *draw::create_device_context(device_);
  }
  void TearDown() override {
    context_->set_target(nullptr);
    chains_.clear();
    clock::Compositor::get().reset_for_testing();
    testing::reset_presentation();
    window::testing::reset_for_testing();
    os::testing::clear_faults();
  }

  // A frameless top-level window of this thread whose client area is
  // w x h, shown unless told otherwise.
  static Hwnd window(bool shown = true, int32_t w = 300, int32_t h = 200) {
    auto hwnd = window::create_window({0, kClass, u"gfx", window::WS_POPUP, 0, 0, w, h});
    EXPECT_TRUE(hwnd.has_value());
    if (shown) window::show_window(*hwnd, window::SW_SHOW);
    return hwnd.value_or(Hwnd{});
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

  // One whole frame: fills, presents and lets a blank show it.
  void show_filled(SwapChain& chain, draw::RectF rect, draw::ColorF color) {
    fill(chain, rect, color);
    ASSERT_TRUE(chain.present(1, 0));
    blank();
  }

  // Frames through a window's chain against a model of two flipping buffers.
  void check_packed_first_frame(bool cut);

  Ref<Device> device_;
  Ref<draw::DeviceContext> context_;
  std::vector<Ref<SwapChain>> chains_;
};

TEST_F(PresentationTest, PollingTheWaitableDrawsExactlyOneFramePerBlank) {
  auto c = chain(window(true, 4, 4), 4, 4, DXGI_SWAP_CHAIN_FLAG_FRAME_LATENCY_WAITABLE_OBJECT);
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
  auto plain = chain(window(true, 4, 4), 4, 4);
  EXPECT_FALSE(plain->frame_latency_waitable());
  EXPECT_EQ(plain->set_maximum_frame_latency(1).error().hr, DXGI_ERROR_INVALID_CALL);
  auto waitable = chain(window(true, 4, 4), 4, 4, DXGI_SWAP_CHAIN_FLAG_FRAME_LATENCY_WAITABLE_OBJECT);
  EXPECT_EQ(waitable->set_maximum_frame_latency(0).error().hr, DXGI_ERROR_INVALID_CALL);
  EXPECT_EQ(waitable->set_maximum_frame_latency(17).error().hr, DXGI_ERROR_INVALID_CALL);
  EXPECT_EQ(create_swap_chain_for_window(*device_, plain->window(), {4, 4}).error().hr.value,
            static_cast<int32_t>(0x80070005u))
      << "a second chain for one window";
  EXPECT_EQ(create_swap_chain_for_window(*device_, Hwnd{14}, {4, 4}).error().hr, DXGI_ERROR_INVALID_CALL)
      << "a handle that names no window";
}

struct Counter {
  std::atomic<int> calls{0};
};

void count_callback(void* context, bool) { static_cast<Counter*>(context)->calls.fetch_add(1); }

bool wait_for(const std::atomic<int>& value, int want) {
  for (int i = 0; i < 2000 && value.load() < want; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  return value.load() == want;
}

TEST_F(PresentationTest, HiddenWindowsAreNotComposedAndDestroyedOnesForgotten) {
  const Hwnd hidden = window(false, 2, 1);
  auto c = chain(hidden, 2, 1);
  show_filled(*c, {0, 0, 2, 1}, {1, 0, 0, 1});
  EXPECT_FALSE(composed_image_for_testing(hidden));
  window::show_window(hidden, window::SW_SHOW);
  fill(*c, {0, 0, 1, 1}, {0, 0, 1, 1});
  const PixelRect first{0, 0, 1, 1};
  ASSERT_TRUE(c->present1(1, 0, {&first, 1}));
  blank();
  auto image = composed_image_for_testing(hidden);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->pixel(0, 0), kBlue);
  // Composed whole after being hidden: outside the dirty rectangle the
  // presented buffer's own (never drawn, opaque black) pixel shows, where a
  // damage-only flatten would have left the image's transparent start.
  EXPECT_EQ(image->pixel(1, 0), 0xFF000000u);
  ASSERT_TRUE(window::destroy_window(hidden));
  blank();
  EXPECT_FALSE(composed_image_for_testing(hidden));
}

TEST_F(PresentationTest, TheImageIsTheClientAreaWithTheBufferAtItsTopLeft) {
  const Hwnd w = window(true, 6, 2);
  auto c = chain(w, 4, 1);
  show_filled(*c, {0, 0, 4, 1}, {1, 0, 0, 1});
  auto image = composed_image_for_testing(w);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 6u);
  EXPECT_EQ(image->height, 2u);
  EXPECT_EQ(image->pixel(3, 0), kRed);
  EXPECT_EQ(image->pixel(4, 0), 0u) << "beyond the buffer the window shows nothing";
  EXPECT_EQ(image->pixel(0, 1), 0u);
  // A resized window is composed at its new size from the next present on.
  window::set_window_pos(w, Hwnd{}, 0, 0, 3, 1, window::SWP_NOMOVE | window::SWP_NOZORDER);
  ASSERT_TRUE(c->present(1, 0));
  blank();
  image = composed_image_for_testing(w);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->width, 3u);
  EXPECT_EQ(image->pixel(2, 0), 0xFF000000u) << "the other buffer, never drawn";
}

TEST_F(PresentationTest, ThePlainSurfaceTheRegionAndTheAlphaShowWithTheChain) {
  const Hwnd w = *window::create_window({window::WS_EX_LAYERED, kClass, u"", window::WS_POPUP, 0, 0, 6, 2});
  window::show_window(w, window::SW_SHOW);
  auto c = chain(w, 4, 1);
  show_filled(*c, {0, 0, 4, 1}, {1, 0, 0, 1});
  EXPECT_EQ(composed_image_for_testing(w)->pixel(4, 0), 0u);
  // The plain surface, painted blue, shows beneath the chain: composed at
  // the next blank without a present.
  const window::Hdc dc = window::get_dc(w);
  ASSERT_TRUE(dc);
  ASSERT_TRUE(window::fill_rect(dc, {0, 0, 6, 2}, 0x00FF0000));
  ASSERT_TRUE(window::release_dc(w, dc));
  EXPECT_FALSE(window::fill_rect(dc, {0, 0, 1, 1}, 0)) << "a released DC paints nothing";
  blank();
  auto image = composed_image_for_testing(w);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->pixel(0, 0), kRed);
  EXPECT_EQ(image->pixel(4, 0), kBlue);
  EXPECT_EQ(image->pixel(0, 1), kBlue);
  const uint64_t frame = image->frame;
  blank();
  EXPECT_EQ(composed_image_for_testing(w)->frame, frame) << "nothing changed, nothing composed";
  // The region cuts the image; the layered alpha scales it.
  ASSERT_TRUE(window::set_window_region(w, window::rect_region({1, 0, 5, 2}), true));
  blank();
  image = composed_image_for_testing(w);
  EXPECT_EQ(image->pixel(0, 0), 0u);
  EXPECT_EQ(image->pixel(1, 0), kRed);
  EXPECT_EQ(image->pixel(5, 1), 0u);
  ASSERT_TRUE(window::set_layered_window_attributes(w, 0, 128, window::LWA_ALPHA));
  blank();
  image = composed_image_for_testing(w);
  EXPECT_EQ(image->pixel(1, 0), 0x80800000u);
  EXPECT_EQ(image->pixel(4, 1), 0x80000080u);
  // Without WS_EX_NOREDIRECTIONBITMAP only: no plain surface, no DC.
  const Hwnd bare =
      *window::create_window({window::WS_EX_NOREDIRECTIONBITMAP, kClass, u"", window::WS_POPUP, 0, 0, 6, 2});
  EXPECT_FALSE(window::get_dc(bare));
  EXPECT_FALSE(window::set_layered_window_attributes(bare, 0, 128, window::LWA_ALPHA)) << "not layered";
}

TEST_F(PresentationTest, AZeroSizeTakesTheClientArea) {
  const Hwnd w = window();
  auto c = *create_swap_chain_for_window(*device_, w, {0, 0});
  const window::Rect client = window::get_client_rect(w);
  EXPECT_EQ(c->desc().width, static_cast<uint32_t>(client.width()));
  EXPECT_EQ(c->desc().height, static_cast<uint32_t>(client.height()));
}

TEST_F(PresentationTest, AOnceOnlyWaitCallsBackOncePerRelease) {
  auto c = chain(window(true, 4, 4), 4, 4, DXGI_SWAP_CHAIN_FLAG_FRAME_LATENCY_WAITABLE_OBJECT);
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
  const Hwnd c_window = window(true, 2, 2);
  auto c = chain(c_window, 2, 2);
  testing::lose_device();
  EXPECT_EQ(c->present(1, 0).error().hr, DXGI_ERROR_DEVICE_REMOVED);
  EXPECT_EQ(c->present1(1, 0, {}).error().hr, DXGI_ERROR_DEVICE_REMOVED);
  EXPECT_EQ(create_swap_chain_for_window(*device_, window(true, 2, 2), {2, 2}).error().hr, DXGI_ERROR_DEVICE_REMOVED);
  EXPECT_EQ(context_->create_solid_color_brush({}).error().hr, draw::D2DERR_RECREATE_TARGET);
  chains_.clear();
  c = {};

  device_ = *create_device(DriverType::hardware, 0);
  context_ = *draw::create_device_context(device_);
  auto again = chain(c_window, 2, 2);
  show_filled(*again, {0, 0, 2, 2}, {0, 0, 1, 1});
  auto image = composed_image_for_testing(c_window);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->pixel(1, 1), kBlue);
}

TEST_F(PresentationTest, TheComposedImageFollowsTheDirtyRectanglesOfEachPresent) {
  auto c = chain(window(true, 4, 1), 4, 1);
  EXPECT_FALSE(composed_image_for_testing(c->window())) << "nothing before the first blank";
  show_filled(*c, {0, 0, 4, 1}, {1, 0, 0, 1});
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
  auto image = composed_image_for_testing(c->window());
  ASSERT_TRUE(image);
  EXPECT_EQ(image->frame, 3u);
  EXPECT_EQ(image->pixel(0, 0), kBlue);
  EXPECT_EQ(image->pixel(1, 0), kBlue);
  EXPECT_EQ(image->pixel(2, 0), kGreen);
  EXPECT_EQ(image->pixel(3, 0), kRed);
}

// A window's one opaque chain, presented whole, is its image itself; the
// next frames drawn before a blank, and a frame presented only in part,
// still show as the flips and dirty rectangles make them.
TEST_F(PresentationTest, FramesDrawnBeforeTheBlankLeaveTheShownImageAsItWas) {
  auto c = chain(window(true, 4, 1), 4, 1);
  const auto row = [&] {
    std::vector<uint32_t> out;
    auto image = composed_image_for_testing(c->window());
    for (uint32_t x = 0; image && x < image->width; ++x) out.push_back(image->pixel(x, 0));
    return out;
  };
  show_filled(*c, {0, 0, 4, 1}, {1, 0, 0, 1});
  fill(*c, {0, 0, 4, 1}, {0, 0, 1, 1});
  ASSERT_TRUE(c->present(1, 0));
  // The back buffer is now the one the image shows.
  fill(*c, {0, 0, 2, 1}, {0, 1, 0, 1});
  EXPECT_EQ(row(), (std::vector<uint32_t>{kRed, kRed, kRed, kRed})) << "red until the blank";
  blank();
  EXPECT_EQ(row(), (std::vector<uint32_t>{kBlue, kBlue, kBlue, kBlue}));
  const PixelRect left{0, 0, 2, 1};
  ASSERT_TRUE(c->present1(1, 0, {&left, 1}));
  blank();
  EXPECT_EQ(row(), (std::vector<uint32_t>{kGreen, kGreen, kBlue, kBlue}))
      << "outside its dirty rectangle the stale red of the buffer never shows";
  EXPECT_EQ(composed_image_for_testing(c->window())->frame, 3u);
}

// Windows that show their first frame at the same blank are numbered
// owners first: an owned window made before its owner shows frames still
// comes after it.
TEST_F(PresentationTest, AnOwnedWindowShowingWithItsOwnerIsNumberedAfterIt) {
  const Hwnd owner = window(true, 4, 4);
  std::vector<Ref<SwapChain>> owned;
  for (int i = 0; i < 3; ++i) {
    auto hwnd = window::create_window({0, kClass, u"owned", window::WS_POPUP, 0, 0, 2, 2, owner});
    ASSERT_TRUE(hwnd.has_value());
    window::show_window(*hwnd, window::SW_SHOWNOACTIVATE);
    owned.push_back(chain(*hwnd, 2, 2));
    fill(*owned.back(), {0, 0, 2, 2}, {0, 1, 0, 1});
    ASSERT_TRUE(owned.back()->present(1, 0));
  }
  auto main = chain(owner, 4, 4);
  fill(*main, {0, 0, 4, 4}, {1, 0, 0, 1});
  ASSERT_TRUE(main->present(1, 0));
  blank();
  EXPECT_EQ(frame_file_number(owner), 1u);
  std::vector<uint32_t> numbers;
  for (const Ref<SwapChain>& c : owned) numbers.push_back(frame_file_number(c->window()));
  std::ranges::sort(numbers);
  EXPECT_EQ(numbers, (std::vector<uint32_t>{2, 3, 4}));
}

// The rows of a window's image, top first.
std::vector<uint32_t> image_pixels(Hwnd window) {
  std::vector<uint32_t> out;
  auto image = composed_image_for_testing(window);
  for (uint32_t y = 0; image && y < image->height; ++y) {
    for (uint32_t x = 0; x < image->width; ++x) out.push_back(image->pixel(x, y));
  }
  return out;
}

// A row of pixels from its runs: (count, value) pairs, left to right.
std::vector<uint32_t> run(std::initializer_list<std::pair<int, uint32_t>> spans) {
  std::vector<uint32_t> out;
  for (const auto& [n, value] : spans) out.insert(out.end(), n, value);
  return out;
}

// A window's first frame is packed once it is out, whether the image is
// the chain's buffer itself or composed from it (under a region); the
// frames after it, whole and in part, show and keep exactly the pixels two
// full buffers with flip semantics would: the image after each blank, and
// the stale pixels of the back buffer each frame is drawn into.
TEST_F(PresentationTest, APackedFirstFrameKeepsItsPixelsThroughFlipsAndPartialFrames) {
  for (const bool cut : {false, true}) {
    SCOPED_TRACE(cut ? "composed under a region" : "the buffer itself");
    check_packed_first_frame(cut);
    chains_.clear();
  }
}

void PresentationTest::check_packed_first_frame(bool cut) {
  constexpr uint32_t kWhite = 0xFFFFFFFF, kBlack = 0xFF000000;
  constexpr int kWidth = 32;
  struct Frame {
    int left, right;           // the columns filled
    draw::ColorF colour;
    uint32_t value;            // the colour as a pixel
    bool whole;                // presented whole, else with `dirty`
    int dirty_left, dirty_right;
    bool packed;               // the chain's visible buffer is packed after the blank
    bool changes;              // the image's pixels change: a new frame
  };
  const Frame frames[] = {
      {8, 32, {1, 0, 0, 1}, kRed, true, 0, 0, true, true},
      {8, 32, {1, 0, 0, 1}, kRed, true, 0, 0, false, false},
      {0, 32, {0, 0, 1, 1}, kBlue, true, 0, 0, false, true},
      {0, 8, {0, 1, 0, 1}, kGreen, false, 0, 8, false, true},
      {8, 12, {1, 1, 1, 1}, kWhite, false, 0, 12, false, true},
      {0, 32, {1, 0, 0, 1}, kRed, true, 0, 0, false, true},
      {24, 32, {0, 1, 0, 1}, kGreen, false, 24, 32, false, true},
      {4, 8, {0, 0, 1, 1}, kBlue, true, 0, 0, false, true},
  };
  const Hwnd hwnd = window(true, kWidth, 2);
  if (cut) {
    ASSERT_TRUE(window::set_window_region(hwnd, window::rect_region({0, 0, kWidth, 2}), true));
  }
  auto c = chain(hwnd, kWidth, 2);
  auto target = *context_->create_bitmap_from_swap_chain(*c, 0, {draw::AlphaMode::ignore});
  const auto back_pixels = [&] {
    std::vector<uint32_t> out;
    const draw::PixelView v = target->pixels();
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < kWidth; ++x) out.push_back(v.pixel(x, y));
    }
    return out;
  };
  // The model: two buffers that flip, and the image the dirty columns reach.
  std::vector<uint32_t> buffers[2] = {std::vector<uint32_t>(kWidth * 2, kBlack), std::vector<uint32_t>(kWidth * 2, kBlack)};
  std::vector<uint32_t> image(kWidth * 2, kBlack);
  int back = 0;
  uint64_t frame_count = 0;
  for (size_t i = 0; i < std::size(frames); ++i) {
    SCOPED_TRACE(::testing::Message() << "frame " << i + 1);
    const Frame& f = frames[i];
    EXPECT_EQ(back_pixels(), buffers[back]) << "the back buffer holds the frame before the last one";
    context_->set_target(target.get());
    auto brush = *context_->create_solid_color_brush(f.colour);
    context_->begin_draw();
    context_->fill_rectangle({static_cast<float>(f.left), 0, static_cast<float>(f.right), 2}, *brush);
    ASSERT_TRUE(context_->end_draw());
    context_->set_target(nullptr);
    for (int y = 0; y < 2; ++y) {
      for (int x = f.left; x < f.right; ++x) buffers[back][y * kWidth + x] = f.value;
    }
    const PixelRect dirty{f.dirty_left, 0, f.dirty_right, 2};
    ASSERT_TRUE(f.whole ? c->present(1, 0) : c->present1(1, 0, {&dirty, 1}));
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < kWidth; ++x) {
        if (f.whole || (x >= f.dirty_left && x < f.dirty_right)) image[y * kWidth + x] = buffers[back][y * kWidth + x];
      }
    }
    back = 1 - back;
    blank();
    {
      auto lock = c->lock();
      const Ref<draw::PixelBuffer> visible = c->visible_buffer();
      ASSERT_TRUE(visible);
      EXPECT_EQ(visible->packed(), f.packed) << "only the chain's first frame is packed";
      EXPECT_EQ(c->shown_buffer() != nullptr, !cut && f.whole) << "a region's image is its own";
    }
    frame_count += f.changes;
    // Reading the image makes its pixels again: the first frame's is left
    // packed, so that the next frame is compared with its runs.
    if (i == 0) continue;
    EXPECT_EQ(image_pixels(c->window()), image);
    EXPECT_EQ(composed_image_for_testing(c->window())->frame, frame_count) << "a frame only where pixels changed";
  }
}

// The packed first frame comes round as the back buffer before the blank
// that shows the next one: the frame is drawn into a copy of its pixels,
// and the packed one stays the image until that blank.
TEST_F(PresentationTest, AFrameDrawnOverThePackedShownBufferGoesToACopy) {
  constexpr uint32_t kBlack = 0xFF000000;
  constexpr int kWidth = 32;
  auto c = chain(window(true, kWidth, 1), kWidth, 1);
  show_filled(*c, {8, 0, 32, 1}, {1, 0, 0, 1});
  {
    auto lock = c->lock();
    ASSERT_TRUE(c->visible_buffer()->packed());
  }
  fill(*c, {0, 0, 32, 1}, {0, 0, 1, 1});
  ASSERT_TRUE(c->present(1, 0));
  fill(*c, {0, 0, 4, 1}, {0, 1, 0, 1});
  {
    auto lock = c->lock();
    ASSERT_NE(c->shown_buffer(), nullptr);
    EXPECT_TRUE(c->shown_buffer()->packed()) << "the frame went to a copy, not to the shown buffer";
  }
  EXPECT_EQ(image_pixels(c->window()), run({{8, kBlack}, {24, kRed}})) << "the first frame until the blank";
  blank();
  EXPECT_EQ(image_pixels(c->window()), run({{32, kBlue}}));
  const PixelRect left{0, 0, 8, 1};
  ASSERT_TRUE(c->present1(1, 0, {&left, 1}));
  blank();
  EXPECT_EQ(image_pixels(c->window()), run({{4, kGreen}, {4, kBlack}, {24, kBlue}}))
      << "the copy held the first frame's pixels under the new ones";
}

// The next frame is drawn into the chain's other buffer before the blank
// that shows the first: the first frame, packed at its present, is shown
// and written from its runs all the same, so the two frames never hold
// two buffers of pixels.
TEST_F(PresentationTest, AFirstFrameIsWrittenFromItsRunsWhileTheNextIsDrawn) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("qel-first-frames-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  os::testing::EnvGuard env;
  env.set(kFramesDirVariable, dir.string());
  auto c = chain(window(true, 32, 2), 32, 2);
  fill(*c, {8, 0, 32, 2}, {1, 0, 0, 1});
  ASSERT_TRUE(c->present(1, 0));
  fill(*c, {0, 0, 32, 2}, {0, 0, 1, 1});
  blank();
  {
    auto lock = c->lock();
    ASSERT_NE(c->shown_buffer(), nullptr);
    EXPECT_TRUE(c->shown_buffer()->packed()) << "shown and written without its pixels";
  }
  ASSERT_TRUE(c->present(1, 0));
  blank();
  const auto pixels_of = [&](uint64_t frame) {
    std::ifstream in(dir / frame_file_name(1, frame), std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    auto png = codec::decode_raster(bytes);
    EXPECT_TRUE(png.has_value());
    std::vector<uint32_t> out;
    for (uint32_t x = 0; png && x < png->width; ++x) {
      const uint8_t* p = png->pixels.data() + png->stride + x * 4;  // the second row
      out.push_back(uint32_t{p[3]} << 24 | uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2]);
    }
    return out;
  };
  std::vector<uint32_t> first(32, kRed);
  std::fill_n(first.begin(), 8, 0xFF000000u);
  EXPECT_EQ(pixels_of(1), first);
  EXPECT_EQ(pixels_of(2), std::vector<uint32_t>(32, kBlue));
  std::filesystem::remove_all(dir);
}

TEST_F(PresentationTest, FramesAreWrittenOnlyWhenPixelsChange) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("qel-frames-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  os::testing::EnvGuard env;
  env.set(kFramesDirVariable, dir.string());
  auto c = chain(window(true, 3, 2), 3, 2);
  show_filled(*c, {0, 0, 3, 2}, {1, 0, 0, 1});
  show_filled(*c, {0, 0, 3, 2}, {1, 0, 0, 1});
  show_filled(*c, {0, 0, 1, 1}, {0, 1, 0, 1});
  std::vector<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(dir)) files.push_back(e.path().filename().string());
  std::ranges::sort(files);
  EXPECT_EQ(files, (std::vector<std::string>{"window-1-1.png", "window-1-2.png"}));
  EXPECT_EQ(frame_file_number(c->window()), 1u);
  std::ifstream in(dir / frame_file_name(1, 2), std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
  auto frame = codec::decode_raster(bytes);
  ASSERT_TRUE(frame.has_value()) << frame.error();
  EXPECT_EQ(frame->width, 3u);
  EXPECT_EQ((std::vector<uint8_t>(frame->pixels.begin(), frame->pixels.begin() + 8)),
            (std::vector<uint8_t>{0, 255, 0, 255, 255, 0, 0, 255}));
  std::filesystem::remove_all(dir);
}

// With frames shown at present, a present is composed and written at once,
// between blanks, and its frame-latency waitable is released there; without
// the switch, or without a frames folder, the frame and the waitable wait
// for the blank. The compositor runs on its own, on a clock that stands
// still, so no blank falls during the test.
TEST_F(PresentationTest, WrittenFramesAreComposedAsTheyArePresented) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("qel-frames-now-" + std::to_string(::getpid()));
  struct Restore {
    ~Restore() { clock::install(nullptr); }
  } restore;
  struct Case {
    const char* what;
    std::optional<std::string> at_present;
    bool folder;
    bool written;  // at present
  };
  const Case cases[] = {{"shown at present", "1", true, true},
                        {"at the blank", std::nullopt, true, false},
                        {"another value", "yes", true, false},
                        {"no frames folder", "1", false, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const bool written = k.written;
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    os::testing::EnvGuard env;
    env.set(kFramesAtPresentVariable, k.at_present);
    if (k.folder) {
      env.set(kFramesDirVariable, dir.string());
    } else {
      env.unset(kFramesDirVariable);
    }
    clock::install(std::make_shared<clock::ManualClock>(clock::Instant{} + std::chrono::milliseconds(5)));
    clock::Compositor::get().set_manual_for_testing(false);
    EXPECT_EQ(frames_shown_when_presented(), written);
    auto c = chain(window(true, 3, 2), 3, 2, DXGI_SWAP_CHAIN_FLAG_FRAME_LATENCY_WAITABLE_OBJECT);
    ASSERT_TRUE(c->set_maximum_frame_latency(1));
    auto waitable = c->frame_latency_waitable();
    ASSERT_EQ(sync::wait_for_single_object(*waitable, 0), sync::WAIT_OBJECT_0);
    const uint64_t blanks = clock::Compositor::get().blanks_run();
    fill(*c, {0, 0, 3, 2}, {1, 0, 0, 1});
    ASSERT_TRUE(c->present(1, 0));
    if (written) {
      std::optional<ComposedImage> image;
      for (int i = 0; i < 2'000 && !(image = composed_image_for_testing(c->window())); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      ASSERT_TRUE(image.has_value());
      EXPECT_EQ(image->frame, 1u);
      EXPECT_EQ(image->pixel(2, 1), kRed);
      EXPECT_TRUE(std::filesystem::exists(dir / frame_file_name(1, 1)));
      EXPECT_EQ(sync::wait_for_single_object(*waitable, 0), sync::WAIT_OBJECT_0) << "the next frame may be drawn";
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(30));
      EXPECT_FALSE(composed_image_for_testing(c->window()).has_value());
      EXPECT_TRUE(std::filesystem::is_empty(dir));
      EXPECT_EQ(sync::wait_for_single_object(*waitable, 0), sync::WAIT_TIMEOUT) << "the next frame waits for the blank";
    }
    EXPECT_EQ(clock::Compositor::get().blanks_run(), blanks) << "no blank fell";
    clock::Compositor::get().set_manual_for_testing(true);
    chains_.clear();
    testing::reset_presentation();
    window::testing::reset_for_testing();
    ASSERT_TRUE(window::register_class({kClass, 0, window::def_window_proc}).has_value());
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace os::gfx

namespace os::gfx {
namespace {

std::atomic<int> g_frames_told{0};
void count_output(Hwnd) { g_frames_told.fetch_add(1); }

struct Taken {
  uint32_t width = 0;
  std::vector<PixelRect> damage;
};

void take_into(void* context, const draw::PixelView& image, std::span<const PixelRect> damage) {
  auto* taken = static_cast<Taken*>(context);
  taken->width = image.width;
  taken->damage.assign(damage.begin(), damage.end());
}

TEST_F(PresentationTest, ADisplayBackendIsToldOfNewFramesAndTakesTheirDamage) {
  g_frames_told = 0;
  set_output_listener(count_output);
  auto c = chain(window(true, 8, 4), 8, 4);
  const Hwnd window = c->window();
  Taken taken;
  EXPECT_FALSE(take_window_output(window, take_into, &taken, true)) << "no image before the first blank";
  show_filled(*c, {0, 0, 8, 4}, {1, 0, 0, 1});
  EXPECT_EQ(g_frames_told.load(), 1);
  fill(*c, {1, 1, 3, 2}, {0, 1, 0, 1});
  const PixelRect dirty{1, 1, 3, 2};
  ASSERT_TRUE(c->present1(1, 0, {&dirty, 1}));
  blank();
  EXPECT_EQ(g_frames_told.load(), 2);
  ASSERT_TRUE(take_window_output(window, take_into, &taken));
  EXPECT_EQ(taken.width, 8u);
  EXPECT_EQ(taken.damage, (std::vector<PixelRect>{{0, 0, 8, 4}, dirty})) << "everything not taken yet";
  EXPECT_FALSE(take_window_output(window, take_into, &taken)) << "taken once";
  ASSERT_TRUE(take_window_output(window, take_into, &taken, true));
  EXPECT_EQ(taken.damage, (std::vector<PixelRect>{{0, 0, 8, 4}}));
  set_output_listener(nullptr);
}

// A window whose close is decided keeps its pixels as runs through its
// teardown: every buffer of its chain is packed, the image shows the same
// pixels, the buffer stays packed when the window's state forgets it, and
// a frame drawn after all still meets the pixels the flips left.
TEST_F(PresentationTest, AClosingWindowsBuffersKeepOnlyTheirRuns) {
  constexpr uint32_t kBlack = 0xFF000000;
  const Hwnd w = window(true, 32, 1);
  auto c = chain(w, 32, 1);
  show_filled(*c, {0, 0, 32, 1}, {1, 0, 0, 1});  // the first frame, packed at its present
  show_filled(*c, {0, 0, 8, 1}, {0, 0, 1, 1});   // into the other buffer: blue over black
  {
    auto lock = c->lock();
    ASSERT_FALSE(c->visible_buffer()->packed());
  }
  EXPECT_EQ(pack_window_pixels(w), 32u * 4) << "the shown buffer's memory; the first frame's went before";
  {
    auto lock = c->lock();
    EXPECT_TRUE(c->visible_buffer()->packed());
    EXPECT_TRUE(c->shown_buffer()->packed());
  }
  EXPECT_EQ(pack_window_pixels(w), 0u) << "packed once";
  EXPECT_EQ(image_pixels(w), run({{8, kBlue}, {24, kBlack}}));

  // Frames after all: the buffers packed here are drawn into again and
  // keep the pixels they held under what is drawn.
  fill(*c, {24, 0, 32, 1}, {0, 1, 0, 1});  // over the first frame's red
  ASSERT_TRUE(c->present(1, 0));
  blank();
  EXPECT_EQ(image_pixels(w), run({{24, kRed}, {8, kGreen}}));
  fill(*c, {0, 0, 4, 1}, {0, 1, 0, 1});  // over the buffer packed while it was shown
  ASSERT_TRUE(c->present(1, 0));
  blank();
  EXPECT_EQ(image_pixels(w), run({{4, kGreen}, {4, kBlue}, {24, kBlack}}));

  ASSERT_EQ(pack_window_pixels(w), 2u * 32 * 4) << "both buffers hold pixels again";
  const Ref<draw::PixelBuffer> last = [&] {
    auto lock = c->lock();
    return c->visible_buffer();
  }();
  ASSERT_TRUE(window::destroy_window(w));
  blank();  // the destroyed window's state goes, and with it the buffer it showed
  EXPECT_TRUE(last->packed()) << "forgetting the shown buffer made no pixels";
}

// A frame the chain was asked to pack is kept as its runs from its
// present on, shown and written the same; the present after it is not.
TEST_F(PresentationTest, TheFrameAChainWasAskedToPackKeepsOnlyItsRuns) {
  auto c = chain(window(true, 32, 1), 32, 1);
  const auto shown_packed = [&] {
    auto lock = c->lock();
    return c->visible_buffer()->packed();
  };
  show_filled(*c, {0, 0, 32, 1}, {1, 0, 0, 1});
  ASSERT_TRUE(shown_packed()) << "the first frame";
  show_filled(*c, {0, 0, 8, 1}, {0, 0, 1, 1});
  EXPECT_FALSE(shown_packed());
  c->pack_next_present();
  show_filled(*c, {0, 0, 4, 1}, {0, 1, 0, 1});  // over the first frame's red
  EXPECT_TRUE(shown_packed());
  EXPECT_EQ(image_pixels(c->window()), run({{4, kGreen}, {28, kRed}}));
  show_filled(*c, {28, 0, 32, 1}, {0, 1, 0, 1});  // over the second frame
  EXPECT_FALSE(shown_packed()) << "asked for one present only";
  EXPECT_EQ(image_pixels(c->window()), run({{8, kBlue}, {20, 0xFF000000u}, {4, kGreen}}));
}

// A packed buffer that a copy replaced in its chain is let go, when the
// window shows the next frame, without its pixels being made again.
TEST_F(PresentationTest, APackedBufferACopyReplacedGoesWithoutItsPixels) {
  auto c = chain(window(true, 32, 1), 32, 1);
  show_filled(*c, {0, 0, 32, 1}, {1, 0, 0, 1});
  const Ref<draw::PixelBuffer> first = [&] {
    auto lock = c->lock();
    return c->visible_buffer();
  }();
  ASSERT_TRUE(first->packed());
  fill(*c, {0, 0, 32, 1}, {0, 0, 1, 1});
  ASSERT_TRUE(c->present(1, 0));
  fill(*c, {0, 0, 4, 1}, {0, 1, 0, 1});  // into the shown first frame's place: a copy of its runs
  blank();
  EXPECT_TRUE(first->packed());
}

// Nothing is packed while a display backend reads the images, nor a frame
// whose runs would take more than its pixels are worth.
TEST_F(PresentationTest, AClosingWindowKeepsPixelsThatCannotBePacked) {
  const auto shown_packed = [](SwapChain& c) {
    auto lock = c.lock();
    return c.visible_buffer()->packed();
  };
  {
    set_output_listener(count_output);
    const Hwnd w = window(true, 8, 2);
    auto c = chain(w, 8, 2);
    show_filled(*c, {0, 0, 8, 2}, {1, 0, 0, 1});
    EXPECT_EQ(pack_window_pixels(w), 0u) << "a display backend listens";
    EXPECT_FALSE(shown_packed(*c));
    set_output_listener(nullptr);
  }
  const Hwnd w = window(true, 16, 2);
  auto c = chain(w, 16, 2);
  // A checkerboard: a run for every pixel, and no row repeats the one above.
  auto target = *context_->create_bitmap_from_swap_chain(*c, 0, {draw::AlphaMode::ignore});
  auto brush = *context_->create_solid_color_brush({0, 0, 1, 1});
  context_->set_target(target.get());
  context_->begin_draw();
  for (float y = 0; y < 2; ++y) {
    for (float x = y; x < 16; x += 2) context_->fill_rectangle({x, y, x + 1, y + 1}, *brush);
  }
  ASSERT_TRUE(context_->end_draw());
  context_->set_target(nullptr);
  ASSERT_TRUE(c->present(1, 0));
  blank();
  EXPECT_EQ(pack_window_pixels(w), 0u);
  EXPECT_FALSE(shown_packed(*c));
  EXPECT_EQ(image_pixels(w)[0], kBlue);
  EXPECT_EQ(image_pixels(w)[1], 0xFF000000u);
  EXPECT_EQ(pack_window_pixels(Hwnd{}), 0u) << "no such window";
}

}  // namespace
}  // namespace os::gfx
