/*
 * Checks the shader code on small draw targets and hand-built view trees, from single bitmaps up
 * to whole drawing passes. Fixtures cover frame bitmaps and readbacks, the installing of records,
 * window regions, child captures, the drawing stages and a page transition, and some build on one
 * another. As no program runs, the tests write frames, snapshots and a one-byte device object into
 * the state themselves. Several plant a value, such as an empty snapshot or a made-up hash, and
 * judge by whether it survives. Style colours read RRGGBBAA but bitmap pixels AARRGGBB, so one hex
 * number can be red in one and blue in the other.
 */
#include "qel_platform_windows/shader/shader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "qel_core/style/shared_style.h"
#include "qel_core/tree/prop_records.h"
#include "qel_platform_windows/decor/backdrop_filter.h"
#include "qel_platform_windows/decor/layer.h"
#include "qel_platform_windows/decor/shader_picture.h"
#include "qel_platform_windows/gfx/device.h"
#include "qel_platform_windows/shader/inputs.h"
#include "qel_platform_windows/shader/transition_host.h"
#include "qel_platform_windows/surface/drain.h"
#include "qel_platform_windows/surface/surface.h"
#include "qel_platform_windows/testing/draw_target.h"
#include "testing/capturing_logger.h"

namespace qel_platform_windows::shader {
namespace {

namespace draw = os::draw;
using qel_core::tree::BoundShader;
using qel_core::tree::ShaderProgram;

// A record of the kind whose program has the flags; a record without a
// program when `with_program` is false.
ShaderRecord shader_record(ShaderKind kind, std::uint8_t flags = 0, float sample_offset = 0,
                           bool with_program = true) {
  auto record = std::make_shared<BoundShader>();
  // Flags live on the program, so without one the flags argument has no effect and the record
  // counts as unable to run.
  if (with_program) {
    auto program = std::make_shared<ShaderProgram>();
    program->flags = flags;
    record->program = program;
  }
  record->sub_kind = static_cast<std::uint8_t>(kind);
  record->sample_offset = sample_offset;
  return record;
}

// Rows of one colour (0xAARRGGBB as B, G, R, A bytes).
std::vector<std::uint8_t> solid(std::uint32_t width, std::uint32_t height, std::uint32_t argb) {
  // Widening the width first makes the product a size_t calculation. Copying the number whole
  // gives B, G, R, A because Windows machines store the low byte first.
  std::vector<std::uint8_t> pixels(std::size_t{width} * height * 4);
  for (std::size_t i = 0; i < pixels.size(); i += 4) std::memcpy(&pixels[i], &argb, 4);
  return pixels;
}

std::uint32_t pixel_of(const draw::Bitmap& bitmap, int x, int y) { return bitmap.pixels().pixel(x, y); }

// Each test gets a new fixture object, so the cache starts empty and nothing carries over from one
// test to the next.
class ShaderFrameTest : public ::testing::Test {
 protected:
  testing::DrawTarget target{8, 8};
  FrameBitmapCache cache;
};

TEST_F(ShaderFrameTest, AnEmptyFrameGivesNoBitmap) {
  const std::vector<std::uint8_t> none;
  EXPECT_FALSE(frame_bitmap(*target.context, cache, none, 0, 4, 0, 1));
  // A zero height gives none even with a valid pitch of 16: the size is checked before the pixels
  // or the cache are looked at.
  EXPECT_FALSE(frame_bitmap(*target.context, cache, none, 4, 0, 16, 1));
}

TEST_F(ShaderFrameTest, FramesOfOneSizeShareOneBitmapAndANewSizeMakesAnother) {
  const auto red = solid(4, 4, 0xFFFF0000), green = solid(4, 4, 0xFF00FF00);
  // The pitch is 4 pixels x 4 bytes = 16. The cache is empty, so this call creates the bitmap and
  // records version 1.
  os::Ref<draw::Bitmap> first = frame_bitmap(*target.context, cache, red, 4, 4, 16, 1);
  ASSERT_TRUE(first);
  EXPECT_EQ(pixel_of(*first, 1, 1), 0xFFFF0000u);
  // A new version is copied into the same bitmap.
  os::Ref<draw::Bitmap> second = frame_bitmap(*target.context, cache, green, 4, 4, 16, 2);
  // The same pointer shows that the pixels were copied into the existing bitmap, not into a new
  // one.
  EXPECT_EQ(second.get(), first.get());
  EXPECT_EQ(pixel_of(*second, 1, 1), 0xFF00FF00u);
  EXPECT_EQ(cache.version, 2u);
  // The same version copies nothing.
  (void)frame_bitmap(*target.context, cache, red, 4, 4, 16, 2);
  // Red was passed under version 2, yet the bitmap is still green: the version number decides, and
  // the pixels are not compared.
  EXPECT_EQ(pixel_of(*first, 1, 1), 0xFF00FF00u);
  // Another size, or a bitmap of an older device, is made again.
  const auto wide = solid(5, 4, 0xFF0000FF);
  os::Ref<draw::Bitmap> resized = frame_bitmap(*target.context, cache, wide, 5, 4, 20, 3);
  ASSERT_TRUE(resized);
  // The first reference still holds the old bitmap, so its address cannot be reused and the
  // pointer comparison is reliable.
  EXPECT_NE(resized.get(), first.get());
  // A generation one lower makes the cached bitmap look like one from an earlier device, with size
  // and version left matching.
  cache.generation -= 1;
  os::Ref<draw::Bitmap> remade = frame_bitmap(*target.context, cache, wide, 5, 4, 20, 3);
  EXPECT_NE(remade.get(), resized.get());
  EXPECT_EQ(cache.generation, gfx::device_generation());
}

TEST_F(ShaderFrameTest, FailuresAreLoggedAndGiveNone) {
  qel_testing::CapturingLogger logger;
  // Holds 2 x 2 x 4 = 16 bytes, while a 4 x 4 bitmap with a pitch of 16 needs 64, so both copying
  // and creating must fail.
  const auto short_rows = solid(2, 2, 0xFFFFFFFF);
  EXPECT_FALSE(frame_bitmap(*target.context, cache, short_rows, 4, 4, 16, 1));
  const std::string invalid = os::system_message(os::E_INVALIDARG);
  // One line only: with nothing cached, there is no update to try before the creation.
  EXPECT_EQ(logger.lines,
            std::vector<std::string>{"WARN qel_platform_windows::shader: shader: cannot create a 4x4 bitmap: " + invalid});
  // A failed update drops the bitmap and makes it again from scratch.
  const auto full = solid(4, 4, 0xFFFFFFFF);
  ASSERT_TRUE(frame_bitmap(*target.context, cache, full, 4, 4, 16, 1));
  logger.lines.clear();
  // The new version is what forces the copy; with version 1 the cached bitmap would come back and
  // the short pixels go unnoticed.
  EXPECT_FALSE(frame_bitmap(*target.context, cache, short_rows, 4, 4, 16, 2));
  EXPECT_EQ(logger.lines, (std::vector<std::string>{
                              "WARN qel_platform_windows::shader: shader: cannot update the bitmap: " + invalid,
                              "WARN qel_platform_windows::shader: shader: cannot create a 4x4 bitmap: " + invalid}));
  // The old bitmap was dropped before the second attempt, so a failure does not leave outdated
  // pixels to be drawn.
  EXPECT_FALSE(cache.bitmap);
}

// Something countable for the state to hold; the test needs no more of it than being released.
class CountedObject : public os::RefCounted {};

TEST_F(ShaderFrameTest, ASnapshotOfTheCurrentFrameIsShownAndKeepsThePendingTextures) {
  ShaderState state;
  state.frame = {solid(2, 2, 0xFFFF0000), 7, 2, 2, 8};
  // The last 7 is the version and equals the frame's, which is the condition for showing the
  // snapshot. Green against the frame's red tells which of the two was drawn.
  state.snapshot = Snapshot{solid(2, 2, 0xFF00FF00), 2, 2, 7};
  *state.pending.borrow_mut() = PendingTextures{os::Ref<os::RefCounted>::adopt(new CountedObject), {}};
  os::Ref<draw::Bitmap> shown = output_bitmap(state, *target.context);
  ASSERT_TRUE(shown);
  EXPECT_EQ(pixel_of(*shown, 0, 0), 0xFF00FF00u);
  // Showing the snapshot must not release the textures, as the live frame they belong to has not
  // been shown yet.
  EXPECT_TRUE(state.pending.borrow()->has_value());
  // A newer frame is shown live, and the textures held for it are let go.
  state.frame.version = 8;
  shown = output_bitmap(state, *target.context);
  ASSERT_TRUE(shown);
  EXPECT_EQ(pixel_of(*shown, 0, 0), 0xFFFF0000u);
  EXPECT_FALSE(state.pending.borrow()->has_value());
}

TEST_F(ShaderFrameTest, ReadsGiveTheRectanglesRowsThroughOneStagingBitmap) {
  // Rows are 6 x 4 = 24 bytes. The single odd pixel placed at (3, 2) below shows where each read
  // begins.
  auto source = *target.context->create_bitmap({6, 4}, solid(6, 4, 0xFF000080), 24, {});
  const std::uint32_t marked = 0xFF112233;
  ASSERT_TRUE(source->copy_from_memory(std::make_unique<draw::RectU>(draw::RectU{3, 2, 4, 3}).get(),
                                       solid(1, 1, marked), 4));
  PixelReadback readback;
  // Right and bottom are exclusive: 5 - 2 and 4 - 1 give a 3 x 3 read.
  ASSERT_TRUE(read_pixels(readback, *target.context, *source, {2, 1, 5, 4}).has_value());
  EXPECT_EQ(readback.width, 3u);
  EXPECT_EQ(readback.height, 3u);
  ASSERT_EQ(readback.pixels.size(), 3u * 3 * 4);
  std::uint32_t at = 0;
  // The marked pixel (3, 2) less the origin (2, 1) is row 1, column 1 of the read, which is pixel
  // 4, or byte 16.
  std::memcpy(&at, &readback.pixels[(1 * 3 + 1) * 4], 4);
  EXPECT_EQ(at, marked);
  std::memcpy(&at, &readback.pixels[0], 4);
  EXPECT_EQ(at, 0xFF000080u);
  // Holding a reference keeps the first staging bitmap alive, so a new one cannot appear at the
  // same address.
  const os::Ref<draw::Bitmap> staging = readback.staging;
  // The rectangle has moved but is still 3 x 3, and the staging bitmap depends on the size, not on
  // the position.
  ASSERT_TRUE(read_pixels(readback, *target.context, *source, {0, 0, 3, 3}).has_value());
  EXPECT_EQ(readback.staging.get(), staging.get()) << "the same size reuses the staging bitmap";
  ASSERT_TRUE(read_pixels(readback, *target.context, *source, {0, 0, 2, 2}).has_value());
  EXPECT_NE(readback.staging.get(), staging.get());
  EXPECT_EQ(readback.pixels.size(), 2u * 2 * 4);
  auto picture = read_picture(*target.context, *source, {3, 2, 4, 3});
  ASSERT_TRUE(picture.has_value());
  EXPECT_EQ(*picture, solid(1, 1, marked));
  // The bitmap is 6 wide, so a right edge of 7 is refused by the copy and comes back as an error.
  EXPECT_FALSE(read_pixels(readback, *target.context, *source, {0, 0, 7, 2}).has_value()) << "outside the bitmap";
}

// apply_shader on a surface whose root view is node 1.
class ApplyShaderTest : public ::testing::Test {
 protected:
  // The ids matter: owner checks below compare 5 for the first child and 7 for the second, both
  // under root node 1.
  ApplyShaderTest() {
    surface.root_view = view::new_view(1, view::ViewKind::Plain);
    surface.root_view->frame = {0, 0, 100, 100};
    a = view::new_view(5, view::ViewKind::Plain);
    b = view::new_view(7, view::ViewKind::Plain);
    view::insert_child(*surface.root_view, *a, nullptr);
    view::insert_child(*surface.root_view, *b, nullptr);
  }
  // Whether applying the record to the view repainted it.
  bool repaints(view::View& v, const ShaderRecord& record) {
    // The change epoch moves when a view is marked dirty, so comparing it before and after shows a
    // repaint without drawing anything.
    const std::uint64_t before = v.change_epoch;
    apply_shader(surface, v, record);
    return v.change_epoch != before;
  }

