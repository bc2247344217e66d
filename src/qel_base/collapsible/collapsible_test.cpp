/*
 * Checks the reveal's timing functions and then a built Collapsible under a clock that the tests
 * move by hand. The timing part compares settle times with a recorded integration and pins how a
 * wait is rounded and capped. The Collapsible part sets `open` and looks at three things: whether
 * the content is mounted, how the region is styled, and which spring requests and timers are
 * waiting. The fixture class renders the region once per Collapsible and keeps it, so later checks
 * read that same element.
 */
#include "qel_base/collapsible/collapsible.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include "qel_base/collapsible/reveal.h"
#include "qel_base/testing/clocked_fixture.h"

namespace qel_base::collapsible {
namespace {

namespace c = qel_core::components;
namespace m = qel_core::messages;
namespace r = qel_core::reactive;
namespace st = qel_core::style;
namespace ex = qel_core::executor;
namespace rec = qel_core::records;
namespace pr = qel_base::pressable;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Each spring is checked twice: against a rounded figure written here and against the matching row
// of the record.
TEST(RevealTiming, SettleTimesAgreeWithTheRecordedIntegrationWithinAThousandth) {
  // scripts/spring-settling-check.py integrated these springs' motion once.
  std::ifstream in(std::string(QEL_SOURCE_DIR) + "/src/qel_core/frame/transitions/testdata/spring_settling.txt");
  // An unopened file would leave the row list empty, so the test stops here with a plain reason.
  ASSERT_TRUE(in) << "the recorded integration";
  const struct {
    const char* what;
    m::Spring spring;
    float about_ms;
  } cases[] = {
      {"the default reveal spring", reveal_spring(std::nullopt), 264.5f},
      {"the decoder's defaults", {std::nullopt, std::nullopt, 170, 26, 1}, 531.0f},
      {"the tab indicator's spring", {std::nullopt, std::nullopt, 503.5512f, 38.1479f, 1}, 362.156f},
  };
  float k = 0, d = 0, mass = 0, ms = 0;
  std::vector<std::array<float, 4>> recorded;
  while (in >> k >> d >> mass >> ms) recorded.push_back({k, d, mass, ms});
  for (const auto& test : cases) {
    const float ours = settle_ms(test.spring);
    // The tolerance is relative: for 264.5 ms it allows about 0.26 ms either way.
    EXPECT_NEAR(ours, test.about_ms, test.about_ms * 1e-3f) << test.what;
    bool found = false;
    for (const auto& row : recorded) {
      // The three parameters are matched exactly as floats, so changing a spring constant means
      // adding its row to the record.
      if (row[0] != test.spring.stiffness || row[1] != test.spring.damping || row[2] != test.spring.mass) continue;
      found = true;
      EXPECT_NEAR(ours, row[3], row[3] * 1e-3f) << test.what;
    }
    // Without this check a spring absent from the record would pass unnoticed, as the loop would
    // compare nothing.
    EXPECT_TRUE(found) << test.what << " is not in the record";
  }
  // The default is (2π / 0.18)², critically damped.
  const double stiffness = std::pow(2 * M_PI / 0.18, 2);
  // The stiffness comes to about 1218.47. Twice its square root, about 69.81, is critical damping
  // for a mass of 1.
  EXPECT_FLOAT_EQ(kRevealStiffness, static_cast<float>(stiffness));
  EXPECT_FLOAT_EQ(kRevealDamping, static_cast<float>(2 * std::sqrt(stiffness)));
}

// Fractions are cut off, not rounded: 264.51 ms waits 264 ms, and 1500.9 ms waits 1 s and 500 ms.
// Negative and NaN times wait for nothing. The largest wait is UINT64_MAX ms, whose last three
// digits, 615, become the nanosecond part.
TEST(RevealTiming, TheCloseWaitIsWholeMillisecondsSaturating) {
  const struct {
    float ms;
    rec::Duration wait;
  } cases[] = {
      {264.51f, {0, 264'000'000}},
      {1500.9f, {1, 500'000'000}},
      {0, {}},
      {-3, {}},
      {kNaN, {}},
      {1.4e34f, {UINT64_MAX / 1000, 615'000'000}},
      {kInf, {UINT64_MAX / 1000, 615'000'000}},
  };
  for (const auto& test : cases) EXPECT_EQ(close_wait(test.ms), test.wait) << test.ms;
  // A spring that settles nothing takes no time.
  for (const m::Spring& bad : {m::Spring{std::nullopt, std::nullopt, kNaN, 26, 1},
                               m::Spring{std::nullopt, std::nullopt, 170, 0, 1},
                               m::Spring{std::nullopt, std::nullopt, 170, 26, -1},
                               m::Spring{std::nullopt, std::nullopt, kInf, 26, 1}}) {
    // Covers a NaN or infinite stiffness, no damping and a negative mass; each must give exactly 0
    // rather than a NaN or an endless time.
    EXPECT_EQ(settle_ms(bad), 0.0f);
  }
}

// A Collapsible on an engine thread in miniature: a manual clock, the
// region's element made as node 200, content given for the slot.
class CollapsibleTest : public testing::ClockedFixture {
 protected:
  // Builds the Collapsible with `props`, content given; with `reveal`
  // the region is rendered and made node 200.
  void make_collapsible(std::vector<std::pair<std::string_view, std::string_view>> props) {
    // Replaces the Collapsible of an earlier call, so one test can go through several cases.
    made_collapsible_ = build(kTypeName, nullptr, std::move(props));
    made_collapsible_.component->slot_filled("content", true);
    // Child 1 of the root is the conditional on `reveal`; child 0 is the children's outlet.
    if (holds(show_at(made_collapsible_.root, 1))) {
      // The region is rendered once and kept. Rendering it again would give a new element
      // description, while the node cell filled here is the one the requests are sent through.
      region_ = first_of(show_at(made_collapsible_.root, 1).children);
      *c::node_handle_cell(region_.props.extras->node_handle) = 200;
    }
  }
  // Whether the content slot's outlet is mounted.
  bool content_mounted() {
    // With `reveal` the answer comes from the conditional inside the kept region; without it, from
    // the fallback, which is rendered anew for each question.
    const c::Show& choice = show_at(made_collapsible_.root, 1);
    if (holds(choice)) return holds(show_at(region_, 0));
    return holds(show_of(first_of(choice.fallback)));
  }
  // Needs both the height and the pointer-events declaration; an open region has only the overflow
  // one.
  bool region_collapsed() {
    auto entries = region_.style.binding->entries();
    EXPECT_TRUE(entries);
    return entries && has_declaration(*entries, st::PropertyId::Height) &&
           has_declaration(*entries, st::PropertyId::PointerEvents);
  }
  // Applies the region's bindings first, so the entry reflects the present value of `open`.
  bool region_hidden() {
    const c::ElementProps props = applied(region_);
    const m::PropValue* v = entry(props, m::PropKind::AccessibilityGroup, pr::kElementsHiddenSubKind);
    EXPECT_NE(v, nullptr);
    return v && std::get<bool>(v->payload);
  }
  // The spring requests sent so far, taken: each one's node and timing.
  std::vector<std::pair<uint32_t, m::TransitionSpec>> take_requests() {
    // Taking empties the record list, so a second call reports only what came after the first.
    // Records that are not element commands are skipped.
    std::vector<std::pair<uint32_t, m::TransitionSpec>> out;
    for (ex::TaskRecord& record : take_records()) {
      const auto* command = std::get_if<ex::ElementCommand>(&record.payload);
      if (command == nullptr) continue;
      const auto* view = r::value_as<m::ViewCommand>(command->payload);
      EXPECT_NE(view, nullptr);
      EXPECT_EQ(command->tag, 0u) << "a layout animation";
      const auto* animation = view ? std::get_if<m::LayoutAnimationCommand>(&view->data) : nullptr;
      EXPECT_NE(animation, nullptr);
      if (animation == nullptr || !animation->update) continue;
      // Only the update part may be set: the region itself is neither created nor removed by the
      // motion.
      EXPECT_FALSE(animation->create || animation->remove);
      out.push_back({record.id, *animation->update});
    }
    return out;
  }

