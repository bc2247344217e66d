/*
 * Checks what the measurement queries answer for frames, list positions, transition lengths and
 * texts. A test builds a `Scene`, puts a question with a reply cell into one of the core's queues,
 * runs a step or `frame_update` and reads the cell. The script's requests enter as view commands
 * instead and are read back from `script_events`, and a core call hands over its question as a
 * queued request. Invalid and unbounded transition lengths are tested by calling
 * `transition_length` directly.
 */
#include "qel_core/frame/queries/measurement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "qel_core/commands/prop_test_values.h"
#include "qel_core/records/testing/queueing_call.h"
#include "qel_core/frame/frame_test_support.h"
#include "qel_core/frame/frame_update.h"
#include "qel_core/services/query_queue.h"
#include "qel_core/messages/element_kinds.h"

namespace qel_core::frame::queries {
namespace {

namespace op = messages;
using commands::testing::pv;
using messages::PropKind;
using records::NodeId;
using style::StyleInput;

constexpr NodeId kList = 20;

StyleInput N(float v) { return StyleInput::num(v); }
StyleInput S(const char* v) { return StyleInput::str(v); }

// The root holds a scroll view (2) at (10, 20) sized 200 x 300 and scrolled
// 40 down, with blocks of 100 (3) and 80 x 50 (4); a list (20) of 50 rows of
// 40 in a 200-high viewport; a view (5) that is not in the tree.
struct Scene : testing::CoreFixture {
  Scene() {
    create(2, messages::element_kind::kScroll);
    style(2, {{"position", S("absolute")}, {"left", N(10)}, {"top", N(20)}, {"width", N(200)}, {"height", N(300)}});
    insert(1, 2);
    block(3, 2, 100, 100);
    block(4, 2, 80, 50);
    create(kList, messages::element_kind::kList);
    style(kList, {{"height", N(200)}});
    // With 50 rows of 40 the list's content is 2000 long. The expected indices and offsets below
    // rest on this product and on the 200 of the viewport.
    apply({op::SetNativeProp{kList, pv(PropKind::EstimatedItemSize, 40.0)}});
    apply({op::SetNativeProp{kList, pv(PropKind::Count, std::int64_t{50})}});
    insert(1, kList);
    create(5);
    (void)step();
    tree::ScrollViewRecord& scroll = *core.tree().element_mut(key(2)).scroll_view();
    // Scrolling moves the content up but leaves the frames alone: block 4 stays at y 100 in the
    // content and stands at 20 + 100 - 40 = 80 in the window.
    scroll.reported_y = 40;
    scroll.position_valid = true;
  }
  void block(NodeId id, NodeId parent, float width, float height) {
    create(id);
    // Without shrinking, a block keeps the stated size even if its siblings outgrow the parent, so
    // the expected positions are plain sums of the heights above.
    style(id, {{"width", N(width)}, {"height", N(height)}, {"flexShrink", N(0)}});
    insert(parent, id);
  }
  commands::ListState& list() { return *core.dispatcher.list_state(kList); }
  template <class T>
  executor::ReplyRef<T> ask(std::vector<state::QueryEntry<T>>& queue, NodeId id) {
    auto reply = executor::make_reply<T>();
    queue.push_back({id, reply});
    return reply;
  }
  // The script call answers queued for the script, as "call: json".
  std::vector<std::string> call_answers() {
    std::vector<std::string> out;
    for (const state::ScriptEvent& e : core.script_events) {
      const auto* answer = std::get_if<state::CallAnswer>(&e.record);
      if (!answer) continue;
      // A JSON null prints as "null", while an answer without a result, or with a result of
      // another type, prints as "no json", so a test can tell the two apart.
      const auto* json = answer->result ? std::get_if<qel_util::JsonValue>(&*answer->result) : nullptr;
      out.push_back(fmt::format("{}: {}", answer->call, json ? qel_util::json::to_string(*json) : "no json"));
    }
    return out;
  }
};

TEST(MeasurementQueries, AFrameQueryAnswersTheFrameAndTheWindowOriginOrNotFound) {
  struct Case {
    NodeId id;
    // In order: whether the element was found, its frame as x, y, width and height, and its origin
    // in the window.
    state::FrameAnswer answer;
  };
  const Case cases[] = {
      // 100 down in the view, which is 20 down and scrolled 40.
      {4, {true, {0, 100, 80, 50}, {10, 80}}},
      {2, {true, {10, 20, 200, 300}, {10, 20}}},
      {5, {}},   // not in the tree: not laid out
      {99, {}},  // names no element
  };
  Scene f;
  std::vector<executor::ReplyRef<state::FrameAnswer>> replies;
  for (const Case& c : cases) replies.push_back(f.ask(f.core.frame_queries, c.id));
  (void)f.step();
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // Comparing with a filled optional also proves that a reply came: an element that is not found
    // must get a default answer, and a cell left empty would fail.
    EXPECT_EQ(replies[i]->value, std::optional<state::FrameAnswer>(cases[i].answer)) << cases[i].id;
  }
  EXPECT_TRUE(f.core.frame_queries.empty());
}

TEST(MeasurementQueries, AListPositionIsTheRowStartAtTheScrollOffset) {
  struct Case {
    const char* what;
    bool inverted;
    bool connected;
    state::ListPosition answer;
  };
  const Case cases[] = {
      {"130 down: row 3 (120) and 10 past it", false, true, {true, 3, 10}},
      // From the end: 2000 - 130 - 200 = 1670, in row 41 (1640).
      {"inverted: counted from the end", true, true, {true, 41, 30}},
      {"not connected to the root", false, false, {}},
  };
  for (const Case& c : cases) {
    Scene f;
    // The list is taken out of the tree but not destroyed, so `f.list()` below still reaches its
    // state and only the connection to the root differs.
    if (!c.connected) f.remove(1, kList);
    (void)f.step();
    f.list().scroll_offset = 130;
    f.list().inverted = c.inverted;
    auto reply = f.ask(f.core.list_position_queries, kList);
    frame_update(f.core);
    EXPECT_EQ(reply->value, std::optional<state::ListPosition>(c.answer)) << c.what;
  }
}

TEST(MeasurementQueries, ATransitionLengthIsTheDurationOrTheSpringsSettlingTimePlusTheDelay) {
  struct Case {
    const char* what;
    std::vector<testing::StyleProperty> style;
    double ms;
  };
  // The spring's damping of 20 equals 2 * sqrt(100 * 1), which makes it critical with a frequency
  // of 10 per second. The distance left, (1 + 10t) * e^(-10t), falls to a thousandth at about t =
  // 0.9233 s, hence 923.3 ms before the delay. The timed case mixes units: 200 ms + 0.1 s = 300
  // ms.
  const std::vector<Case> cases = {
      {"critically damped spring", {{"transitionTimingFunction", S("spring(100, 20, 1)")}, {"transitionDelay", S("50ms")}},
       923.3 + 50},
      {"timed", {{"transitionDuration", S("200ms")}, {"transitionDelay", S("0.1s")}}, 300},
      {"no transition", {{"width", N(10)}}, 0},
  };
  for (const Case& c : cases) {
    Scene f;
    f.create(6);
    op::SetStyle command;
    command.node = 6;
    style::ComputedStyle scratch = style::make_computed_style();
    // The properties go through the style parser into the command's declarations, so the strings
    // are tested as well. `scratch` is required by the call and not read afterwards.
    for (const auto& p : c.style) (void)style::apply_object_property(command.declarations.edit(), scratch, p.name, p.value);
    f.apply({std::move(command)});
    f.insert(1, 6);
    auto reply = f.ask(f.core.transition_queries, 6);
    (void)f.step();
    // Stops the test when no reply came, because the next line dereferences the optional.
    ASSERT_TRUE(reply->value) << c.what;
    // The tolerance of 0.05 ms covers the settling time, which is written with one decimal.
    EXPECT_NEAR(reply->value->as_secs_f64() * 1000, c.ms, 0.05) << c.what;
  }
}

// A negative or NaN duration or delay counts as none while the other part
// still counts, and lengths that no duration holds saturate.
TEST(MeasurementQueries, InvalidPartsCountNoneAndUnboundedLengthsSaturate) {
  // The largest value the two fields can hold: all 64 bits of seconds and one nanosecond short of
  // another second.
  constexpr records::Duration kLongest{std::numeric_limits<std::uint64_t>::max(), 999'999'999};
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* what;
    float duration;
    float delay;
    records::Duration answer;
  };
  // Durations and delays are in milliseconds. 3.0e25 ms is 3.0e22 s, beyond the 1.8e19 s that 64
  // bits hold. 1.5 + 0.0000004 ms is 1500000.4 ns, which rounds down to 1500000.
  const Case cases[] = {
      {"negative duration", -50, 100, records::Duration::from_millis(100)},
      {"negative duration and delay", -50, -1, records::Duration{}},
      {"infinite duration", inf, 0, kLongest},
      {"infinite delay", 10, inf, kLongest},
      {"NaN delay", 250, nan, records::Duration::from_millis(250)},
      {"NaN duration", nan, 40, records::Duration::from_millis(40)},
      {"beyond 2^64 seconds", 3.0e25f, 0, kLongest},
      {"rounds to the nanosecond", 1.5f, 0.0000004f, records::Duration{0, 1'500'000}},
  };
  for (const Case& c : cases) {
    Scene f;
    // The transition is written straight into the computed style, so that NaN, infinite and
    // negative numbers reach the calculation without passing through the style parser.
    auto style = std::make_shared<style::ComputedStyle>(style::make_computed_style());
    style::TransitionRecord t;
    t.duration = c.duration;
    t.delay = c.delay;
    style->transition = t;
    f.core.tree().element_mut(f.key(4)).computed_style = style;
    EXPECT_EQ(transition_length(f.core, 4), c.answer) << c.what;
  }
  // Rounding has to carry into the seconds: 1999999999.9 ns becomes 2000000000 ns, which is 2 s
  // and 0 ns and not 1 s with a full billion nanoseconds.
  EXPECT_EQ(saturating_duration_from_millis(1999.9999999), (records::Duration{2, 0}));
}