  surface::Surface surface;
  view::ViewRef a, b;
};

TEST_F(ApplyShaderTest, OnlyAnEqualPlainRecordSkipsTheRepaint) {
  struct Case {
    const char* name;
    ShaderRecord first, second;
    bool repaint;
  };
  // Each second record differs from the first in one respect, apart from the equal pair, so a
  // failing case names the condition that broke.
  const Case cases[] = {
      {"equal plain records", shader_record(ShaderKind::Shader, 0, 2), shader_record(ShaderKind::Shader, 0, 2), false},
      {"another sample offset", shader_record(ShaderKind::Shader, 0, 2), shader_record(ShaderKind::Shader, 0, 3), true},
      {"a shader effect", shader_record(ShaderKind::Shader), shader_record(ShaderKind::ShaderEffect), true},
      {"a program sampling its backdrop", shader_record(ShaderKind::Shader),
       shader_record(ShaderKind::Shader, kSamplesBackdrop), true},
      {"a removal", shader_record(ShaderKind::Shader), nullptr, true},
  };
  for (const Case& c : cases) {
    // Starting without state means the first record has no predecessor, which always counts as a
    // repaint.
    a->side.edit().shader_state.reset();
    EXPECT_TRUE(repaints(*a, c.first)) << c.name << ": a first record always repaints";
    // An arbitrary hash is planted so that its disappearance can be seen. It must go even in the
    // equal-record case that skips the repaint.
    a->side->shader_state->input_hashes[kBackdropSlot] = 9;
    EXPECT_EQ(repaints(*a, c.second), c.repaint) << c.name;
    EXPECT_EQ(a->side->shader_state->record, c.second) << c.name;
    EXPECT_FALSE(a->side->shader_state->input_hashes[kBackdropSlot]) << c.name << ": the next read counts as new";
  }
}

TEST_F(ApplyShaderTest, RemovalReleasesTheFrameButKeepsTheState) {
  apply_shader(surface, *a, shader_record(ShaderKind::Shader));
  testing::DrawTarget target{4, 4};
  ShaderState& state = *a->side->shader_state;
  state.frame = {solid(2, 2, 0xFFFF0000), 1, 2, 2, 8};
  // Drawing once fills the bitmap cache, so the check after the removal has something that could
  // have been left behind.
  ASSERT_TRUE(output_bitmap(state, *target.context));
  // An empty snapshot is enough, as the test asks only whether it is still present.
  state.snapshot = Snapshot{};
  apply_shader(surface, *a, nullptr);
  ASSERT_TRUE(a->side->shader_state);
  EXPECT_FALSE(a->side->shader_state->frame_bitmap.borrow()->bitmap);
  EXPECT_FALSE(a->side->shader_state->snapshot);
  EXPECT_FALSE(a->side->shader_state->record);
  // No record and no state: nothing is made.
  apply_shader(surface, *b, nullptr);
  // Removing from a view without state returns before any state is allocated.
  EXPECT_FALSE(b->side->shader_state);
}

TEST_F(ApplyShaderTest, AWindowWideRecordLivesOnTheRootAndOnlyItsOwnerRemovesIt) {
  const ShaderRecord screen = shader_record(ShaderKind::ScreenEffect);
  apply_shader(surface, *a, screen);
  ASSERT_TRUE(surface.root_view->side->shader_state);
  // The reference stays valid through the removals below because the root keeps its state object
  // and only the record inside changes.
  const ShaderState& root = *surface.root_view->side->shader_state;
  EXPECT_EQ(root.record, screen);
  EXPECT_TRUE(root.owner_set);
  // Node 5 asked for the effect, so it is the owner even though the state sits on node 1.
  EXPECT_EQ(root.owner_node, 5u);
  ASSERT_TRUE(a->side->shader_state);
  EXPECT_TRUE(a->side->shader_state->window_wide);
  EXPECT_FALSE(a->side->shader_state->record) << "the view only notes that it is window-wide";
  // Marked by hand as window-wide without installing anything. Without the mark, the removal would
  // look at this view's own state and never reach the owner check.
  b->side.edit().shader_state = std::make_unique<ShaderState>();
  b->side->shader_state->window_wide = true;
  apply_shader(surface, *b, nullptr);
  EXPECT_EQ(root.record, screen) << "another node removes nothing";
  apply_shader(surface, *a, nullptr);
  EXPECT_FALSE(root.record);
}

TEST_F(ApplyShaderTest, TheFirstRecordAsksForTheShaderDevice) {
  apply_shader(surface, *a, shader_record(ShaderKind::Shader));
  // The request has only just been made, so the state's device stays empty and the next record
  // applied will ask again.
  EXPECT_FALSE(a->side->shader_state->shader_device) << "none while it is being made";
  EXPECT_TRUE(std::holds_alternative<surface::ShaderDeviceLink::Pending>(surface.device_link.borrow()->state));
}

TEST_F(ApplyShaderTest, ABackdropSamplingRecordRegistersItsTargetOnce) {
  apply_shader(surface, *a, shader_record(ShaderKind::Shader, kSamplesBackdrop));
  apply_shader(surface, *a, shader_record(ShaderKind::Shader, kSamplesBackdrop));
  // Sampling the children does not depend on what is painted behind the view, so this flag leads
  // to no registration.
  apply_shader(surface, *b, shader_record(ShaderKind::Shader, kSamplesChildren));
  const std::vector<view::WeakView>& listed = *surface.shader_views.borrow();
  ASSERT_EQ(listed.size(), 1u) << "applied again, still listed once; a plain program is not listed";
  EXPECT_TRUE(listed[0].refers_to(a.get()));
  // A window-wide record registers the root view it lives on.
  apply_shader(surface, *b, shader_record(ShaderKind::ScreenEffect, kSamplesBackdrop));
  // The target is registered, not the node that asked, so the entry refers to the root and lands
  // after the existing one.
  EXPECT_TRUE(surface.shader_views.borrow()->back().refers_to(surface.root_view.get()));
}

TEST_F(ApplyShaderTest, ClearingAViewsShaderRemovesWhatItInstalledOnly) {
  apply_shader(surface, *a, shader_record(ShaderKind::Shader));
  // Has the same effect as applying no record: the state object remains, with its record gone.
  clear_view_shader(surface, *a);
  ASSERT_TRUE(a->side->shader_state);
  EXPECT_FALSE(a->side->shader_state->record);
  // A window-wide record goes with the node that installed it, not another.
  const ShaderRecord screen = shader_record(ShaderKind::ScreenTransition);
  apply_shader(surface, *b, screen);
  view::ViewRef other = view::new_view(9, view::ViewKind::Plain);
  // Node 9 bears the mark but installed nothing, so its clearing reaches the root and is turned
  // away by the owner check against node 7.
  other->side.edit().shader_state = std::make_unique<ShaderState>();
  other->side->shader_state->window_wide = true;
  clear_view_shader(surface, *other);
  EXPECT_EQ(surface.root_view->side->shader_state->record, screen);
  clear_view_shader(surface, *b);
  EXPECT_FALSE(surface.root_view->side->shader_state->record);
  // A view that never had a shader gets no state.
  view::ViewRef plain = view::new_view(11, view::ViewKind::Plain);
  // With no state there is nothing to remove, and the call returns before it could create any.
  clear_view_shader(surface, *plain);
  EXPECT_FALSE(plain->side->shader_state);
}

// The window regions of registered views, for a root shown in a window.
class ShaderRegionsTest : public ApplyShaderTest {
 protected:
  ShaderRegionsTest() {
    // The hook does nothing, as these tests look at rectangles and registrations rather than at
    // repaint requests.
    view::set_repaint_hook(*surface.root_view, view::RepaintHookRef::make([](const view::RepaintRequest&) {}));
  }
  view::ViewRef add(view::View& parent, view::RectF frame) {
    view::ViewRef v = view::new_view(next_id++, view::ViewKind::Plain);
    view::insert_child(parent, *v, nullptr);
    v->frame = frame;
    return v;
  }
  // Writes the record straight into the state instead of applying it, so the view is not put on
  // the surface's list; the tests pass their weak reference in directly.
  static void sample_backdrop(view::View& v) {
    v.side.edit().shader_state = std::make_unique<ShaderState>();
    v.side->shader_state->record = shader_record(ShaderKind::Shader, kSamplesBackdrop);
  }
  static void blur_backdrop(view::View& v, float radius) {
    qel_core::style::SharedStyle decorations;
    decorations.backdrop_filters = {{.kind = qel_core::css::FilterKind::Blur, .amount = radius}};
    // Replaces the view's whole set of decorations, so a call leaves the blur as its one
    // decoration.
    v.paint_props.edit().decorations = std::make_shared<const qel_core::style::SharedStyle>(decorations);
  }
  struct Region {
    bool stays;
    std::vector<std::array<float, 4>> rects;
  };
  Region region_of(const view::WeakView& weak) {
    std::vector<render::DipRect> rects;
    // Members are initialised in order, so the walk has filled the local list before the loop
    // copies it into plain arrays that can be compared.
    Region out{view_region(*surface.root_view, rects, weak), {}};
    for (const render::DipRect& r : rects) out.rects.push_back({r.left, r.top, r.right, r.bottom});
    return out;
  }
  // Starts at 20 to stay clear of the ids the tests give out by hand.
  view::NodeId next_id = 20;
};

TEST_F(ShaderRegionsTest, EachRegisteredViewGivesItsRectanglesAndWhetherItStays) {
  using Rects = std::vector<std::array<float, 4>>;
  // The box spans 10 to 40 across and 20 to 60 down, so a margin of one gives 9, 19, 41, 61.
  view::ViewRef shader = add(*surface.root_view, {10, 20, 30, 40});
  sample_backdrop(*shader);
  view::ViewRef blurred = add(*surface.root_view, {10, 20, 30, 40});
  blur_backdrop(*blurred, 2);
  view::ViewRef both = add(*surface.root_view, {10, 20, 30, 40});
  sample_backdrop(*both);
  // A blur of 0.1 reaches 0.3, so its margin of 1.3 is wider than the shader's 1 and the union
  // equals the filter's box.
  blur_backdrop(*both, 0.1f);
  // Under a zoom of 4 a blur reaches four times as far.
  view::ViewRef scroller = view::new_view(next_id++, view::ViewKind::Scroll);
  view::insert_child(*surface.root_view, *scroller, nullptr);
  scroller->frame = {0, 0, 100, 100};
  scroller->scroll->zoom_scale = 4;
  // Zoomed by 4, the box {1, 2, 3, 4} spans 4 to 16 across and 8 to 24 down. The blur's reach of 6
  // becomes 24, and the extra 1 makes 25.
  view::ViewRef zoomed = add(*scroller, {1, 2, 3, 4});
  blur_backdrop(*zoomed, 2);
  view::ViewRef plain = add(*surface.root_view, {0, 0, 5, 5});
  plain->side.edit().shader_state = std::make_unique<ShaderState>();
  plain->side->shader_state->record = shader_record(ShaderKind::Shader);
  view::ViewRef hidden = add(*surface.root_view, {0, 0, 5, 5});
  sample_backdrop(*hidden);
  // Hidden views keep their registration, since nothing else would add them again when they are
  // shown.
  hidden->paint_props.edit().hidden = true;
  // Another window's view stays while attached; a detached one leaves.
  view::ViewRef other_root = view::new_view(3, view::ViewKind::Plain);
  view::set_repaint_hook(*other_root, view::RepaintHookRef::make([](const view::RepaintRequest&) {}));
  // This view has a parent but is not below the tested root, which is the case that stays without
  // giving a rectangle.
  view::ViewRef elsewhere = add(*other_root, {0, 0, 5, 5});
  sample_backdrop(*elsewhere);
  // It is never inserted, so it has neither a parent nor a window, and its backdrop-sampling
  // record does not save it.
  view::ViewRef detached = view::new_view(next_id++, view::ViewKind::Plain);
  sample_backdrop(*detached);
  view::WeakView dead;
  {
    // The only strong reference ends with this block, leaving a weak one that can no longer be
    // locked.
    view::ViewRef gone = view::new_view(next_id++, view::ViewKind::Plain);
    dead = view::WeakView(gone);
  }
  struct Case {
    const char* name;
    view::WeakView view;
    bool stays;
    Rects rects;
  };
  const Case cases[] = {
      {"a backdrop-sampling shader: its box grown by one", view::WeakView(shader), true, {{9, 19, 41, 61}}},
      {"a blur of 2: its box grown by 1 + 3 x 2", view::WeakView(blurred), true, {{3, 13, 47, 67}}},
      {"both: their union", view::WeakView(both), true, {{8.7f, 18.7f, 41.3f, 61.3f}}},
      {"a blur under a zoom of 4", view::WeakView(zoomed), true, {{4 - 25, 8 - 25, 16 + 25, 24 + 25}}},
      {"a program that samples nothing leaves", view::WeakView(plain), false, {}},
      {"hidden: stays without a rectangle", view::WeakView(hidden), true, {}},
      {"another window's view stays", view::WeakView(elsewhere), true, {}},
      {"a detached view leaves", view::WeakView(detached), false, {}},
      {"a released view leaves", dead, false, {}},
  };
  for (const Case& c : cases) {
    const Region got = region_of(c.view);
    EXPECT_EQ(got.stays, c.stays) << c.name;
    ASSERT_EQ(got.rects.size(), c.rects.size()) << c.name;
    for (std::size_t i = 0; i < c.rects.size(); ++i) {
      // Compared with a tolerance because values such as 8.7 are not exact in floating point.
      for (std::size_t k = 0; k < 4; ++k) EXPECT_NEAR(got.rects[i][k], c.rects[i][k], 1e-4) << c.name;
    }
  }
}

TEST_F(ShaderRegionsTest, TheWalkDropsRegistrationsThatAreOverAndKeepsTheOrder) {
  view::ViewRef first = add(*surface.root_view, {0, 0, 10, 10});
  view::ViewRef second = add(*surface.root_view, {50, 0, 10, 10});
  for (view::View* v : {first.get(), second.get()}) {
    apply_shader(surface, *v, shader_record(ShaderKind::Shader, kSamplesBackdrop));
  }
  {
    // Registered like the others, then detached and released at the end of the block; the list
    // holds weak references, so its entry outlives the view.
    view::ViewRef gone = add(*surface.root_view, {0, 0, 1, 1});
    apply_shader(surface, *gone, shader_record(ShaderKind::Shader, kSamplesBackdrop));
    view::remove_from_parent(*gone);
  }
  apply_shader(surface, *first, nullptr);  // no longer samples: leaves at the walk
  apply_shader(surface, *first, shader_record(ShaderKind::Shader));
  // Still three entries: applying a record can add to the list, but leaving it is left to the
  // walk.
  ASSERT_EQ(surface.shader_views.borrow()->size(), 3u);
  const std::vector<render::DipRect> regions = view_regions(surface.shader_views, *surface.root_view);
  ASSERT_EQ(regions.size(), 1u);
  // The second view starts at 50 and its margin is 1, so this value also shows which view the
  // rectangle came from.
  EXPECT_EQ(regions[0].left, 49);
  const std::vector<view::WeakView>& kept = *surface.shader_views.borrow();
  ASSERT_EQ(kept.size(), 1u);
  // The survivor was in the middle of the list, so it had to be moved into the first place.
  EXPECT_TRUE(kept[0].refers_to(second.get()));
}

// The capture of a transition's children when it starts.
class ChildrenCaptureTest : public ShaderRegionsTest {
 protected:
  ChildrenCaptureTest() {
    transition = add(*surface.root_view, {10, 10, 20, 20});
    transition->side.edit().shader_state = std::make_unique<ShaderState>();
    ShaderState& state = *transition->side->shader_state;
    state.record = shader_record(ShaderKind::ShaderTransition);
    // The capture asks only for a device to be present, so any shared byte will do here.
    state.shader_device = std::make_shared<const std::uint8_t>(1);
    // An empty snapshot serves as the marker: a capture clears it, and a skipped capture leaves it
    // in place.
    state.snapshot = Snapshot{};
    // Gives the capture something to draw, and its visible rectangle shows whether offscreen
    // drawing disturbed the window's marks.
    child = add(*transition, {0, 0, 5, 5});
    child->paint_props.edit().background_color = 0xFF0000FF;
  }
  view::ViewRef transition, child;
};

TEST_F(ChildrenCaptureTest, OnlyATransitionWithADeviceAndASizeIsCapturedAndLosesItsStillFrame) {
  struct Case {
    const char* name;
    std::function<void(view::View&)> change;
    bool captured;
  };
  const Case cases[] = {
      {"a shader transition", [](view::View&) {}, true},
      {"a screen transition",
       [](view::View& v) { v.side->shader_state->record = shader_record(ShaderKind::ScreenTransition); }, true},
      {"a plain shader", [](view::View& v) { v.side->shader_state->record = shader_record(ShaderKind::Shader); }, false},
      {"no device yet", [](view::View& v) { v.side->shader_state->shader_device.reset(); }, false},
      {"no size", [](view::View& v) { v.frame.height = 0; }, false},
  };
  for (const Case& c : cases) {
    qel_testing::CapturingLogger logger;
    // The cases share one view, so everything a case may change is restored before the next change
    // is made.
    transition->side->shader_state->record = shader_record(ShaderKind::ShaderTransition);
    transition->side->shader_state->shader_device = std::make_shared<const std::uint8_t>(1);
    transition->frame = {10, 10, 20, 20};
    transition->side->shader_state->snapshot = Snapshot{};
    c.change(*transition);
    decor::layer::shader_children_picture(surface, *transition);
    // The snapshot being gone is the sign that the capture ran.
    EXPECT_EQ(!transition->side->shader_state->snapshot, c.captured) << c.name;
    EXPECT_TRUE(logger.lines.empty()) << c.name << ": " << (logger.lines.empty() ? "" : logger.lines[0]);
    // The drawing's context went back to the pool; the children drawn
    // offscreen keep the marks of the window's own frames.
    if (c.captured) {
      EXPECT_GE(decor::layer::pooled_contexts(), 1u) << c.name;
    }
    // Drawing into an offscreen picture must not record a visible rectangle, as that describes the
    // child's place in a real frame.
    EXPECT_FALSE(child->visible_rect) << c.name;
  }
}

// The surface's drain hands the shader code the captures and the views
// that leave their nodes.
TEST_F(ApplyShaderTest, TheDrainCapturesForATransitionAndClearsAReleasedViewsShader) {
  {
    // The braces end both borrows before the updates below are applied, since those work on the
    // same tables.
    auto state = surface.mount_table.borrow_mut();
    auto tables = surface.window_tables.borrow_mut();
    // This root replaces the fixture's and is known to the tables as node 1, so the insertions can
    // name it as their parent.
    surface.root_view = mount::make_window_root(*state, *tables, 1, {});
  }
  namespace vu = qel_core::records;
  std::vector<vu::ViewUpdate> batch;
  batch.emplace_back(vu::CreateView{.node = 5, .kind = vu::ViewKind::Plain});
  batch.emplace_back(vu::CreateView{.node = 6, .kind = vu::ViewKind::Plain});
  batch.emplace_back(vu::InsertView{.anchor = std::nullopt, .parent = 1, .child = 5});
  batch.emplace_back(vu::InsertView{.anchor = std::nullopt, .parent = 1, .child = 6});
  batch.emplace_back(vu::SetFrame{.frame = {0, 0, 20, 20}, .node = 5});
  batch.emplace_back(vu::SetShader{5, shader_record(ShaderKind::ShaderTransition)});
  // The transition keeps its record on node 5, while the screen effect of node 6 is stored on the
  // root with node 6 as its owner.
  batch.emplace_back(vu::SetShader{6, shader_record(ShaderKind::ScreenEffect)});
  surface::apply_view_updates(surface, batch);
  const view::ViewRef transition = surface.mount_table.borrow()->views.at(5);
  ASSERT_TRUE(transition->side->shader_state);
  // Puts a device and a marker snapshot in place by hand, as a capture is skipped without a
  // device.
  transition->side->shader_state->shader_device = std::make_shared<const std::uint8_t>(1);
  transition->side->shader_state->snapshot = Snapshot{};
  ASSERT_TRUE(surface.root_view->side->shader_state && surface.root_view->side->shader_state->record);
  batch.clear();
  // Both requests travel in one batch: the capture must clear the snapshot of node 5, and the
  // release must take the effect of node 6 off the root.
  batch.emplace_back(vu::CaptureChildren{5, 0, 300'000'000});
  batch.emplace_back(vu::ReleaseView{6});
  surface::apply_view_updates(surface, batch);
  EXPECT_FALSE(transition->side->shader_state->snapshot);
  EXPECT_FALSE(surface.root_view->side->shader_state->record) << "the released owner took its screen effect";
}

// The stages of content drawing on a 20 x 10 target.
class ShaderInputsTest : public testing::ViewDrawTest {
 protected:
  void SetUp() override {
    ViewDrawTest::SetUp();
    // Opaque blue in RRGGBBAA order; read back from the target it appears as 0xFF0000FF, in
    // AARRGGBB order.
    root->paint_props.edit().background_color = 0x0000FFFF;  // blue
  }
  // Draws the root with a readable target at the scale and answers the ops.
  std::vector<draw::DrawOp> draw_readable(float scale = 1) {
    // Recording starts before the drawing and is switched off after the operations are taken, so
    // other drawing is not collected.
    target.context->set_recording_for_testing(true);
    target.context->begin_draw();
    {
      // The inner block ends the pass before the drawing is ended, and clips still open are popped
      // inside it.
      render::RenderPass pass(*target.context, *target.factory, target.cache, scale);
      // Without this the backdrop stage returns at once and none of the reads under test would
      // happen.
      pass.backdrop_readable = true;
      pass.record_visible = true;
      render::draw_view(pass, *root, {}, {}, true);
      touched = pass.views_touched.size();
      while (pass.depth() > 0) pass.pop();
    }
    EXPECT_TRUE(target.context->end_draw().has_value());
    auto ops = target.context->recorded_for_testing();
    target.context->set_recording_for_testing(false);
    return ops;
  }
  std::size_t touched = 0;
};

TEST_F(ShaderInputsTest, TheBackdropBufferHasTheViewsWholeSizeWithZeroOutsideTheTarget) {
  // Starts at x = 90 and is 20 wide, so its right half lies beyond the window's edge.
  view::ViewRef v = add(*root, {90, 40, 20, 10}, 0);
  v->side.edit().shader_state = std::make_unique<ShaderState>();
  v->side->shader_state->record = shader_record(ShaderKind::Shader, kSamplesBackdrop);
  (void)draw_readable();
  ASSERT_TRUE(v->side->shader_state->backdrop);
  const BackdropInput& in = *v->side->shader_state->backdrop;
  EXPECT_EQ(in.width, 20u);
  EXPECT_EQ(in.height, 10u);
  ASSERT_EQ(in.pixels.size(), 20u * 10 * 4);
  std::uint32_t inside = 0, outside = 0;
  // Row 2, column 3 is window pixel (93, 42), which is inside. Column 15 is x = 105, which is
  // outside and keeps the zero the buffer was filled with.
  std::memcpy(&inside, &in.pixels[(2 * 20 + 3) * 4], 4);
  std::memcpy(&outside, &in.pixels[(2 * 20 + 15) * 4], 4);
  EXPECT_EQ(inside, 0xFF0000FFu) << "the root's blue under the view";
  EXPECT_EQ(outside, 0u) << "beyond the window's right edge";
  const auto hash = v->side->shader_state->input_hashes[kBackdropSlot];
  ASSERT_TRUE(hash);
  (void)draw_readable();
  // The root has not changed, so the second read gives the same bytes and the same hash.
  EXPECT_EQ(v->side->shader_state->input_hashes[kBackdropSlot], hash) << "identical pixels leave the slot";
}

TEST_F(ShaderInputsTest, AThinViewStillReadsAOnePixelColumnAndOthersReadNothing) {
  // A width of 0.2 rounds to 0 and is raised to 1, so the buffer holds 1 x 5 pixels, or 20 bytes.
  view::ViewRef thin = add(*root, {10, 10, 0.2f, 5}, 0);
  thin->side.edit().shader_state = std::make_unique<ShaderState>();
  thin->side->shader_state->record = shader_record(ShaderKind::Shader, kSamplesBackdrop);
  view::ViewRef plain = add(*root, {30, 10, 5, 5}, 0);
  plain->side.edit().shader_state = std::make_unique<ShaderState>();
  plain->side->shader_state->record = shader_record(ShaderKind::Shader, 0);
  view::ViewRef unrunnable = add(*root, {40, 10, 5, 5}, 0);
  unrunnable->side.edit().shader_state = std::make_unique<ShaderState>();
  // The flag passed here goes nowhere because the record has no program, and a record that cannot
  // run reads nothing.
  unrunnable->side->shader_state->record = shader_record(ShaderKind::Shader, kSamplesBackdrop, 0, false);
  (void)draw_readable();
  ASSERT_TRUE(thin->side->shader_state->backdrop);
  EXPECT_EQ(thin->side->shader_state->backdrop->width, 1u);
  EXPECT_EQ(thin->side->shader_state->backdrop->pixels.size(), 1u * 5 * 4);
  EXPECT_FALSE(plain->side->shader_state->backdrop);
  EXPECT_FALSE(unrunnable->side->shader_state->backdrop);
}

TEST_F(ShaderInputsTest, AShaderEffectReadsItsChildrenOnlyWhenStaleAndDrawsThemAsTheFallback) {
  view::ViewRef effect = add(*root, {10, 10, 20, 20}, 0);
  effect->side.edit().shader_state = std::make_unique<ShaderState>();
  effect->side->shader_state->record = shader_record(ShaderKind::ShaderEffect, kSamplesChildren);
  (void)add(*effect, {0, 0, 5, 5}, 0xFF0000FF);  // red
  (void)draw_readable();
  ASSERT_TRUE(effect->side->shader_state->children);
  // Set only once the read back has succeeded, so this also shows that the picture reached memory.
  EXPECT_EQ(effect->side->shader_state->valid, 1u);
  const auto hash = effect->side->shader_state->input_hashes[kChildrenSlot];
  ASSERT_TRUE(hash);
  EXPECT_EQ(effect->side->shader_state->children->readback.pixels.size(), 20u * 20 * 4);
  // No program wrote a frame: the children are drawn in place.
  EXPECT_EQ(target.pixel(12, 12), 0xFFFF0000u);
  // Not stale: the picture is not read again.
  effect->side->shader_state->children->readback.pixels.clear();
  (void)draw_readable();
  // The test emptied the pixels itself. Since the content did not change, no second read fills
  // them again.
  EXPECT_TRUE(effect->side->shader_state->children->readback.pixels.empty());
}

TEST_F(ShaderInputsTest, APlainShaderFrameIsDrawnInItsBoxUnderTheContent) {
  view::ViewRef v = add(*root, {10, 10, 4, 4}, 0);
  v->side.edit().shader_state = std::make_unique<ShaderState>();
  v->side->shader_state->record = shader_record(ShaderKind::Shader);
  (void)draw_readable();
  // The frame's width and height are still 0, so there is no bitmap to draw and the root's blue
  // shows through.
  EXPECT_EQ(target.pixel(11, 11), 0xFF0000FFu) << "no frame: the view shows its fallback";
  v->side->shader_state->frame = {solid(4, 4, 0xFF00FF00), 1, 4, 4, 16};
  (void)draw_readable();
  EXPECT_EQ(target.pixel(11, 11), 0xFF00FF00u);
  // The box covers pixels 10 to 13 in both directions, so (15, 15) lies outside and must keep the
  // root's colour.
  EXPECT_EQ(target.pixel(15, 15), 0xFF0000FFu);
}

TEST_F(ShaderInputsTest, BackdropFiltersDrawOnlyWhenTheyChangePixelsAndListTheViewOnce) {
  view::ViewRef v = add(*root, {10, 10, 20, 20}, 0);
  qel_core::style::SharedStyle decorations;
  // A saturation of 1 leaves colours as they are, so the view needs neither a filter pass nor
  // whole redraws.
  decorations.backdrop_filters = {{.kind = qel_core::css::FilterKind::Saturate, .amount = 1}};
  v->paint_props.edit().decorations = std::make_shared<const qel_core::style::SharedStyle>(decorations);
  // Counts image-drawing operations, which is how a backdrop filter shows up in the recording.
  auto images = [](const std::vector<draw::DrawOp>& ops) {
    return std::ranges::count_if(ops, [](const draw::DrawOp& op) { return std::holds_alternative<draw::op::DrawImage>(op); });
  };
  EXPECT_EQ(images(draw_readable()), 0) << "an identity colour matrix draws nothing";
  EXPECT_EQ(touched, 0u);
  decorations.backdrop_filters = {{.kind = qel_core::css::FilterKind::Blur, .amount = 4}};
  v->paint_props.edit().decorations = std::make_shared<const qel_core::style::SharedStyle>(decorations);
  EXPECT_EQ(images(draw_readable()), 1);
  // The view is listed once among those touched by the pass, as its blur depends on what is
  // painted behind it.
  EXPECT_EQ(touched, 1u);
  EXPECT_TRUE(decor::filters_change_pixels(decorations.backdrop_filters));
  // In RRGGBBAA order this colour has an alpha of 0, so the shadow cannot be seen however far it
  // is blurred.
  const decor::FilterEntry invisible_shadow{.kind = qel_core::css::FilterKind::DropShadow, .amount = 4, .color = 0xFF000000};
  EXPECT_FALSE(decor::filters_change_pixels(std::span(&invisible_shadow, 1)));
}

// The backdrop a view blurs is what lies behind it: its own outer shadow is
// drawn after the blur, so no shadow colour bleeds into the blurred box.
TEST_F(ShaderInputsTest, ABackdropBlurDoesNotBlurTheViewsOwnShadow) {
  view::ViewRef v = add(*root, {20, 20, 20, 20}, 0);
  qel_core::style::SharedStyle decorations;
  decorations.box_shadows = {qel_core::style::StoredShadow{0, 0, 0, 8, 0xFF0000FFu, 0}};  // red, 8 all round
  decorations.backdrop_filters = {{.kind = qel_core::css::FilterKind::Blur, .amount = 4}};
  v->paint_props.edit().decorations = std::make_shared<const qel_core::style::SharedStyle>(decorations);
  (void)draw_readable();
  // Pixels are AARRGGBB, so shifting by 16 brings the red byte down.
  const auto red = [&](int x, int y) { return (target.pixel(x, y) >> 16) & 0xFF; };
  // The box starts at x = 20 and the shadow extends 8 beyond it, so x = 15 is covered in full red.
  EXPECT_EQ(red(15, 30), 0xFFu) << "the shadow outside the box";
  // The points lie on the left edge, near a corner, on the bottom edge and in the middle. A blur
  // taken after the shadow was drawn would carry red in from the edges first.
  for (auto [x, y] : {std::pair{20, 30}, {21, 21}, {30, 39}, {30, 30}}) {
    EXPECT_EQ(red(x, y), 0u) << "blurred root blue only at " << x << "," << y;
  }
}

// A page change's transition view hosting the shader's drawing.
class ShaderTransitionHostTest : public testing::ViewDrawTest {
 protected:
  os::Ref<draw::Image> page(std::uint32_t argb) {
    // The pitch is 100 pixels x 4 bytes = 400.
    return *target.context->create_bitmap({100, 100}, solid(100, 100, argb), 400, {});
  }
  static int images(const std::vector<draw::DrawOp>& ops) {
    const auto is_image = [](const draw::DrawOp& op) { return std::holds_alternative<draw::op::DrawImage>(op); };
    return static_cast<int>(std::ranges::count_if(ops, is_image));
  }
};

TEST_F(ShaderTransitionHostTest, ItShowsItsFallbackPageThenTheFrameAndNoPageAfterADeviceLoss) {
  // The first page is red and the second green, so the colour on the target tells which of them
  // was drawn.
  auto host = qel_util::Rc<ShaderTransitionHost>::make(
      std::array<os::Ref<draw::Image>, 2>{page(0xFFFF0000), page(0xFF00FF00)}, std::make_shared<const std::uint8_t>(1),
      1);
  view::ViewRef v = add(*root, {10, 10, 20, 20}, 0);
  view::attach_host(*v, host, {0, 0, 20, 20});
  // Noted before the first drawing, so the later check can tell that the capture did not keep a
  // pooled context for itself.
  const std::size_t pooled = decor::layer::pooled_contexts();
  (void)draw_views();
  EXPECT_EQ(target.pixel(15, 15), 0xFF00FF00u) << "no frame yet: the incoming page";
  EXPECT_TRUE(host->captured());
  EXPECT_GE(decor::layer::pooled_contexts(), std::max<std::size_t>(pooled, 1)) << "the capture gave its context back";
  // A frame of the program is stretched over the box.
  host->frame() = {solid(4, 4, 0xFF0000FF), 1, 4, 4, 16};
  (void)draw_views();
  EXPECT_EQ(target.pixel(15, 15), 0xFF0000FFu);
  // The frame is 4 x 4 but the box covers pixels 10 to 29. Blue at its last pixel shows that the
  // frame was stretched, not placed at its own size.
  EXPECT_EQ(target.pixel(29, 29), 0xFF0000FFu);
  // After a device loss the pages are not drawn again.
  host->frame() = {};
  // With the frame emptied, the host falls back to a page again, which takes one image operation.
  EXPECT_EQ(images(draw_views()), 1);
  gfx::reset_device();
  // The pages belong to the device that was reset, so the host must leave them out instead of
  // drawing them on the new one.
  EXPECT_EQ(images(draw_views()), 0);
}

}  // namespace
}  // namespace qel_platform_windows::shader
