/*
 * Checks that the declared length and track types reach the engine's types unchanged and come back
 * the same. Some values are built by hand and others come from the parsers, which also ties the
 * type a property parses to with the conversion chosen for it. The two tables run each row in both
 * directions, so a kind mapped wrongly on either side fails.
 */
#include "qel_core/style/layout_types.h"

#include <gtest/gtest.h>

#include "qel_core/style/grid_values.h"
#include "qel_core/style/parse_declaration.h"

namespace qel_core::style {
namespace {

TEST(ToLayoutLength, HandsDeclaredLengthsToTheEngine) {
  using qel_layout::Length;
  // A declared 50% resolves to half of its basis in the engine.
  const DeclaredValue half = parse_declaration(PropertyId::MaxWidth, StyleInput::str("50%"));
  // MaxWidth parses to a LengthPercentageAuto, while Width further down parses to a Dimension. The
  // type asked for has to match the property.
  const Length l = to_layout_length(half.as<LengthPercentageAuto>());
  // The percentage is held as 0.5, so 200 gives 100.
  EXPECT_EQ(l.resolve(200.0f), 100.0f);
  EXPECT_EQ(to_layout_length(LengthPercentageAuto::length(12)), Length::px(12));
  EXPECT_EQ(to_layout_length(LengthPercentageAuto::automatic()), Length::automatic());
  EXPECT_EQ(to_layout_length(LengthPercentage::percent(0.25f)).resolve(40.0f), 10.0f);
  EXPECT_EQ(to_layout_length(Dimension::length(3)), Length::px(3));
  // 0.1 has no exact float form, so this product is compared with a tolerance, unlike the exact
  // 0.25 of 40 above.
  EXPECT_FLOAT_EQ(*to_layout_length(Dimension::percent(0.1f)).resolve(50.0f), 5.0f);
  EXPECT_EQ(to_layout_length(Dimension::automatic()), Length::automatic());
  // The content-size keywords reach the engine as themselves.
  EXPECT_EQ(to_layout_length(Dimension::min_content()), Length::min_content());
  EXPECT_EQ(to_layout_length(Dimension::max_content()), Length::max_content());
  EXPECT_EQ(to_layout_length(Dimension::fit_content()), Length::fit_content());
  const DeclaredValue fit = parse_declaration(PropertyId::Width, StyleInput::str("fit-content"));
  EXPECT_EQ(to_layout_length(fit.as<Dimension>()), Length::fit_content());
}

TEST(ToLayoutLength, DimensionsRoundTripWithoutLoss) {
  using qel_layout::Length;
  // One row for each of the six dimension kinds; a new kind needs a row here. The negative length
  // shows that the sign survives.
  const struct {
    Dimension declared;
    Length engine;
  } cases[] = {
      {Dimension::length(-7.25f), Length::px(-7.25f)},
      {Dimension::percent(0.333f), Length::percent(0.333f)},
      {Dimension::automatic(), Length::automatic()},
      {Dimension::min_content(), Length::min_content()},
      {Dimension::max_content(), Length::max_content()},
      {Dimension::fit_content(), Length::fit_content()},
  };
  for (const auto& c : cases) {
    // The number printed on failure is the declared kind, which identifies the row.
    EXPECT_EQ(to_layout_length(c.declared), c.engine) << int(c.declared.kind);
    EXPECT_EQ(from_layout_length(c.engine), c.declared) << int(c.declared.kind);
  }
}

// Covers the eight declared kinds. The two fit-content kinds share one engine kind and differ only
// in its percent flag, so losing the flag would turn 0.4 of the basis into 0.4 pixels.
TEST(ToLayoutTrackBreadth, EveryBreadthRoundTripsWithoutLoss) {
  using E = qel_layout::TrackBreadth;
  const struct {
    TrackBreadth declared;
    E engine;
  } cases[] = {
      {{TrackBreadthKind::Length, 40}, E::px(40)},
      {{TrackBreadthKind::Percent, 0.5f}, E::percent(0.5f)},
      {{TrackBreadthKind::Fr, 2.5f}, E::fr(2.5f)},
      {{TrackBreadthKind::Auto, 0}, E::automatic()},
      {{TrackBreadthKind::MinContent, 0}, E::min_content()},
      {{TrackBreadthKind::MaxContent, 0}, E::max_content()},
      {{TrackBreadthKind::FitContentLength, 120}, E::fit_content(120, false)},
      {{TrackBreadthKind::FitContentPercent, 0.4f}, E::fit_content(0.4f, true)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_layout_track_breadth(c.declared), c.engine) << int(c.declared.kind);
    EXPECT_EQ(from_layout_track_breadth(c.engine), c.declared) << int(c.declared.kind);
  }
  // A parsed minmax() reaches the engine side by side.
  const std::optional<TrackSize> parsed = css::parse_track_size("minmax(min-content, 1fr)");
  // The optional is dereferenced below, so a failed parse has to end the test here.
  ASSERT_TRUE(parsed);
  // The two sides differ on purpose, so swapping minimum and maximum would fail.
  EXPECT_EQ(to_layout_track_size(*parsed), (qel_layout::TrackSize{E::min_content(), E::fr(1)}));
  EXPECT_EQ(from_layout_track_size(to_layout_track_size(*parsed)), *parsed);
}

}  // namespace
}  // namespace qel_core::style
