/*
 * Checks the padding and transition rules as plain functions, then the built view with the core's
 * side played by the test. The fixture catches the executor's records instead of running them;
 * `attach` supplies the node id, `answer_frames` replies to measurement questions and
 * `transitions` collects the queued animations. A measurement therefore reaches the style only
 * after the bar is attached and its question answered, and `computed` reads the result. Records
 * that `answer_frames` doesn't handle move to `kept_`, where frame waits and animations can be
 * found later.
 */
#include "qel_base/title_bar/title_bar.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

#include "qel_base/terminal/parts.h"
#include "qel_base/testing/control_fixture.h"
#include "qel_core/commands/dispatcher.h"
#include "qel_core/components/props/prop_records.h"
#include "qel_core/state/query_records.h"

namespace qel_base::title_bar {
namespace {

namespace amb = qel_core::ambient;
namespace c = qel_core::components;
namespace ex = qel_core::executor;
namespace m = qel_core::messages;
namespace rec = qel_core::records;
namespace st = qel_core::style;
namespace r = qel_core::reactive;

TEST(ControlPadding, FollowsTheBarsPlaceUnderTheCaptionControls) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    TitleBarFrame frame;
    amb::Edges insets;
    float width;
    ControlPadding padding;
  };
  // Insets are written top, right, bottom, left, and the frames below x, width, y, height.
  const amb::Edges right_controls{32, 138, 0, 0};
  // The third row gives 138 - (800 - 600) = -62, clamped to 0. The band's edges are exclusive: a
  // top of 32 isn't above a band bottom of 32, and a bar from -40 to -8 ends above the window.
  const Case cases[] = {
      {"full width under the right controls", {0, 800, 0, 32}, right_controls, 800, {0, 138}},
      {"ending 100 short of the right edge", {0, 700, 0, 32}, right_controls, 800, {0, 38}},
      {"ending further left than the controls reach", {0, 600, 0, 32}, right_controls, 800, {0, 0}},
      {"not measured yet", {}, right_controls, 800, {0, 0}},
      {"top at the band's bottom", {0, 800, 32, 32}, right_controls, 800, {0, 0}},
      {"wholly above the window", {0, 800, -40, 32}, right_controls, 800, {0, 0}},
      {"starting left of the left controls' end", {10, 790, 0, 32}, {28, 0, 0, 70}, 800, {60, 0}},
      {"starting right of the left controls", {100, 700, 0, 32}, {28, 0, 0, 70}, 800, {0, 0}},
      {"a NaN width gives no right padding", {0, 800, 0, 32}, right_controls, kNaN, {0, 0}},
      {"a NaN top gives none", {0, 800, 0, 32}, {kNaN, 138, 0, 0}, 800, {0, 0}},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(control_padding(k.frame, k.insets, k.width), k.padding) << k.name;
  }
}

TEST(InsetTransition, OnlyASideChangeUnderTheSameCaptionHeightEasesOut) {
  struct Case {
    const char* name;
    amb::Edges before, now;
    bool reduce;
    bool animates;
  };
  // Each row that must not animate differs from the first in one respect, so it shows which
  // condition blocked it.
  const Case cases[] = {
      {"right 138 to 92", {32, 138, 0, 0}, {32, 92, 0, 0}, false, true},
      {"left changed", {32, 0, 0, 70}, {32, 0, 0, 0}, false, true},
      {"the top changed too", {32, 138, 0, 0}, {40, 92, 0, 0}, false, false},
      {"reduced motion", {32, 138, 0, 0}, {32, 92, 0, 0}, true, false},
      {"nothing changed", {32, 138, 0, 0}, {32, 138, 0, 0}, false, false},
  };
  for (const Case& k : cases) {
    std::optional<m::LayoutAnimationCommand> t = inset_transition(k.before, k.now, k.reduce);
    ASSERT_EQ(t.has_value(), k.animates) << k.name;
    if (!t) continue;
    EXPECT_FALSE(t->create) << k.name;
    EXPECT_FALSE(t->remove) << k.name;
    ASSERT_TRUE(t->update) << k.name;
    EXPECT_EQ(t->update->curve.code, 4u) << "ease-out";
    EXPECT_EQ(t->update->duration, 180.0f);
    EXPECT_EQ(t->update->delay, 0.0f);
    EXPECT_EQ(t->update->property, 0u) << "opacity";
  }
}

