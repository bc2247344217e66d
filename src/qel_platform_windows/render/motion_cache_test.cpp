// Moving subtrees drawn from one capture: which subtrees are captured, when
// a capture is reused, when it goes, and how the budget evicts.
#include "qel_platform_windows/render/motion_cache.h"

#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <utility>
#include <vector>
#include <thread>

#include "qel_platform_windows/decor/cache.h"
#include "qel_platform_windows/decor/layer.h"
#include "qel_platform_windows/gfx/device.h"
#include "qel_platform_windows/gfx/rendering_params.h"
#include "qel_platform_windows/image/decode.h"
#include "qel_platform_windows/image/frame_bitmap.h"
#include "qel_platform_windows/render/thread_caches.h"
#include "qel_platform_windows/testing/draw_target.h"
#include "qel_platform_windows/view/animator.h"
#include "qel_platform_windows/view/dirty.h"
#include "qel_platform_windows/view/view_test_support.h"

namespace qel_platform_windows::render::motion_cache {
namespace {

constexpr std::uint64_t kWindow = 7;
constexpr std::uint32_t kRed = 0xFF0000FFu;         // as the views' colours are given
constexpr std::uint32_t kRedPixel = 0xFFFF0000u;    // as the target's pixels read
constexpr std::uint32_t kBluePixel = 0xFF0000FFu;

// Content drawn with its view whose picture changes by itself.
class LiveHost final : public view::Host {
 public:
  bool drawn_by_view() const override { return true; }
  bool live_content() const override { return true; }
};

class MotionCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clear();
    root = window.make_root();
    root->frame = {0, 0, 100, 100};
  }
  void TearDown() override { clear(); }

  // A moving view of w x h with `children` 4 x 4 boxes inside it (the
  // first `canvases` of them canvases), its own colour opaque red so that
  // its capture is opaque and exactly its box.
  view::ViewRef moving_subtree(float w, float h, int children, int canvases = 0) {
    view::ViewRef v = view::testing::add_child(*root, 2);
    v->frame = {0, 0, w, h};
    v->paint_props.edit().background_color = kRed;
    v->motion_countdown = 2;
    for (int i = 0; i < children; ++i) {
      view::ViewRef c = view::new_view(static_cast<view::NodeId>(10 + i),
                                       i < canvases ? view::ViewKind::Canvas : view::ViewKind::Plain);
      c->frame = {static_cast<float>(i % 10) * 5, static_cast<float>(i / 10) * 5, 4, 4};
      c->paint_props.edit().background_color = 0x0000FFFFu;
      view::insert_child(*v, *c, nullptr);
    }
    return v;
  }

  // One window frame of the whole tree; `live` is a pass that may not
  // draw from captures.
  void frame(bool live = false) {
    target.context->begin_draw();
    {
      RenderPass pass(*target.context, *target.factory, target.cache, 1);
      pass.track_clip = true;
      pass.record_visible = true;
      pass.track_backdrop = true;
      pass.opaque_target = true;
      pass.host_window = os::Hwnd{kWindow};
      pass.shader_views = &shader_views;
      pass.no_motion_cache = live;
      pass.bounds = {0, 0, 100, 100};
      target.context->clear(color_of(0xFFFFFFFFu));
      render::draw_view(pass, *root, {}, {}, true);
      while (pass.depth() > 0) pass.pop();
    }
    ASSERT_TRUE(target.context->end_draw().has_value());
  }

  const Entry* entry(const view::View& v) { return thread_cache().entry_of({kWindow, v.node_id}, v); }

  qel_platform_windows::testing::DrawTarget target{100, 100};
  view::testing::TestWindow window{1};
  view::ViewRef root;
  // The surface's views whose shader samples their backdrop.
  qel_js::borrow::BorrowCell<std::vector<view::WeakView>> shader_views;
};

