#include "os/gfx/swap_chain.h"

#include <cstring>

#include <gtest/gtest.h>

#include "os/draw/device_context.h"
#include "os/gfx/presentation.h"

namespace os::gfx {
namespace {

constexpr uint32_t kRed = 0xFFFF0000, kBlue = 0xFF0000FF, kGreen = 0xFF00FF00, kBlack = 0xFF000000;

class SwapChainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    os::testing::clear_faults();
    device_ = *create_device(DriverType::hardware, D3D11_CREATE_DEVICE_BGRA_SUPPORT);
    context_ = *draw::create_device_context(device_);
    chain_ = make_ref<SwapChain>(device_, SwapChainDesc{4, 1});
    target_ = *context_->create_bitmap_from_swap_chain(*chain_, 0, {draw::AlphaMode::ignore});
    context_->set_target(target_.get());
  }
  void TearDown() override {
    os::testing::clear_faults();
    set_present_recording_for_testing(false);
    present_recorder().clear();
  }

  void fill(float left, float right, draw::ColorF color) {
    auto brush = *context_->create_solid_color_brush(color);
    context_->begin_draw();
    context_->fill_rectangle({left, 0, right, 1}, *brush);
    ASSERT_TRUE(context_->end_draw());
  }

  // One-pixel stripes of `color` at the even columns from 0 of `target`.
  void draw_stripes(draw::Bitmap& target, uint32_t stripes, draw::ColorF color) {
    auto brush = *context_->create_solid_color_brush(color);
    context_->set_target(&target);
    context_->begin_draw();
    for (uint32_t i = 0; i < stripes; ++i) context_->fill_rectangle({2.0f * i, 0, 2.0f * i + 1, 1}, *brush);
    ASSERT_TRUE(context_->end_draw());
    context_->set_target(nullptr);
  }

  // The row `draw_stripes` leaves red on a black row of `width` pixels.
  static std::vector<uint32_t> stripes_row(uint32_t width, uint32_t stripes) {
    std::vector<uint32_t> out(width, kBlack);
    for (uint32_t i = 0; i < stripes; ++i) out[2 * i] = kRed;
    return out;
  }

  // Row 0 of the buffer `chain` shows, read from its runs when packed.
  static std::vector<uint32_t> shown_row(SwapChain& chain, uint32_t width) {
    auto lock = chain.lock();
    std::vector<uint32_t> read(width);
    chain.visible_buffer()->read_row(0, reinterpret_cast<uint8_t*>(read.data()));
    return read;
  }

  std::vector<uint32_t> row(const draw::PixelView& v) {
    std::vector<uint32_t> out;
    for (uint32_t x = 0; x < v.width; ++x) out.push_back(v.pixel(x, 0));
    return out;
  }

  Ref<Device> device_;
  Ref<draw::DeviceContext> context_;
  Ref<SwapChain> chain_;
  Ref<draw::Bitmap> target_;
};

TEST_F(SwapChainTest, TwoPresentsWithDirtyRectanglesLeaveTheStalePixelsOfFlipSemantics) {
  std::vector<PixelRect> damage;
  fill(0, 4, {1, 0, 0, 1});
  ASSERT_TRUE(chain_->present(1, 0));
  ASSERT_TRUE(chain_->take_presented(damage));
  EXPECT_EQ(damage, (std::vector<PixelRect>{{0, 0, 4, 1}}));
  EXPECT_EQ(row(target_->pixels()), (std::vector<uint32_t>{kBlack, kBlack, kBlack, kBlack}))
      << "the second buffer has never been drawn";

  fill(0, 2, {0, 0, 1, 1});
  const PixelRect left{0, 0, 2, 1};
  ASSERT_TRUE(chain_->present1(1, 0, {&left, 1}));
  EXPECT_EQ(row(target_->pixels()), (std::vector<uint32_t>{kRed, kRed, kRed, kRed}))
      << "the back buffer holds the frame before the previous one";

  fill(2, 4, {0, 1, 0, 1});
  const PixelRect right{2, 0, 4, 1};
  ASSERT_TRUE(chain_->present1(1, 0, {&right, 1}));
  ASSERT_TRUE(chain_->take_presented(damage));
  EXPECT_EQ(damage, (std::vector<PixelRect>{left, right})) << "both presents since the last blank";
  {
    auto lock = chain_->lock();
    EXPECT_EQ(row(chain_->visible_pixels()), (std::vector<uint32_t>{kRed, kRed, kGreen, kGreen}));
  }
  EXPECT_EQ(row(target_->pixels()), (std::vector<uint32_t>{kBlue, kBlue, kBlack, kBlack}));
}

