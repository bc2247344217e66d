/*
 * Drives a sheet's state through the operations its handlers call and compares the emitted events
 * and animation requests as exact text. `sheet` builds the state from props, `run` and `change`
 * act on it under the kept owner and then settle, and `animations` and `take_events` hand over
 * what has gathered since they were last called. No animation finishes by itself in these tests:
 * `animations` stores the reply of each timing and spring it lists, and `end_animations` answers
 * the stored ones. Requests must therefore be listed before they can be ended. Many tests start
 * from `open_and_settle`, which leaves both queues empty.
 */
#include "qel_base/sheet/state.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "qel_base/sheet/sheet.h"
#include "qel_base/testing/overlay_fixture.h"
#include "qel_base/testing/owners.h"
#include "qel_core/executor/animated.h"
#include "qel_core/messages/op_record.h"
#include "qel_core/reactive/reactive_typed.h"
#include "qel_core/records/time.h"

namespace qel_base::sheet {
namespace {

namespace ex = qel_core::executor;
namespace rec = qel_core::records;
namespace amb = qel_core::ambient;

constexpr std::string_view kSheet = "qel_base::sheet::Sheet";

// A Sheet made from its row, its state built under the view's owner, on an
// 800 x 800 window; the animation requests are kept as text and their
// completions answered by the test.
class SheetStateTest : public testing::OverlayFixture {
 protected:
  // The window is 800 high so that medium comes to 400, the number behind the offsets expected
  // below. The base set-up goes first because `window` writes into the fixture's runtime.
  void SetUp() override {
    OverlayFixture::SetUp();
    window(800, 800);
  }
  // The kept replies and records are let go before the base fixture is torn down, so that none of
  // them outlives it.
  void TearDown() override {
    replies_.clear();
    records_.clear();
    OverlayFixture::TearDown();
  }
  // Replaces the whole environment: an argument left out goes back to its default, so a later
  // plain `window(800, 800)` would lower the keyboard and turn reduced motion off again.
  void window(float w, float h, float keyboard = 0, bool reduce = false) {
    amb::AmbientEnvironment environment;
    environment.window_size = {w, h};
    environment.keyboard_height = keyboard;
    environment.reduce_motion = reduce;
    ASSERT_TRUE(amb::set_environment(rt_, environment));
    // The fixture's own `settle`, without arguments. Inside the class its name hides the sheet's
    // `settle(state)`.
    settle();
  }
  // The props are set before the state is built, because the own detent takes `defaultDetent` only
  // at construction. Calling this again replaces the component, owner and state that the other
  // helpers use.
  registry::TableComponent& sheet(std::vector<std::pair<std::string, std::string>> props) {
    registry::TableComponent& c = make(kSheet);
    for (const auto& [name, json] : props) set(c, name, json);
    component_ = &c;
    owner_ = testing::kept_owner();
    testing::under(owner_, [&] {
      state_ = new_sheet_state(inputs_of(c), 7);
    });
    settle();
    return c;
  }
  void change(std::string_view name, std::string_view json) {
    testing::under(owner_, [&] { set(*component_, name, json); });
    settle();
  }
  // Settling is part of the step, so work deferred past the handler's turn shows up in the same
  // batch of requests and events.
  template <class F>
  void run(F f) {
    testing::under(owner_, f);
    settle();
  }
  uint32_t id_of(r::ReactiveHandle value) { return (*ex::try_read_animated(value))->id; }
  // Only the current state's values have names. A request for a value of a state that `sheet` has
  // since replaced comes out as "?".
  std::string name_of(uint32_t id) {
    const std::pair<r::ReactiveHandle, std::string_view> names[] = {
        {state_.slide.presence, "presence"}, {state_.slide.offset, "offset"},     {state_.slide.offscreen_dx, "dx"},
        {state_.slide.offscreen_dy, "dy"},   {state_.panel_extent, "extent"},     {state_.swipe_factor, "swipe"}};
    for (const auto& [handle, name] : names)
      if (id_of(handle) == id) return std::string(name);
    return "?";
  }
  // The animation requests since the last call: "set NAME V", "timing NAME
  // V MS CURVE", "spring NAME V" (with " v=" and the velocity when given).
  std::vector<std::string> animations() {
    std::vector<std::string> out;
    for (ex::TaskRecord& record : records_) {
      if (const auto* set = std::get_if<ex::AnimationRequest>(&record.payload)) {
        // Requests of a kind other than `kSet` add no text, so an empty list does not prove that
        // none was made.
        if (set->kind == ex::AnimationRequest::kSet) out.push_back(fmt::format("set {} {}", name_of(set->id), set->value));
      } else if (auto* start = std::get_if<ex::AnimationStart>(&record.payload)) {
        const std::vector<float>& p = start->spec.parameters;
        const std::string name = name_of(start->value_id);
        // Kind 0 is a timing. Anything else is taken for a spring, and the stiffness and damping
        // checks below fail if it is not the sheet's spring.
        if (start->spec.kind == 0) {
          out.push_back(fmt::format("timing {} {} {} {}", name, start->spec.target.at(0), p.at(0), p.at(1)));
        } else {
          EXPECT_EQ(p.at(0), kSpringStiffness);
          EXPECT_EQ(p.at(1), kSpringDamping);
          // The fourth parameter is there only when a velocity was given, so "v=0" tells a
          // release's spring from a plain settle.
          out.push_back(fmt::format("spring {} {}{}", name, start->spec.target.at(0),
                                    p.size() > 3 ? fmt::format(" v={}", p[3]) : ""));
        }
        replies_.push_back({name, start->reply});
      }
    }
    // This drops records of other kinds too, such as element commands. A test that wants those
    // must read `records_` before it calls `animations`.
    records_.clear();
    return out;
  }
  // Answers the animations of `name` started so far (as `animations`
  // listed them).
  void end_animations(std::string_view name) {
    // Answers every unanswered reply of that name, oldest first, including those of animations
    // that a later one replaced. The exchange empties the slot, so a second call does not answer
    // it again.
    for (auto& [which, reply] : replies_)
      if (which == name && reply) ex::complete_reply<uint8_t>(std::exchange(reply, {}), 1);
    settle();
  }
  bool flag(r::ReactiveHandle signal) { return *r::get<bool>(signal, "a signal", false); }
  std::optional<uint32_t> index(r::ReactiveHandle memo) {
    return *r::get<std::optional<uint32_t>>(memo, "a memo", false);
  }
  // Opens by `defaultOpen`, lays the panel out 800 high and ends the
  // slide-in; the events and requests so far are dropped.
  void open_and_settle(std::vector<std::pair<std::string, std::string>> props) {
    props.emplace_back("defaultOpen", "true");
    sheet(std::move(props));
    // This layout starts the pending slide-in. The requests are then listed only to store their
    // replies; without that, the next step would have nothing to answer and the sheet would never
    // count as shown.
    run([&] { panel_layout(state_, 400, 800); });
    (void)animations();
    end_animations("presence");
    settle();
    // Shown, the panel springs to its detent's offset (where it is).
    (void)animations();
    // Taking the events here leaves the test with its own only. The check on the last one makes a
    // failed opening show up here and not as a puzzling mismatch later.
    const std::vector<std::string> events = take_events();
    EXPECT_TRUE(!events.empty() && events.back() == "open null") << fmt::format("{}", fmt::join(events, " | "));
  }