TEST_F(MotionCacheTest, CapturesStayWithinTheirPixelLimits) {
  struct Case {
    float w, h;
    bool captured;
  } cases[] = {
      {63, 64, false}, {64, 64, true},     {64, 63, false},      {8192, 64, true},
      {8193, 64, false}, {4096, 3072, true}, {4096, 3073, false},
  };
  for (const Case& c : cases) {
    clear();
    view::ViewRef v = moving_subtree(c.w, c.h, 16);
    frame();
    EXPECT_EQ(v->in_motion_cache, c.captured) << c.w << " x " << c.h;
    if (c.captured) {
      ASSERT_NE(entry(*v), nullptr);
      EXPECT_EQ(entry(*v)->capture.width, static_cast<std::int32_t>(c.w));
      EXPECT_EQ(entry(*v)->bytes, static_cast<std::uint64_t>(c.w * c.h * 4));
    }
    view::remove_from_parent(*v);
    EXPECT_FALSE(v->in_motion_cache) << "a removed subtree leaves the cache";
  }
  EXPECT_EQ(thread_cache().total_bytes, 0u);
}

TEST_F(MotionCacheTest, SmallSubtreesAreCapturedOnlyWithACanvas) {
  struct Case {
    int children, canvases;
    bool captured;
  } cases[] = {{3, 1, false}, {4, 1, true}, {15, 0, false}, {16, 0, true}};
  for (const Case& c : cases) {
    clear();
    view::ViewRef v = moving_subtree(100, 100, c.children, c.canvases);
    frame();
    EXPECT_EQ(v->in_motion_cache, c.captured) << c.children << " views, " << c.canvases << " canvases";
    view::remove_from_parent(*v);
  }
}

TEST_F(MotionCacheTest, WhatABitmapCannotHoldIsNeverCaptured) {
  struct Case {
    const char* what;
    std::function<void(view::View& top, view::View& child)> spoil;
    bool live = false;
  } cases[] = {
      {"a child blends", [](view::View&, view::View& c) { c.paint_props.edit().mix_blend_mode = 3; }},
      {"a child shows a backdrop material", [](view::View&, view::View& c) { c.paint_props.edit().backdrop_material = 1; }},
      {"a host draws itself",
       [](view::View&, view::View& c) { c.side.edit().hosted.push_back({qel_util::Rc<view::Host>::make(), {0, 0, 2, 2}}); }},
      {"a host drawn with its view shows live content",
       [](view::View&, view::View& c) { c.side.edit().hosted.push_back({qel_util::Rc<LiveHost>::make(), {0, 0, 2, 2}}); }},
      {"the view is not moving", [](view::View& top, view::View&) { top.motion_countdown = 0; }},
      {"a child's shader samples its backdrop",
       [this](view::View&, view::View& c) { view::push_weak_unique(*shader_views.borrow_mut(), c); }},
      {"the top's shader samples its backdrop",
       [this](view::View& top, view::View&) { view::push_weak_unique(*shader_views.borrow_mut(), top); }},
      {"the pass may not draw from captures", [](view::View&, view::View&) {}, true},
  };
  for (const Case& c : cases) {
    clear();
    shader_views.borrow_mut()->clear();
    view::ViewRef v = moving_subtree(100, 100, 16);
    c.spoil(*v, *v->children()[3]);
    frame(c.live);
    EXPECT_FALSE(v->in_motion_cache) << c.what;
    EXPECT_TRUE(v->children()[3]->drawn) << c.what << ": the subtree is drawn live";
    view::remove_from_parent(*v);
  }
}

