/*
 * Drives window composition from both ends: swap chains are drawn and presented, visuals arrange
 * them under a window's target, and the resulting image is read back pixel by pixel. The usual
 * path is window, chain, tree, commit, blank, then a look at pixels, frame numbers, damage or
 * frame files. Tree edits wait for a commit, while presents and window changes need only the next
 * blank. The clock, windows, faults and commit recorder are shared by the whole process, so the
 * fixture resets them around each test and steps the clock by hand.
 */
#include "os/gfx/composition.h"

#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include <gtest/gtest.h>

#include "os/clock/compositor.h"
#include "os/codec/codec.h"
#include "os/draw/device_context.h"
#include "os/gfx/presentation.h"
#include "os/sync/wait_service.h"
#include "os/testing/env_guard.h"
#include "os/window/appearance.h"
#include "os/window/dwm.h"
#include "os/window/testing.h"
#include "os/window/window.h"
#include "os/window/window_values.h"

namespace os::gfx::comp {
namespace {

// Packed colours are alpha, red, green, blue from the top byte down, the layout that pixel()
// returns. Expected values are premultiplied, so red at half alpha is 0x80800000, not 0x80FF0000.
constexpr uint32_t kRed = 0xFFFF0000, kGreen = 0xFF00FF00, kBlue = 0xFF0000FF;
constexpr draw::ColorF kRedF{1, 0, 0, 1}, kGreenF{0, 1, 0, 1}, kBlueF{0, 0, 1, 1};
constexpr draw::ColorF kClearF{0, 0, 0, 0};
constexpr char16_t kClass[] = u"CompositionTestWindow";

// Owns one rendering device, one drawing context and one composition device per test, plus helpers
// that build windows, chains and trees on them.
class CompositionTest : public ::testing::Test {
 protected:
  // Faults are cleared first so that one left armed cannot hit the creations below. With the clock
  // in manual mode a blank comes only from blank(), which is what lets a test check the image
  // between a present and its blank. The window class is registered after the window reset, and
  // window() depends on it.
  void SetUp() override {
    os::testing::clear_faults();
    clock::Compositor::get().reset_for_testing();
    clock::Compositor::get().set_manual_for_testing(true);
    gfx::testing::reset_presentation();
    window::testing::reset_for_testing();
    window::dwm::testing::reset();
    ASSERT_TRUE(window::register_class({kClass, 0, window::def_window_proc}).has_value());
    device_ = *create_device(DriverType::hardware, D3D11_CREATE_DEVICE_BGRA_SUPPORT);
    context_ = *draw::create_device_context(device_);
    comp_ = *comp::create_device(device_.get());
  }
  // The context drops its target first so that it holds no chain's buffer while the rest is reset.
  // Recording is switched off and its records are cleared here because the recorder outlives the
  // test that turned it on. The three device members are still alive at this point and go with the
  // fixture object.
  void TearDown() override {
    context_->set_target(nullptr);
    set_commit_recording_for_testing(false);
    commit_recorder().clear();
    clock::Compositor::get().reset_for_testing();
    gfx::testing::reset_presentation();
    window::testing::reset_for_testing();
    window::dwm::testing::reset();
    os::testing::clear_faults();
  }

  // A frameless top-level window of w x h whose only pixels are what it
  // composes (no plain surface), shown unless told otherwise.
  static Hwnd window(int32_t w, int32_t h, bool shown = true, uint32_t ex_style = window::WS_EX_NOREDIRECTIONBITMAP) {
    auto hwnd = window::create_window({ex_style, kClass, u"comp", window::WS_POPUP, 0, 0, w, h});
    EXPECT_TRUE(hwnd.has_value());
    // SW_SHOWNA shows the window without activating it.
    if (shown) window::show_window(*hwnd, window::SW_SHOWNA);
    return hwnd.value_or(Hwnd{});
  }

  // A composition chain of w x h, cleared to `color` and presented.
  Ref<SwapChain> chain(uint32_t w, uint32_t h, draw::ColorF color, uint32_t alpha = DXGI_ALPHA_MODE_PREMULTIPLIED,
                       uint32_t scaling = DXGI_SCALING_STRETCH) {
    // Two buffers and no flags. The chain comes back with one frame already presented, so the next
    // blank after a commit can show it; a test that needs a chain without a frame has to create it
    // directly.
    auto made = create_swap_chain_for_composition(*device_, {w, h, 2, scaling, alpha, 0});
    EXPECT_TRUE(made.has_value());
    if (!made) return {};
    draw_into(**made, color);
    return *made;
  }

  // Clears the chain's back buffer to `color` and fills `rect` with `fill`.
  void paint(SwapChain& c, draw::ColorF color, std::optional<draw::RectF> rect = {}, draw::ColorF fill = {}) {
    // Buffer 0 is the back buffer. The bitmap's alpha mode has to follow the chain's: an opaque
    // chain is drawn with alpha ignored, any other as premultiplied.
    auto target = *context_->create_bitmap_from_swap_chain(
        c, 0, {c.opaque() ? draw::AlphaMode::ignore : draw::AlphaMode::premultiplied});
    context_->set_target(target.get());
    context_->begin_draw();
    context_->clear(color);
    // Without a rectangle the clear is the whole drawing, and `fill` is unused.
    if (rect) context_->fill_rectangle(*rect, **context_->create_solid_color_brush(fill));
    ASSERT_TRUE(context_->end_draw());
    // The context lets go of the back buffer here, before any present. Presenting is left to the
    // caller, so a test can change the back buffer and check that the screen does not follow.
    context_->set_target(nullptr);
  }

  // Paints the chain as `paint` does and presents.
  void draw_into(SwapChain& c, draw::ColorF color, std::optional<draw::RectF> rect = {}, draw::ColorF fill = {}) {
    paint(c, color, rect, fill);
    // With a sync interval of 1 the frame waits for the next blank, and the earlier one stays on
    // screen until then.
    ASSERT_TRUE(c.present(1, 0));
  }

  // A visual showing `content` at (x, y).
  Ref<Visual> visual(SwapChain* content, float x = 0, float y = 0) {
    // The content may be null; such a visual draws nothing itself and only passes its offset, clip
    // and opacity on to its children.
    auto v = *comp_->create_visual();
    EXPECT_TRUE(v->set_content(content));
    EXPECT_TRUE(v->set_offset(x, y));
    return v;
  }

