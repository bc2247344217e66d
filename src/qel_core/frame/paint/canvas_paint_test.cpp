/*
 * Drives canvas painting through whole watch steps and checks the drawings that come out as
 * `SetCanvas` updates. The fixture records a drawing and sets style and box, then collects what
 * the next step sends. Most cases put one view paint between two plain ops, so a test can look at
 * the replaced op by its position. The fixture's `canvas` member names the element that is drawn
 * on and expected in the updates, so it has to be switched before another canvas is used.
 */
#include "qel_core/frame/paint/canvas_paint.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <optional>
#include <utility>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qel_core/commands/prop_test_values.h"
#include "qel_core/frame/frame_test_support.h"
#include "qel_core/style/declared_value.h"
#include "qel_core/style/style_object.h"

namespace qel_core::frame::paint {
namespace {

using qel_core::paint::CanvasOp;
using qel_core::paint::OpKind;
using records::NodeId;
using style::StyleInput;
using Drawing = std::shared_ptr<const messages::CanvasDrawing>;

constexpr std::uint8_t kCanvasKind = 12;
constexpr NodeId kCanvas = 20;

CanvasOp op(OpKind kind) {
  CanvasOp o;
  o.kind = kind;
  return o;
}

// BeginPath, the op a view paint stands for (a Save), Stroke.
qel_core::paint::DisplayList marked(qel_core::paint::ViewPaint view) {
  // The op number given by the caller is overwritten with 1, the place of the Save, so the cases
  // below can write 0 there without effect.
  qel_core::paint::DisplayList list;
  list.ops = {op(OpKind::BeginPath), op(OpKind::Save), op(OpKind::Stroke)};
  view.op = 1;
  list.view_paints = {view};
  return list;
}

// Reads through `d` without a check, so callers assert first that a drawing arrived.
std::vector<OpKind> kinds(const Drawing& d) {
  std::vector<OpKind> out;
  for (const CanvasOp& o : d->display.ops) out.push_back(o.kind);
  return out;
}

// A 200 x 100 canvas under the root. Canvases keep their layout apart from
// their parent's, and the frame pipeline does not lay them out yet: the
// test gives the canvas its laid-out box.
class CanvasPaintTest : public ::testing::Test {
 public:
  void SetUp() override { make_canvas(kCanvas, {}); }
  // Also makes the new canvas the current one, because `restyle`, `set_box`, `draw` and `sent` act
  // on `canvas`. The node is created before it is styled, and the box is written last.
  void make_canvas(NodeId id, const std::vector<testing::StyleProperty>& style) {
    canvas = id;
    fx.create(id, kCanvasKind);
    restyle(style);
    fx.insert(1, id);
    set_box(200, 100);
  }
  // Writes the laid-out rectangle straight into the tree. This does not announce a resize: a test
  // that wants a repaint for the new size calls `canvas_resized` itself.
  void set_box(float w, float h) { fx.core.tree().element_mut(fx.key(canvas)).window_rect = {0, 0, w, h}; }
  // Returns the very pointer given to the core, so a test can tell an unchanged recording from a
  // painted copy by comparing pointers.
  Drawing draw(qel_core::paint::DisplayList list) {
    auto d = std::make_shared<messages::CanvasDrawing>();
    d->display = std::move(list);
    fx.apply({messages::SetCanvasDisplayList{d, canvas}});
    return d;
  }
  // The drawings of the next watch step's SetCanvas updates.
  std::vector<Drawing> sent() {
    std::vector<Drawing> out;
    // Running the step consumes the pending work, so a second call reports only what has changed
    // since. A step without a batch gives an empty result.
    std::optional<std::vector<records::ViewUpdate>> batch = watch_step(fx.core);
    if (!batch) return out;
    for (const records::ViewUpdate& u : *batch) {
      if (const auto* c = u.get_if<records::SetCanvas>()) {
        // Holds when a single canvas is repainted in the step; a test that expects several reads
        // the batch itself.
        EXPECT_EQ(c->node, canvas);
        out.push_back(std::dynamic_pointer_cast<const messages::CanvasDrawing>(c->list));
      }
    }
    return out;
  }
  // The canvas's 200 x 100 box with further style properties.
  void restyle(const std::vector<testing::StyleProperty>& more) {
    style::StyleEntries entries;
    // Applying a property needs a computed style to write to, but only the collected entries
    // travel in the command; the scratch style is dropped.
    style::ComputedStyle scratch = style::make_computed_style();
    std::vector<testing::StyleProperty> all = {{"width", StyleInput::num(200)}, {"height", StyleInput::num(100)}};
    all.insert(all.end(), more.begin(), more.end());
    for (const testing::StyleProperty& p : all) (void)style::apply_object_property(entries, scratch, p.name, p.value);
    messages::SetStyle command;
    command.node = canvas;
    command.declarations = std::move(entries);
    fx.apply({std::move(command)});
  }
  // A wrong count is recorded without ending the test, and null comes back when nothing was sent,
  // so callers assert on the pointer before they read it.
  Drawing sent_one() {
    std::vector<Drawing> all = sent();
    EXPECT_EQ(all.size(), 1u);
    return all.empty() ? nullptr : all.front();
  }