TEST_F(MotionCacheTest, AMovingSubtreeIsDrawnFromOneCaptureAtItsNewPlace) {
  view::ViewRef v = moving_subtree(64, 64, 16);
  frame();
  ASSERT_TRUE(v->in_motion_cache);
  const os::draw::Bitmap* first = entry(*v)->capture.bitmap.get();
  EXPECT_FALSE(v->children()[0]->drawn) << "the children are in the capture, not drawn one by one";

  // The subtree moves 20 DIPs right without changing: the same capture is
  // drawn there, and the pixels show it moved.
  v->frame.x = 20;
  view::mark_moved(*v);
  frame();
  ASSERT_NE(entry(*v), nullptr);
  EXPECT_EQ(entry(*v)->capture.bitmap.get(), first);
  EXPECT_EQ(entry(*v)->change_count, 0);
  EXPECT_EQ(target.pixel(10, 50), 0xFFFFFFFFu) << "the place it left is the window's";
  EXPECT_EQ(target.pixel(20, 0), kBluePixel) << "its first child moved with it";
  EXPECT_EQ(target.pixel(83, 50), kRedPixel);
  EXPECT_EQ(target.pixel(84, 50), 0xFFFFFFFFu);

  // It stops moving: the next frame draws it live and drops the capture.
  v->motion_countdown = 0;
  frame();
  EXPECT_FALSE(v->in_motion_cache);
  EXPECT_EQ(entry(*v), nullptr);
  EXPECT_EQ(thread_cache().total_bytes, 0u);
  EXPECT_EQ(target.pixel(83, 50), kRedPixel);
}

TEST_F(MotionCacheTest, TheSecondContentChangeBlocksTheEntry) {
  view::ViewRef v = moving_subtree(64, 64, 16);
  frame();
  ASSERT_TRUE(v->in_motion_cache);

  // A first change captures it again into the same bitmap.
  const os::draw::Bitmap* first = entry(*v)->capture.bitmap.get();
  view::mark_dirty(*v->children()[0]);
  frame();
  ASSERT_NE(entry(*v), nullptr);
  EXPECT_EQ(entry(*v)->change_count, 1);
  EXPECT_FALSE(entry(*v)->blocked);
  EXPECT_EQ(entry(*v)->capture.bitmap.get(), first);

  // The second empties and blocks it: the view is drawn live from now on.
  v->children()[0]->paint_props.edit().background_color = 0x00FF00FFu;
  view::mark_dirty(*v->children()[0]);
  frame();
  ASSERT_NE(entry(*v), nullptr);
  EXPECT_TRUE(entry(*v)->blocked);
  EXPECT_EQ(entry(*v)->capture.bitmap, nullptr);
  EXPECT_EQ(thread_cache().total_bytes, 0u);
  EXPECT_TRUE(v->children()[0]->drawn);
  EXPECT_EQ(target.pixel(1, 1), 0xFF00FF00u) << "the change shows";
  frame();
  EXPECT_TRUE(entry(*v)->blocked) << "a blocked entry stays blocked while it lives";
}

TEST_F(MotionCacheTest, TheBudgetEvictsTheLeastRecentlyUsedEntriesOfOtherKeys) {
  MotionCache& cache = thread_cache();
  constexpr std::uint64_t kMiB = 1 << 20;
  auto bitmap = *target.context->create_bitmap({1, 1}, {}, 0, {});
  // Six views of 10 MiB each, the first used longest ago.
  std::vector<view::ViewRef> views;
  for (std::uint32_t i = 0; i < 6; ++i) {
    views.push_back(view::new_view(100 + i, view::ViewKind::Plain));
    Entry e;
    e.view = views.back().get();
    e.capture.bitmap = bitmap;
    e.bytes = 10 * kMiB;
    e.last_use = 1 + i;
    views.back()->in_motion_cache = true;
    cache.entries.emplace(Key{kWindow, 100 + i}, e);
    cache.total_bytes += e.bytes;
  }
  EXPECT_TRUE(cache.make_room({kWindow, 1}, 0, 10 * kMiB));
  EXPECT_EQ(cache.total_bytes, 50 * kMiB);
  EXPECT_FALSE(views[0]->in_motion_cache) << "the least recently used went";
  EXPECT_TRUE(views[1]->in_motion_cache);

  // 48 MiB is the most one capture may take; more is refused.
  EXPECT_FALSE(cache.make_room({kWindow, 1}, 0, kMaxEntryBytes + 1));
  // Replacing a key's own entry counts its old bytes out; when only that
  // entry is left and the new capture does not fit, it is refused.
  cache.clear();
  Entry own;
  own.view = views[0].get();
  own.capture.bitmap = bitmap;
  own.bytes = 40 * kMiB;
  views[0]->in_motion_cache = true;  // an entry's view always carries the flag
  cache.entries.emplace(Key{kWindow, 100}, own);
  cache.total_bytes = 40 * kMiB;
  EXPECT_TRUE(cache.make_room({kWindow, 100}, 40 * kMiB, 48 * kMiB));
  cache.total_bytes = 70 * kMiB;  // pretend more is held by the key itself
  EXPECT_FALSE(cache.make_room({kWindow, 100}, 0, 10 * kMiB));
}