  // A target of the window whose root shows `content` at (x, y).
  struct Tree {
    // This reference keeps the window's slot for that kind of target taken. Assigning an empty
    // Tree releases it, which tests do before they destroy the window or compose it anew.
    Ref<Target> target;
    Ref<Visual> root;
  };
  // Nothing is committed here, so callers can go on editing the tree and commit it in one go.
  Tree tree(Hwnd hwnd, bool topmost, SwapChain* content, float x = 0, float y = 0) {
    Tree t{*comp_->create_target_for_window(hwnd, topmost), visual(content, x, y)};
    EXPECT_TRUE(t.target->set_root(t.root.get()));
    return t;
  }

  // A committed tree of the window's normal target showing `content`,
  // composed at a blank.
  Tree shown_tree(Hwnd hwnd, SwapChain* content) {
    // Commits exactly once, which the tests that later expect a commit count of 1 rely on.
    Tree t = tree(hwnd, false, content);
    EXPECT_TRUE(comp_->commit());
    blank();
    return t;
  }

  // Steps the manual clock by n blanks. Composition is done when the step returns, so the image
  // can be read straight after it.
  static void blank(uint32_t n = 1) { clock::Compositor::get().step_for_testing(n); }

  // The fallback equals no colour expected here, so a window without an image cannot pass for one
  // with a transparent pixel, which reads 0.
  static uint32_t pixel(Hwnd hwnd, uint32_t x, uint32_t y) {
    auto image = composed_image_for_testing(hwnd);
    return image ? image->pixel(x, y) : 0xDEADBEEF;
  }
  // The number of the window's latest composed frame: 1 for the first, 0 without an image. It
  // stands still over blanks that compose nothing, so comparing two readings shows whether work
  // was done.
  static uint64_t frame(Hwnd hwnd) {
    auto image = composed_image_for_testing(hwnd);
    return image ? image->frame : 0;
  }

