// Text block geometry on small hand-made blocks (a right-to-left run,
// clusters that share an offset, gaps around the merge distance, a trimming
// sign, a placeholder) and on a wrapped paragraph laid out by the text
// system on the fake font (advance 0.5 em, line height 1 em).
#include "qel_platform_windows/text_geometry/text_geometry.h"

#include <gtest/gtest.h>

#include "qel_core/style/text_values.h"
#include "qel_core/text/text_runs.h"
#include "qel_platform_windows/testing/fake_font_text.h"
#include "testing/allocation_counter.h"

namespace qel_platform_windows::text_geometry {
namespace {

using qel_core::text::CaretRect;
using qel_core::text::CaretStop;
using qel_core::text::LineBox;
using qel_core::text::SelectionRect;
using text::TextLines;

struct RunShape {
  float x;
  std::vector<float> advances;
  std::vector<uint32_t> offsets;
  bool rtl = false;
  bool ellipsis = false;
};

struct LineShape {
  uint32_t start, end;
  float left, top, height;
  std::vector<RunShape> runs;
};

std::shared_ptr<TextLines> block_of(const std::vector<LineShape>& lines,
                                    std::vector<text::PlacedPlaceholder> placeholders = {}) {
  auto out = std::make_shared<TextLines>();
  for (const LineShape& l : lines) {
    LineBox box;
    box.start = l.start;
    box.end = l.end;
    box.left = l.left;
    box.top = l.top;
    box.height = l.height;
    out->lines_.push_back(box);
    size_t first = out->runs.size();
    for (const RunShape& r : l.runs) {
      text::PlacedRun run;
      run.x = r.x;
      run.advances = r.advances;
      run.positions = r.offsets;
      run.bidi_level = r.rtl ? 1 : 0;
      run.ellipsis = r.ellipsis;
      out->runs.push_back(std::move(run));
    }
    out->run_ranges.push_back({first, out->runs.size()});
  }
  out->placed_placeholders = std::move(placeholders);
  return out;
}

// One right-to-left line [0, 3): its run starts at x = 30 and runs
// leftwards, so cluster 0 covers 20..30, 1 covers 10..20 and 2 covers 0..10.
std::shared_ptr<TextLines> rtl_line() { return block_of({{0, 3, 0, 0, 12, {{30, {10, 10, 10}, {0, 1, 2}, true}}}}); }

TEST(TextGeometry, CaretsInARightToLeftRun) {
  auto b = rtl_line();
  struct Case {
    uint32_t offset;
    bool downstream;
    float x;
  };
  const Case cases[] = {
      {0, true, 30},   // the first cluster's leading (right) edge
      {1, true, 20},   // inside: the right edge of its cluster
      {2, false, 10},  // upstream, still a cluster's leading edge
      {3, false, 0},   // the line's end: the left edge of the last cluster
      {3, true, 0},    // no line starts at 3: the last line before it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    EXPECT_EQ(caret_at(*b, c.offset, c.downstream), (CaretRect{c.x, 0, 12}));
  }
}

TEST(TextGeometry, PointsInARightToLeftRun) {
  auto b = rtl_line();
  EXPECT_EQ(offset_at_point(*b, 29, 5), (CaretStop{0, true}));
  EXPECT_EQ(offset_at_point(*b, 16, 5), (CaretStop{1, true}));
  EXPECT_EQ(offset_at_point(*b, 1, 5), (CaretStop{3, true})) << "the last cluster's trailing edge: the line's end";
  EXPECT_EQ(offset_at_point(*b, -40, 5), (CaretStop{3, true}));
  EXPECT_EQ(offset_at_point(*b, 80, 5), (CaretStop{0, true}));
}

// Selected right-to-left clusters come in the run's order, right to left:
// sorted, they make one rectangle.
TEST(TextGeometry, ARightToLeftSelectionIsOneRectangle) {
  std::vector<SelectionRect> out;
  selection_rects(*rtl_line(), 0, 3, out);
  EXPECT_EQ(out, (std::vector<SelectionRect>{{0, 0, 30, 12}}));
  out.clear();
  selection_rects(*rtl_line(), 1, 2, out);
  EXPECT_EQ(out, (std::vector<SelectionRect>{{10, 0, 10, 12}}));
}

// Two glyphs share offset 0 (6 and 4 wide), two share offset 1 (6 and 4).
// A leading caret takes the leftmost of its cluster's glyphs, a trailing
// caret the rightmost.
TEST(TextGeometry, ClustersSharingAnOffset) {
  auto b = block_of({{0, 2, 0, 0, 10, {{0, {6, 4, 6, 4}, {0, 0, 1, 1}}}}});
  EXPECT_EQ(caret_at(*b, 0, true)->x, 0);
  EXPECT_EQ(caret_at(*b, 1, true)->x, 10);
  EXPECT_EQ(caret_at(*b, 2, false)->x, 20) << "past the last cluster: its rightmost trailing edge";
  EXPECT_EQ(offset_at_point(*b, 7, 5), (CaretStop{1, true})) << "the first glyph's trailing edge: the next offset";
}

// Clusters 0.3 apart merge into one rectangle; 0.6 apart they stay two. A
// trimming sign's glyphs are never selected.
TEST(TextGeometry, SelectionGapsAndTheTrimmingSign) {
  auto b = block_of({{0, 4, 0, 2, 10,
                      {{0, {10}, {0}}, {10.3f, {10}, {1}}, {20.9f, {10}, {2}}, {31, {10}, {3}, false, true}}}});
  std::vector<SelectionRect> out;
  selection_rects(*b, 0, 2, out);
  ASSERT_EQ(out.size(), 1u) << "0.3 apart";
  EXPECT_FLOAT_EQ(out[0].x, 0);
  EXPECT_FLOAT_EQ(out[0].width, 20.3f);
  out.clear();
  selection_rects(*b, 1, 4, out);
  ASSERT_EQ(out.size(), 2u) << "0.6 apart; the sign adds nothing";
  EXPECT_FLOAT_EQ(out[0].x, 10.3f);
  EXPECT_FLOAT_EQ(out[1].x, 20.9f);
  EXPECT_FLOAT_EQ(out[1].width, 10);
  EXPECT_EQ(out[1].y, 2);
  EXPECT_EQ(out[1].height, 10);
  out.clear();
  selection_rects(*b, 4, 9, out);
  EXPECT_TRUE(out.empty());
}

// A placeholder is a cluster of its line: a caret stop, a selected span.
TEST(TextGeometry, PlaceholdersAreClustersOfTheirLine) {
  auto b = block_of({{0, 2, 0, 0, 10, {{0, {10}, {0}}}}, {2, 4, 0, 10, 20, {{0, {10}, {2}}}}},
                    {{1, 10, 8}, {3, 10, 6}});
  EXPECT_EQ(caret_at(*b, 1, true)->x, 10);
  EXPECT_EQ(caret_at(*b, 2, false)->x, 18) << "after the placeholder";
  EXPECT_EQ(offset_at_point(*b, 17, 15), (CaretStop{4, true}));
  std::vector<SelectionRect> out;
  selection_rects(*b, 0, 4, out);
  EXPECT_EQ(out, (std::vector<SelectionRect>{{0, 0, 18, 10}, {0, 10, 16, 20}}));
}

// Lines by offset and the values that are no text block.
TEST(TextGeometry, NoCaretBeforeTheFirstLineAndNoBlockAnswersNone) {
  auto late = block_of({{5, 8, 3, 0, 10, {}}});
  EXPECT_FALSE(caret_at(*late, 2, true));
  EXPECT_EQ(caret_at(*late, 6, true), (CaretRect{3, 0, 10})) << "a line without clusters: its start x";
  EXPECT_EQ(offset_at_point(*block_of({}), 4, 4), (CaretStop{0, true}));
  EXPECT_FALSE(caret_at(*block_of({}), 0, true));

  struct OtherText final : qel_core::text::LaidOutText {
    qel_core::text::LaidOutKind kind() const override { return qel_core::text::LaidOutKind::LineLayout; }
    std::span<const LineBox> lines() const override { return lines_; }
    std::span<const qel_core::text::PlaceholderPlace> placeholder_places() const override { return {}; }
    std::vector<LineBox> lines_{LineBox{0, 3, 0, 0, 30, 10}};
  } other;
  auto geometry = make_text_geometry();
  for (const qel_core::text::LaidOutText* value : {static_cast<const qel_core::text::LaidOutText*>(&other),
                                                   static_cast<const qel_core::text::LaidOutText*>(nullptr)}) {
    EXPECT_FALSE(geometry->line_metrics(value));
    EXPECT_EQ(geometry->offset_at_point(value, 20, 5), (CaretStop{0, true}));
    EXPECT_FALSE(geometry->caret_at(value, 1, true));
    std::vector<SelectionRect> out;
    geometry->selection_rects(value, 0, 3, out);
    EXPECT_TRUE(out.empty());
  }
  auto real = rtl_line();
  ASSERT_TRUE(geometry->line_metrics(real.get()));
  EXPECT_EQ(geometry->line_metrics(real.get())->size(), 1u);
  EXPECT_EQ(geometry->caret_at(real.get(), 1, true), caret_at(*real, 1, true));
}

// Apart from its output, a selection allocates at most one span list per
// line.
TEST(TextGeometry, SelectionAllocatesOnlyItsSpans) {
  std::vector<LineShape> lines;
  for (uint32_t i = 0; i < 2; ++i) {
    RunShape run{0, {}, {}};
    for (uint32_t k = 0; k < 40; ++k) {
      run.advances.push_back(5);
      run.offsets.push_back(i * 40 + k);
    }
    lines.push_back({i * 40, i * 40 + 40, 0, i * 10.0f, 10, {run}});
  }
  auto b = block_of(lines);
  std::vector<SelectionRect> out;
  out.reserve(16);
  const long before = qel_testing::thread_allocations();
  selection_rects(*b, 0, 320, out);
  const long made = qel_testing::thread_allocations() - before;
  EXPECT_EQ(out.size(), 2u);
  EXPECT_LE(made, 2) << "a list grown cluster by cluster allocates again and again";
}

// The text system's own lines: "aaa bbb" at size 10 in a 20-wide box wraps
// after the space into [0, 4) and [4, 7), each line 10 high.
class WrappedTextGeometry : public testing::FakeFontText {
 protected:
  void SetUp() override {
    auto params = std::make_shared<qel_core::text::TextParams>();
    qel_core::text::TextRunStyle style;
    style.family = qel_core::style::intern_family_name("Fake");
    style.size = 10;
    qel_core::text::split_runs(params->styled, "aaa bbb", style);
    auto layout = system->build_layout(params, {});
    laid = system->layout_lines(*layout, 20, false);
    block = dynamic_cast<const TextLines*>(laid.get());
  }