TEST_F(MotionCacheTest, ADeviceLossMakesEveryCaptureAgain) {
  view::ViewRef v = moving_subtree(64, 64, 16);
  frame();
  ASSERT_TRUE(v->in_motion_cache);
  const std::uint64_t generation = entry(*v)->device_generation;
  gfx::reset_device();
  frame();
  ASSERT_NE(entry(*v), nullptr);
  EXPECT_GT(entry(*v)->device_generation, generation);
  EXPECT_TRUE(v->in_motion_cache);
}

TEST_F(MotionCacheTest, ADeviceLossEmptiesEveryRenderCache) {
  view::ViewRef v = moving_subtree(64, 64, 16);
  frame();
  const auto picture = image::new_frame(std::vector<std::uint8_t>(16, 255), 2, 2);
  ASSERT_TRUE(image::frame_bitmap(*picture, *target.context));
  ASSERT_TRUE(v->in_motion_cache);
  ASSERT_GT(decor::layer::pooled_contexts(), 0u) << "the capture's context went back to the pool";
  ASSERT_GT(image::frame_bitmaps_for_testing(), 0u);
  ASSERT_TRUE(thread_geometries().rounded(*target.factory, 10, 10, {2, 2, 2, 2}));
  ASSERT_TRUE(gfx::rendering_params_for_window(os::Hwnd{}));
  const std::uint64_t epoch = gfx::text_epoch();

  gfx::reset_device();
  EXPECT_EQ(thread_geometries().size(), 0u);
  EXPECT_EQ(gfx::cached_rendering_params(), 0u);
  EXPECT_EQ(gfx::text_epoch(), epoch + 1);
  EXPECT_TRUE(thread_cache().entries.empty());
  EXPECT_EQ(thread_cache().total_bytes, 0u);
  EXPECT_FALSE(v->in_motion_cache);
  EXPECT_EQ(v->painted, std::nullopt) << "no capture rectangle is left";
  EXPECT_EQ(decor::layer::pooled_contexts(), 0u);
  EXPECT_EQ(image::frame_bitmaps_for_testing(), 0u);
  EXPECT_EQ(decor::cache_entries(), 0u);

  // A thread that never drew purges caches it makes empty.
  std::thread([] {
    purge_thread_caches();
    EXPECT_TRUE(thread_cache().entries.empty());
    EXPECT_EQ(decor::layer::pooled_contexts(), 0u);
  }).join();
}

// A host that the view draws, or one that shows its content itself.
class BoundsHost final : public view::Host {
 public:
  explicit BoundsHost(bool drawn) : drawn_(drawn) {}
  bool drawn_by_view() const override { return drawn_; }

 private:
  bool drawn_;
};