  // Members are destroyed in reverse order, so the composition device and the context go before
  // the rendering device they were made from.
  Ref<Device> device_;
  Ref<draw::DeviceContext> context_;
  Ref<CompositionDevice> comp_;
};

// The three layers get narrower towards the top, 4, 3 and 2 pixels wide, so one row shows each of
// them: red at x 0 and 1, green at 2, blue at 3.
TEST_F(CompositionTest, TopmostOverNormalOverThePlainSurfaceCutByTheRegionAndHalvedByTheAlpha) {
  // The layered style replaces the helper's default style, so this window does have a plain
  // surface, and its alpha can be set below.
  const Hwnd w = window(4, 1, true, window::WS_EX_LAYERED);
  const window::Hdc dc = window::get_dc(w);
  // A GDI colour has blue in the higher byte, 0x00BBGGRR, the reverse of the packed colours above.
  ASSERT_TRUE(window::fill_rect(dc, {0, 0, 4, 1}, 0x00FF0000));  // blue
  window::release_dc(w, dc);
  auto green = chain(3, 1, kGreenF), red = chain(2, 1, kRedF);
  Tree normal = tree(w, false, green.get());
  Tree topmost = tree(w, true, red.get());
  ASSERT_TRUE(comp_->commit());
  blank();
  EXPECT_EQ(pixel(w, 0, 0), kRed);
  EXPECT_EQ(pixel(w, 1, 0), kRed);
  EXPECT_EQ(pixel(w, 2, 0), kGreen);
  EXPECT_EQ(pixel(w, 3, 0), kBlue);
  // The region keeps x 1 to 3 and cuts x 0. Neither it nor the alpha belongs to the tree, so both
  // take effect at the next blank without a commit.
  ASSERT_TRUE(window::set_window_region(w, window::rect_region({1, 0, 4, 1}), true));
  // An alpha of 128 scales 255 to 128, or 0x80, in the alpha channel as well as the colour, so
  // opaque green 0xFF00FF00 becomes 0x80008000.
  ASSERT_TRUE(window::set_layered_window_attributes(w, 0, 128, window::LWA_ALPHA));
  blank();
  EXPECT_EQ(pixel(w, 0, 0), 0u) << "outside the region";
  EXPECT_EQ(pixel(w, 1, 0), 0x80800000u) << "every channel of the premultiplied result halved";
  EXPECT_EQ(pixel(w, 2, 0), 0x80008000u);
  EXPECT_EQ(pixel(w, 3, 0), 0x80000080u);
}

TEST_F(CompositionTest, NothingChangesOnScreenUntilTheCommit) {
  const Hwnd w = window(3, 1);
  // One pixel wide, so a move from x 0 to x 2 leaves no overlap and each place tells old from new.
  auto red = chain(1, 1, kRedF);
  Tree t = tree(w, false, red.get());
  blank();
  EXPECT_FALSE(composed_image_for_testing(w)) << "a target and a root, not committed";
  ASSERT_TRUE(comp_->commit());
  EXPECT_EQ(comp_->commit_count_for_testing(), 1u);
  blank();
  EXPECT_EQ(pixel(w, 0, 0), kRed);
  // This edit stays pending across two blanks and a present, until the second commit below.
  ASSERT_TRUE(t.root->set_offset(2, 0));
  blank();
  EXPECT_EQ(pixel(w, 0, 0), kRed) << "the offset waits for the commit";
  EXPECT_EQ(pixel(w, 2, 0), 0u);
  // A content's presents show at once, where the last commit put it.
  draw_into(*red, kBlueF);
  blank();
  EXPECT_EQ(pixel(w, 0, 0), kBlue);
  EXPECT_EQ(pixel(w, 2, 0), 0u);
  ASSERT_TRUE(comp_->commit());
  blank();
  EXPECT_EQ(pixel(w, 0, 0), 0u);
  EXPECT_EQ(pixel(w, 2, 0), kBlue);
  // Two idle blanks follow, and an unchanged number shows that neither composed a frame.
  const uint64_t composed = frame(w);
  blank(2);
  EXPECT_EQ(frame(w), composed) << "nothing presented or committed, nothing composed";
}

TEST_F(CompositionTest, AStretchedChainFillsItsVisualAndKeepsItsAlphaInThePng) {
  // The process id in the name keeps test processes that run at the same time out of each other's
  // files. Removing the directory first gets rid of leftovers under a reused id.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("qel-comp-frames-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  os::testing::EnvGuard env;
  // Set before any window is composed, because the file of the very first frame is read below.
  env.set(kFramesDirVariable, dir.string());
  struct Case {
    uint32_t scaling;
    uint32_t square_from, square_to;  // the square's extent on both axes in the image
  };
  // Stretching 4 pixels over 8 doubles each coordinate, so the square from 1 to 3 lands on 2 to 6.
  // Without scaling it stays at 1 to 3 and the rest of the visual is transparent.
  const Case cases[] = {{DXGI_SCALING_STRETCH, 2, 6}, {DXGI_SCALING_NONE, 1, 3}};
  for (const Case& c : cases) {
    const Hwnd w = window(8, 8);
    // A 4 x 4 chain, transparent but for a half-transparent red square at
    // (1, 1)-(3, 3), on a visual whose clip makes it 8 x 8.
    auto square = chain(4, 4, kClearF, DXGI_ALPHA_MODE_PREMULTIPLIED, c.scaling);
    // The brush colour is straight: full red at alpha 128/255. In the premultiplied buffer red is
    // scaled too, which gives 0x80800000.
    draw_into(*square, kClearF, draw::RectF{1, 1, 3, 3}, {1, 0, 0, 128 / 255.0f});
    Tree t = tree(w, false, square.get());
    ASSERT_TRUE(t.root->set_clip(draw::RectF{0, 0, 8, 8}));
    ASSERT_TRUE(comp_->commit());
    blank();
    // Samples the diagonal, with the square's end exclusive. The exact values on both sides of
    // each edge mean that the doubling must not blend neighbouring pixels.
    for (uint32_t i = 0; i < 8; ++i) {
      const bool inside = i >= c.square_from && i < c.square_to;
      EXPECT_EQ(pixel(w, i, i), inside ? 0x80800000u : 0u) << c.scaling << " at " << i;
    }
    // Each case has a window of its own, so the frame just composed is that window's number 1.
    std::ifstream in(dir / frame_file_name(frame_file_number(w), 1), std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    auto png = codec::decode_raster(bytes);
    ASSERT_TRUE(png.has_value()) << png.error();
    // PNG holds straight alpha, so the premultiplied 0x80800000 has to be divided by its alpha
    // again: 128 * 255 / 128 gives red 255 with alpha 128.
    ASSERT_EQ(png->format, codec::PixelFormat::rgba_straight);
    const auto at = [&](uint32_t x, uint32_t y) {
      // Rows are stepped by the stride, which need not equal the width times 4 bytes.
      const uint8_t* p = png->pixels.data() + y * png->stride + x * 4;
      return std::vector<uint8_t>(p, p + 4);
    };
    EXPECT_EQ(at(c.square_from, c.square_from), (std::vector<uint8_t>{255, 0, 0, 128})) << "straight red, alpha kept";
    // The end is exclusive, so this is the first pixel past the square's corner.
    EXPECT_EQ(at(c.square_to, c.square_to), (std::vector<uint8_t>{0, 0, 0, 0}));
    // The target is released before its window is destroyed, and the next case starts with a fresh
    // pair.
    t = {};
    ASSERT_TRUE(window::destroy_window(w));
  }
  std::filesystem::remove_all(dir);
}

// A translucent content that covers its window 1:1, over nothing, is the
// window's image itself (no composed copy of it), and its frame file holds
// its pixels made straight; once the window's plain surface is painted
// under it, it is composed over the surface.
TEST_F(CompositionTest, ATranslucentContentOverNothingIsTheImageItselfAndItsPngKeepsItsAlpha) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("qel-comp-shown-" + std::to_string(::getpid()));
  std::filesystem::remove_all(dir);
  std::filesystem::create_directories(dir);
  os::testing::EnvGuard env;
  env.set(kFramesDirVariable, dir.string());
  // The first window can never get a plain surface; the second has one that is still unpainted at
  // first, and must behave the same until it is painted.
  for (const uint32_t ex_style : {window::WS_EX_NOREDIRECTIONBITMAP, 0u}) {
    SCOPED_TRACE(ex_style == 0 ? "a surface painted later" : "no plain surface");
    const Hwnd w = window(4, 4, true, ex_style);
    // The chain has the window's size and no scaling, which makes it cover the window pixel for
    // pixel.
    auto square = chain(4, 4, kClearF, DXGI_ALPHA_MODE_PREMULTIPLIED, DXGI_SCALING_NONE);
    draw_into(*square, kClearF, draw::RectF{1, 1, 3, 3}, {1, 0, 0, 128 / 255.0f});
    Tree t = tree(w, false, square.get());
    ASSERT_TRUE(comp_->commit());
    blank();
    {
      // The shown buffer is read with the chain's lock held, and the inner scope ends the lock
      // before the pixels are read.
      auto lock = square->lock();
      // A non-null shown buffer means the chain has lent its buffer to the window, with no
      // composed copy in between.
      EXPECT_NE(square->shown_buffer(), nullptr) << "the content's buffer is the image";
    }
    EXPECT_EQ(pixel(w, 1, 1), 0x80800000u);
    EXPECT_EQ(pixel(w, 0, 0), 0u);
    std::ifstream in(dir / frame_file_name(frame_file_number(w), 1), std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), {});
    auto png = codec::decode_raster(bytes);
    ASSERT_TRUE(png.has_value()) << png.error();
    const auto at = [&](uint32_t x, uint32_t y) {
      const uint8_t* p = png->pixels.data() + y * png->stride + x * 4;
      return std::vector<uint8_t>(p, p + 4);
    };
    EXPECT_EQ(at(1, 1), (std::vector<uint8_t>{255, 0, 0, 128})) << "straight red, alpha kept";
    EXPECT_EQ(at(3, 3), (std::vector<uint8_t>{0, 0, 0, 0}));
    if (ex_style == 0) {
      // Painting the surface is enough to have the next blank compose again; nothing is presented
      // or committed in between.
      const window::Hdc dc = window::get_dc(w);
      ASSERT_TRUE(dc);
      ASSERT_TRUE(window::fill_rect(dc, {0, 0, 4, 4}, 0x00FF0000));
      ASSERT_TRUE(window::release_dc(w, dc));
      blank();
      {
        auto lock = square->lock();
        EXPECT_EQ(square->shown_buffer(), nullptr) << "composed over the surface";
      }
      EXPECT_EQ(pixel(w, 0, 0), kBlue) << "the surface shows through";
      // Source over destination: red 128 is kept, blue becomes 255 * (255 - 128) / 255 = 127, or
      // 0x7F, and alpha 128 + 127 = 255.
      EXPECT_EQ(pixel(w, 1, 1), 0xFF80007Fu) << "half red over it";
    }
    t = {};
    ASSERT_TRUE(window::destroy_window(w));
  }
  std::filesystem::remove_all(dir);
}

TEST_F(CompositionTest, OffsetsAddClipsCutAndOpacitiesMultiplyDownTheTree) {
  const Hwnd w = window(8, 1);
  auto red = chain(4, 1, kRedF, DXGI_ALPHA_MODE_IGNORE);
  // The root at x 1 (0.6 rounds up), clipped to its first two pixels; the
  // child's content at x 2, so only its first pixel shows.
  Tree t = tree(w, false, nullptr, 0.6f, 0);
  // The clip is in the root's own coordinates, so with the root at x 1 it keeps window pixels 1
  // and 2. The child's content spans 1 + 1 = 2 to 5, which leaves pixel 2.
  ASSERT_TRUE(t.root->set_clip(draw::RectF{0, 0, 2, 1}));
  ASSERT_TRUE(t.root->set_opacity(0.5f));
  auto child = visual(red.get(), 1, 0);
  ASSERT_TRUE(child->set_opacity(0.5f));
  ASSERT_TRUE(t.root->add_visual(*child, true, nullptr));
  ASSERT_TRUE(comp_->commit());
  blank();
  EXPECT_EQ(pixel(w, 1, 0), 0u);
  // 0.5 * 0.5 * 255 is 63.75, rounded to 64, or 0x40. The chain ignores alpha, so its alpha counts
  // as 255 and is scaled in the same way.
  EXPECT_EQ(pixel(w, 2, 0), 0x40400000u) << "an opaque chain at a quarter";
  EXPECT_EQ(pixel(w, 3, 0), 0u) << "cut by the parent's clip";
  // Without a clip the whole content shows, from x 2 to 5, so 5 is its last pixel and 6 is empty.
  ASSERT_TRUE(t.root->set_clip(std::nullopt));
  ASSERT_TRUE(t.root->set_opacity(2));
  ASSERT_TRUE(comp_->commit());
  blank();
  // With the root at 1 the child's 0.5 gives 127.5, rounded to 128, or 0x80.
  EXPECT_EQ(pixel(w, 5, 0), 0x80800000u) << "opacity clamped to 1, the child's half stays";
  EXPECT_EQ(pixel(w, 6, 0), 0u);
}

TEST_F(CompositionTest, ChildrenComposeInTheirOrderEachSubtreeWhole) {
  const Hwnd w = window(1, 1);
  // TearDown switches this off again.
  set_commit_recording_for_testing(true);
  std::vector<Ref<SwapChain>> chains;
  for (int i = 0; i < 6; ++i) chains.push_back(chain(1, 1, kRedF));
  // Contents are told apart by chain id, since all six chains are the same red. The visual v[i]
  // shows chains[i + 1], because chains[0] belongs to the root.
  const auto id = [&](int i) { return chains[i]->id(); };
  Tree t = tree(w, false, chains[0].get());
  std::vector<Ref<Visual>> v;
  for (int i = 1; i < 6; ++i) v.push_back(visual(chains[i].get()));
  // Each call makes one commit and returns the ids, bottom to top, that it recorded for its first
  // target. An empty recording gives an empty list, so it fails as a mismatch and not as an access
  // out of bounds.
  const auto committed = [&]() {
    EXPECT_TRUE(comp_->commit());
    const auto records = commit_recorder().snapshot();
    return records.empty() || records.back().targets.empty() ? std::vector<uint64_t>{} : records.back().targets[0].contents;
  };
  // Without a reference: above means below every sibling, below above them.
  ASSERT_TRUE(t.root->add_visual(*v[0], true, nullptr));
  ASSERT_TRUE(t.root->add_visual(*v[1], true, nullptr));
  ASSERT_TRUE(t.root->add_visual(*v[2], false, nullptr));
  // The root's own content lies under its children. Adding v[0] and then v[1] at the bottom gives
  // v[1], v[0]; v[2] goes on top, so the ids after the root's are 2, 1, 3.
  EXPECT_EQ(committed(), (std::vector<uint64_t>{id(0), id(2), id(1), id(3)}));
  // With a reference, true puts the visual directly above it and false directly below it. So v[3]
  // follows v[1] and v[4] comes just before v[2]: ids 2, 4, 1, 5, 3.
  ASSERT_TRUE(t.root->add_visual(*v[3], true, v[1].get()));
  ASSERT_TRUE(t.root->add_visual(*v[4], false, v[2].get()));
  EXPECT_EQ(committed(), (std::vector<uint64_t>{id(0), id(2), id(4), id(1), id(5), id(3)}));
  // A subtree shows whole before its next sibling.
  ASSERT_TRUE(t.root->remove_visual(*v[3]));
  // The removal has to come first, since a visual that already has a parent is refused elsewhere.
  // Under v[0], id 4 now comes right after id 1.
  ASSERT_TRUE(v[0]->add_visual(*v[3], false, nullptr));
  EXPECT_EQ(committed(), (std::vector<uint64_t>{id(0), id(2), id(1), id(4), id(5), id(3)}));
  ASSERT_TRUE(t.root->remove_all_visuals());
  EXPECT_EQ(committed(), (std::vector<uint64_t>{id(0)}));
  const auto records = commit_recorder().snapshot();
  // One record for each of the four calls of committed().
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records.back().device, comp_->id());
  EXPECT_EQ(records.back().commit, 4u);
  EXPECT_EQ(records.back().targets[0].window, w);
  EXPECT_FALSE(records.back().targets[0].topmost);
}