TEST_F(SwapChainTest, ABufferTheCompositorShowsIsNeverDrawnIntoAndACopyHoldsItsPixels) {
  std::vector<PixelRect> damage;
  fill(0, 4, {1, 0, 0, 1});
  ASSERT_TRUE(chain_->present(1, 0));
  ASSERT_TRUE(chain_->take_presented(damage));
  Ref<draw::PixelBuffer> red;
  {
    auto lock = chain_->lock();
    red = chain_->visible_buffer();
    ASSERT_TRUE(red);
    chain_->start_showing(red.get());
  }
  fill(0, 4, {0, 0, 1, 1});
  ASSERT_TRUE(chain_->present(1, 0));
  // The back buffer is the shown one again, before the blank that shows blue.
  EXPECT_NE(target_->pixels().data, red->view().data);
  EXPECT_EQ(row(target_->pixels()), (std::vector<uint32_t>{kRed, kRed, kRed, kRed})) << "a copy with its stale pixels";
  fill(1, 3, {0, 1, 0, 1});
  EXPECT_EQ(row(red->view()), (std::vector<uint32_t>{kRed, kRed, kRed, kRed})) << "the shown buffer is unchanged";
  EXPECT_EQ(row(target_->pixels()), (std::vector<uint32_t>{kRed, kGreen, kGreen, kRed}));

  // The compositor moves on to blue; the replaced buffer serves the next
  // copy, when the frame after this one comes to the blue buffer.
  ASSERT_TRUE(chain_->take_presented(damage));
  uint8_t* const spare = red->view().data;
  {
    auto lock = chain_->lock();
    chain_->stop_showing(std::move(red));
    Ref<draw::PixelBuffer> blue = chain_->visible_buffer();
    chain_->start_showing(blue.get());
  }
  ASSERT_TRUE(chain_->present(1, 0));
  EXPECT_EQ(target_->pixels().data, spare);
  EXPECT_EQ(row(target_->pixels()), (std::vector<uint32_t>{kBlue, kBlue, kBlue, kBlue}));
}

// Buffers are made when first drawn into or presented: one presented
// before anything drew into it, in a new chain or after a resize, shows the
// pixels a fresh buffer starts with.
TEST_F(SwapChainTest, ABufferPresentedBeforeAnyDrawShowsAFreshBuffersPixels) {
  std::vector<PixelRect> damage;
  Ref<SwapChain> chain = make_ref<SwapChain>(device_, SwapChainDesc{3, 1});
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(chain->present(1, 0));
    ASSERT_TRUE(chain->take_presented(damage));
    auto lock = chain->lock();
    ASSERT_TRUE(chain->visible_buffer()) << "present " << i;
    EXPECT_EQ(row(chain->visible_pixels()), (std::vector<uint32_t>{kBlack, kBlack, kBlack})) << "present " << i;
  }
  ASSERT_TRUE(chain->resize_buffers(0, 2, 1, 0));
  ASSERT_TRUE(chain->present(1, 0));
  ASSERT_TRUE(chain->take_presented(damage));
  auto lock = chain->lock();
  EXPECT_EQ(row(chain->visible_pixels()), (std::vector<uint32_t>{kBlack, kBlack}));
}

void no_output(Hwnd) {}

