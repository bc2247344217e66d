/*
 * Feeds hand-built runs of cells to `convert_calls` and compares the display list, or the error's
 * text, with literal values. A run is flat: a call id as a number cell, then its operands, with
 * nested lists for paths, gradients, dashes and source rectangles. `convert` serves runs that have
 * to succeed and `failure` those that have to be refused, while `path_of` and `gradient` reach the
 * data an operation shares. The tests have no state in common, so they can run in any order.
 */
#include "qel_js/canvas/convert.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace qel_js::canvas {
namespace {

namespace paint = qel_core::paint;
using paint::OpKind;

// Call ids and numeric operands are the same kind of cell, so position alone tells them apart:
// n(9), n(1), n(2) is lineTo(1, 2).
Cell n(double d) { return Cell::number(d); }
Cell t(std::string s) { return Cell::text(std::move(s)); }

// A failed conversion is reported with its text but does not end the test: the caller gets an
// empty list and goes on. Code that indexes `ops` therefore has to check the size first or use
// `at`.
paint::DisplayList convert(const CellList& cells) {
  auto out = convert_calls(cells, cells.size());
  EXPECT_TRUE(out.has_value()) << (out ? "" : error_message(out.error()));
  return out ? *out : paint::DisplayList{};
}

// A run that converts gives the word "converted", which equals no expected message, so a list
// accepted by mistake shows up as a plain string mismatch.
std::string failure(const CellList& cells) {
  auto out = convert_calls(cells, cells.size());
  return out ? std::string("converted") : error_message(out.error());
}

TEST(CanvasConvert, EmptyListGivesEmptyDisplayList) { EXPECT_EQ(convert({}), paint::DisplayList{}); }

TEST(CanvasConvert, MalformedListsFailWithTheirText) {
  Cell beginPath = n(7);
  const struct {
    const char* name;
    CellList cells;
    const char* message;
  } cases[] = {
      {"lineTo cut after one number", {n(9), n(1)}, "qel canvas: truncated list of operations"},
      {"text where a call id stands", {t("save")}, "qel canvas: expected an operation"},
      {"id 44 names no call", {n(44)}, "qel canvas: unknown operation 44"},
      {"path text outside a path", {n(50), t("M0 0")}, "qel canvas: unknown operation 50"},
      {"beginPath inside a path", {n(18), Cell::list(CellList{beginPath}), t("nonzero")},
       "qel canvas: operation 7 does not belong here"},
      {"path cut inside its call", {n(19), Cell::list(CellList{n(8), n(1)})}, "qel canvas: truncated list of operations"},
      {"error after good calls", {n(0), n(1), n(99)}, "qel canvas: unknown operation 99"},
  };
  // One bad cell fails the whole run: in the last case save and restore convert, then 99 discards
  // them both. A path's cells give the same truncation text as the top level. Inside a path,
  // beginPath is a known id in the wrong place, hence "does not belong here" and not "unknown".
  for (const auto& c : cases) EXPECT_EQ(failure(c.cells), c.message) << c.name;
}

TEST(CanvasConvert, CountLimitsTheCellsRead) {
  CellList cells = {n(0), n(9), n(1), n(2)};
  // With a count of 1 the converter stops after the save, so the lineTo behind it is neither
  // converted nor judged.
  auto out = convert_calls(cells, 1);
  ASSERT_TRUE(out);
  ASSERT_EQ(out->ops.size(), 1u);
  EXPECT_EQ(out->ops[0].kind, OpKind::Save);
  // Here the count covers the lineTo's id but none of its two operands, which makes it a truncated
  // call.
  EXPECT_EQ(failure(CellList{n(0), n(9)}), "qel canvas: truncated list of operations");
}

TEST(CanvasConvert, KeywordsAreExactAndFallBackToTheFirst) {
  const struct {
    CellList cells;
    OpKind kind;
    int rule;
  } cases[] = {
      {{n(27), t("round")}, OpKind::LineCap, 1},
      {{n(27), t("Round")}, OpKind::LineCap, 0},
      {{n(27), n(1)}, OpKind::LineCap, 0},
      {{n(28), t("bevel")}, OpKind::LineJoin, 2},
      {{n(38), t("center")}, OpKind::TextAlign, 4},
      {{n(39), t("bottom")}, OpKind::TextBaseline, 5},
      {{n(39), Cell::none()}, OpKind::TextBaseline, 0},
      {{n(33), t("multiply")}, OpKind::Composite, 11},
      {{n(43), t("tabular-nums lining-nums")}, OpKind::FontVariantNumeric, 12},
  };
  // `rule` holds the keyword's number. Matching is case-sensitive and takes text alone: "round"
  // gives 1, while "Round" and the number 1 both give 0, and the call is kept. The two variant
  // words together give the single value 12.
  for (const auto& c : cases) {
    auto list = convert(c.cells);
    ASSERT_EQ(list.ops.size(), 1u);
    EXPECT_EQ(list.ops[0].kind, c.kind);
    EXPECT_EQ(list.ops[0].rule, c.rule) << static_cast<int>(c.kind);
  }
}

TEST(CanvasConvert, UnusableValuesDropTheirCallOnly) {
  const struct {
    const char* name;
    CellList call;
  } cases[] = {
      {"composite in capitals", {n(33), t("Multiply")}},
      {"shadow colour that is no colour", {n(34), t("nope")}},
      {"font that does not parse", {n(37), t("enormous")}},
      {"font that is no text", {n(37), n(12)}},
      {"variant with small-caps", {n(43), t("small-caps tabular-nums")}},
      {"variant with an unknown word", {n(43), t("wide")}},
      {"dash with a negative", {n(30), Cell::list(CellList{n(1), n(-2)})}},
      {"dash with infinity", {n(30), Cell::list(CellList{n(INFINITY)})}},
      {"fill style that is no colour", {n(24), t("nope")}},
      {"fill style that is a number", {n(24), n(3)}},
      {"gradient of kind 3", {n(24), Cell::list(CellList{n(3), n(0), n(0), n(1), n(1), Cell::list(CellList{})})}},
      {"empty gradient list", {n(25), Cell::list(CellList{})}},
      {"image with an empty source", {n(42), t(""), Cell::none(), n(0), n(0), n(1), n(1)}},
      {"image with no source", {n(42), Cell::none(), Cell::none(), n(0), n(0), n(1), n(1)}},
  };
  for (const auto& c : cases) {
    // The bad call stands between a save and a restore. Finding just those two afterwards proves
    // that the converter stepped over exactly the bad call's operands: one too few and an operand
    // would be read as a call id, one too many and the restore would be swallowed.
    CellList cells = {n(0)};
    cells.insert(cells.end(), c.call.begin(), c.call.end());
    cells.push_back(n(1));
    auto list = convert(cells);
    ASSERT_EQ(list.ops.size(), 2u) << c.name;
    EXPECT_EQ(list.ops[0].kind, OpKind::Save) << c.name;
    EXPECT_EQ(list.ops[1].kind, OpKind::Restore) << c.name;
  }
}

TEST(CanvasConvert, NumbersAreClampedOnlyWhereTheDrawingNeedsIt) {
  const struct {
    CellList cells;
    OpKind kind;
    float value;
  } cases[] = {
      {{n(29), n(0.5)}, OpKind::MiterLimit, 1.0f},
      {{n(29), n(NAN)}, OpKind::MiterLimit, 1.0f},
      {{n(29), n(4)}, OpKind::MiterLimit, 4.0f},
      {{n(35), n(-3)}, OpKind::ShadowBlur, 0.0f},
      {{n(35), t("x")}, OpKind::ShadowBlur, 0.0f},
      {{n(32), n(2)}, OpKind::GlobalAlpha, 2.0f},
      {{n(26), n(-1)}, OpKind::LineWidth, -1.0f},
  };
  // The miter limit has a floor of 1, which NaN also gets, and the blur has a floor of 0, which
  // text also gets. An alpha of 2 and a line width of -1 pass through unchanged, so whoever
  // replays the list has to expect them.
  for (const auto& c : cases) {
    auto list = convert(c.cells);
    ASSERT_EQ(list.ops.size(), 1u);
    EXPECT_EQ(list.ops[0].kind, c.kind);
    EXPECT_EQ(list.ops[0].values[0], c.value) << static_cast<int>(c.kind);
  }
  // NaN is unequal to itself, so this case can't stand in the table above, which compares with
  // EXPECT_EQ.
  auto nan = convert({n(26), n(NAN)});
  EXPECT_TRUE(std::isnan(nan.ops.at(0).values[0]));
}

TEST(CanvasConvert, DashListsRepeatOddCountsAndSkipNonNumbers) {
  auto dash = [](CellList items) {
    auto list = convert({n(30), Cell::list(std::move(items))});
    // -99 marks a result that is not one operation with a dash. No converted dash can hold it,
    // because a negative entry drops the call.
    return list.ops.size() == 1 && list.ops[0].dash ? *list.ops[0].dash : std::vector<float>{-99};
  };
  EXPECT_EQ(dash({n(1), n(2), n(3)}), (std::vector<float>{1, 2, 3, 1, 2, 3}));
  // Filtering comes before the count: the text is skipped, one number is left, and that odd count
  // is doubled to {5, 5}.
  EXPECT_EQ(dash({n(5), t("x")}), (std::vector<float>{5, 5}));
  // Negative zero does not count as a negative entry, so the call survives, and two entries are
  // even and stay as they are.
  EXPECT_EQ(dash({n(-0.0), n(2)}), (std::vector<float>{0, 2}));
  // An operand that is no list at all keeps its call with an empty dash, unlike a list with a
  // negative entry, which drops it.
  auto text = convert({n(30), t("1 2")});
  ASSERT_EQ(text.ops.size(), 1u);
  EXPECT_TRUE(text.ops[0].dash->empty());
}

TEST(CanvasConvert, CurrentColorBecomesAViewPaint) {
  // The keyword is matched without regard to case or surrounding spaces, unlike the cap and join
  // keywords.
  auto list = convert({n(0), n(24), t(" CURRENTCOLOR "), n(25), t("currentColor"), n(24), t("red")});
  ASSERT_EQ(list.ops.size(), 4u);
  EXPECT_EQ(list.ops[1].kind, OpKind::FillStyle);
  // The operation itself carries opaque black as its colour; the view paint with the same index
  // says what it really stands for.
  EXPECT_EQ(list.ops[1].paint.value, 0x000000FFu);
  EXPECT_EQ(list.ops[2].kind, OpKind::StrokeStyle);
  EXPECT_EQ(list.ops[3].paint, (paint::Paint{paint::PaintKind::Color, 0xFF0000FF, nullptr}));
  ASSERT_EQ(list.view_paints.size(), 2u);
  // `op` is an index into `ops`, counted with the save at 0, so the fill is 1 and the stroke 2.
  // The plain red at 3 adds no view paint.
  EXPECT_EQ(list.view_paints[0].op, 1u);
  EXPECT_TRUE(std::holds_alternative<paint::FillCurrentColor>(list.view_paints[0].paint));
  EXPECT_EQ(list.view_paints[1].op, 2u);
  EXPECT_TRUE(std::holds_alternative<paint::StrokeCurrentColor>(list.view_paints[1].paint));
}

// Returns an empty gradient when the list is not one operation with a gradient, so a test fails on
// a comparison and not on a null pointer. That fallback is static because a reference to it leaves
// the function. Otherwise the reference points at data `list` keeps alive, so the list has to be a
// named variable in the caller.
const paint::CanvasGradient& gradient(const paint::DisplayList& list) {
  static const paint::CanvasGradient none;
  if (list.ops.size() != 1 || !list.ops[0].paint.gradient) return none;
  return *list.ops[0].paint.gradient;
}

TEST(CanvasConvert, GradientStopsAreFilteredClampedAndStablySorted) {
  // Offsets and colours alternate. Of eight offsets six remain: the stop with the colour "nope"
  // goes, and so does the last 0.3, which has no colour. Then 2 becomes 1 and -1 becomes 0.
  CellList stops = {n(0.5), t("red"), n(0.2), t("blue"), n(0.5), t("lime"), n(2), t("black"),
                    n(0.1), t("nope"), n(NAN), t("white"), n(-1), t("#000"), n(0.3)};
  auto list = convert({n(24), Cell::list(CellList{n(0), n(1), n(2), n(3), n(4), Cell::list(stops)})});
  const auto& g = gradient(list);
  EXPECT_EQ(std::get<paint::LinearShape>(g.shape), (paint::LinearShape{1, 2, 3, 4}));
  ASSERT_EQ(g.stops.size(), 6u);
  // The two stops at 0.5 keep the order in which they were given, red before lime; an unstable
  // sort could swap them and reverse the hard edge.
  const std::vector<std::pair<float, std::uint32_t>> head = {
      {0.0f, 0x000000FF}, {0.2f, 0x0000FFFF}, {0.5f, 0xFF0000FF}, {0.5f, 0x00FF00FF}, {1.0f, 0x000000FF}};
  EXPECT_EQ(std::vector(g.stops.begin(), g.stops.begin() + 5), head);
  // The NaN offset is neither clamped nor dropped but sorted last. It is checked apart from the
  // other five because NaN equals nothing.
  EXPECT_TRUE(std::isnan(g.stops[5].first));
  EXPECT_EQ(g.stops[5].second, 0xFFFFFFFFu);
}

TEST(CanvasConvert, GradientShapesAndMissingStops) {
  auto conic = convert({n(25), Cell::list(CellList{n(2), n(0.5), n(10), n(20)})});
  EXPECT_EQ(std::get<paint::ConicShape>(gradient(conic).shape), (paint::ConicShape{0.5f, 10, 20}));
  EXPECT_TRUE(gradient(conic).stops.empty());
  // The first cell is the gradient's kind and the shape's numbers follow. Text where the stops
  // belong does not spoil the shape.
  auto radial = convert({n(24), Cell::list(CellList{n(1), n(1), n(2), n(3), n(4), n(5), n(6), t("not stops")})});
  EXPECT_EQ(std::get<paint::RadialShape>(gradient(radial).shape), (paint::RadialShape{1, 2, 3, 4, 5, 6}));
  // Numbers are read by position and missing ones become 0, so a radial gradient cut after four of
  // its six numbers is still a gradient, {1, 2, 3, 4, 0, 0}.
  auto shortRadial = convert({n(24), Cell::list(CellList{n(1), n(1), n(2), n(3), n(4)})});
  EXPECT_EQ(std::get<paint::RadialShape>(gradient(shortRadial).shape), (paint::RadialShape{1, 2, 3, 4, 0, 0}));
  auto shortLinear = convert({n(24), Cell::list(CellList{n(0), n(7)})});
  EXPECT_EQ(std::get<paint::LinearShape>(gradient(shortLinear).shape), (paint::LinearShape{7, 0, 0, 0}));
}

TEST(CanvasConvert, AnimatedValuesTakeOneSlotPerNodeInOrderOfFirstUse) {
  // Node 40 comes first and takes slot 0, node 41 takes slot 1. The alpha and the fill style then
  // reuse those slots, so five operations' worth of cells is not needed to see that `slots` stays
  // at two.
  auto list = convert({n(26), Cell::animated(40), n(2), Cell::animated(41), n(0), n(32), Cell::animated(40),
                       n(24), Cell::animated(41)});
  ASSERT_EQ(list.slots.size(), 2u);
  EXPECT_EQ(list.slots[0].bits, 40u);
  EXPECT_EQ(list.slots[1].bits, 41u);
  ASSERT_EQ(list.ops.size(), 4u);
  EXPECT_EQ(list.ops[0].slots.slot(0), 0u);
  EXPECT_EQ(list.ops[1].slots.slot(0), 1u);
  EXPECT_FALSE(list.ops[1].slots.slot(1));
  EXPECT_EQ(list.ops[2].slots.slot(0), 0u);
  // A paint names its slot in its own value: 1 here, the slot node 41 got from the translate.
  EXPECT_EQ(list.ops[3].paint, (paint::Paint{paint::PaintKind::Slot, 1, nullptr}));
}

TEST(CanvasConvert, NodesPastTheSlotLimitReadAsZero) {
  CellList cells;
  // The `<=` is deliberate: ids 0 to 65536 are one node more than the limit, so the last line
  // width finds no free slot.
  for (std::uint32_t id = 0; id <= kMaxSlots; ++id) {
    cells.push_back(n(26));
    cells.push_back(Cell::animated(id));
  }
  cells.push_back(n(24));
  cells.push_back(Cell::animated(static_cast<std::uint32_t>(kMaxSlots) + 1));
  cells.push_back(n(26));
  // Node 3 got its slot early on. A full table refuses new nodes but still finds the ones it has.
  cells.push_back(Cell::animated(3));
  auto list = convert(cells);
  EXPECT_EQ(list.slots.size(), kMaxSlots);
  // There are kMaxSlots + 1 line widths from the loop and one more at the end; the fill style of a
  // node without a slot is gone.
  ASSERT_EQ(list.ops.size(), kMaxSlots + 2);
  EXPECT_EQ(list.ops[kMaxSlots - 1].slots.slot(0), kMaxSlots - 1);
  EXPECT_FALSE(list.ops[kMaxSlots].slots.any());
  EXPECT_EQ(list.ops[kMaxSlots].values[0], 0.0f);
  EXPECT_EQ(list.ops.back().slots.slot(0), 3u);
}

// The payload has no type of its own, so the cast is right only for operations that carry a path.
// A null payload gives a null result, which callers have to test before they look at the elements.
const paint::CanvasPath* path_of(const paint::CanvasOp& op) {
  return static_cast<const paint::CanvasPath*>(op.payload.get());
}

// Which operands an animated value binds, operand by operand: every number
// operand of an operation or a path element (a Path2D's too) can take a
// slot; the plain numbers read it as 0 and take none.
TEST(CanvasConvert, AnimatedValuesBindTheOperandTheyStandFor) {
  const Cell a = Cell::animated(7), b = Cell::animated(8);
  const struct {
    const char* name;
    CellList cells;
    std::vector<std::optional<std::uint32_t>> slots;  // of the first op, or of its first element
    // True when the numbers belong to a path element in the payload, which then holds the slots;
    // false when the operation holds them itself.
    bool element;
  } cases[] = {
      {"translate y", {n(2), n(1), a}, {std::nullopt, 0}, false},
      {"transform, two nodes", {n(5), n(1), b, n(0), n(1), n(0), a}, {std::nullopt, 0, std::nullopt, std::nullopt, std::nullopt, 1}, false},
      {"one node twice", {n(21), a, a, n(3), n(4)}, {0, 0, std::nullopt, std::nullopt}, false},
      {"fillText y", {n(40), t("hi"), n(1), a, Cell::none()}, {std::nullopt, 0}, false},
      {"drawImage width", {n(42), t("a.png"), Cell::none(), n(0), n(0), a, n(5)}, {std::nullopt, std::nullopt, 0, std::nullopt}, false},
      {"shadow offset reads plain numbers", {n(36), a, b}, {std::nullopt, std::nullopt}, false},
      {"lineTo y", {n(9), n(1), a}, {std::nullopt, 0}, true},
      {"arc end angle", {n(12), n(0), n(0), n(5), n(0), a, Cell::boolean(true)}, {std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0, std::nullopt}, true},
      {"roundRect radius", {n(16), n(0), n(0), n(9), n(9), n(1), n(1), a, n(1)}, {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, 0, std::nullopt}, true},
      {"a Path2D's segment", {n(18), Cell::list(CellList{n(8), a, n(2)}), t("nonzero")}, {0, std::nullopt}, true},
  };
  // Expected entries are slot indices, not node ids. In "transform, two nodes" node 8 is met first
  // and gets slot 0, so node 7 gets slot 1. Positions count number operands alone: text, image
  // source and source rectangle are left out, so the width of drawImage is position 2.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto list = convert(c.cells);
    ASSERT_EQ(list.ops.size(), 1u);
    const paint::CanvasOp& op = list.ops[0];
    for (std::size_t i = 0; i < c.slots.size(); ++i) {
      SCOPED_TRACE(i);
      if (c.element) {
        ASSERT_TRUE(path_of(op));
        const paint::PathElement& e = path_of(op)->elements.at(0);
        EXPECT_EQ(e.slots.slot(i), c.slots[i]);
        // A bound operand keeps 0 as its own value, so the node's value comes through the slot and
        // nowhere else.
        if (c.slots[i]) EXPECT_EQ(e.values[i], 0.0f);
      } else {
        EXPECT_EQ(op.slots.slot(i), c.slots[i]);
      }
    }
    // The shadow offset case expects no slots in the list at all: reading an animated value as a
    // plain 0 must not use up a slot.
    const bool any_bound = std::ranges::any_of(c.slots, [](auto s) { return s.has_value(); });
    EXPECT_EQ(list.slots.empty(), !any_bound) << "a plain number names no node";
  }
}