TEST_F(CompositionTest, EditsThatWouldBreakATreeAreRefused) {
  const Hwnd w = window(2, 1);
  auto a = *comp_->create_visual(), b = *comp_->create_visual(), c = *comp_->create_visual();
  // The second device is a temporary released at the end of this statement; the visual stays
  // usable as a foreign one.
  auto other = *(*comp::create_device(device_.get()))->create_visual();
  auto target = *comp_->create_target_for_window(w, false);
  // Builds the line a, b, c from top to bottom that the refusals below run into.
  ASSERT_TRUE(a->add_visual(*b, true, nullptr));
  ASSERT_TRUE(b->add_visual(*c, true, nullptr));
  // Reduces a result to its code, with 0 for success, so that an edit wrongly accepted shows as 0
  // against kInvalid.
  const auto code = [](const HrResult<void>& r) { return r ? 0 : static_cast<uint32_t>(r.error().hr.value); };
  constexpr uint32_t kInvalid = 0x80070057u;
  EXPECT_EQ(code(a->add_visual(*c, true, nullptr)), kInvalid) << "a child of another visual";
  EXPECT_EQ(code(c->add_visual(*a, true, nullptr)), kInvalid) << "an ancestor: a cycle";
  EXPECT_EQ(code(a->add_visual(*a, true, nullptr)), kInvalid) << "itself";
  EXPECT_EQ(code(a->add_visual(*other, true, nullptr)), kInvalid) << "a visual of another device";
  // Free of any parent, so the only thing wrong in the next call is the reference: c is a
  // grandchild of a, not a child.
  auto d = *comp_->create_visual();
  EXPECT_EQ(code(a->add_visual(*d, true, c.get())), kInvalid) << "a reference that is no child";
  EXPECT_EQ(code(a->remove_visual(*c)), kInvalid) << "not its child";
  EXPECT_EQ(code(target->set_root(b.get())), kInvalid) << "a child as the root";
  EXPECT_EQ(code(target->set_root(other.get())), kInvalid);
  // Being a root and being a child exclude each other, in both directions: b was refused as a
  // root, and d is now refused as a child until the target lets it go.
  ASSERT_TRUE(target->set_root(d.get()));
  EXPECT_EQ(code(a->add_visual(*d, true, nullptr)), kInvalid) << "a target's root as a child";
  ASSERT_TRUE(target->set_root(nullptr));
  EXPECT_TRUE(a->add_visual(*d, true, nullptr)) << "no longer a root";
  auto own = *create_swap_chain_for_window(*device_, window(2, 1), {2, 1});
  EXPECT_EQ(code(a->set_content(own.get())), kInvalid) << "a window's chain";
  // Offsets, clips and opacities have to be finite numbers. An opacity outside the range is
  // clamped, but one that is not a number is refused.
  EXPECT_EQ(code(a->set_offset(std::nanf(""), 0)), kInvalid);
  EXPECT_EQ(code(a->set_clip(draw::RectF{0, 0, INFINITY, 1})), kInvalid);
  EXPECT_EQ(code(a->set_opacity(std::nanf(""))), kInvalid);
  // Children do not keep their parent alive, so dropping this reference ends a and leaves b and d
  // without a parent. That is why d can move under c, and b can become the root that was refused
  // earlier.
  a = {};
  EXPECT_TRUE(c->add_visual(*d, true, nullptr)) << "a released parent lets its children go";
  EXPECT_TRUE(target->set_root(b.get()));
}