TEST(MeasurementQueries, ATextQueryLeavesHiddenBranchesOut) {
  Scene f;
  f.create(30);
  f.paragraph(31, 32, "Hello ");
  f.create(33);
  // The paragraph with "secret" is not hidden itself. Its parent is, so the query has to skip the
  // whole branch and not just elements with this style.
  f.style(33, {{"display", S("none")}});
  f.paragraph(34, 35, "secret");
  f.paragraph(36, 37, "world");
  f.insert(30, 31);
  f.insert(33, 34);
  f.insert(30, 33);
  f.insert(30, 36);
  f.insert(1, 30);
  auto whole = f.ask(f.core.text_queries, 30);
  auto gone = f.ask(f.core.text_queries, 99);
  (void)f.step();
  EXPECT_EQ(whole->value, std::optional<std::string>("Hello world"));
  // An id that names no element is still answered, with an empty text, so its waiter is not left
  // hanging.
  EXPECT_EQ(gone->value, std::optional<std::string>(""));
}

// The script's measure and scroll-position requests are answered under
// their call ids, also for an element that is gone, in the frame update
// that follows them.
TEST(MeasurementQueries, TheScriptsMeasureRequestsAreAnsweredAsJsonUnderTheirCalls) {
  Scene f;
  f.list().scroll_offset = 130;
  // The operand is the call id under which the answer is expected.
  f.apply({op::ViewCommand{op::ViewCommandKind::Measure, 4, op::ViewOperand{7}}});
  f.apply({op::ViewCommand{op::ViewCommandKind::Measure, 99, op::ViewOperand{8}}});
  f.apply({op::ViewCommand{op::ViewCommandKind::MeasureScrollPosition, kList, op::ViewOperand{9}}});
  // Element 4 exists but is no list, so its scroll position is answered with null.
  f.apply({op::ViewCommand{op::ViewCommandKind::MeasureScrollPosition, 4, op::ViewOperand{10}}});
  frame_update(f.core);
  // The answers are compared in the order they are queued, which is not the order of the requests:
  // call 8, for the missing element, comes before call 7.
  EXPECT_EQ(f.call_answers(),
            (std::vector<std::string>{
                R"(8: null)",
                R"(7: {"bounds":{"origin":{"x":0.0,"y":100.0},"size":{"height":50.0,"width":80.0}},)"
                R"("pagePosition":{"x":10.0,"y":80.0}})",
                R"(9: {"index":3,"offset":10.0})", R"(10: null)"}));
  EXPECT_TRUE(f.core.dispatcher.view_commands().empty());
}

// A core call's service request queues the question; the frame update
// answers it and wakes the waiter.
TEST(MeasurementQueries, ACoreCallQueuesAQuestionThatTheWatchStepAnswers) {
  Scene f;
  auto reply = executor::make_reply<state::FrameAnswer>();
  bool woken = false;
  // The waker writes to a local by reference, which works because the step that calls it runs
  // before the test returns.
  reply->waker = executor::Waker{std::make_shared<const std::function<void()>>([&] { woken = true; })};
  auto request = std::make_shared<state::QueryRequest>(state::QueryRequest{state::FrameQuery{4, reply}});
  f.apply({records::testing::queueing_call(request)});
  (void)f.step();
  EXPECT_TRUE(woken);
  ASSERT_TRUE(reply->value);
  EXPECT_TRUE(reply->value->found);
  EXPECT_TRUE(f.core.frame_queries.empty());
}

}  // namespace
}  // namespace qel_core::frame::queries
