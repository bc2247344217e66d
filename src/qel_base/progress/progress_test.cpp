/*
 * Drives the progress view through real prop updates and reads back the element tree it built.
 * Each test makes one bar and builds its view once; later `set` calls change props, and the same
 * tree is then read again, so the checks also show that the bindings follow the props. The text
 * form needs two more inputs: a Layout event on the holder, which gives the line its width, and
 * the manual clock with the executor, which moves the sweep. Both are supplied by helpers of the
 * fixture class.
 */
#include "qel_base/progress/progress.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "qel_base/terminal/draw.h"
#include "qel_base/terminal/parts.h"
#include "qel_base/ambient/tokens.h"
#include "qel_base/testing/control_fixture.h"
#include "qel_base/testing/manual_clock.h"
#include "qel_core/commands/dispatcher.h"
#include "qel_core/executor/timer.h"

namespace qel_base::progress {
namespace {

namespace c = qel_core::components;
namespace m = qel_core::messages;
namespace r = qel_core::reactive;
namespace rec = qel_core::records;
namespace ex = qel_core::executor;
namespace st = qel_core::style;
using qel_core::records::EventKind;

// With an executor and a manual clock for the sweep.
class ProgressTest : public testing::ControlFixture {
 protected:
  // The base fixture is set up first and the manual clock put in after it, so a bar made in a test
  // body already finds the manual time.
  void SetUp() override {
    ControlFixture::SetUp();
    time_.install();
  }
  // The order matters: the components go first, while the executor and the manual clock still
  // exist, then the executor, then the clock. The base tears down last.
  void TearDown() override {
    made_.clear();
    rt_.executor.reset();
    time_.restore();
    ControlFixture::TearDown();
  }
  // Moving the clock runs no task by itself; run_ready lets the tasks that have become due run
  // before the caller looks at the line.
  void advance_ms(uint64_t ms) {
    time_.advance_ms(ms);
    executor_->run_ready();
  }
  // Applies the root's bindings afresh at every call, so the result reflects the props at that
  // moment. It also checks the fixed range of 0 to 100 each time. An empty result means the bar
  // reports no current value.
  static std::optional<float> now_of(const c::ElementBuilder& root) {
    const c::ElementProps props = applied(root);
    const m::PropValue* v = entry(props, m::PropKind::AccessibilityGroup, 1);
    EXPECT_NE(v, nullptr);
    // The payload is type-erased and this cast is unchecked: it relies on entry 1 of the
    // accessibility group holding an AccessibilityValue.
    auto record = std::static_pointer_cast<const m::AccessibilityValue>(std::get<std::shared_ptr<const void>>(v->payload));
    EXPECT_EQ(record->min, 0.0f);
    EXPECT_EQ(record->max, 100.0f);
    return record->now;
  }
  // The layout of the text form's measuring holder, `width` wide.
  static void lay_out(const c::ElementBuilder& holder, float width) {
    rec::FieldList fields;
    // Just the width varies between calls. With cells 9 wide, 45 gives 5 cells and 90 gives 10.
    fields.fields.push_back({qel_core::commands::kLayoutField, rec::RectF{0, 0, width, 18}});
    fire(holder, EventKind::Layout, fields);
  }
  // Counts of the three runs' cells.
  static std::string runs(const c::ElementBuilder& line) {
    std::string out;
    for (const c::ElementBuilder& part : line.children) {
      if (!out.empty()) out += ' ';
      // A cell is one character of three UTF-8 bytes, so a run of 9 bytes counts as 3 cells and an
      // empty run as 0. A cell character of another byte length would break this division.
      out += std::to_string(text_of(part).size() / 3);
    }
    return out;
  }