TEST_F(CompositionTest, ALostDeviceEndsCreationsAndCommitsUntilANewOneExists) {
  const Hwnd w = window(2, 1);
  auto red = chain(2, 1, kRedF);
  Tree t = shown_tree(w, red.get());
  EXPECT_EQ(pixel(w, 0, 0), kRed);
  // Has to exist before the loss, to show below that the loss does not reach it.
  auto spare = *comp::create_device(nullptr);  // made without a rendering device
  gfx::testing::lose_device();
  // The value of DXGI_ERROR_DEVICE_REMOVED, which commits and creations report alike.
  constexpr int32_t kRemoved = static_cast<int32_t>(0x887A0005u);
  EXPECT_EQ(comp_->commit().error().hr.value, kRemoved);
  // The one commit is that of shown_tree; a refused commit is not counted.
  EXPECT_EQ(comp_->commit_count_for_testing(), 1u);
  EXPECT_EQ(comp_->create_visual().error().hr.value, kRemoved);
  EXPECT_EQ(comp_->create_target_for_window(w, true).error().hr.value, kRemoved);
  EXPECT_EQ(comp::create_device(device_.get()).error().hr.value, kRemoved);
  EXPECT_EQ(create_swap_chain_for_composition(*device_, {2, 1}).error().hr.value, kRemoved);
  EXPECT_TRUE(spare->commit()) << "a composition device without a rendering device is never lost";

  // The next frame, on a new device: the old target holds the window
  // until it is released.
  device_ = *create_device(DriverType::hardware, 0);
  // The context and the composition device belong to one rendering device, so both are made again
  // from the new one. The tree `t` still holds the old target.
  context_ = *draw::create_device_context(device_);
  comp_ = *comp::create_device(device_.get());
  EXPECT_EQ(comp_->create_target_for_window(w, false).error().hr, DCOMPOSITION_ERROR_WINDOW_ALREADY_COMPOSED);
  // Releasing the old target frees the window's slot, without which the new tree could not be
  // made.
  t = {};
  red = {};
  auto blue = chain(2, 1, kBlueF);
  Tree again = shown_tree(w, blue.get());
  EXPECT_EQ(pixel(w, 1, 0), kBlue);
}

// A creation's result without what it made.
template <class T>
HrResult<void> done(const HrResult<T>& r) {
  // Gives every creation in the fault table the same signature. What was made goes with the
  // caller's temporary, so a target created this way frees its slot at once.
  if (r) return {};
  return std::unexpected(r.error());
}