  // Replies in the order they were listed; answered ones stay as empty entries until the test
  // ends.
  std::vector<std::pair<std::string, ex::ReplyRef<uint8_t>>> replies_;
  // Null until `sheet` runs, and `change` dereferences it unchecked, so `sheet` has to come first.
  registry::TableComponent* component_ = nullptr;
  r::OptionalHandle owner_;
  SheetState state_;
};

// Here medium is index 0 and large index 1. Some tests write the list the other way round to show
// that an index follows the written order, not the height.
const std::string kMediumLarge = R"(["medium", "large"])";

// The named detents become plain strings and their number is dropped, while the other two kinds
// keep theirs in an object. A whole height still prints with its point, as 240.0.
TEST_F(SheetStateTest, DetentPayloads) {
  EXPECT_EQ(qel_util::json::to_string(detent_payload({kFraction, 0.5f})), R"({"detent":{"fraction":0.5}})");
  EXPECT_EQ(qel_util::json::to_string(detent_payload({kLarge, 0})), R"({"detent":"large"})");
  EXPECT_EQ(qel_util::json::to_string(detent_payload({kMedium, 0})), R"({"detent":"medium"})");
  EXPECT_EQ(qel_util::json::to_string(detent_payload({kHeight, 240})), R"({"detent":{"height":240.0}})");
}

TEST_F(SheetStateTest, DetentMemosFollowThePropsAndTheKeyboard) {
  sheet({{"detents", R"(["large", "medium"])"}});
  EXPECT_EQ(index(state_.active_detent), 1u) << "medium, the smaller, without a target";
  change("detent", R"("large")");
  EXPECT_EQ(index(state_.active_detent), 0u);
  // The active and effective detents are both large here, so this step alone cannot tell them
  // apart. The next one can: the prop moves the active detent to medium while the keyboard keeps
  // the effective one on large.
  window(800, 800, 300);
  EXPECT_EQ(index(state_.effective_detent), 0u) << "the tallest while the keyboard is up";
  change("detent", R"("medium")");
  EXPECT_EQ(index(state_.active_detent), 1u);
  EXPECT_EQ(index(state_.effective_detent), 0u);
  // With the keyboard down the effective detent falls back to the active one, which had already
  // changed to medium while the keyboard was up.
  window(800, 800, 0);
  EXPECT_EQ(index(state_.effective_detent), 1u);
  change("side", R"("left")");
  EXPECT_EQ(index(state_.active_detent), std::nullopt) << "a left sheet has no detents";
}

TEST_F(SheetStateTest, OpeningSlidesInAfterTheFirstLayoutAndReportsOpenOneTurnLater) {
  sheet({{"detents", kMediumLarge}, {"defaultDetent", R"("medium")"}});
  EXPECT_FALSE(flag(state_.slide.mounted));
  (void)animations();
  run([&] { popup::set_open(state_.open, true, popup::OpenChangeReason::TriggerPress); });
  EXPECT_TRUE(flag(state_.slide.mounted));
  // The panel has not been measured yet, so the window's height of 800 stands in for its extent.
  // No timing starts before the layout.
  EXPECT_EQ(animations(), (std::vector<std::string>{"set presence 0", "set offset 0", "set dy 800"}))
      << "placed off-screen by the viewport";
  EXPECT_TRUE(state_.slide.cells->slide_in_pending);
  // The panel measures 760, less than the window. Medium stays at 400, half the window, so its
  // offset is 760 - 400 = 360.
  run([&] { panel_layout(state_, 400, 760); });
  EXPECT_EQ(animations(), (std::vector<std::string>{"set extent 760", "set dy 760", "timing offset 360 280 2",
                                                     "timing presence 1 280 2"}))
      << "corrected to the measured panel, then the slide-in to medium's offset";
  EXPECT_EQ(take_events(), (std::vector<std::string>{R"(openChange {"open":true,"reason":"triggerPress"})"}));
  // Only the presence reply is answered and the offset's is left open, so `shown` and the "open"
  // event depend on presence alone.
  end_animations("presence");
  EXPECT_TRUE(flag(state_.slide.shown));
  EXPECT_EQ(take_events(), (std::vector<std::string>{"open null"}));
}

TEST_F(SheetStateTest, EscapeClosesWithASlideOutThenReportsClose) {
  open_and_settle({{"detents", kMediumLarge}});
  run([&] { request_close(state_, pressable::prop_handle(*component_, "closeOnEscape")); });
  EXPECT_EQ(take_events(),
            (std::vector<std::string>{"cancel null", R"(openChange {"open":false,"reason":"cancel"})"}));
  EXPECT_EQ(animations(), (std::vector<std::string>{"timing presence 0 200 1"}))
      << "with detents the offset stays where it is";
  // One millisecond short of the 200 ms slide-out the sheet must still be mounted. Answering the
  // presence reply then unmounts it.
  advance_ms(199);
  EXPECT_TRUE(flag(state_.slide.mounted));
  end_animations("presence");
  EXPECT_FALSE(flag(state_.slide.mounted));
  EXPECT_EQ(take_events(), (std::vector<std::string>{"close null"}));
}

TEST_F(SheetStateTest, ReopenedWhileSlidingOutSendsNoEvent) {
  open_and_settle({});
  run([&] { popup::set_open(state_.open, false, popup::OpenChangeReason::Cancel); });
  EXPECT_EQ(animations(), (std::vector<std::string>{"timing offset 0 200 1", "timing presence 0 200 1"}))
      << "without detents the offset goes back to 0 too";
  advance_ms(100);
  run([&] { popup::set_open(state_.open, true, popup::OpenChangeReason::TriggerPress); });
  EXPECT_EQ(animations(), (std::vector<std::string>{"timing offset 0 280 2", "timing presence 1 280 2"}));
  // Two presence replies are waiting, the slide-out's and the new slide-in's, and both are
  // answered. The first must not unmount a sheet that is open again, and the long wait after it
  // would bring out a late unmount.
  end_animations("presence");
  advance_ms(2000);
  EXPECT_TRUE(flag(state_.slide.mounted));
  EXPECT_TRUE(flag(state_.slide.shown));
  EXPECT_EQ(take_events(), (std::vector<std::string>{R"(openChange {"open":false,"reason":"cancel"})",
                                                     R"(openChange {"open":true,"reason":"triggerPress"})"}))
      << "neither close nor a second open";
}

// Dismissed while it slides in, the sheet slides out from where it got
// to and reports neither "open" (its slide-in never finished) nor "close";
// opened again, it reports "open" once its new slide-in ends.
TEST_F(SheetStateTest, DismissedDuringItsSlideInItReportsNoEvent) {
  sheet({{"defaultOpen", "true"}});
  run([&] { panel_layout(state_, 400, 800); });
  (void)animations();
  advance_ms(100);
  run([&] { popup::set_open(state_.open, false, popup::OpenChangeReason::Cancel); });
  EXPECT_EQ(animations(), (std::vector<std::string>{"timing offset 0 200 1", "timing presence 0 200 1"}));
  // This also answers the interrupted slide-in's reply, which must not count as having opened.
  end_animations("presence");
  advance_ms(2000);
  EXPECT_FALSE(flag(state_.slide.mounted));
  EXPECT_EQ(take_events(), (std::vector<std::string>{R"(openChange {"open":false,"reason":"cancel"})"}));
  run([&] { popup::set_open(state_.open, true, popup::OpenChangeReason::TriggerPress); });
  // The sheet was unmounted in between, so the new slide-in waits for a layout again.
  run([&] { panel_layout(state_, 400, 800); });
  (void)animations();
  end_animations("presence");
  EXPECT_EQ(take_events(), (std::vector<std::string>{R"(openChange {"open":true,"reason":"triggerPress"})",
                                                     "open null"}));
}

TEST_F(SheetStateTest, ReducedMotionClosesAtOnceAndStillReportsClose) {
  open_and_settle({});
  // Reduced motion is switched on only after the animated opening, so the test covers the close
  // alone. "close" then arrives without any reply being answered.
  window(800, 800, 0, true);
  run([&] { popup::set_open(state_.open, false, popup::OpenChangeReason::Cancel); });
  EXPECT_FALSE(flag(state_.slide.mounted));
  EXPECT_EQ(animations(), std::vector<std::string>{});
  EXPECT_EQ(take_events(),
            (std::vector<std::string>{R"(openChange {"open":false,"reason":"cancel"})", "close null"}));
}

TEST_F(SheetStateTest, BackdropPressAlwaysSendsCancel) {
  open_and_settle({{"closeOnBackdropPress", "false"}});
  run([&] { backdrop_press(state_); });
  EXPECT_EQ(take_events(), std::vector<std::string>{"cancel null"});
  EXPECT_TRUE(open_now(state_));
  change("closeOnBackdropPress", "true");
  run([&] { backdrop_press(state_); });
  EXPECT_EQ(take_events(),
            (std::vector<std::string>{"cancel null", R"(openChange {"open":false,"reason":"backdropPress"})"}));
}

TEST_F(SheetStateTest, ReleasesSnapToDetentsAndEmitTheirChange) {
  // `at` is the panel's offset on release, 0 being fully open. In the 800 high panel large rests
  // at 0 and medium at 400, so 330 is nearer medium, while 200 lies exactly halfway and stays on
  // large. 530 is still nearer medium than the end at 800, yet it dismisses when swiping is
  // allowed.
  struct Case {
    std::string name;
    std::string close_on_swipe;
    float at, velocity;
    std::vector<std::string> events;
    std::vector<std::string> springs;
  };
  const Case cases[] = {
      {"330 settles on medium", "false", 330, 0, {R"(detentChange {"detent":"medium"})"}, {"spring offset 400 v=0"}},
      {"200 stays on large", "false", 200, 0, {}, {"spring offset 0 v=0"}},
      {"530 with swipe dismisses", "true", 530, 0,
       {"cancel null", R"(openChange {"open":false,"reason":"swipe"})"}, {"timing presence 0 200 1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case builds a fresh sheet in the same fixture, with both queues emptied before the
    // drag.
    open_and_settle({{"detents", kMediumLarge}, {"defaultDetent", R"("large")"}, {"closeOnSwipe", c.close_on_swipe}});
    run([&] { drag_start(state_); });
    run([&] { drag_end(state_, {c.at, c.velocity, false}); });
    EXPECT_EQ(take_events(), c.events);
    EXPECT_EQ(animations(), c.springs);
  }
}

// The focused element (a field with its keyboard) gives up the focus as a
// drag begins: a Blur of the root, and nothing moves.
TEST_F(SheetStateTest, ADragStartAsksTheCoreToBlurTheFocus) {
  open_and_settle({{"detents", kMediumLarge}, {"defaultDetent", R"("medium")"}});
  records_.clear();
  run([&] { drag_start(state_); });
  std::vector<std::pair<m::ViewCommandKind, rec::NodeId>> commands;
  for (const ex::TaskRecord& record : records_) {
    const auto* element = std::get_if<ex::ElementCommand>(&record.payload);
    if (element == nullptr) continue;
    const auto* command = r::value_as<m::ViewCommand>(element->payload);
    ASSERT_NE(command, nullptr);
    // The record repeats the command's code and node outside the payload, and the two copies have
    // to agree.
    EXPECT_EQ(element->tag, command->written_code());
    EXPECT_EQ(record.id, command->node);
    commands.emplace_back(command->kind, command->node);
  }
  EXPECT_EQ(commands, (std::vector<std::pair<m::ViewCommandKind, rec::NodeId>>{{m::ViewCommandKind::Blur, rec::kRootNode}}));
  // Comes last because listing the animations clears the records read above.
  EXPECT_EQ(animations(), std::vector<std::string>{});
}

TEST_F(SheetStateTest, ACancelledOrTinyReleaseOnlyRestartsTheSpring) {
  open_and_settle({{"detents", kMediumLarge}, {"defaultDetent", R"("medium")"}, {"closeOnSwipe", "true"}});
  run([&] { drag_start(state_); });
  // The release is far down and fast, with swiping allowed, but the cancelled flag makes its
  // position and velocity count for nothing.
  run([&] { drag_end(state_, {700.0f, 900, true}); });
  EXPECT_EQ(animations(), std::vector<std::string>{"spring offset 400"});
  run([&] { drag_start(state_); });
  // Only 0.3 away from the resting offset of 400, which counts as no movement: no event, and a
  // spring without the release's velocity.
  run([&] { drag_end(state_, {400.3f, 0, false}); });
  EXPECT_EQ(animations(), std::vector<std::string>{"spring offset 400"});
  EXPECT_EQ(take_events(), std::vector<std::string>{});
  EXPECT_EQ(index(state_.active_detent), 0u);
}

TEST_F(SheetStateTest, AControlledDetentSpringsBackWhenTheScriptIgnoresTheChange) {
  open_and_settle({{"detents", kMediumLarge}, {"detent", R"("large")"}});
  run([&] { drag_start(state_); });
  run([&] { drag_end(state_, {330.0f, 0, false}); });
  EXPECT_EQ(take_events(), std::vector<std::string>{R"(detentChange {"detent":"medium"})"});
  // The first spring follows the release at once, before the script could answer. The test never
  // changes the `detent` prop, so the deferred settle returns to large at offset 0.
  EXPECT_EQ(animations(), (std::vector<std::string>{"spring offset 400 v=0", "spring offset 0"}))
      << "the deferred settle goes back to the prop's detent";
  EXPECT_EQ(index(state_.active_detent), 1u);
}

TEST_F(SheetStateTest, GrabberPressesStepThroughTheDetents) {
  open_and_settle({{"detents", R"(["large", "medium"])"}, {"defaultDetent", R"("large")"}});
  run([&] { grabber_press(state_); });
  EXPECT_EQ(take_events(), std::vector<std::string>{R"(detentChange {"detent":"medium"})"});
  EXPECT_EQ(animations(), std::vector<std::string>{"spring offset 400"});
  run([&] { grabber_press(state_); });
  EXPECT_EQ(take_events(), std::vector<std::string>{R"(detentChange {"detent":"large"})"});
  EXPECT_EQ(animations(), std::vector<std::string>{"spring offset 0"});
  // A press on the tallest detent went on to medium above, but "increment" stops at the tallest
  // and emits nothing.
  run([&] { grabber_action(state_, "increment"); });
  EXPECT_EQ(take_events(), std::vector<std::string>{}) << "already the tallest";
}

TEST_F(SheetStateTest, ReducedMotionTurnsSpringsIntoJumps) {
  open_and_settle({{"detents", kMediumLarge}, {"defaultDetent", R"("large")"}});
  window(800, 800, 0, true);
  (void)animations();
  run([&] { grabber_press(state_); });
  // A jump is a plain set, so there is no reply to answer.
  EXPECT_EQ(animations(), std::vector<std::string>{"set offset 400"});
}

TEST_F(SheetStateTest, TurningSwipeOffWhileOpenSlidesBack) {
  open_and_settle({{"closeOnSwipe", "true"}});
  change("closeOnSwipe", "false");
  // The panel is already at rest, and the slide back is requested all the same, with 0 and 1 as
  // its targets.
  EXPECT_EQ(animations(), (std::vector<std::string>{"set swipe 0", "timing offset 0 280 2", "timing presence 1 280 2"}));
  change("closeOnSwipe", "true");
  EXPECT_EQ(animations(), std::vector<std::string>{"set swipe 1"}) << "turning it on changes only the factor";
}

TEST_F(SheetStateTest, WithoutDetentsASwipeDismissesOnlyABottomSheet) {
  open_and_settle({{"closeOnSwipe", "true"}, {"side", R"("left")"}});
  run([&] { drag_start(state_); });
  // Even a far, fast release does not dismiss a left sheet. It goes back with the slide's timing,
  // since there is no detent to spring to.
  run([&] { drag_end(state_, {600.0f, 900, false}); });
  EXPECT_EQ(take_events(), std::vector<std::string>{});
  EXPECT_EQ(animations(), (std::vector<std::string>{"timing offset 0 280 2", "timing presence 1 280 2"}));
  change("side", R"("bottom")");
  (void)animations();
  run([&] { drag_start(state_); });
  // 300 of 800 at no speed is enough on a bottom sheet, so a dismissal does not need to pass the
  // middle.
  run([&] { drag_end(state_, {300.0f, 0, false}); });
  EXPECT_EQ(take_events(),
            (std::vector<std::string>{"cancel null", R"(openChange {"open":false,"reason":"swipe"})"}));
}

}  // namespace
}  // namespace qel_base::sheet
