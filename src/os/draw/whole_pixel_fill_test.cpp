// Rectangle fills that land on whole device pixels are written straight into
// the target's pixels; everything else goes through cairo. Each case draws
// the same scene twice: once with fill_rectangle, once with a rounded
// rectangle of radius 0, which is the same outline and always goes through
// cairo. The two targets must hold the same bytes.
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "os/draw/draw_test_support.h"

namespace os::draw {
namespace {

using namespace test_support;

// Draws one box of the scene: `rect` with the colour's brush.
using BoxFill = std::function<void(DeviceContext&, const RectF&, Brush&)>;

// Only the boxes go through these two; clears, clips, layers and ellipses are issued identically
// in both runs, so a difference in the bytes comes from how the boxes were filled.
const BoxFill kRectangle = [](DeviceContext& c, const RectF& r, Brush& b) { c.fill_rectangle(r, b); };
const BoxFill kThroughCairo = [](DeviceContext& c, const RectF& r, Brush& b) {
  c.fill_rounded_rectangle({r, 0, 0}, b);
};

// A step of a scene drawn after its boxes: a box, a clip or a layer pushed
// or popped, or an antialiased ellipse that cairo draws between the boxes.
struct Step {
  // The kind decides which other fields render reads: box and ellipse use rect and colour,
  // push_clip uses rect, push_layer uses opacity, and the pops use none.
  enum class Kind { box, push_clip, pop_clip, push_layer, pop_layer, ellipse } kind;
  RectF rect{};
  ColorF colour{};
  float opacity = 1;
};

// Drawn in a fixed order: clips, then the layer, then boxes, then steps. The scenes are written
// with designated initialisers, which must follow declaration order, so moving a field here stops
// them compiling.
struct Scene {
  std::string name;
  float dpi = 96;
  Matrix3x2 transform;
  std::vector<RectF> clips;  // pushed in order, each under the transform
  AntialiasMode clip_antialias = AntialiasMode::per_primitive;
  bool in_layer = false;
  AlphaMode alpha = AlphaMode::premultiplied;
  std::vector<std::pair<RectF, ColorF>> boxes;
  std::vector<Step> steps;
};

class WholePixelFillTest : public DrawTest {
 protected:
  // Draws the scene into a new 48 x 40 target and returns its pixel bytes, row after row. Steps
  // must pop whatever they push, because the pops at the end account only for the scene's own
  // layer and clips.
  std::vector<uint8_t> render(const Scene& scene, const BoxFill& fill) {
    auto target = bitmap(48, 40, scene.alpha);
    context_->set_dpi(scene.dpi, scene.dpi);
    // One context serves scene after scene, so the resolution and transform left by the previous
    // one are replaced before drawing.
    context_->set_transform({});
    // EXPECT rather than ASSERT: a fatal assertion returns without a value, which this function
    // cannot do.
    EXPECT_TRUE(draw(*target, [&](DeviceContext& c) {
      // A background the fills must cover (or leave) exactly.
      c.clear(ColorF{0.2f, 0.4f, 0.6f, 0.5f});
      // Set before the clips, which are placed by the transform in force when they are pushed; it
      // stays in force for the boxes and steps.
      c.set_transform(scene.transform);
      for (const RectF& clip : scene.clips) c.push_axis_aligned_clip(clip, scene.clip_antialias);
      if (scene.in_layer) c.push_layer({});
      for (const auto& [rect, colour] : scene.boxes) {
        auto brush = *c.create_solid_color_brush(colour);
        fill(c, rect, *brush);
      }
      for (const Step& step : scene.steps) {
        auto brush = *c.create_solid_color_brush(step.colour);
        switch (step.kind) {
          case Step::Kind::box: fill(c, step.rect, *brush); break;
          // Clips pushed by steps are per-primitive whatever clip_antialias says; that field
          // governs only the scene's own clips.
          case Step::Kind::push_clip: c.push_axis_aligned_clip(step.rect, AntialiasMode::per_primitive); break;
          case Step::Kind::pop_clip: c.pop_axis_aligned_clip(); break;
          case Step::Kind::push_layer: c.push_layer({.opacity = step.opacity}); break;
          case Step::Kind::pop_layer: c.pop_layer(); break;
          case Step::Kind::ellipse:
            // The ellipse that fits the step's rectangle: {4, 4, 40, 36} gives centre (22, 20) and
            // radii 18 and 16.
            c.fill_ellipse({{(step.rect.left + step.rect.right) / 2, (step.rect.top + step.rect.bottom) / 2},
                            step.rect.width() / 2, step.rect.height() / 2},
                           *brush);
            break;
        }
      }
      // Undone in reverse: the layer was pushed inside the clips, so it has to come off before
      // them.
      if (scene.in_layer) c.pop_layer();
      for (size_t i = 0; i < scene.clips.size(); ++i) c.pop_axis_aligned_clip();
    }));
    const PixelView v = target->pixels();
    std::vector<uint8_t> bytes;
    // Takes width * 4 bytes of each row, 192 here, so any padding up to the stride stays out of
    // the comparison and byte indexes map directly to pixels.
    for (uint32_t y = 0; y < v.height; ++y) bytes.insert(bytes.end(), v.row(y), v.row(y) + v.width * 4);
    return bytes;
  }