TEST(CanvasConvert, PathCallsCarryTheirElement) {
  auto list = convert({n(12), n(1), n(2), n(3), n(0), n(6), Cell::boolean(true), n(16), n(0), n(0), n(10), n(10),
                       n(1), n(2), n(3), n(4), n(17)});
  ASSERT_EQ(list.ops.size(), 3u);
  const auto* arc = path_of(list.ops[0]);
  ASSERT_TRUE(arc);
  // The arc's direction becomes the element's flag, not a sixth number, so `values` ends with the
  // end angle 6.
  EXPECT_EQ(arc->elements.at(0), (paint::PathElement{paint::PathVerb::Arc, true, {1, 2, 3, 0, 6}}));
  EXPECT_EQ(path_of(list.ops[1])->elements.at(0),
            (paint::PathElement{paint::PathVerb::RoundRect, false, {0, 0, 10, 10, 1, 2, 3, 4}}));
  EXPECT_EQ(path_of(list.ops[2])->elements.at(0).verb, paint::PathVerb::Close);
}

TEST(CanvasConvert, FillTakesAPathAndARule) {
  // Three elements come from this: a move to (0, 0), a line to (5, 5), and the line parsed from
  // the text, which is appended to the recorded segments.
  Cell path = Cell::list(CellList{n(8), n(0), n(0), n(9), n(5), n(5), n(50), t("L 1 2")});
  auto list = convert({n(18), path, t("evenodd"), n(18), Cell::none(), t("EvenOdd"), n(19), path, n(20), path, n(3)});
  ASSERT_EQ(list.ops.size(), 4u);
  EXPECT_EQ(list.ops[0].rule, 1);
  ASSERT_TRUE(path_of(list.ops[0]));
  const auto& e = path_of(list.ops[0])->elements;
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[2], (paint::PathElement{paint::PathVerb::LineTo, false, {1, 2}}));
  EXPECT_EQ(list.ops[1].rule, 0);
  // A call given no path keeps a null payload and is still an operation. Its rule "EvenOdd" has
  // the wrong case and gives 0, as the number 3 does for the clip below.
  EXPECT_EQ(path_of(list.ops[1]), nullptr);
  EXPECT_EQ(list.ops[2].kind, OpKind::Stroke);
  EXPECT_EQ(list.ops[3].kind, OpKind::Clip);
  EXPECT_EQ(list.ops[3].rule, 0);
}