  qel_core::text::SharedLaidOutText laid;
  const TextLines* block = nullptr;
};

TEST_F(WrappedTextGeometry, TheEndOfAWrappedLine) {
  ASSERT_TRUE(block);
  ASSERT_EQ(block->lines_.size(), 2u);
  ASSERT_EQ(block->lines_[0].end, 4u);
  ASSERT_EQ(block->lines_[1].start, 4u);
  EXPECT_EQ(caret_at(*block, 4, false), (CaretRect{20, 0, 10})) << "upstream: the end of the first line";
  EXPECT_EQ(caret_at(*block, 4, true), (CaretRect{0, 10, 10})) << "downstream: the start of the second";
  EXPECT_EQ(caret_at(*block, 2, true), (CaretRect{10, 0, 10}));
  EXPECT_EQ(caret_at(*block, 7, true), (CaretRect{15, 10, 10})) << "the text's end";

  // A click right of the first line's last character keeps the caret there.
  const CaretStop end_of_first = offset_at_point(*block, 60, 5);
  EXPECT_EQ(end_of_first, (CaretStop{4, false}));
  EXPECT_EQ(caret_at(*block, end_of_first.offset, end_of_first.downstream), (CaretRect{20, 0, 10}));
  EXPECT_EQ(offset_at_point(*block, 60, 15), (CaretStop{7, true})) << "the last line is not wrapped";
  EXPECT_EQ(offset_at_point(*block, 7, 500), (CaretStop{5, true})) << "below the last line: on the last line";
  EXPECT_EQ(offset_at_point(*block, 7, -50), (CaretStop{1, true})) << "above the first line: on the first";

  std::vector<SelectionRect> out;
  selection_rects(*block, 2, 6, out);
  EXPECT_EQ(out, (std::vector<SelectionRect>{{10, 0, 10, 10}, {0, 10, 10, 10}}));
}

}  // namespace
}  // namespace qel_platform_windows::text_geometry
