/*
 * Checks the spinner and the thumb at two levels: tables of inputs for the pure functions, and
 * recorded draw operations for the painting. The fixture owns a draw target and one scroll view,
 * whose state each painting test sets before it draws. Spinner tests call draw_refresh_spinner
 * directly and pair each fill with its transform; the last test goes through draw_view, so it also
 * covers the path by which a scroll view reaches its indicator.
 */
#include "qel_platform_windows/render/scroll_indicator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <variant>
#include <vector>

#include "qel_platform_windows/decor/scroll_thumb.h"
#include "qel_platform_windows/testing/draw_target.h"

namespace qel_platform_windows::render {
namespace {

namespace draw = os::draw;
using qel_core::records::EventKind;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A 100 x 100 scroll view at the root of a 100 x 100 target.
class ScrollPaintTest : public ::testing::Test {
 protected:
  void SetUp() override {
    v = view::new_view(1, view::ViewKind::Scroll);
    v->frame = {0, 0, 100, 100};
    v->scroll = std::make_unique<view::ScrollState>();
  }
  // The event kind's value is the bit's position in the low word of the flags; the spinner's
  // drawing asks for the same kind through event_flags.has.
  void listen_for_refresh() { v->side.edit().event_flags.low |= uint64_t{1} << static_cast<uint32_t>(EventKind::Refresh); }

  // The spinner's fills, each with the transform it was drawn under.
  struct Spoke {
    draw::Matrix3x2 transform;
    draw::op::FillRoundedRectangle fill;
  };
  // Draws the spinner once into the recording target and returns its spokes in drawing order. It
  // also checks for every caller that drawing ended without an error and that the pass's matrix
  // was put back.
  std::vector<Spoke> spinner_spokes_drawn(bool dark, const transform::Mat4& world = {}) {
    target.context->set_recording_for_testing(true);
    target.context->begin_draw();
    transform::Mat4 after;
    {
      // The pass lives in its own scope so that it is gone before end_draw; its matrix therefore
      // has to be copied out while it still exists.
      RenderPass pass(*target.context, *target.factory, target.cache, 1);
      pass.dark = dark;
      pass.set_matrix(world);
      draw_refresh_spinner(pass, *v, world);
      after = pass.matrix();
    }
    EXPECT_TRUE(target.context->end_draw().has_value());
    EXPECT_EQ(after, world) << "the pass's matrix is the world matrix again";
    std::vector<Spoke> out;
    draw::Matrix3x2 current;
    for (const draw::DrawOp& op : target.context->recorded_for_testing()) {
      // A recorded fill does not carry its transform, so the latest SetTransform before it is
      // remembered and stored with it.
      if (const auto* t = std::get_if<draw::op::SetTransform>(&op)) current = t->transform;
      if (const auto* f = std::get_if<draw::op::FillRoundedRectangle>(&op)) out.push_back({current, *f});
    }
    target.context->set_recording_for_testing(false);
    return out;
  }