// The bounds of a 20 x 20 view with one child: a box grows by one past its
// paint; what draws nothing is left out.
TEST(SubtreeWalk, BoundsTakeWhatTheSubtreeDraws) {
  struct Case {
    const char* what;
    std::function<void(view::View& parent, view::View& child)> set;
    std::optional<RectF> bounds;
  };
  const RectF own{-1, -1, 21, 21};
  const Case cases[] = {
      {"a child inside", [](view::View&, view::View&) {}, own},
      {"a child reaching out", [](view::View&, view::View& c) { c.frame = {30, 0, 10, 10}; }, RectF{-1, -1, 41, 21}},
      {"a hidden child", [](view::View&, view::View& c) { c.frame = {30, 0, 10, 10}; c.paint_props.edit().hidden = true; },
       own},
      {"a transparent child",
       [](view::View&, view::View& c) { c.frame = {30, 0, 10, 10}; c.paint_props.edit().opacity = 0; }, own},
      {"an empty child", [](view::View&, view::View& c) { c.frame = {30, 0, 0, 0}; }, own},
      {"a clipping view", [](view::View& p, view::View& c) { c.frame = {30, 0, 10, 10}; p.paint_props.edit().clip = true; },
       own},
      {"a host the view draws",
       [](view::View& p, view::View&) { p.side.edit().hosted.push_back({qel_util::Rc<view::Host>(new BoundsHost(true)), {0, 0, 50, 5}}); },
       RectF{-1, -1, 50, 21}},
      {"a host that shows its own content",
       [](view::View& p, view::View&) { p.side.edit().hosted.push_back({qel_util::Rc<view::Host>(new BoundsHost(false)), {0, 0, 5, 5}}); },
       std::nullopt},
      {"a child in perspective",
       [](view::View&, view::View& c) {
         auto turned = std::make_shared<view::NodeTransform>();
         turned->steps = {{10, 200}, {7, 40}};  // turned in perspective about y
         turned->width = turned->height = 4;
         c.side.edit().transform = turned;
       },
       std::nullopt},
  };
  for (const Case& c : cases) {
    view::ViewRef parent = view::new_view(2, view::ViewKind::Plain);
    parent->frame = {0, 0, 20, 20};
    view::ViewRef child = view::testing::add_child(*parent, 3);
    child->frame = {5, 5, 4, 4};
    c.set(*parent, *child);
    EXPECT_EQ(walk_subtree(*parent), c.bounds) << c.what;
  }
}

// A half-transparent view's group layer is bounded by what its subtree
// draws: a transparent child far away does not widen it.
TEST(SubtreeWalk, TheGroupLayerOfAViewIsBoundedByItsSubtree) {
  qel_platform_windows::testing::DrawTarget target{100, 100};
  view::ViewRef root = view::new_view(1, view::ViewKind::Plain);
  root->frame = {0, 0, 100, 100};
  view::ViewRef half = view::testing::add_child(*root, 2);
  half->frame = {10, 10, 20, 20};
  half->paint_props.edit().opacity = 0.5f;
  half->paint_props.edit().background_color = kRed;
  view::ViewRef gone = view::testing::add_child(*half, 3);
  gone->frame = {500, 500, 20, 20};
  gone->paint_props.edit().opacity = 0;
  gone->paint_props.edit().background_color = kRed;
  view::ViewRef inner = view::testing::add_child(*half, 4);
  inner->frame = {0, 0, 30, 4};
  inner->paint_props.edit().background_color = kRed;
  const auto ops = target.record([&](RenderPass& pass) { render::draw_view(pass, *root, {}, {}, true); });
  std::vector<RectF> layers;
  for (const auto& op : ops) {
    if (const auto* push = std::get_if<os::draw::op::PushLayer>(&op)) layers.push_back(push->content_bounds);
  }
  ASSERT_EQ(layers.size(), 1u);
  EXPECT_EQ(layers[0], (RectF{-1, -1, 31, 21}));
}