  Made made_collapsible_;
  // Filled only when the latest Collapsible has `reveal`; otherwise it still holds whatever was
  // there before.
  c::ElementBuilder region_;
};

TEST_F(CollapsibleTest, WithoutRevealTheContentFollowsOpenAtOnce) {
  make_collapsible({{"open", "true"}});
  EXPECT_TRUE(content_mounted()) << "mounted open shows at once";
  set(*made_collapsible_.component, "open", "false");
  EXPECT_FALSE(content_mounted());
  set(*made_collapsible_.component, "open", "true");
  EXPECT_TRUE(content_mounted());
  EXPECT_TRUE(take_requests().empty()) << "no motion";
  // The plain form never waits, so closing must leave no task behind.
  EXPECT_EQ(executor_->task_count(), 0u) << "no timer";
  // Without content for the slot there is nothing to mount.
  made_collapsible_.component->slot_filled("content", false);
  EXPECT_FALSE(content_mounted());
  // With no props `open` is false, so content that was given still stays out.
  make_collapsible({});
  EXPECT_FALSE(content_mounted()) << "mounted closed mounts nothing";
}

// Follows one close through its whole wait and then opens again.
TEST_F(CollapsibleTest, ClosingWithRevealKeepsTheContentUntilTheSpringSettles) {
  make_collapsible({{"open", "true"}, {"reveal", "true"}});
  EXPECT_TRUE(content_mounted());
  EXPECT_FALSE(region_collapsed());
  EXPECT_FALSE(region_hidden());
  // Being open at mount is not a change of `open`, so no spring runs.
  EXPECT_TRUE(take_requests().empty()) << "no motion at mount";

  set(*made_collapsible_.component, "open", "false");
  const auto requests = take_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].first, 200u) << "to the region";
  const m::TransitionSpec& spring = requests[0].second;
  EXPECT_EQ(spring.curve.code, 0u);
  // The last parameter is the initial velocity, which is 0 when the spring gives none.
  EXPECT_EQ(spring.curve.params, (std::array<float, 4>{kRevealStiffness, kRevealDamping, kRevealMass, 0}));
  EXPECT_NEAR(spring.duration, 264.5f, 0.3f);
  // The region collapses and leaves accessibility at once; only the
  // content waits.
  EXPECT_TRUE(region_collapsed());
  EXPECT_TRUE(region_hidden());
  EXPECT_TRUE(content_mounted());
  // The spring settles in about 264.5 ms and the wait is cut to 264 ms, so the content must still
  // be there at 263 ms and be gone at 265 ms.
  advance_ms(263);
  EXPECT_TRUE(content_mounted()) << "263 ms after closing";
  advance_ms(2);
  EXPECT_FALSE(content_mounted()) << "265 ms after closing";
  EXPECT_EQ(executor_->task_count(), 0u);