  testing::CoreFixture fx;
  NodeId canvas = kCanvas;
};

TEST_F(CanvasPaintTest, ViewPaintsTakeTheElementsStyleValues) {
  struct Case {
    std::string name;
    std::vector<testing::StyleProperty> style;
    qel_core::paint::ViewPaint view;
    std::function<void(const CanvasOp&)> check;
  };
  // The checks are returned and run later, so they capture the expected values by copy; a
  // reference to these parameters would dangle.
  auto color = [](OpKind kind, std::uint32_t c) {
    return [=](const CanvasOp& o) {
      EXPECT_EQ(o.kind, kind);
      EXPECT_EQ(o.paint.kind, qel_core::paint::PaintKind::Color);
      EXPECT_EQ(o.paint.value, c);
    };
  };
  auto width = [](float w) {
    return [=](const CanvasOp& o) {
      EXPECT_EQ(o.kind, OpKind::LineWidth);
      EXPECT_EQ(o.values[0], w);
      EXPECT_FALSE(o.slots.any());
    };
  };
  // Asserts that the dash pointer is set before reading it: a solid line has to arrive as an empty
  // list, not as null.
  auto dash = [](std::vector<float> d) {
    return [=](const CanvasOp& o) {
      EXPECT_EQ(o.kind, OpKind::LineDash);
      ASSERT_TRUE(o.dash);
      EXPECT_EQ(*o.dash, d);
    };
  };
  const StyleInput red = StyleInput::str("#ff0000");
  // The fallbacks carry a colour that differs from the expected one, so a mix-up shows. With a red
  // `color`, a fallback of the current colour given 0x00FF00FF must yield 0xFF0000FF: the kind
  // decides and the stored colour is ignored. Likewise a fallback of none yields 0 although
  // 0x123456FF stands beside it.
  const std::vector<Case> cases = {
      {"a stroke width without a style value is exactly 1", {}, {0, qel_core::paint::StrokeWidthPaint{}}, width(1.0f)},
      {"the style's stroke width",
       {{"strokeWidth", StyleInput::num(3)}},
       {0, qel_core::paint::StrokeWidthPaint{}},
       width(3)},
      {"a fill falling back to the current colour",
       {{"color", red}},
       {0, qel_core::paint::FillPaint{{qel_core::paint::kPaintCurrentColor, 0x00FF00FFu}}},
       color(OpKind::FillStyle, 0xFF0000FFu)},
      {"the style's fill over the fallback",
       {{"fill", StyleInput::str("#00ff00")}},
       {0, qel_core::paint::FillPaint{{qel_core::paint::kPaintColor, 0x123456FFu}}},
       color(OpKind::FillStyle, 0x00FF00FFu)},
      {"a fallback of none is transparent",
       {},
       {0, qel_core::paint::FillPaint{{qel_core::paint::kPaintNone, 0x123456FFu}}},
       color(OpKind::FillStyle, 0)},
      {"a stroke of currentColor",
       {{"color", red}, {"stroke", StyleInput::str("currentColor")}},
       {0, qel_core::paint::StrokePaint{{qel_core::paint::kPaintColor, 0x123456FFu}}},
       color(OpKind::StrokeStyle, 0xFF0000FFu)},
      {"the current colour, black by default",
       {},
       {0, qel_core::paint::StrokeCurrentColor{}},
       color(OpKind::StrokeStyle, 0x000000FFu)},
      {"the fill's current colour",
       {{"color", red}},
       {0, qel_core::paint::FillCurrentColor{}},
       color(OpKind::FillStyle, 0xFF0000FFu)},
      {"no dashes draw solid", {}, {0, qel_core::paint::StrokeDashPaint{}}, dash({})},
      {"the style's dashes",
       {{"strokeDasharray", StyleInput::str("4 2")}},
       {0, qel_core::paint::StrokeDashPaint{}},
       dash({4, 2})},
  };
  NodeId next = 40;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh canvas per case, 42, then 44 and so on, keeps one case's style from reaching the
    // next and stays clear of the fixture's own canvas.
    make_canvas(next += 2, c.style);
    draw(marked(c.view));
    Drawing d = sent_one();
    ASSERT_TRUE(d);
    EXPECT_TRUE(d->display.view_paints.empty());
    // None of these paints is a background, so one op is replaced by one op and the count stays at
    // three.
    ASSERT_EQ(d->display.ops.size(), 3u);
    EXPECT_EQ(d->display.ops[0].kind, OpKind::BeginPath);
    c.check(d->display.ops[1]);
  }
}

// The current colour a canvas paints with comes from its own style, else
// from its ancestors'; a change of the inherited colour paints the
// drawing again without a new recording.
TEST_F(CanvasPaintTest, TheCurrentColourIsInheritedWhenTheCanvasSetsNone) {
  constexpr NodeId kParent = 30;
  constexpr NodeId kOwnColour = 32;
  const auto blue = StyleInput::str("#0000ff");
  fx.create(kParent);
  fx.style(kParent, {{"color", blue}});
  fx.insert(1, kParent);
  // Gives the colour of the op at position 1, whether it sets the fill or the stroke, and nothing
  // when the drawing is missing or has another length.
  auto fill_color = [](const Drawing& d) -> std::optional<std::uint32_t> {
    if (!d || d->display.ops.size() != 3) return std::nullopt;
    return d->display.ops[1].paint.value;
  };
  struct Case {
    std::string name;
    NodeId id;
    std::vector<testing::StyleProperty> style;
    qel_core::paint::ViewPaint view;
    std::uint32_t expected;
  };
  const std::vector<Case> cases = {
      {"the fill's current colour from the parent", kCanvas, {}, {0, qel_core::paint::FillCurrentColor{}}, 0x0000FFFFu},
      {"a fallback of the current colour from the parent",
       kCanvas + 4,
       {},
       {0, qel_core::paint::StrokePaint{{qel_core::paint::kPaintCurrentColor, 0}}},
       0x0000FFFFu},
      {"the canvas's own colour wins",
       kOwnColour,
       {{"color", StyleInput::str("#ff0000")}},
       {0, qel_core::paint::FillCurrentColor{}},
       0xFF0000FFu},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The fixture has already created `kCanvas` under the root, so that one is not created again
    // but taken from the root below, before it goes under the parent.
    if (c.id != kCanvas) fx.create(c.id, kCanvasKind);
    // Has to be set before `restyle` and `draw`, which send their commands to this node.
    canvas = c.id;
    restyle(c.style);
    if (c.id == kCanvas) fx.remove(1, kCanvas);
    fx.insert(kParent, c.id);
    set_box(200, 100);
    draw(marked(c.view));
    EXPECT_EQ(fill_color(sent_one()), c.expected);
  }

  // The parent's colour changes: the canvas that inherits it is painted
  // again in the new colour; the one with a colour of its own is not.
  canvas = kCanvas;
  (void)sent();
  fx.style(kParent, {{"color", StyleInput::str("#00ff00")}});
  // Two canvases are repainted in this step, which `sent` would report as a failure for the second
  // node, so the batch is read directly.
  std::optional<std::vector<records::ViewUpdate>> batch = watch_step(fx.core);
  ASSERT_TRUE(batch);
  std::vector<std::pair<NodeId, std::uint32_t>> repainted;
  for (const records::ViewUpdate& u : *batch) {
    if (const auto* set = u.get_if<records::SetCanvas>()) {
      auto d = std::dynamic_pointer_cast<const messages::CanvasDrawing>(set->list);
      // The 1 stands in for an unreadable drawing; it equals neither expected colour, so the
      // comparison below fails instead of passing by chance.
      repainted.emplace_back(set->node, fill_color(d).value_or(1));
    }
  }
  // Sorted by node, so the test does not depend on the order of the updates. Canvases 20 and 24
  // inherit and turn green; 32 has its own red and must be absent.
  std::sort(repainted.begin(), repainted.end());
  const std::vector<std::pair<NodeId, std::uint32_t>> expected = {{kCanvas, 0x00FF00FFu},
                                                                   {kCanvas + 4, 0x00FF00FFu}};
  EXPECT_EQ(repainted, expected);
}

// The canvas's classes and its own style give its values field by field:
// what the style sets replaces the classes' value of that property only,
// and a class change paints the recording again.
TEST_F(CanvasPaintTest, ClassesAndTheCanvasStyleGiveItsValuesFieldByField) {
  // Sets the whole class text of the current canvas, so a class left out of a later call no longer
  // applies.
  auto classes = [&](const char* text) {
    fx.apply({messages::SetNativeProp{canvas, commands::testing::pv(messages::PropKind::Class,
                                                                    commands::testing::shared(text))}});
  };
  qel_core::paint::DisplayList list;
  list.ops = {op(OpKind::Save), op(OpKind::Save), op(OpKind::Save), op(OpKind::Stroke)};
  // Three view paints on three ops, so one drawing shows fill, width and stroke together and a
  // value that lands on the wrong op is seen.
  list.view_paints = {{0, qel_core::paint::FillPaint{{qel_core::paint::kPaintColor, 0x123456FFu}}},
                      {1, qel_core::paint::StrokeWidthPaint{}},
                      {2, qel_core::paint::StrokePaint{{qel_core::paint::kPaintColor, 0x123456FFu}}}};
  restyle({{"stroke", StyleInput::str("#0000ff")}});
  classes("fill-[#ff0000] stroke-2 stroke-[#00ff00]");
  draw(list);
  // Yields fill colour, stroke width and stroke colour in that order. The width is cast to an
  // integer to fit the same list, which is exact for the 2 and 4 used here; an unusable drawing
  // gives an empty list.
  auto values = [](const Drawing& d) {
    std::vector<std::uint32_t> out;
    if (!d || d->display.ops.size() != 4) return out;
    out = {d->display.ops[0].paint.value, static_cast<std::uint32_t>(d->display.ops[1].values[0]),
           d->display.ops[2].paint.value};
    return out;
  };
  EXPECT_EQ(values(sent_one()), (std::vector<std::uint32_t>{0xFF0000FFu, 2, 0x0000FFFFu}))
      << "the class fill and width, the style's stroke over the class stroke";

  // No `draw` comes before this step: the class change alone has to repaint the kept recording.
  // The stroke stays blue because the canvas style still sets it.
  classes("stroke-4");
  EXPECT_EQ(values(sent_one()), (std::vector<std::uint32_t>{0x123456FFu, 4, 0x0000FFFFu}))
      << "without a class fill the fallback paints; the new width without a new recording";
}

TEST_F(CanvasPaintTest, FitMapsTheDrawingsBoxOntoTheLaidOutCanvas) {
  struct Case {
    std::string name;
    qel_core::paint::FitPaint fit;
    std::array<float, 6> matrix;
  };
  // The element is 200 by 100. For a 100 by 100 box the factors are 2 and 1: fitting takes 1 and
  // leaves 100 across, half of it being 50; covering takes 2 and overflows by 100 down, hence -50.
  // The stretched case has 200 / 100 and 100 / 50, both 2, and moves the origin by -10 * 2 and -20
  // * 2; its alignment plays no part. A box of width 0 keeps the op's zero values.
  const std::vector<Case> cases = {
      {"uniform, centred", {true, false, 0.5f, 0.5f, 0, 0, 100, 100}, {1, 0, 0, 1, 50, 0}},
      {"uniform, covering, centred", {true, true, 0.5f, 0.5f, 0, 0, 100, 100}, {2, 0, 0, 2, 0, -50}},
      {"stretched, from an offset box", {false, false, 0.5f, 0.5f, 10, 20, 100, 50}, {2, 0, 0, 2, -20, -40}},
      {"an empty box shows nothing", {true, false, 0.5f, 0.5f, 0, 0, 0, 100}, {0, 0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    draw(marked({0, c.fit}));
    // Painted in the canvas phase, after layout gave the canvas its size.
    Drawing d = sent_one();
    ASSERT_TRUE(d);
    ASSERT_EQ(d->display.ops.size(), 3u);
    EXPECT_EQ(d->display.ops[1].kind, OpKind::Transform);
    EXPECT_EQ(d->display.ops[1].values, c.matrix);
  }
  // A new size paints the fitted drawing again.
  draw(marked({0, cases[0].fit}));
  (void)sent();
  set_box(100, 100);
  // With a 100 by 100 element both factors are 1 and nothing is left over, so the shift of 50 from
  // before must be gone.
  canvas_resized(fx.core, fx.key(kCanvas));
  Drawing d = sent_one();
  ASSERT_TRUE(d);
  EXPECT_EQ(d->display.ops[1].values, (std::array<float, 6>{1, 0, 0, 1, 0, 0}));
}

TEST_F(CanvasPaintTest, BackgroundsBecomeTheElementsBackgroundFilledIntoThePath) {
  // The area covers the whole canvas, and its last value is the fill rule, which the test looks
  // for again in the Fill op.
  qel_core::paint::BackgroundPaint area{0, 0, 200, 100, 1};
  draw(marked({0, area}));
  Drawing bare = sent_one();
  ASSERT_TRUE(bare);
  EXPECT_EQ(kinds(bare), (std::vector<OpKind>{OpKind::BeginPath, OpKind::Save, OpKind::Restore, OpKind::Stroke}))
      << "a transparent background without layers paints nothing";

  // Only the style changes here, so the recording from the first part is painted again. The
  // colour's fill comes first and the gradient's after it, which leaves the gradient on top.
  restyle({{"backgroundColor", StyleInput::str("#ff0000")},
           {"backgroundImage", StyleInput::str("linear-gradient(to right, red, blue)")}});
  Drawing filled = sent_one();
  ASSERT_TRUE(filled);
  EXPECT_EQ(kinds(filled), (std::vector<OpKind>{OpKind::BeginPath, OpKind::Save, OpKind::FillStyle, OpKind::Fill,
                                                OpKind::FillStyle, OpKind::Fill, OpKind::Restore, OpKind::Stroke}));
  const std::vector<CanvasOp>& ops = filled->display.ops;
  EXPECT_EQ(ops[2].paint.value, 0xFF0000FFu);
  EXPECT_EQ(ops[3].rule, 1);
  ASSERT_EQ(ops[4].paint.kind, qel_core::paint::PaintKind::Gradient);
  // Running to the right, the gradient line goes through the middle of the 200 by 100 area, from
  // (0, 50) to (200, 50).
  EXPECT_EQ(std::get<qel_core::paint::LinearShape>(ops[4].paint.gradient->shape),
            (qel_core::paint::LinearShape{0, 50, 200, 50}));
}

TEST_F(CanvasPaintTest, BackgroundsApplyInListOrderOnly) {
  qel_core::paint::DisplayList list;
  // Four different kinds, so the expected list shows which recorded ops were kept and which were
  // replaced.
  list.ops = {op(OpKind::BeginPath), op(OpKind::Stroke), op(OpKind::Clip), op(OpKind::Fill)};
  // The second background's op (1) lies behind the first's (2).
  list.view_paints = {{2, qel_core::paint::BackgroundPaint{}},
                      {1, qel_core::paint::BackgroundPaint{}},
                      {3, qel_core::paint::StrokeWidthPaint{}}};
  draw(list);
  Drawing d = sent_one();
  ASSERT_TRUE(d);
  // The Clip at 2 gives way to Save and Restore, while the Stroke at 1 stays as recorded. The line
  // width still replaces op 3, since it is swapped in before the backgrounds move later ops along.
  EXPECT_EQ(kinds(d), (std::vector<OpKind>{OpKind::BeginPath, OpKind::Stroke, OpKind::Save, OpKind::Restore,
                                           OpKind::LineWidth}));
}

TEST_F(CanvasPaintTest, AListWithoutViewPaintsIsSentAsRecorded) {
  qel_core::paint::DisplayList list;
  list.ops = {op(OpKind::BeginPath), op(OpKind::Fill)};
  Drawing recorded = draw(list);
  // Compares pointers, not contents: the recording itself must be sent, not an equal copy.
  EXPECT_EQ(sent_one(), recorded);
}

TEST_F(CanvasPaintTest, TheCanvasPhasePaintsEachLiveCanvasOnce) {
  // A fitted drawing is used and its first painting is taken out of the way, so the updates
  // counted below come from the keys pushed by hand.
  draw(marked({0, qel_core::paint::FitPaint{true, false, 0, 0, 0, 0, 100, 100}}));
  (void)sent();
  const std::uint32_t key = fx.key(kCanvas);
  for (int i = 0; i < 3; ++i) fx.core.deferred_canvases.push_back(key);
  EXPECT_EQ(sent().size(), 1u);
  // The key is queued while the canvas is alive and goes stale with the removal and release that
  // follow; the phase must skip it and not look the element up.
  fx.core.deferred_canvases.push_back(key);
  fx.remove(1, kCanvas);
  fx.release(kCanvas);
  EXPECT_TRUE(sent().empty());
}

}  // namespace
}  // namespace qel_core::frame::paint