// A chain's first present since its buffers were made keeps that frame as
// its rows' runs when they are few (and only then); later presents keep
// their pixels, and so do all frames while a display backend reads them.
// Packed or not, the frame reads back the same.
TEST_F(SwapChainTest, OnlyTheFirstPresentOfFlatColoursIsKeptPackedWhenNoDisplayReadsFrames) {
  constexpr uint32_t kWidth = 64;  // a row's bytes hold 8 runs in a quarter
  struct Case {
    const char* name;
    uint32_t stripes;  // one-pixel red stripes at even columns from 0
    bool display;      // a display backend takes the frames
    bool packed;
  };
  const Case cases[] = {
      {"flat colours", 1, false, true},
      {"more runs than a quarter of the bytes", 8, false, false},
      {"a display backend", 1, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_output_listener(c.display ? no_output : nullptr);
    auto chain = make_ref<SwapChain>(device_, SwapChainDesc{kWidth, 1});
    for (int round = 0; round < 2; ++round) {
      SCOPED_TRACE(round == 0 ? "made" : "resized");
      auto target = *context_->create_bitmap_from_swap_chain(*chain, 0, {draw::AlphaMode::ignore});
      const auto draw = [&](uint32_t stripes, draw::ColorF colour) { draw_stripes(*target, stripes, colour); };
      const std::vector<uint32_t> first = stripes_row(kWidth, c.stripes);
      std::vector<PixelRect> damage;
      draw(c.stripes, {1, 0, 0, 1});
      ASSERT_TRUE(chain->present(1, 0));
      ASSERT_TRUE(chain->take_presented(damage));
      {
        auto lock = chain->lock();
        EXPECT_EQ(chain->visible_buffer()->packed(), c.packed);
      }
      EXPECT_EQ(shown_row(*chain, kWidth), first) << "its runs read as its pixels";
      draw(1, {0, 1, 0, 1});
      ASSERT_TRUE(chain->present(1, 0));
      ASSERT_TRUE(chain->take_presented(damage));
      {
        auto lock = chain->lock();
        EXPECT_FALSE(chain->visible_buffer()->packed()) << "the second frame keeps its pixels";
      }
      EXPECT_EQ(row(target->pixels()), first) << "the first frame comes round as the back buffer";
      // Made again by a resize: the next present is a first one again.
      target.reset();
      ASSERT_TRUE(chain->resize_buffers(0, kWidth, 1, 0));
    }
  }
  set_output_listener(nullptr);
}

// After a resize, a first frame that packs gives its memory, still holding
// that frame, to the other buffer: the next frame is drawn over the last
// one's pixels and the chain says so until that frame is presented. A new
// chain's first frame, one that keeps its pixels, and one a display backend
// reads leave the other buffer to be made afresh.
TEST_F(SwapChainTest, AResizedChainsPackedFirstFrameLeavesItsPixelsAsTheNextBackBuffer) {
  constexpr uint32_t kWidth = 64;  // a row's bytes hold 8 runs in a quarter
  struct Case {
    const char* name;
    bool resized;
    uint32_t stripes;  // one-pixel red stripes at even columns from 0
    bool display;
    bool kept;  // the back buffer holds the first frame
  };
  const Case cases[] = {
      {"resized, flat colours", true, 1, false, true},
      {"a new chain", false, 1, false, false},
      {"resized, more runs than a quarter of the bytes", true, 8, false, false},
      {"resized, a display backend", true, 1, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    set_output_listener(c.display ? no_output : nullptr);
    auto chain = make_ref<SwapChain>(device_, SwapChainDesc{c.resized ? kWidth / 2 : kWidth, 1});
    if (c.resized) ASSERT_TRUE(chain->resize_buffers(0, kWidth, 1, 0));
    auto target = *context_->create_bitmap_from_swap_chain(*chain, 0, {draw::AlphaMode::ignore});
    const auto draw = [&](uint32_t stripes, draw::ColorF colour) { draw_stripes(*target, stripes, colour); };
    const std::vector<uint32_t> first = stripes_row(kWidth, c.stripes);
    std::vector<PixelRect> damage;
    draw(c.stripes, {1, 0, 0, 1});
    ASSERT_TRUE(chain->present(1, 0));
    EXPECT_EQ(chain->back_buffer_holds_last_frame(), c.kept);
    EXPECT_EQ(row(target->pixels()), c.kept ? first : std::vector<uint32_t>(kWidth, kBlack));
    ASSERT_TRUE(chain->take_presented(damage));
    EXPECT_EQ(shown_row(*chain, kWidth), first) << "the shown frame is unchanged";
    // One green pixel over the first frame's.
    draw(1, {0, 1, 0, 1});
    ASSERT_TRUE(chain->present(1, 0));
    EXPECT_FALSE(chain->back_buffer_holds_last_frame()) << "the back buffer is the frame before the last again";
    ASSERT_TRUE(chain->take_presented(damage));
    std::vector<uint32_t> second = c.kept ? first : std::vector<uint32_t>(kWidth, kBlack);
    second[0] = kGreen;
    EXPECT_EQ(row(chain->visible_pixels()), second);
    EXPECT_EQ(row(target->pixels()), first) << "the first frame comes round as the back buffer";
  }
  set_output_listener(nullptr);
}

TEST_F(SwapChainTest, NothingIsTakenWithoutAPresent) {
  std::vector<PixelRect> damage;
  EXPECT_FALSE(chain_->take_presented(damage));
  ASSERT_TRUE(chain_->present(1, 0));
  EXPECT_TRUE(chain_->take_presented(damage));
  EXPECT_FALSE(chain_->take_presented(damage)) << "one present is taken once";
}

TEST_F(SwapChainTest, CodesOfPresentResizeAndBackBuffer) {
  const PixelRect outside{2, 0, 5, 1};
  EXPECT_EQ(chain_->present1(1, 0, {&outside, 1}).error().hr, DXGI_ERROR_INVALID_CALL);
  EXPECT_EQ(chain_->back_buffer(1).error().hr, DXGI_ERROR_INVALID_CALL);
  EXPECT_EQ(chain_->resize_buffers(0, 8, 8, 0).error().hr, DXGI_ERROR_INVALID_CALL)
      << "a back-buffer bitmap is still referenced";
  context_->set_target(nullptr);
  target_ = {};
  EXPECT_EQ(chain_->resize_buffers(0, 0, 8, 0).error().hr, DXGI_ERROR_INVALID_CALL);
  ASSERT_TRUE(chain_->resize_buffers(0, 8, 2, 0));
  EXPECT_EQ((*chain_->back_buffer(0))->pixel_size(), (draw::SizeU{8, 2}));

  os::testing::fail_next(kFaultPresent, 1, static_cast<uint32_t>(E_FAIL.value));
  EXPECT_EQ(chain_->present(0, 0).error().hr, E_FAIL);

  testing::lose_device();
  EXPECT_EQ(chain_->present(1, 0).error().hr, DXGI_ERROR_DEVICE_REMOVED);
  EXPECT_EQ(chain_->present1(1, 0, {}).error().hr, DXGI_ERROR_DEVICE_REMOVED);
  EXPECT_EQ(chain_->resize_buffers(0, 4, 4, 0).error().hr, DXGI_ERROR_DEVICE_REMOVED);
  EXPECT_EQ(chain_->back_buffer(0).error().hr, DXGI_ERROR_DEVICE_REMOVED);
}

TEST_F(SwapChainTest, RecorderLogsEachPresent) {
  set_present_recording_for_testing(true);
  const PixelRect dirty{1, 0, 3, 1};
  ASSERT_TRUE(chain_->present(1, 0));
  ASSERT_TRUE(chain_->present1(0, DXGI_PRESENT_DO_NOT_WAIT, {&dirty, 1}));
  EXPECT_EQ(present_recorder().snapshot(),
            (std::vector<PresentRecord>{{chain_->id(), 1, 0, {}, 0},
                                        {chain_->id(), 0, DXGI_PRESENT_DO_NOT_WAIT, {dirty}, 1}}));
}

}  // namespace
}  // namespace os::gfx