  // Opening mounts at once, with motion.
  set(*made_collapsible_.component, "open", "true");
  EXPECT_TRUE(content_mounted());
  // Opening sends a request as well, but the content does not wait for it.
  EXPECT_EQ(take_requests().size(), 1u);
  EXPECT_FALSE(region_collapsed());
}

// An empty spring object is still a given spring: its fields take the decoder's defaults of 170,
// 26 and 1, not those of the default reveal spring.
TEST_F(CollapsibleTest, ReopeningWithinTheSettleTimeKeepsTheContent) {
  make_collapsible({{"open", "true"}, {"reveal", "true"}, {"revealSpring", "{}"}});
  set(*made_collapsible_.component, "open", "false");
  const auto requests = take_requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].second.curve.params, (std::array<float, 4>{170, 26, 1, 0})) << "{} gives the defaults";
  EXPECT_NEAR(requests[0].second.duration, 531.0f, 0.5f);
  // 300 ms is well inside the settle time of about 531 ms, so the close is still waiting when
  // `open` turns true.
  advance_ms(300);
  set(*made_collapsible_.component, "open", "true");
  EXPECT_EQ(executor_->task_count(), 0u) << "the waiting timer is removed";
  // Now 900 ms after the first close, past its deadline; a timer left over from it would have
  // unmounted the content.
  advance_ms(600);
  EXPECT_TRUE(content_mounted());
  // Closing again starts a fresh wait of its own.
  set(*made_collapsible_.component, "open", "false");
  // Counted from the second close: the content is there at 500 ms and gone at 540 ms, either side
  // of 531 ms.
  advance_ms(500);
  EXPECT_TRUE(content_mounted());
  advance_ms(40);
  EXPECT_FALSE(content_mounted());
}

// Only a change of `open` starts motion; the other two props are merely consulted when that
// happens.
TEST_F(CollapsibleTest, SettingOpenToItsValueChangesNothing) {
  make_collapsible({{"open", "true"}, {"reveal", "true"}});
  set(*made_collapsible_.component, "open", "true");
  EXPECT_TRUE(take_requests().empty());
  EXPECT_EQ(executor_->task_count(), 0u);
  // `reveal` and the spring alone start nothing.
  set(*made_collapsible_.component, "revealSpring", "{\"stiffness\": 300}");
  EXPECT_TRUE(take_requests().empty());
  EXPECT_TRUE(content_mounted());
}