TEST_F(CompositionTest, EachFaultPointAnswersItsCodeAndChangesNothing) {
  const Hwnd w = window(2, 1);
  auto red = chain(1, 1, kRedF);
  Tree t = shown_tree(w, red.get());
  // Left uncommitted on purpose: had the failing commit taken effect, red would move from x 0 to x
  // 1.
  ASSERT_TRUE(t.root->set_offset(1, 0));
  constexpr uint32_t kCode = 0x8007000Eu;
  struct Case {
    const char* name;
    os::testing::FaultPoint point;
    // Narrows the fault to one object, by the decimal text of a window handle or a device id; the
    // chain case uses "0", as it has no window.
    std::string subject;
    std::function<HrResult<void>()> call;
  };
  const Case cases[] = {
      {"device", kFaultCreateDevice, "",
       [] { return done(comp::create_device(nullptr)); }},
      {"target", kFaultCreateTarget, std::to_string(w.value),
       [&] { return done(comp_->create_target_for_window(w, true)); }},
      {"visual", kFaultCreateVisual, std::to_string(comp_->id()),
       [&] { return done(comp_->create_visual()); }},
      {"commit", kFaultCommit, std::to_string(comp_->id()), [&] { return comp_->commit(); }},
      {"chain", kFaultCreateSwapChain, "0",
       [&] { return done(create_swap_chain_for_composition(*device_, {1, 1})); }},
  };
  for (const Case& c : cases) {
    // Armed for a single failure, so the same call succeeds when it is repeated at the end.
    os::testing::fail_next(c.point, 1, kCode, {c.subject});
    auto r = c.call();
    ASSERT_FALSE(r.has_value()) << c.name;
    EXPECT_EQ(static_cast<uint32_t>(r.error().hr.value), kCode) << c.name;
  }
  EXPECT_EQ(comp_->commit_count_for_testing(), 1u);
  blank();
  EXPECT_EQ(pixel(w, 0, 0), kRed) << "the failed commit committed nothing";
  // This target is a temporary and is gone after the check, which leaves the slot free for the
  // target case in the loop below.
  EXPECT_TRUE(comp_->create_target_for_window(w, true)) << "the failed target took no slot";
  for (const Case& c : cases) EXPECT_TRUE(c.call()) << c.name << " once only";
}

struct Taken {
  std::vector<PixelRect> damage;
};

// Receives the window's output through a plain context pointer, which has to point at a Taken. It
// ignores the pixels and replaces the list from the previous take, so each check sees the latest
// damage alone.
void take_damage(void* context, const draw::PixelView&, std::span<const PixelRect> damage) {
  static_cast<Taken*>(context)->damage.assign(damage.begin(), damage.end());
}

TEST_F(CompositionTest, OnlyWhatPresentedOrMovedIsComposedAgain) {
  const Hwnd w = window(8, 4);
  auto red = chain(4, 2, kRedF, DXGI_ALPHA_MODE_IGNORE);
  auto blue = chain(8, 4, kBlueF);
  Tree t = tree(w, false, blue.get());
  auto moving = visual(red.get(), 2, 1);
  ASSERT_TRUE(t.root->add_visual(*moving, false, nullptr));
  ASSERT_TRUE(comp_->commit());
  blank();
  Taken taken;
  // Taking the output also sets the starting point for the next take, whose list then holds only
  // what changed after this one.
  ASSERT_TRUE(take_window_output(w, take_damage, &taken));
  EXPECT_EQ(taken.damage, (std::vector<PixelRect>{{0, 0, 8, 4}})) << "the first frame is whole";
  // A present with a dirty rectangle: that rectangle, where its visual is.
  auto target = *context_->create_bitmap_from_swap_chain(*red, 0, {draw::AlphaMode::ignore});
  context_->set_target(target.get());
  context_->begin_draw();
  // The whole back buffer turns green, but the present below declares one pixel of it as dirty.
  context_->clear(kGreenF);
  ASSERT_TRUE(context_->end_draw());
  context_->set_target(nullptr);
  target = {};
  const PixelRect dirty{1, 0, 2, 1};
  ASSERT_TRUE(red->present1(1, 0, {&dirty, 1}));
  blank();
  ASSERT_TRUE(take_window_output(w, take_damage, &taken));
  // The dirty rectangle 1, 0, 2, 1 is in the chain's pixels, and the visual's offset of 2, 1 moves
  // it to 3, 1, 4, 2 in the window.
  EXPECT_EQ(taken.damage, (std::vector<PixelRect>{{3, 1, 4, 2}}));
  EXPECT_EQ(pixel(w, 3, 1), kGreen);
  EXPECT_EQ(pixel(w, 2, 1), kRed) << "the stale pixel outside the dirty rectangle never shows";
  // A move: where it was and where it is (cut to the image).
  ASSERT_TRUE(moving->set_offset(5, 2));
  ASSERT_TRUE(comp_->commit());
  blank();
  ASSERT_TRUE(take_window_output(w, take_damage, &taken));
  // The old place is 2, 1 to 6, 3. The new one would be 5, 2 to 9, 4 and is cut at the width of 8.
  // The two overlap but are reported apart, not merged.
  EXPECT_EQ(taken.damage, (std::vector<PixelRect>{{2, 1, 6, 3}, {5, 2, 8, 4}}));
  EXPECT_EQ(pixel(w, 2, 1), kBlue);
  EXPECT_EQ(pixel(w, 5, 2), kGreen) << "moved, the layer is composed whole from its visible buffer";
  // Changed contents off the window's image compose nothing.
  const uint64_t composed = frame(w);
  // At x 20 the content lies outside the 8-pixel window, so this commit only uncovers the place it
  // left.
  ASSERT_TRUE(moving->set_offset(20, 0));
  ASSERT_TRUE(comp_->commit());
  blank();
  ASSERT_TRUE(moving->set_offset(30, 0));
  ASSERT_TRUE(comp_->commit());
  blank();
  EXPECT_EQ(frame(w), composed + 1) << "the first move cleared its old place, the second changed no pixel";
}