// A title bar made by its row, its node id 5 once its element exists; the
// core's side played by answering the executor's queued records.
class TitleBarView : public testing::ControlFixture {
 protected:
  void SetUp() override {
    ControlFixture::SetUp();
    // Records are stored, not carried out, so nothing is answered until a test does it.
    executor_->set_request_runner([this](ex::TaskRecord record) { records_.push_back(std::move(record)); });
    environment_.os = amb::PlatformOs::Windows;
    environment_.idiom = amb::Idiom::Desktop;
    environment_.title_bar_insets = {32, 138, 0, 0};
    // The viewport is narrower than the window's 800 on purpose of the checks: taking 640 as the
    // width would pad an 800 wide bar by 138 - (640 - 800) = 298 instead of 138.
    environment_.window_size = {640, 480};
    amb::WindowState window;
    window.content_bounds = {0, 0, 800, 600};
    environment_.window = window;
    ASSERT_TRUE(amb::set_environment(rt_, environment_));
  }
  // Edits the kept copy and sets it whole, so changes add up over a test.
  void change(const std::function<void(amb::AmbientEnvironment&)>& edit) {
    edit(environment_);
    ASSERT_TRUE(amb::set_environment(rt_, environment_));
  }
  c::ElementBuilder build() {
    registry::TableComponent& bar = make(kTypeName);
    std::optional<c::ElementBuilder> root = bar.view();
    EXPECT_TRUE(root);
    return root ? std::move(*root) : c::ElementBuilder{};
  }
  // Writes the id into the cell the view reads. Tasks polled before this find 0 and end without a
  // question.
  static void attach(const c::ElementBuilder& bar, rec::NodeId id) {
    *c::node_handle_cell(bar.props.extras->node_handle) = id;
  }
  // Runs the tasks, then answers every frame question with `answer`;
  // answers how many were asked. Other records are kept.
  int answer_frames(const qel_core::state::FrameAnswer& answer) {
    // The tasks must be polled first, since it is their poll that queues the questions.
    executor_->run_ready();
    int asked = 0;
    // The vector is emptied before the walk, so a record queued while replying lands in the new
    // one and doesn't disturb the loop.
    for (ex::TaskRecord& record : std::exchange(records_, {})) {
      auto* query = std::get_if<ex::NodeQueryTask>(&record.payload);
      if (query && record.kind == ex::TaskRecord::Kind::MeasureFrame) {
        auto& frame = std::get<qel_core::state::FrameQuery>(query->query->query);
        EXPECT_EQ(frame.node, 5u);
        ex::complete_reply(frame.reply, answer);
        ++asked;
      } else {
        kept_.push_back(std::move(record));
      }
    }
    // Lets the waiting tasks take their replies and write the frame signal, so `computed` sees the
    // new padding on return.
    executor_->run_ready();
    return asked;
  }
  // The layout animations queued for node 5 since the last call.
  std::vector<m::LayoutAnimationCommand> transitions() {
    std::vector<m::LayoutAnimationCommand> out;
    executor_->run_ready();
    // Joins the new records to those `answer_frames` set aside earlier, keeping their order.
    for (ex::TaskRecord& record : std::exchange(records_, {})) kept_.push_back(std::move(record));
    for (const ex::TaskRecord& record : kept_) {
      const auto* command = std::get_if<ex::ElementCommand>(&record.payload);
      if (!command || record.kind != ex::TaskRecord::Kind::ElementCommand) continue;
      EXPECT_EQ(record.id, 5u);
      const auto* view = r::value_as<m::ViewCommand>(command->payload);
      EXPECT_NE(view, nullptr);
      if (view == nullptr) continue;
      // The tag beside the payload must agree with the command inside it.
      EXPECT_EQ(command->tag, view->written_code());
      if (const auto* t = std::get_if<m::LayoutAnimationCommand>(&view->data)) out.push_back(*t);
    }
    // Drops everything, also frame questions and frame waits, so a measurement queued before this
    // call is left unanswered.
    kept_.clear();
    return out;
  }
  // The frame's own origin is 0 and the window position goes in the separate origin, the only
  // place the view takes x and y from.
  static qel_core::state::FrameAnswer found(float x, float y, float width, float height) {
    return {true, {0, 0, width, height}, {x, y}};
  }
  // minHeight, paddingLeft, paddingRight as the bar's style gives them.
  using Declared = std::vector<std::pair<st::PropertyId, st::DeclaredValue>>;
  // Reduces style entries to property and value pairs that can be compared; entries that aren't
  // declarations are skipped.
  static Declared declared(const st::StyleEntries& entries) {
    Declared out;
    for (const st::StyleValue& value : entries)
      if (const auto* d = std::get_if<st::DeclarationEntry>(&value)) out.emplace_back(d->property, d->value);
    return out;
  }
  static Declared expected(double min_height, double left, double right) {
    return declared({terminal::declaration(st::PropertyId::MinHeight, min_height),
                     terminal::declaration(st::PropertyId::PaddingLeft, left),
                     terminal::declaration(st::PropertyId::PaddingRight, right)});
  }
  // Evaluates the bar's style binding at the time of the call, so it must come after the answers a
  // test wants to see.
  static Declared computed(const c::ElementBuilder& bar) {
    auto entries = bar.style.binding->entries();
    EXPECT_TRUE(entries);
    return entries ? declared(*entries) : Declared{};
  }