// Reduced motion drops the request and the wait, but `reveal` still selects the clipping region,
// so the collapsed style applies.
TEST_F(CollapsibleTest, ReducedMotionClosesAtOnceButKeepsTheCollapsedRegion) {
  qel_core::ambient::AmbientEnvironment environment;
  environment.os = qel_core::ambient::PlatformOs::Windows;
  environment.idiom = qel_core::ambient::Idiom::Desktop;
  environment.reduce_motion = true;
  ASSERT_TRUE(qel_core::ambient::set_environment(rt_, environment));
  make_collapsible({{"open", "true"}, {"reveal", "true"}});
  set(*made_collapsible_.component, "open", "false");
  EXPECT_FALSE(content_mounted());
  EXPECT_TRUE(region_collapsed());
  EXPECT_TRUE(region_hidden());
  EXPECT_TRUE(take_requests().empty());
  EXPECT_EQ(executor_->task_count(), 0u);
}

// Two extremes are covered. A time too long for any deadline unmounts the content within the
// change itself; a time of 0 still goes through a timer, so the content remains until the executor
// next runs.
TEST_F(CollapsibleTest, SpringsThatCannotBeTimedCloseWithoutStoppingTheThread) {
  const struct {
    const char* what;
    std::string_view spring;
    bool mounted_after_close;
    float duration;
  } cases[] = {
      // T about 1.4e34 ms: no deadline the clock can hold.
      {"damping 1e-30", "{\"damping\": 1e-30}", false, 1.4e34f},
      // T 0: the request still goes, the close completes on the next
      // timer turn.
      {"no damping", "{\"damping\": 0}", true, 0},
      {"a negative mass", "{\"mass\": -1}", true, 0},
  };
  for (const auto& test : cases) {
    make_collapsible({{"open", "true"}, {"reveal", "true"}, {"revealSpring", test.spring}});
    set(*made_collapsible_.component, "open", "false");
    const auto requests = take_requests();
    ASSERT_EQ(requests.size(), 1u) << test.what;
    // The tolerance is 5 percent of the expected time, so the cases that expect 0 must match
    // exactly.
    EXPECT_NEAR(requests[0].second.duration, test.duration, test.duration * 0.05f) << test.what;
    EXPECT_EQ(content_mounted(), test.mounted_after_close) << test.what;
    // No time is advanced: a wait of 0 is already due, and in the first case the content has gone
    // before this.
    executor_->run_ready();
    EXPECT_FALSE(content_mounted()) << test.what;
  }
}

// A node cell of 0 stands for a region without an element. The request has nowhere to go, but the
// close timer does not depend on it.
TEST_F(CollapsibleTest, ARequestWithoutARegionElementIsDropped) {
  make_collapsible({{"open", "true"}, {"reveal", "true"}});
  *c::node_handle_cell(region_.props.extras->node_handle) = 0;
  set(*made_collapsible_.component, "open", "false");
  EXPECT_TRUE(take_requests().empty());
  advance_ms(300);
  EXPECT_FALSE(content_mounted()) << "the close still completes";
}

// The last three names are refused: children and content arrive through slots, so they cannot be
// set by name even though the view reads a handle called "content".
TEST_F(CollapsibleTest, BadPropsFailWithTheirMessages) {
  make_collapsible({});
  const struct {
    std::string_view name;
    std::string_view json;
    std::string_view message;
  } cases[] = {
      {"open", "1", "expected a boolean, got 1"},
      {"reveal", "\"yes\"", "expected a boolean, got \"yes\""},
      {"revealSpring", "3", "expected a spring: `{ stiffness, damping, mass }`, got 3"},
      {"children", "1", "unknown prop `children`"},
      {"content", "1", "unknown prop `content`"},
      {"height", "1", "unknown prop `height`"},
  };
  for (const auto& test : cases) {
    const qel_util::JsonValue value = *qel_util::json::parse(test.json);
    auto done = made_collapsible_.component->set_named_prop(test.name, &value);
    ASSERT_FALSE(done) << test.name;
    // Only the end of the message is compared, which leaves room for a prefix in front of it.
    EXPECT_TRUE(done.error().ends_with(test.message)) << done.error();
  }
}

}  // namespace
}  // namespace qel_base::collapsible