TEST_F(CompositionTest, HiddenMinimisedAndCloakedWindowsAreComposedOnceShown) {
  // Created hidden, so the commit and the blank in shown_tree have nowhere to show their result.
  const Hwnd w = window(2, 1, false);
  auto red = chain(2, 1, kRedF);
  Tree t = shown_tree(w, red.get());
  EXPECT_FALSE(composed_image_for_testing(w)) << "hidden";
  window::show_window(w, window::SW_SHOWNA);
  blank();
  EXPECT_EQ(pixel(w, 0, 0), kRed) << "composed once shown, without a new present or commit";

  struct Case {
    const char* name;
    std::function<void()> hide, show;
  };
  const Case cases[] = {
      {"minimised", [&] { window::show_window(w, window::SW_MINIMIZE); },
       [&] { window::show_window(w, window::SW_RESTORE); }},
      {"cloaked by the application",
       [&] {
         // The attribute's value is a 4-byte flag handed over as raw bytes.
         const uint32_t on = 1;
         ASSERT_TRUE(window::dwm::set_attribute(w, window::dwm::DWMWA_CLOAK, {reinterpret_cast<const uint8_t*>(&on), 4}));
       },
       [&] {
         const uint32_t off = 0;
         ASSERT_TRUE(window::dwm::set_attribute(w, window::dwm::DWMWA_CLOAK, {reinterpret_cast<const uint8_t*>(&off), 4}));
       }},
      {"cloaked by the shell", [&] { window::dwm::testing::set_shell_cloaked(w, true); },
       [&] { window::dwm::testing::set_shell_cloaked(w, false); }},
  };
  // Alternates between cases, starting from a red image, so the colour expected after showing
  // always differs from the one composed before hiding.
  draw::ColorF colour = kBlueF;
  for (const Case& c : cases) {
    c.hide();
    // Read after hiding, so that only the present and the blank that follow could raise it.
    const uint64_t before = frame(w);
    draw_into(*red, colour);
    blank();
    EXPECT_EQ(frame(w), before) << c.name << ": not composed";
    c.show();
    blank();
    EXPECT_EQ(pixel(w, 1, 0), colour == kBlueF ? kBlue : kGreen) << c.name << ": what it presented meanwhile";
    colour = colour == kBlueF ? kGreenF : kBlueF;
  }
  // A destroyed window keeps no image; its target goes later.
  ASSERT_TRUE(window::destroy_window(w));
  blank();
  EXPECT_FALSE(composed_image_for_testing(w));
  // The target still exists although its window is gone; a commit has to succeed all the same, and
  // so does the blank after the release.
  EXPECT_TRUE(comp_->commit());
  t = {};
  blank();
}

// A window whose committed tree has nothing to show yet shows no frame;
// the one content that covers it with opaque pixels is then its image
// itself, so a frame drawn into the buffer it shows before the blank
// leaves the screen as it was. A content with a transparent pixel, or one
// that two windows show, is composed as before.
TEST_F(CompositionTest, ACoveringOpaqueContentIsTheImageAndNoBlankFrameComesBeforeIt) {
  const Hwnd w = window(4, 1);
  // Created directly because chain() would present a frame at once, and the first part needs a
  // chain without one.
  auto made = create_swap_chain_for_composition(*device_, {4, 1, 2, DXGI_SCALING_STRETCH, DXGI_ALPHA_MODE_PREMULTIPLIED, 0});
  ASSERT_TRUE(made.has_value());
  Ref<SwapChain> content = *made;
  Tree t = shown_tree(w, content.get());
  blank(2);
  EXPECT_FALSE(composed_image_for_testing(w)) << "no frame before the content presents";

  draw_into(*content, kRedF);
  blank();
  EXPECT_EQ(frame(w), 1u) << "the first content is the first frame";
  EXPECT_EQ(pixel(w, 3, 0), kRed);
  // With two buffers, red is on screen in one and blue now waits in the other, so the next drawing
  // goes into the buffer that red was shown from.
  draw_into(*content, kBlueF);
  // The back buffer is now the one the image shows: drawn into before the
  // blank, it must not show.
  paint(*content, kGreenF);
  EXPECT_EQ(pixel(w, 0, 0), kRed) << "red until the blank";
  blank();
  EXPECT_EQ(pixel(w, 0, 0), kBlue);
  // Presents the green painted earlier, without drawing again.
  ASSERT_TRUE(content->present(1, 0));
  blank();
  EXPECT_EQ(pixel(w, 2, 0), kGreen);

  // A transparent pixel: composed over transparent black, as before.
  draw_into(*content, kClearF, draw::RectF{0, 0, 1, 1}, kRedF);
  blank();
  EXPECT_EQ(pixel(w, 0, 0), kRed);
  EXPECT_EQ(pixel(w, 1, 0), 0u);
  draw_into(*content, kBlueF);
  blank();
  EXPECT_EQ(pixel(w, 1, 0), kBlue) << "opaque again, shown again";

  // A second window showing the same content composes its own image; both
  // follow the content's frames.
  const Hwnd other = window(4, 1);
  // The commit inside shown_tree now leaves two windows with the same content, so neither can
  // simply take its buffer as the image.
  Tree u = shown_tree(other, content.get());
  EXPECT_EQ(pixel(other, 0, 0), kBlue);
  draw_into(*content, kGreenF);
  // Again drawn without a present, so this red must reach neither window.
  paint(*content, kRedF);
  blank();
  EXPECT_EQ(pixel(w, 0, 0), kGreen);
  EXPECT_EQ(pixel(other, 3, 0), kGreen);

  // The tree shows another content and the first one goes while shown.
  auto next = chain(4, 1, kBlueF);
  ASSERT_TRUE(t.root->set_content(next.get()));
  ASSERT_TRUE(u.root->set_content(next.get()));
  ASSERT_TRUE(comp_->commit());
  // Drops the test's own reference while both windows still show the chain's frame; the committed
  // replacement takes over at the next blank.
  content = {};
  blank();
  EXPECT_EQ(pixel(w, 0, 0), kBlue);
  EXPECT_EQ(pixel(other, 0, 0), kBlue);
  // Takes away one of the two windows that share `next` while its target still exists. The steps
  // after it check that the remaining window keeps receiving frames.
  ASSERT_TRUE(window::destroy_window(other));
  blank();
  EXPECT_TRUE(comp_->commit());
  u = {};
  blank();
  draw_into(*next, kRedF);
  blank();
  EXPECT_EQ(pixel(w, 0, 0), kRed) << "the window the other one left still follows the content";
}

