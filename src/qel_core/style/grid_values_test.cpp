/*
 * Compares the values read from grid text with expected ones built by short breadth helpers, and
 * loops over texts that must be refused. Track sizes and identifiers are tested alone first, then
 * whole templates, where the main concern is which gap each line name falls into. Results are
 * asserted to exist before they are dereferenced.
 */
#include "qel_core/style/grid_values.h"

#include <gtest/gtest.h>

namespace qel_core::css {
namespace {

constexpr TrackBreadth px(float v) { return {TrackBreadthKind::Length, v}; }
constexpr TrackBreadth fr(float v) { return {TrackBreadthKind::Fr, v}; }
// Takes a fraction, not a percent number: "25%" is expected as pct(0.25f).
constexpr TrackBreadth pct(float v) { return {TrackBreadthKind::Percent, v}; }
constexpr TrackBreadth kAuto{TrackBreadthKind::Auto, 0};
constexpr TrackBreadth kMaxContent{TrackBreadthKind::MaxContent, 0};

TEST(ParseTrackSize, Forms) {
  EXPECT_EQ(parse_track_size("100px"), (TrackSize{px(100), px(100)}));
  EXPECT_EQ(parse_track_size("1fr"), (TrackSize{kAuto, fr(1)}));
  EXPECT_EQ(parse_track_size("-2fr"), (TrackSize{kAuto, fr(0)}));
  EXPECT_EQ(parse_track_size("auto"), (TrackSize{kAuto, kAuto}));
  EXPECT_EQ(parse_track_size("25%"), (TrackSize{pct(0.25f), pct(0.25f)}));
  EXPECT_EQ(parse_track_size("minmax(10%, max-content)"), (TrackSize{pct(0.1f), kMaxContent}));
  EXPECT_EQ(parse_track_size("minmax(100px, 1fr)"), (TrackSize{px(100), fr(1)}));
  EXPECT_EQ(parse_track_size("fit-content(40%)"),
            (TrackSize{kAuto, {TrackBreadthKind::FitContentPercent, 0.4f}}));
  // A rem counts as 16 pixels, so 2rem is 32.
  EXPECT_EQ(parse_track_size("fit-content(2rem)"),
            (TrackSize{kAuto, {TrackBreadthKind::FitContentLength, 32}}));
  // Among these, fr is refused only for being the minimum, and "Auto" because keywords are matched
  // with their case.
  for (const char* t : {"minmax(1fr, 100px)", "minmax(1px)", "minmax(1px, 2px", "fit-content(40%",
                        "fit-content(auto)", "Auto", "10em", ""})
    EXPECT_FALSE(parse_track_size(t)) << t;
}

TEST(IsGridIdent, IdentifierRules) {
  for (const char* t : {"a", "-a", "_b", "main-2", "\u00e9t\u00e9", "a\u0301"})
    EXPECT_TRUE(is_grid_ident(t)) << t;
  // U+0301 is a combining mark, which cannot start a name, and "\xff" is not valid UTF-8.
  for (const char* t : {"", "span", "auto", "1a", "-1", "-", "a.b", "\u0301a", "a b", "\xff"})
    EXPECT_FALSE(is_grid_ident(t)) << t;
}

TEST(ParseGridTemplate, EntriesAndLineNames) {
  std::optional<GridTemplate> t = parse_grid_template("100px 1fr");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->entries, (std::vector<TemplateEntry>{TrackSize{px(100), px(100)}, TrackSize{kAuto, fr(1)}}));
  EXPECT_TRUE(t->line_names.empty());

  t = parse_grid_template("[a] 1fr [b c] 2fr [d]");
  ASSERT_TRUE(t);
  EXPECT_EQ(t->entries.size(), 2u);
  // Two tracks have three gaps, so there are three lists.
  EXPECT_EQ(t->line_names, (std::vector<LineNames>{{"a"}, {"b", "c"}, {"d"}}));

  t = parse_grid_template("1fr [x] [y] 1fr");
  ASSERT_TRUE(t);
  // Once one name occurs, the empty lists around it stay too, keeping the positions aligned with
  // the tracks.
  EXPECT_EQ(t->line_names, (std::vector<LineNames>{{}, {"x", "y"}, {}}));

  EXPECT_EQ(parse_grid_template("none"), GridTemplate{});
  EXPECT_EQ(parse_grid_template("  "), GridTemplate{});
}

TEST(ParseGridTemplate, Repeats) {
  std::optional<GridTemplate> t = parse_grid_template("repeat(3, 1fr)");
  ASSERT_TRUE(t);
  ASSERT_EQ(t->entries.size(), 1u);
  // r points into t, so its checks must come before t is assigned again below; fill and named are
  // bound in the same way.
  const TrackRepeat& r = std::get<TrackRepeat>(t->entries[0]);
  EXPECT_EQ(r.count, (RepeatCount{RepeatKind::Count, 3}));
  EXPECT_EQ(r.tracks, (std::vector<TrackSize>{{kAuto, fr(1)}}));
  EXPECT_TRUE(r.line_names.empty());

  t = parse_grid_template("repeat(+2, 10px)");
  ASSERT_TRUE(t);
  EXPECT_EQ(std::get<TrackRepeat>(t->entries[0]).count.count, 2);

  t = parse_grid_template("repeat(auto-fill, minmax(100px, 1fr))");
  ASSERT_TRUE(t);
  const TrackRepeat& fill = std::get<TrackRepeat>(t->entries[0]);
  EXPECT_EQ(fill.count.kind, RepeatKind::AutoFill);
  EXPECT_EQ(fill.tracks, (std::vector<TrackSize>{{px(100), fr(1)}}));

  t = parse_grid_template("[s] repeat(2, [a] 10px [b] 20px) [e]");
  ASSERT_TRUE(t);
  const TrackRepeat& named = std::get<TrackRepeat>(t->entries[0]);
  EXPECT_EQ(named.line_names, (std::vector<LineNames>{{"a"}, {"b"}, {}}));
  // The whole repeat() is one entry outside, so only s and e appear here, while a and b stay in
  // the repeat's own lists.
  EXPECT_EQ(t->line_names, (std::vector<LineNames>{{"s"}, {"e"}}));

  // "repeat(2, [a])" has names but no track, "repeat(3 1fr)" lacks the comma, and 65536 is one
  // past the largest count, which the last check of this test accepts.
  for (const char* bad : {"repeat(0, 1fr)", "repeat(-1, 1fr)", "repeat(65536, 1fr)", "repeat(3 1fr)",
                          "repeat(2, [a])", "repeat(2, repeat(2, 1fr))", "repeat(+, 1fr)",
                          "repeat(2x, 1fr)", "[a 1fr", "[span] 1fr", "[auto] 1fr", "[1a] 1fr",
                          "[-1] 1fr", "1fr bogus"})
    EXPECT_FALSE(parse_grid_template(bad)) << bad;
  EXPECT_TRUE(parse_grid_template("[-a _b] 1fr"));
  EXPECT_TRUE(parse_grid_template("repeat(65535, 1fr)"));
}

}  // namespace
}  // namespace qel_core::css