TEST(CanvasConvert, PathTextIsParsedOnceAndSharedWhenAlone) {
  Cell text = Cell::path_data("M 0 0 L 10 10 Z");
  // A path whose cells are nothing but one path text can use the parsed result as it is.
  Cell alone = Cell::list(CellList{n(50), text});
  auto first = convert({n(18), alone, t("nonzero")});
  auto second = convert({n(19), alone, n(19), Cell::list(CellList{n(50), text, n(9), n(1), n(1)})});
  ASSERT_EQ(first.ops.size(), 1u);
  ASSERT_EQ(second.ops.size(), 2u);
  // This compares pointers, not contents: two separate conversions hand out the same path object.
  // The mixed path below needs its own, with the three parsed elements and one line.
  EXPECT_EQ(first.ops[0].payload, second.ops[0].payload);
  ASSERT_EQ(path_of(first.ops[0])->elements.size(), 3u);
  EXPECT_EQ(path_of(second.ops[1])->elements.size(), 4u);
  // The parsed path is stored with the text. Copies of the cell share that storage, which is why
  // `text` sees what converting `alone` left there.
  const auto& cached = std::get<std::shared_ptr<const PathText>>(text.value)->parsed;
  EXPECT_EQ(cached, first.ops[0].payload);
}

TEST(CanvasConvert, TextsFontsAndImages) {
  auto list = convert({n(40), t("hi"), n(1), n(2), Cell::none(), n(41), Cell::none(), n(3), n(4), n(80),
                       n(37), t("bold 20px serif"), n(42), t("a.png"), Cell::none(), n(1), n(2), n(3), n(4),
                       n(42), t("b.png"), Cell::list(CellList{n(5), n(6)}), n(0), n(0), n(NAN), n(NAN)});
  ASSERT_EQ(list.ops.size(), 5u);
  const auto* fill = static_cast<const paint::CanvasText*>(list.ops[0].payload.get());
  EXPECT_EQ(*fill->text, "hi");
  EXPECT_FALSE(fill->max_width);
  EXPECT_EQ(list.ops[0].values[0], 1);
  EXPECT_EQ(list.ops[0].values[1], 2);
  const auto* stroke = static_cast<const paint::CanvasText*>(list.ops[1].payload.get());
  // Missing text becomes an empty string and the call stays, unlike an image without a source,
  // which is dropped.
  EXPECT_EQ(*stroke->text, "");
  EXPECT_EQ(stroke->max_width, 80.0f);
  const auto* font = static_cast<const paint::CanvasFont*>(list.ops[2].payload.get());
  EXPECT_EQ(font->weight, 700);
  EXPECT_EQ(font->size, 20);
  ASSERT_TRUE(font->family);
  EXPECT_EQ(*font->family, "serif");
  const auto* a = static_cast<const paint::CanvasImageDraw*>(list.ops[3].payload.get());
  EXPECT_EQ(*a->uri, "a.png");
  EXPECT_FALSE(a->source);
  EXPECT_EQ(list.ops[3].values[3], 4);
  const auto* b = static_cast<const paint::CanvasImageDraw*>(list.ops[4].payload.get());
  // A source rectangle with two numbers is filled up with zeros, while a missing one leaves
  // `source` empty.
  EXPECT_EQ(b->source, (std::array<float, 4>{5, 6, 0, 0}));
  EXPECT_TRUE(std::isnan(list.ops[4].values[2]));
}

TEST(CanvasConvert, CallIdsSaturateBeforeTheyAreLookedUp) {
  // NaN becomes 0, which is save, and 1.9 is cut to 1, which is restore. A number beyond the
  // 32-bit range stops at 2147483647, so the message names that and not 1e12.
  EXPECT_EQ(convert({n(NAN)}).ops.at(0).kind, OpKind::Save);
  EXPECT_EQ(convert({n(1.9)}).ops.at(0).kind, OpKind::Restore);
  EXPECT_EQ(failure({n(1e12)}), "qel canvas: unknown operation 2147483647");
}

}  // namespace
}  // namespace qel_js::canvas