  void expect_same_as_cairo(const Scene& scene) {
    const std::vector<uint8_t> fast = render(scene, kRectangle);
    const std::vector<uint8_t> cairo = render(scene, kThroughCairo);
    ASSERT_EQ(fast.size(), cairo.size());
    // The size stands for "no difference found"; the loop stops at the first byte that differs.
    size_t first = fast.size();
    for (size_t i = 0; i < fast.size() && first == fast.size(); ++i) {
      if (fast[i] != cairo[i]) first = i;
    }
    // The message is built only when the check fails, so fast[first] is not read past the end when
    // the runs agree. The 48 is the width of render's target and must change with it: byte 1000
    // belongs to pixel 250, which is (10, 5).
    EXPECT_EQ(first, fast.size()) << scene.name << ": byte " << first << " of pixel (" << (first / 4) % 48 << ", "
                                  << (first / 4) / 48 << ") is " << int(fast[first]) << ", cairo gives "
                                  << int(cairo[first]);
  }
};

// Both colours are opaque with channels that are whole bytes over 255: 239, 68, 68 here and 20,
// 184, 166 for the teal.
const ColorF kOrange{0.9372549f, 0.2666667f, 0.2666667f, 1};
const ColorF kTeal{0.0784314f, 0.7215686f, 0.6509804f, 1};

// A rectangle fill goes on only under a transform that inverts; it asks
// without making the inverse, and must answer as making it would.
TEST(WholePixelFillTransform, InvertibleAnswersAsInvert) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  // These lie on both sides of the condition that the determinant is finite and larger than 1e-12
  // in size. The proportional rows give 2 * 2 - 4 * 1 = 0. An infinite offset still counts as
  // invertible, since dx and dy do not enter the determinant.
  const std::vector<std::pair<std::string, Matrix3x2>> cases = {
      {"identity", {}},
      {"a translation", Matrix3x2::translation(3, -7)},
      {"a rotation", Matrix3x2::rotation(30, {10, 10})},
      {"a mirroring scale", Matrix3x2::scale(-1, 1)},
      {"a flattening scale", Matrix3x2::scale(0, 1)},
      {"rows in proportion", {2, 4, 1, 2, 0, 0}},
      {"a determinant of 1e-14", Matrix3x2::scale(1e-7f, 1e-7f)},
      {"a determinant of 1e-10", Matrix3x2::scale(1e-5f, 1e-5f)},
      {"an infinite scale", Matrix3x2::scale(kInf, 1)},
      {"a NaN entry", {1, kNaN, 0, 1, 0, 0}},
      {"an infinite offset", Matrix3x2::translation(kInf, 0)},
  };
  for (const auto& [name, m] : cases) {
    Matrix3x2 inverse;
    EXPECT_EQ(m.invertible(), m.invert(inverse)) << name;
  }
  // Agreement would also hold if both functions were wrong in the same way, so three answers are
  // stated outright.
  EXPECT_TRUE(Matrix3x2::scale(1e-5f, 1e-5f).invertible());
  EXPECT_FALSE(Matrix3x2::scale(1e-7f, 1e-7f).invertible());
  EXPECT_FALSE(Matrix3x2::scale(kInf, 1).invertible());
}

TEST_F(WholePixelFillTest, FillsGiveCairosPixels) {
  // Four 8 x 8 boxes with 2-pixel gaps, so a fill that strays over an edge shows against the
  // background. Doubled by 192 dpi they reach 38, still inside the target.
  const std::vector<std::pair<RectF, ColorF>> grid = {
      {{1, 1, 9, 9}, kOrange}, {{11, 1, 19, 9}, kTeal}, {{1, 11, 9, 19}, {0, 0, 0, 1}}, {{11, 11, 19, 19}, {1, 1, 1, 1}}};
  // At 144 dpi, edges 2 and 10 land on 3 and 15, but 1 and 9 land on 1.5 and 13.5, so one scene
  // holds both kinds of box. The mirroring maps x to 40 - x, turning 1..9 into 39..31 with left
  // beyond right. The two whole-pixel clips meet in {4, 4, 15, 16}, which cuts through the boxes.
  const std::vector<Scene> scenes = {
      {.name = "whole-pixel boxes", .boxes = grid},
      {.name = "boxes past the target's edges",
       .boxes = {{{-5, -5, 6, 6}, kOrange}, {{40, 30, 60, 50}, kTeal}, {{-100, 20, 100, 22}, kOrange}}},
      {.name = "edges given right to left and bottom to top", .boxes = {{{20, 18, 4, 2}, kTeal}}},
      {.name = "empty and inverted-empty boxes", .boxes = {{{5, 5, 5, 20}, kOrange}, {{9, 3, 30, 3}, kTeal}}},
      {.name = "a translation", .transform = Matrix3x2::translation(3, 7), .boxes = grid},
      {.name = "twice the pixels", .dpi = 192, .boxes = grid},
      {.name = "one and a half times: some edges halve",
       .dpi = 144,
       .boxes = {{{2, 2, 10, 10}, kOrange}, {{1, 11, 9, 19}, kTeal}}},
      {.name = "a mirroring scale", .transform = Matrix3x2::scale(-1, 1) .then(Matrix3x2::translation(40, 0)),
       .boxes = grid},
      {.name = "fractional edges", .boxes = {{{1.5f, 1, 9, 9.25f}, kOrange}, {{11, 1, 19.75f, 9}, kTeal}}},
      {.name = "a rotation", .transform = Matrix3x2::rotation(30, {10, 10}), .boxes = grid},
      {.name = "see-through and over-bright colours",
       .boxes = {{{1, 1, 9, 9}, {0.9f, 0.2f, 0.1f, 0.5f}}, {{11, 1, 19, 9}, {1.5f, -0.5f, 0.5f, 2}}}},
      {.name = "whole-pixel clips", .clips = {{0, 0, 15, 30}, {4, 4, 40, 16}}, .boxes = grid},
      {.name = "whole-pixel aliased clips",
       .clips = {{3, 3, 17, 17}},
       .clip_antialias = AntialiasMode::aliased,
       .boxes = grid},
      {.name = "a fractional clip", .clips = {{2.5f, 2.5f, 14.5f, 14.25f}}, .boxes = grid},
      {.name = "a fractional aliased clip",
       .clips = {{2.5f, 2.4f, 14.6f, 14.5f}},
       .clip_antialias = AntialiasMode::aliased,
       .boxes = grid},
      {.name = "an empty clip", .clips = {{10, 10, 5, 5}}, .boxes = grid},
      {.name = "inside a layer", .in_layer = true, .boxes = grid},
      {.name = "an opaque target", .alpha = AlphaMode::ignore, .boxes = grid},
  };
  // A fatal size mismatch returns only from the helper, so the remaining scenes still run.
  for (const Scene& scene : scenes) expect_same_as_cairo(scene);
}

TEST_F(WholePixelFillTest, FillsBetweenClipsLayersAndOtherDrawingGiveCairosPixels) {
  using K = Step::Kind;
  const auto box = [](RectF r, ColorF c) { return Step{.kind = K::box, .rect = r, .colour = c}; };
  const Step pop_clip{.kind = K::pop_clip};
  const Step pop_layer{.kind = K::pop_layer};
  // Rows 1 to 13 pixels wide: whole steps of several pixels and the rest.
  std::vector<Step> widths;
  // Row w is two pixels tall with one blank row after it. Orange grows from the left as teal
  // shrinks towards a fixed right edge: at w = 4, y runs 10..12, orange covers 1..5 and teal
  // 24..34. Teal is 14 - w wide, so each width also occurs with a different starting column. The
  // last row ends at 39, within the 40.
  for (int w = 1; w <= 13; ++w) {
    widths.push_back(box({1, static_cast<float>(w * 3 - 2), 1.0f + w, static_cast<float>(w * 3)}, kOrange));
    widths.push_back(box({20.0f + w, static_cast<float>(w * 3 - 2), 34, static_cast<float>(w * 3)}, kTeal));
  }
  // What matters here is the change of state between fills: a box drawn after a pop must no longer
  // be held by the popped clip, and boxes must keep their order with layers and ellipses that
  // overlap them.
  const std::vector<Scene> scenes = {
      {.name = "rows of every width up to 13", .steps = widths},
      {.name = "a fill after its clip is popped reaches outside it",
       .steps = {{.kind = K::push_clip, .rect = {4, 4, 12, 12}}, box({0, 0, 20, 20}, kOrange), pop_clip,
                 box({8, 8, 30, 30}, kTeal)}},
      {.name = "a fill under a fractional clip, then under the whole-pixel one around it",
       .steps = {{.kind = K::push_clip, .rect = {2, 2, 30, 30}}, {.kind = K::push_clip, .rect = {5.5f, 5, 20, 20}},
                 box({0, 0, 40, 40}, kOrange), pop_clip, box({10, 10, 40, 40}, kTeal), pop_clip}},
      {.name = "fills inside and after a translucent layer",
       .steps = {box({0, 0, 30, 30}, kTeal), {.kind = K::push_layer, .opacity = 0.5f}, box({5, 5, 25, 25}, kOrange),
                 pop_layer, box({20, 20, 40, 40}, kOrange)}},
      {.name = "a layer pushed over direct fills takes them in",
       .steps = {box({0, 0, 48, 40}, kOrange), {.kind = K::push_layer, .opacity = 0.25f},
                 box({10, 10, 30, 30}, kTeal), {.kind = K::ellipse, .rect = {4, 4, 40, 36}, .colour = kTeal},
                 pop_layer}},
      {.name = "cairo's shapes between direct fills",
       .steps = {box({0, 0, 24, 24}, kOrange), {.kind = K::ellipse, .rect = {3, 3, 21, 19}, .colour = kTeal},
                 box({10, 10, 16, 16}, kOrange), {.kind = K::ellipse, .rect = {8, 8, 30, 30}, .colour = {0, 0, 0, 1}},
                 box({20, 0, 40, 12}, kTeal)}},
  };
  for (const Scene& scene : scenes) expect_same_as_cairo(scene);
}

TEST_F(WholePixelFillTest, EveryChannelValueRoundsAsCairosDoes) {
  // Each byte value as the colour's own float, and random channels between.
  Scene scene{.name = "channel values"};
  // The fixed seed repeats the same colours on each run, and the boxes are built once, so both
  // renders receive identical floats.
  std::mt19937 random(95);
  std::uniform_real_distribution<float> unit(0, 1);
  for (int i = 0; i < 480; ++i) {
    // 24 columns by 20 rows of 2 x 2 boxes tile the 48 x 40 target exactly without overlapping;
    // box 25 starts at (2, 2).
    const float x = static_cast<float>(i % 24) * 2, y = static_cast<float>(i / 24) * 2;
    const float v = i < 256 ? static_cast<float>(i) / 255.0f : unit(random);
    // For the first 256 boxes red and blue climb while green falls: i = 51 gives 0.2 and 0.8,
    // bytes 51 and 204. Alpha stays 1, so premultiplying does not alter the channel and only the
    // rounding to a byte is compared.
    const ColorF colour = i < 256 ? ColorF{v, 1 - v, v, 1} : ColorF{v, unit(random), unit(random), 1};
    scene.boxes.push_back({{x, y, x + 2, y + 2}, colour});
  }
  expect_same_as_cairo(scene);
}

}  // namespace
}  // namespace os::draw