  testing::ManualTime time_;
};

TEST_F(ProgressTest, TheAccessibilityValueIsClampedAndUnsetWhileIndeterminate) {
  registry::TableComponent& bar = make(kTypeName);
  std::optional<c::ElementBuilder> root = bar.view();
  ASSERT_TRUE(root);
  EXPECT_EQ(role_of(*root), pressable::kRoleProgressbar);
  struct Case {
    std::string_view value;
    std::optional<float> now;
  } cases[] = {{"150", 100.0f}, {"-5", 0.0f}, {"42.5", 42.5f}, {"0", 0.0f}};
  // The root is not rebuilt between cases; 150 comes out as 100 and -5 as 0, while 42.5 keeps its
  // fraction.
  for (const Case& c : cases) {
    set(bar, "value", c.value);
    EXPECT_EQ(now_of(*root), c.now) << c.value;
  }
  set(bar, "indeterminate", "true");
  // `value` still holds the 0 of the last case, so this shows that `indeterminate` wins over a
  // value that is present.
  EXPECT_EQ(now_of(*root), std::nullopt);
}

TEST_F(ProgressTest, TheGraphicalIndicatorIsSizedOnlyWhileDeterminate) {
  registry::TableComponent& bar = make(kTypeName);
  std::optional<c::ElementBuilder> root = bar.view();
  ASSERT_TRUE(root);
  ASSERT_EQ(root->children.size(), 2u) << "the track, then the children";
  // The indicator sits inside the track, not beside it: the root's first child is the track and
  // the track's first child is the indicator.
  const c::ElementBuilder& indicator = root->children[0].children.at(0);
  ASSERT_TRUE(indicator.style.binding);
  set(bar, "value", "50");
  // entries() is taken once per state, so the two lists can be compared after the prop has
  // changed.
  auto sized = indicator.style.binding->entries();
  ASSERT_TRUE(sized);
  EXPECT_FALSE(sized->empty());
  set(bar, "indeterminate", "true");
  auto open = indicator.style.binding->entries();
  ASSERT_TRUE(open);
  // `value` is still 50 here. Exactly one entry may go; the rest of the indicator's style has to
  // stay while the bar is indeterminate.
  EXPECT_EQ(open->size(), sized->size() - 1) << "the width goes";
}

TEST_F(ProgressTest, TextFormFillsTheCellsOfItsWidth) {
  use_idiom(qel_core::ambient::Idiom::Terminal);
  registry::TableComponent& bar = make(kTypeName);
  std::optional<c::ElementBuilder> root = bar.view();
  ASSERT_TRUE(root);
  const c::ElementBuilder& holder = root->children[0];
  ASSERT_EQ(holder.children.size(), 2u) << "the one-space text and the line";
  const c::ElementBuilder& line = holder.children[1];
  // Without a layout the width is unknown, so all three runs are empty. The runs are the light
  // cells before the filled part, the filled cells and the light cells after it.
  EXPECT_EQ(runs(line), "0 0 0") << "empty before the first layout";
  set(bar, "value", "50");
  lay_out(holder, 45);  // 5 cells of 9
  // 45 / 9 is 5 cells and half of them is 2.5, drawn as 3 filled and 2 light. A determinate bar
  // fills from the left, so the first run stays at 0.
  EXPECT_EQ(runs(line), "0 3 2") << "2.5 rounds up";
  set(bar, "value", "12.5");
  lay_out(holder, 36);
  // 36 / 9 is 4 cells and 12.5 percent of them is 0.5, which rounds up to 1 and leaves 3.
  EXPECT_EQ(runs(line), "0 1 3");
  set(bar, "value", "150");
  // The width of 36 is kept from the last layout, and the value is clamped to 100 before the cells
  // are counted, so 4 of 4 are filled and not 6.
  EXPECT_EQ(runs(line), "0 4 0");
  lay_out(holder, 1e30f);
  // The value is still 150, so the whole line lies in the filled run and its length alone shows
  // the cap.
  EXPECT_EQ(text_of(line.children[1]).size(), terminal::kMaxCells * 3) << "a huge width is capped";
}

// The text form's runs take their colours as light/dark pairs: the light
// runs the theme's border pair, the filled run the mark colour until the
// indicator's style gives a background, whose colour then serves both
// schemes.
TEST_F(ProgressTest, TextFormColoursTheFilledRunWithTheIndicatorsBackground) {
  namespace el = qel_core::element;
  use_idiom(qel_core::ambient::Idiom::Terminal);
  registry::TableComponent& bar = make(kTypeName);
  std::optional<c::ElementBuilder> root = bar.view();
  ASSERT_TRUE(root);
  const c::ElementBuilder& line = root->children[0].children[1];
  ASSERT_EQ(line.children.size(), 3u);
  // Gives nothing unless the part's style is exactly one light/dark declaration of the text
  // colour, so the ASSERT_TRUE checks below also catch an extra or differently tagged declaration.
  auto colour_of = [](const c::ElementBuilder& part) -> std::optional<el::HslaPair> {
    const el::ElementStyle style = element_style_of(part);
    if (!style.rules || style.rules->size() != 1) return std::nullopt;
    const el::StyleDeclaration& d = (*style.rules)[0].declaration;
    if (d.tag != el::DeclarationTag::LightDarkColor || d.property != st::PropertyId::Color) return std::nullopt;
    return d.colors;
  };
  const el::HslaPair border = el::hsla_pair((*ambient::current_tokens())->color("border").value());
  const el::HslaPair mark = el::hsla_pair({terminal::kMarkColor, terminal::kMarkColor});
  // The alpha is the last byte, so this is opaque red, the same colour as the "#ff0000" of the
  // second case.
  const el::Hsla red = el::rgba_to_hsla(0xFF0000FF);
  struct Case {
    const char* what;
    const char* style;
    el::HslaPair filled;
  };
  const Case cases[] = {
      {"no indicator style", "null", mark},
      {"a background", R"({"backgroundColor": "#ff0000"})", {red, red}},
      {"a style without a background", R"({"opacity": 0.5})", mark},
  };
  // The cases share one bar and their order counts: the third follows the red one, so it also
  // shows that the earlier background is dropped.
  for (const Case& c : cases) {
    set(bar, "indicatorStyle", c.style);
    // Parts 0 and 2 are the light runs; they must keep the border pair whatever the indicator's
    // style says.
    for (size_t part : {0u, 2u}) {
      const std::optional<el::HslaPair> got = colour_of(line.children[part]);
      ASSERT_TRUE(got) << c.what << " " << part;
      EXPECT_TRUE(el::colour_pair_equal(*got, border)) << c.what << " " << part;
    }
    const std::optional<el::HslaPair> filled = colour_of(line.children[1]);
    ASSERT_TRUE(filled) << c.what;
    EXPECT_TRUE(el::colour_pair_equal(*filled, c.filled)) << c.what;
  }
}

TEST_F(ProgressTest, TheSweepMovesEvery120MillisecondsUnlessMotionIsReduced) {
  use_idiom(qel_core::ambient::Idiom::Terminal);
  registry::TableComponent& bar = make(kTypeName);
  set(bar, "indeterminate", "true");
  std::optional<c::ElementBuilder> root = bar.view();
  ASSERT_TRUE(root);
  const c::ElementBuilder& holder = root->children[0];
  const c::ElementBuilder& line = holder.children[1];
  lay_out(holder, 90);  // 10 cells
  // Runs what is ready before the clock moves, so that the first 120 ms are counted from this
  // point.
  executor_->run_ready();
  EXPECT_EQ(runs(line), "10 0 0") << "phase 0: no heavy cell";
  // 119 ms and then 1 ms test the step from both sides of its boundary.
  advance_ms(119);
  EXPECT_EQ(runs(line), "10 0 0");
  advance_ms(1);
  EXPECT_EQ(runs(line), "0 1 9") << "phase 1: cell 0";
  // One call per step, so the executor runs at every tick: 1 + 4 steps is phase 5. The segment is
  // now wholly inside the line and 3 cells long.
  for (int i = 0; i < 4; ++i) advance_ms(120);
  EXPECT_EQ(runs(line), "2 3 5") << "phase 5: cells 2 to 4";
  // 5 + 9 steps is phase 14. For 10 cells the cycle is 14 steps long, as the segment has to enter
  // and leave the line completely.
  for (int i = 0; i < 9; ++i) advance_ms(120);
  EXPECT_EQ(runs(line), "10 0 0") << "phase 14 repeats phase 0";
  // Determinate again: the timer stops.
  set(bar, "indeterminate", "false");
  // The count is read with no run_ready in between, so the task has to be gone as soon as the prop
  // changes.
  EXPECT_EQ(executor_->task_count(), 0u);
}

TEST_F(ProgressTest, ReducedMotionRunsNoTimerAndDrawsALightLine) {
  // The environment is built by hand because reduced motion has to be set along with the idiom,
  // and it is in place before the bar is made. Cells 9 wide turn the width of 90 into 10 cells.
  qel_core::ambient::AmbientEnvironment environment;
  environment.os = qel_core::ambient::PlatformOs::Windows;
  environment.idiom = qel_core::ambient::Idiom::Terminal;
  environment.cell_size = std::pair{9.0f, 18.0f};
  environment.reduce_motion = true;
  ASSERT_TRUE(qel_core::ambient::set_environment(rt_, environment));
  registry::TableComponent& bar = make(kTypeName);
  set(bar, "indeterminate", "true");
  std::optional<c::ElementBuilder> root = bar.view();
  ASSERT_TRUE(root);
  lay_out(root->children[0], 90);
  EXPECT_EQ(executor_->task_count(), 0u);
  // 500 ms would be more than four steps of 120, so a running sweep would show heavy cells by now.
  advance_ms(500);
  EXPECT_EQ(runs(root->children[0].children[1]), "10 0 0");
}

}  // namespace
}  // namespace qel_base::progress