TEST_F(CompositionTest, OneTargetOfEachKindPerTopLevelWindowInPlaceOfItsOwnChain) {
  // No extended style, so the window can have a swap chain of its own and show it.
  const Hwnd w = window(2, 1, true, 0);
  auto own = *create_swap_chain_for_window(*device_, w, {2, 1});
  draw_into(*own, kGreenF);
  blank();
  EXPECT_EQ(pixel(w, 0, 0), kGreen);
  auto normal = *comp_->create_target_for_window(w, false);
  EXPECT_EQ(comp_->create_target_for_window(w, false).error().hr, DCOMPOSITION_ERROR_WINDOW_ALREADY_COMPOSED);
  auto topmost = comp_->create_target_for_window(w, true);
  ASSERT_TRUE(topmost) << "a topmost target beside the normal one";
  // The slot belongs to the window, not to the device, so a second device meets the same refusal.
  EXPECT_EQ((*comp::create_device(nullptr))->create_target_for_window(w, true).error().hr,
            DCOMPOSITION_ERROR_WINDOW_ALREADY_COMPOSED)
      << "whichever device asks";
  auto red = chain(1, 1, kRedF);
  auto root = visual(red.get());
  ASSERT_TRUE(normal->set_root(root.get()));
  draw_into(*own, kBlueF);
  blank();
  EXPECT_EQ(pixel(w, 1, 0), kBlue) << "the own chain shows until a commit";
  ASSERT_TRUE(comp_->commit());
  blank();
  EXPECT_EQ(pixel(w, 0, 0), kRed);
  // The tree covers only x 0, and x 1 is transparent rather than blue: the own chain is replaced
  // as a whole, not used as a backdrop.
  EXPECT_EQ(pixel(w, 1, 0), 0u) << "a committed tree takes the own chain's place";
  // Both targets have to go before the own chain shows again. It returns at the next blank with
  // its last presented frame, and no commit is needed.
  normal = {};
  *topmost = {};
  blank();
  EXPECT_EQ(pixel(w, 0, 0), kBlue) << "released targets give the window back to its chain";
  EXPECT_TRUE(comp_->create_target_for_window(w, false)) << "a released target frees its kind";

  constexpr int32_t kInvalid = static_cast<int32_t>(0x80070057u);
  // Targets are only for living top-level windows, so a child, a message-only window and a
  // destroyed one are each refused as an invalid argument.
  const Hwnd child = *window::create_window({0, kClass, u"", window::WS_CHILD, 0, 0, 1, 1, w});
  const Hwnd message_only = *window::create_window({0, kClass, u"", 0, 0, 0, 0, 0, window::kMessageParent});
  const Hwnd gone = window(1, 1);
  ASSERT_TRUE(window::destroy_window(gone));
  for (Hwnd h : {child, message_only, gone}) {
    EXPECT_EQ(comp_->create_target_for_window(h, false).error().hr.value, kInvalid) << h.value;
  }
}

TEST_F(CompositionTest, CompositionChainsTakeTheirSettingsAndPaceLikeWindowChains) {
  struct Case {
    SwapChainDesc desc;
    bool made;
  };
  // Both scalings and several alpha modes appear. Refused are a zero width, buffer counts of 1 and
  // 17 on either side of the allowed 2 to 16, the third scaling mode and straight alpha.
  const Case cases[] = {
      {{4, 4, 2, DXGI_SCALING_NONE, DXGI_ALPHA_MODE_IGNORE}, true},
      {{4, 4, 2, DXGI_SCALING_STRETCH, DXGI_ALPHA_MODE_UNSPECIFIED}, true},
      {{0, 4, 2, DXGI_SCALING_STRETCH, DXGI_ALPHA_MODE_PREMULTIPLIED}, false},
      {{4, 4, 1, DXGI_SCALING_STRETCH, DXGI_ALPHA_MODE_PREMULTIPLIED}, false},
      {{4, 4, 17, DXGI_SCALING_STRETCH, DXGI_ALPHA_MODE_PREMULTIPLIED}, false},
      {{4, 4, 2, 2, DXGI_ALPHA_MODE_PREMULTIPLIED}, false},  // aspect-ratio stretch
      {{4, 4, 2, DXGI_SCALING_STRETCH, DXGI_ALPHA_MODE_STRAIGHT}, false},
  };
  for (const Case& c : cases) {
    auto r = create_swap_chain_for_composition(*device_, c.desc);
    EXPECT_EQ(r.has_value(), c.made) << c.desc.width << " " << c.desc.buffer_count << " " << c.desc.scaling << " "
                                     << c.desc.alpha;
    if (!r) {
      EXPECT_EQ(r.error().hr, DXGI_ERROR_INVALID_CALL);
    }
  }
  auto paced = *create_swap_chain_for_composition(
      *device_, {2, 2, 2, DXGI_SCALING_STRETCH, DXGI_ALPHA_MODE_PREMULTIPLIED,
                 DXGI_SWAP_CHAIN_FLAG_FRAME_LATENCY_WAITABLE_OBJECT});
  // At most one frame may be queued. The waitable starts signalled, the first wait uses that up,
  // and it stays unsignalled after the present until the blank shows the frame.
  ASSERT_TRUE(paced->set_maximum_frame_latency(1));
  auto waitable = paced->frame_latency_waitable();
  ASSERT_EQ(sync::wait_for_single_object(*waitable, 0), sync::WAIT_OBJECT_0);
  ASSERT_TRUE(paced->present(1, 0));
  EXPECT_EQ(sync::wait_for_single_object(*waitable, 0), sync::WAIT_TIMEOUT);
  blank();
  EXPECT_EQ(sync::wait_for_single_object(*waitable, 0), sync::WAIT_OBJECT_0) << "released at the blank";
  // No frame was presented since the last blank, so this one releases nothing.
  blank();
  EXPECT_EQ(sync::wait_for_single_object(*waitable, 0), sync::WAIT_TIMEOUT) << "once";
}

TEST_F(CompositionTest, AnotherThreadComposesIntoTheWindow) {
  const Hwnd w = window(2, 1);
  auto red = chain(2, 1, kRedF);
  // The thread has its own composition device, target and visual, but shows a chain made on the
  // test's thread.
  std::thread([&] {
    auto device = *comp::create_device(nullptr);
    auto target = *device->create_target_for_window(w, false);
    auto root = *device->create_visual();
    ASSERT_TRUE(root->set_content(red.get()));
    ASSERT_TRUE(target->set_root(root.get()));
    ASSERT_TRUE(device->commit());
    blank();
    // The target goes with the thread's objects.
  }).join();
  // The target was released when the thread ended, but no blank has run since, so the image
  // composed there still stands.
  EXPECT_EQ(pixel(w, 1, 0), kRed);
}

}  // namespace
}  // namespace os::gfx::comp