  amb::AmbientEnvironment environment_;
  std::vector<ex::TaskRecord> records_;
  std::vector<ex::TaskRecord> kept_;
};

TEST_F(TitleBarView, IsADraggableRowHoldingTheChildren) {
  c::ElementBuilder bar = build();
  EXPECT_EQ(declared(bar.style.entries),
            declared({terminal::declaration(st::PropertyId::FlexDirection, "row"),
                      terminal::declaration(st::PropertyId::AlignItems, "center"),
                      terminal::declaration(st::PropertyId::FlexShrink, 0.0)}));
  const m::PropValue* drag = entry(bar.props, m::PropKind::WindowDrag);
  ASSERT_NE(drag, nullptr);
  EXPECT_EQ(std::get<bool>(drag->payload), true);
  ASSERT_EQ(bar.children.size(), 1u) << "the children outlet";
}

TEST_F(TitleBarView, PadsClearOfTheControlsOnceMeasured) {
  c::ElementBuilder bar = build();
  // The caption height already sets the minimum, but the frame is still all zeros, so there is no
  // padding.
  EXPECT_EQ(computed(bar), expected(32, 0, 0)) << "before a measurement";
  EXPECT_EQ(answer_frames(found(0, 0, 800, 32)), 0) << "no node yet: nothing asked";
  attach(bar, 5);
  fire(bar, qel_core::records::EventKind::Layout,
       rec::FieldList{{{qel_core::commands::kLayoutField, rec::RectF{0, 0, 800, 32}}}});
  // The build's immediate tasks ended in the call above, so the only question is the layout
  // event's.
  EXPECT_EQ(answer_frames(found(0, 0, 800, 32)), 1);
  EXPECT_EQ(computed(bar), expected(32, 0, 138));

  fire(bar, qel_core::records::EventKind::Layout,
       rec::FieldList{{{qel_core::commands::kLayoutField, rec::RectF{0, 0, 700, 32}}}});
  EXPECT_EQ(answer_frames(found(0, 0, 700, 32)), 1);
  EXPECT_EQ(computed(bar), expected(32, 0, 38));

  fire(bar, qel_core::records::EventKind::Layout,
       rec::FieldList{{{qel_core::commands::kLayoutField, rec::RectF{0, 0, 700, 32}}}});
  // A default answer has `found` unset, so the task finishes without writing.
  EXPECT_EQ(answer_frames(qel_core::state::FrameAnswer{}), 1);
  EXPECT_EQ(computed(bar), expected(32, 0, 38)) << "a not-found answer keeps the frame";
}