  testing::DrawTarget target{100, 100};
  view::ViewRef v;
};

TEST_F(ScrollPaintTest, TheSpinnerShowsOnlyWhilePulledDownWithARefreshToShow) {
  // Progress is the pull over 64 and fade is the pull over 56: 20 / 64 = 0.3125 while building up,
  // 28 / 56 = 0.5 while closing. The rows that want nothing set refreshing or a handler where they
  // can, so that the offset, the direction or the custom position alone is what hides the spinner.
  struct Case {
    const char* name;
    float y;
    bool refreshing, closing, handler, horizontal, custom_offset;
    std::optional<SpinnerLook> want;
  } cases[] = {
      {"pulled 20 with a handler: a third built up", -20, false, false, true, false, false, SpinnerLook{0.3125f, 1}},
      {"pulled past 64 with a handler: whole", -100, false, false, true, false, false, SpinnerLook{1, 1}},
      {"refreshing: whole and opaque", -56, true, false, false, false, false, SpinnerLook{1, 1}},
      {"refresh ended while pulled: fades with the pull", -28, false, true, false, false, false, SpinnerLook{1, 0.5f}},
      {"refreshing again while the close runs", -112, true, true, false, false, false, SpinnerLook{1, 1}},
      {"pulled without a handler", -20, false, false, false, false, false, std::nullopt},
      {"not pulled", 0, true, false, true, false, false, std::nullopt},
      {"a NaN offset", kNaN, true, false, true, false, false, std::nullopt},
      {"a horizontal view", -20, true, false, true, true, false, std::nullopt},
      {"a custom refresh position", -20, true, false, true, false, true, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh state for each row, so no flag or custom offset carries over from the row before.
    view::ScrollState s;
    s.offset = {0, c.y};
    s.refreshing = c.refreshing;
    s.refresh_closing = c.closing;
    s.horizontal = c.horizontal;
    if (c.custom_offset) s.config.refresh_offset = 40.0f;
    EXPECT_EQ(spinner_look(s, c.handler), c.want);
  }
}

TEST_F(ScrollPaintTest, SpokesGrowWithThePullAndTrailTheTurningOne) {
  struct Count {
    float progress;
    // Any progress above 0 shows a spoke, since the count is rounded up: 0.1 * 8 = 0.8 gives 1,
    // and 0.99 * 8 = 7.92 gives 8. Progress 4 would give 32 and is held at 8.
    std::uint32_t spokes;
  } counts[] = {{0, 0}, {0.1f, 1}, {0.125f, 1}, {0.3125f, 3}, {0.99f, 8}, {1, 8}, {4, 8}, {-1, 0}, {kNaN, 0}};
  for (const Count& c : counts) EXPECT_EQ(spinner_spokes(c.progress), c.spokes) << c.progress;

  // Alphas are cut to whole bytes, not rounded: one step behind the leader is 0.89375 * 255 =
  // 227.9, so 227, and half of 255 is 127. The angle 6.3 is 8 whole steps, and 8 & 7 = 0 puts
  // spoke 0 in the lead. The angle 1e30 saturates to the largest 32-bit value, whose low three
  // bits are 7, so spoke 7 leads.
  struct Alpha {
    const char* name;
    SpinnerLook look;
    float angle;
    std::uint32_t spoke;
    std::uint8_t want;
  } alphas[] = {
      {"building up: every spoke at 0.8", {0.5f, 1}, 3, 2, 204},
      {"angle 0.8: spoke 1 leads", {1, 1}, 0.8f, 1, 255},
      {"angle 0.8: spoke 0 just behind", {1, 1}, 0.8f, 0, 227},
      {"angle 0.8: spoke 2 the faintest", {1, 1}, 0.8f, 2, 65},
      {"a whole turn comes round to spoke 0", {1, 1}, 6.3f, 0, 255},
      {"the fade scales the ramp", {1, 0.5f}, 0.8f, 1, 127},
      {"a negative angle counts as 0", {1, 1}, -2, 0, 255},
      {"a NaN angle counts as 0: spoke 7 just behind spoke 0", {1, 1}, kNaN, 7, 227},
      {"a huge angle saturates", {1, 1}, 1e30f, 7, 255},
  };
  for (const Alpha& a : alphas) EXPECT_EQ(spoke_alpha(a.look, a.angle, a.spoke), a.want) << a.name;
}

// Pulled 20 with a refresh handler: 3 grey bars of alpha 204 at 0, 45 and 90
// degrees about the centre at the top inset 16, moved down by the pull of
// 20 and up by 28.
TEST_F(ScrollPaintTest, APull20DrawsThreeSpokesAtTheirTurns) {
  // Without the handler a pull alone shows nothing, because this view is neither refreshing nor
  // closing.
  listen_for_refresh();
  v->scroll->offset = {0, -20};
  v->scroll->config.insets = {16, 0, 0, 0};
  const std::vector<Spoke> spokes = spinner_spokes_drawn(false);
  ASSERT_EQ(spokes.size(), 3u);
  const float centre_y = 16 + 20 - 28;
  for (std::size_t i = 0; i < spokes.size(); ++i) {
    SCOPED_TRACE(i);
    const Spoke& s = spokes[i];
    // The bar is the same for each spoke, upright above the origin; only the transform differs.
    EXPECT_EQ(s.fill.rect, (draw::RoundedRect{{-1.25f, -10, 1.25f, -4.5f}, 1.25f, 1.25f}));
    EXPECT_NEAR(s.fill.color.r, 64 / 255.0f, 1e-6);
    EXPECT_EQ(s.fill.color.r, s.fill.color.g);
    EXPECT_EQ(s.fill.color.g, s.fill.color.b);
    EXPECT_NEAR(s.fill.color.a, 204 / 255.0f, 1e-6);
    // The recorded matrix holds the cosine in m11 and the sine in m12, with the sine negated in
    // m21, so spoke i is turned by i * 45 degrees.
    const float turn = static_cast<float>(i) * 0.7853982f;
    EXPECT_NEAR(s.transform.m11, std::cos(turn), 1e-5);
    EXPECT_NEAR(s.transform.m12, std::sin(turn), 1e-5);
    EXPECT_NEAR(s.transform.m21, -std::sin(turn), 1e-5);
    EXPECT_NEAR(s.transform.dx, 50, 1e-4);
    EXPECT_NEAR(s.transform.dy, centre_y, 1e-4);
  }
}

// Refreshing at the full pull of 56 in a dark pass: eight white spokes
// about a centre 28 below the top, the ramp led by spoke k = 1 for the
// angle 0.8, all under the view's world matrix.
TEST_F(ScrollPaintTest, ARefreshingSpinnerTurnsItsRampInADarkPass) {
  // No refresh handler is set here: the refreshing flag is enough to show the spinner whole.
  v->scroll->refreshing = true;
  v->scroll->offset = {0, -56};
  v->scroll->spinner_angle = 0.8f;
  const std::vector<Spoke> spokes = spinner_spokes_drawn(true, transform::Mat4::translation(7, 3));
  ASSERT_EQ(spokes.size(), 8u);
  // 0.8 / 0.7853982 is just over 1, so spoke 1 leads at 255. Spoke 0 is one step behind, spoke 7
  // two, and so on round to spoke 2, which is seven behind and faintest.
  const std::uint8_t want[8] = {227, 255, 65, 92, 119, 146, 173, 200};
  for (std::size_t i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(spokes[i].fill.color.r, 1.0f) << "white in the dark";
    EXPECT_NEAR(spokes[i].fill.color.a, want[i] / 255.0f, 1e-6);
    // The world translation of (7, 3) is added to the centre in the view, (50, 56 - 28).
    EXPECT_NEAR(spokes[i].transform.dx, 57, 1e-4);
    EXPECT_NEAR(spokes[i].transform.dy, 3 + 28, 1e-4);
  }
}

TEST(ScrollThumbTest, AlphasFollowTheShadeAndTheVisibility) {
  // Each pair is the bar's alpha, then the halo's. Both scale with the visibility and are held to
  // a byte: 115 * 0.5 = 57.5 gives 57, and at visibility 2 the dark bar's 280 stops at 255 while
  // its halo's 140 still fits.
  struct Case {
    bool dark;
    float visibility;
    decor::ThumbAlphas want;
  } cases[] = {
      {true, 1, {140, 70}},   {false, 1, {115, 110}}, {false, 0.5f, {57, 55}}, {true, 0, {0, 0}},
      {false, 3, {255, 255}}, {true, 2, {255, 140}},  {false, -1, {0, 0}},     {true, kNaN, {0, 0}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(decor::thumb_alphas(c.dark, c.visibility), c.want) << c.dark << " " << c.visibility;
  }
}

// The halo first, 0.75 wider on every side with radii 2.25, then the bar
// with radii 1.5, each in its colour times the pass's primitive opacity.
TEST(ScrollThumbTest, TheHaloIsDrawnUnderTheBar) {
  testing::DrawTarget target{20, 20};
  for (const bool dark : {true, false}) {
    SCOPED_TRACE(dark);
    const auto ops = target.record([&](RenderPass& pass) {
      pass.dark = dark;
      // Half opacity shows that the primitive opacity multiplies the thumb's alphas: the dark bar
      // ends at 140 / 255 * 0.5.
      pass.primitive_opacity = 0.5f;
      decor::draw_scroll_thumb(pass, 10, 2, 4, 12, 1);
    });
    ASSERT_EQ(ops.size(), 2u);
    const auto& halo = std::get<draw::op::FillRoundedRectangle>(ops[0]);
    const auto& bar = std::get<draw::op::FillRoundedRectangle>(ops[1]);
    EXPECT_EQ(halo.rect, (draw::RoundedRect{{9.25f, 1.25f, 14.75f, 14.75f}, 2.25f, 2.25f})) << "5.5 wide";
    EXPECT_EQ(bar.rect, (draw::RoundedRect{{10, 2, 14, 14}, 1.5f, 1.5f}));
    // The bar is white in a dark pass and black in a light one, and the halo takes the opposite
    // shade.
    const float shade = dark ? 1.0f : 0.0f;
    EXPECT_EQ(bar.color.r, shade);
    EXPECT_EQ(halo.color.r, 1 - shade);
    EXPECT_NEAR(bar.color.a, (dark ? 140 : 115) / 255.0f * 0.5f, 1e-6);
    EXPECT_NEAR(halo.color.a, (dark ? 70 : 110) / 255.0f * 0.5f, 1e-6);
  }
}

// Through the view walk: a scroll view whose content is taller than it
// draws its thumb at the right edge while the indicator shows, and none
// once the indicator has faded out or is off.
TEST_F(ScrollPaintTest, AScrollViewDrawsItsThumbWhileItsIndicatorShows) {
  view::ScrollState& s = *v->scroll;
  s.content_size = {100, 400};
  s.offset = {0, 150};
  s.indicator_shown = true;
  const auto thumb_fills = [&] {
    // Records a walk over the whole view and keeps the rounded fills. Nothing else in this bare
    // view is expected to make one, so an empty result means no thumb.
    const auto ops = target.record([&](RenderPass& pass) {
      pass.track_clip = true;
      pass.bounds = {0, 0, 100, 100};
      draw_view(pass, *v, {}, {}, true);
    });
    std::vector<draw::op::FillRoundedRectangle> out;
    for (const auto& op : ops) {
      if (const auto* f = std::get_if<draw::op::FillRoundedRectangle>(&op)) out.push_back(*f);
    }
    return out;
  };
  s.indicator_opacity = 0.5f;
  const auto shown = thumb_fills();
  // One thumb makes two fills, halo first, so index 1 is the bar.
  ASSERT_EQ(shown.size(), 2u);
  // 32 long (the least), half way down the free track of 96 - 32 for the
  // offset 150 of 300, 3 wide and 2 from the right edge.
  EXPECT_EQ(shown[1].rect.rect, (draw::RectF{95, 34, 98, 66}));
  // The pass is left light, so the bar's full alpha is 115, and half of it is cut to 57.
  EXPECT_NEAR(shown[1].color.a, 57 / 255.0f, 1e-6);
  s.indicator_opacity = 0;
  EXPECT_TRUE(thumb_fills().empty()) << "faded out";
  // The opacity goes back to 1 before the indicator is turned off, so that the flag alone has to
  // hide the thumb.
  s.indicator_opacity = 1;
  s.indicator_shown = false;
  EXPECT_TRUE(thumb_fills().empty()) << "the indicator is off";
}

}  // namespace
}  // namespace qel_platform_windows::render