// The purge empties the caches one after the other in its order: each
// one named is empty, and those after it still hold what they held.
TEST_F(MotionCacheTest, ThePurgeEmptiesTheCachesInItsOrder) {
  view::ViewRef v = moving_subtree(64, 64, 16);
  frame();
  const auto picture = image::new_frame(std::vector<std::uint8_t>(16, 255), 2, 2);
  ASSERT_TRUE(image::frame_bitmap(*picture, *target.context));
  ASSERT_TRUE(thread_geometries().rounded(*target.factory, 10, 10, {2, 2, 2, 2}));
  ASSERT_TRUE(gfx::rendering_params_for_window(os::Hwnd{}));
  const std::uint64_t epoch = gfx::text_epoch();

  // Which of the caches the test can see still hold something: the
  // offscreen contexts, geometries, captures, text parameters and bitmaps.
  using Held = std::array<bool, 5>;
  const auto held = [] {
    return Held{decor::layer::pooled_contexts() > 0, thread_geometries().size() > 0,
                !thread_cache().entries.empty(), gfx::cached_rendering_params() > 0,
                image::frame_bitmaps_for_testing() > 0};
  };
  ASSERT_EQ(held(), (Held{true, true, true, true, true}));
  std::vector<std::pair<std::string, Held>> seen;
  purge_thread_caches([&](std::string_view name) { seen.emplace_back(std::string(name), held()); });
  const std::vector<std::pair<std::string, Held>> expected{
      {"canvas replay", {true, true, true, true, true}},
      {"decorations", {false, true, true, true, true}},
      {"gradient stops", {false, true, true, true, true}},
      {"stroke styles", {false, true, true, true, true}},
      {"geometries", {false, false, true, true, true}},
      {"motion captures", {false, false, false, true, true}},
      {"text resources", {false, false, false, true, true}},
      {"text parameters", {false, false, false, false, true}},
      {"image bitmaps", {false, false, false, false, false}},
  };
  ASSERT_EQ(seen.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(seen[i].first, expected[i].first) << "step " << i;
    EXPECT_EQ(seen[i].second, expected[i].second) << expected[i].first;
  }
  EXPECT_EQ(gfx::text_epoch(), epoch + 1);
  EXPECT_FALSE(v->in_motion_cache);
  // Drawing again makes each anew.
  frame();
  EXPECT_TRUE(v->in_motion_cache);
  ASSERT_TRUE(thread_geometries().rounded(*target.factory, 10, 10, {2, 2, 2, 2}));
  EXPECT_EQ(thread_geometries().size(), 1u);
}

// A frame glide that keeps the size only moves the view: every step is
// drawn from the one capture, and the view's picture is never stale. One
// that resizes it repaints it at each step and is drawn live.
TEST_F(MotionCacheTest, AGlideThatKeepsTheSizeIsDrawnFromOneCapture) {
  struct Case {
    const char* what;
    float to_width;
    bool cached;
  } cases[] = {{"a move", 64, true}, {"a resize", 80, false}};
  for (const Case& c : cases) {
    clear();
    view::ViewRef v = moving_subtree(64, 64, 16);
    v->motion_countdown = 0;
    v->side.edit().animator = std::make_unique<view::ViewAnimator>();
    view::ChannelTiming timing;
    timing.duration_ms = 100;
    v->side->animator->frame = view::FrameChannel{timing, {0, 0, 64, 64}, {30, 0, c.to_width, 64}};
    const std::uint64_t content = v->content_epoch;
    const os::draw::Bitmap* first = nullptr;
    for (double now : {0.0, 0.05, 0.08}) {
      view::step_animator(*v, now);
      frame();
      EXPECT_EQ(v->in_motion_cache, c.cached) << c.what << " at " << now;
      if (!c.cached) continue;
      if (first == nullptr) first = entry(*v)->capture.bitmap.get();
      EXPECT_EQ(entry(*v)->capture.bitmap.get(), first) << c.what;
      EXPECT_EQ(entry(*v)->change_count, 0) << c.what;
    }
    EXPECT_EQ(v->content_epoch == content, c.cached) << c.what << ": only a resize repaints the view";
    EXPECT_GT(v->frame.x, 0) << c.what;
    view::remove_from_parent(*v);
  }
}

}  // namespace
}  // namespace qel_platform_windows::render::motion_cache