TEST_F(TitleBarView, AWindowChangeMeasuresNowAndAFrameLater) {
  c::ElementBuilder bar = build();
  attach(bar, 5);
  // One is from the effect that watches the width and one from the first measurement. The third
  // task is still waiting for its frame.
  EXPECT_EQ(answer_frames(found(0, 0, 800, 32)), 2) << "the build's two measurements";
  // Throws away the build's frame wait, so the waits gathered below belong to the change alone.
  kept_.clear();
  change([](amb::AmbientEnvironment& e) { e.window->content_bounds.width = 900; });
  EXPECT_EQ(answer_frames(found(0, 0, 900, 32)), 1) << "now";
  // The bar fills the window again: 138 - (900 - 900) = 138.
  EXPECT_EQ(computed(bar), expected(32, 0, 138));
  // The frame start answers the waiting cell.
  std::deque<ex::TaskCellRef> waits;
  for (ex::TaskRecord& record : kept_) {
    if (auto* wait = std::get_if<ex::FrameWaitTask>(&record.payload)) waits.push_back(wait->cell);
  }
  kept_.clear();
  ASSERT_EQ(waits.size(), 1u);
  // Plays the start of the next frame, which lets the delayed task go on to ask its question.
  ex::start_frame(*executor_, waits);
  EXPECT_EQ(answer_frames(found(0, 0, 800, 32)), 1) << "a frame later";
  // The bar ends 100 short of the edge, so 138 - (900 - 800) = 38 remains.
  EXPECT_EQ(computed(bar), expected(32, 0, 38)) << "the window is 900 wide now";
}

TEST_F(TitleBarView, MinHeightFollowsTheCaptionHeightAndSideChangesAnimate) {
  c::ElementBuilder bar = build();
  attach(bar, 5);
  EXPECT_TRUE(transitions().empty()) << "the first run asks nothing";
  change([](amb::AmbientEnvironment& e) { e.title_bar_insets.right = 92; });
  std::vector<m::LayoutAnimationCommand> asked = transitions();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0], *inset_transition({32, 138, 0, 0}, {32, 92, 0, 0}, false));

  // The right inset goes back from 92 to 138 as well, but the top's move from 32 to 40 rules the
  // animation out.
  change([](amb::AmbientEnvironment& e) { e.title_bar_insets = {40, 138, 0, 0}; });
  EXPECT_TRUE(transitions().empty()) << "the caption height changed";
  // The padding is 0 because no frame question was answered in this test.
  EXPECT_EQ(computed(bar), expected(40, 0, 0));

  // The top stays at 40 and the right inset goes from 138 to 92, which would animate if motion
  // were not reduced. This relies on the unanimated change before it having become the baseline.
  change([](amb::AmbientEnvironment& e) {
    e.reduce_motion = true;
    e.title_bar_insets.right = 92;
  });
  EXPECT_TRUE(transitions().empty()) << "reduced motion";
}

// Even `children`, which the view reads through its own handle, is refused when set by name, and
// the error repeats the name given.
TEST_F(TitleBarView, KnowsNoPropByName) {
  registry::TableComponent& bar = make(kTypeName);
  for (const char* name : {"title", "children", "style"}) {
    const qel_util::JsonValue value = *qel_util::json::parse("\"x\"");
    auto done = bar.set_named_prop(name, &value);
    ASSERT_FALSE(done) << name;
    EXPECT_EQ(done.error(), std::string("unknown prop `") + name + "`");
  }
}

}  // namespace
}  // namespace qel_base::title_bar
