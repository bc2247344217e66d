/*
 * Checks the responder system from outside and its gesture arithmetic directly. The ResponderTest
 * cases build touch records, send them through the host's touch dispatch and compare three
 * results: the order of handler calls in a script array, the responder state in the context, and
 * the lock commands queued as op records. State carries over between records within a test, so
 * most cases are short sequences of start, move and end. The GestureStateTest cases need no script
 * and feed records straight to update_gesture.
 */
#include "qel_js/ui/touch.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qel_core/records/element_event.h"
#include "qel_js/dom/test_support.h"

namespace qel_js::inline ui::touch {
namespace {

namespace in = qel_core::input;
namespace ev = qel_core::records;
namespace op = qel_core::messages;

// One pointer of a record. The path lists the hit node first and then its ancestors; changed is
// true by default, so a point that merely stays down must say false.
struct TouchPointSpec {
  uint32_t identifier = 0;
  std::vector<uint32_t> path;
  float x = 0, y = 0;
  bool changed = true;
};

std::shared_ptr<in::TouchEvent> touch_record(in::Phase phase, double timestamp, std::vector<TouchPointSpec> points) {
  auto record = std::make_shared<in::TouchEvent>();
  record->detail.phase = phase;
  record->timestamp = timestamp;
  for (const TouchPointSpec& s : points) {
    in::TouchPoint p;
    p.identifier = s.identifier;
    p.words = s.path;
    // The hit node is the front of the path; an empty path gives target 0.
    p.target = s.path.empty() ? 0 : s.path.front();
    p.page_x = p.location_x = s.x;
    p.page_y = p.location_y = s.y;
    p.changed = s.changed ? 1 : 0;
    // The value that the event object shows to scripts as "touch".
    p.pointer_type = 2;
    record->points.push_back(std::move(p));
  }
  return record;
}

// A chain root > outer (2) > middle (4) > inner (6); `log` collects what
// the handlers saw, `on(node, name, body)` sets a touch prop.
class ResponderTest : public testing::DomFixture {
 protected:
  // The elements must be created in this order, because the tests name them by the fixed ids
  // below.
  void SetUp() override {
    DomFixture::SetUp();
    run("globalThis.log = [];"
        "globalThis.outer = element('view'); insert(root, outer);"
        "globalThis.middle = element('view'); insert(outer, middle);"
        "globalThis.inner = element('view'); insert(middle, inner);"
        "globalThis.on = (node, name, f) => prop(node, name, f);"
        "globalThis.note = (name) => (e) => { log.push(name); };");
    ASSERT_TRUE(errors.empty()) << errors[0].text;
    // Drops the records queued by building the tree, so that lock_commands() starts from an empty
    // queue.
    take_ops();
  }

  // Ids follow creation order; the next element a test makes gets 8, which the boundary test
  // relies on.
  static constexpr uint32_t kOuter = 2, kMiddle = 4, kInner = 6;
  const std::vector<uint32_t> path_ = {kInner, kMiddle, kOuter, 1};

  // Enters through the host and not through dispatch_touch, so exceptions that no boundary takes
  // arrive in the fixture's errors list.
  void send(std::shared_ptr<in::TouchEvent> record) {
    auto payload = std::make_shared<const ev::EventPayload>(ev::TouchPayload{std::move(record), 0});
    host::run_touch_dispatch(host(), kInner, 39, payload);
  }
  void start(double t = 0, float x = 0) { send(touch_record(in::Phase::Start, t, {{1, path_, x, 0}})); }
  void move(double t, float x = 0) { send(touch_record(in::Phase::Move, t, {{1, path_, x, 0}})); }
  // The one pointer is marked as changed, so no touches remain and the gesture ends.
  void end(double t = 9) { send(touch_record(in::Phase::End, t, {{1, path_, 0, 0}})); }

  std::string log() { return eval_string("log.join(' ')"); }
  void clear_log() { run("log.length = 0"); }
  std::optional<uint32_t> responder() { return context_state().responder.responder; }

  // The responder-lock commands queued since the last take: "41:node" or
  // "42:node".
  std::vector<std::string> lock_commands() {
    // Taking the ops empties the queue, so a second call reports only newer commands. Commands of
    // other kinds are consumed and left out.
    std::vector<std::string> out;
    for (const auto& record : take_ops()) {
      const auto* command = record.get_if<op::ViewCommand>();
      if (command == nullptr) continue;
      if (command->kind == op::ViewCommandKind::SetJsResponder) out.push_back("41:" + std::to_string(command->node));
      if (command->kind == op::ViewCommandKind::ClearJsResponder) out.push_back("42:" + std::to_string(command->node));
    }
    return out;
  }
};

TEST_F(ResponderTest, OnlyTheBooleanTrueClaims) {
  struct Case {
    const char* answer;
    bool granted;
  };
  // The cases share one fixture: end() clears the responder and the log is emptied, so a granted
  // case cannot affect the next one.
  for (const Case& c : {Case{"1", false}, Case{"'yes'", false}, Case{"({})", false}, Case{"true", true}}) {
    run(std::string("on(inner, 'onStartShouldSetResponder', () => ") + c.answer +
        "); on(inner, 'onResponderGrant', note('grant'));");
    start();
    EXPECT_EQ(responder().has_value(), c.granted) << c.answer;
    EXPECT_EQ(log(), c.granted ? "grant" : "") << c.answer;
    end();
    clear_log();
  }
}

TEST_F(ResponderTest, ACaptureClaimAtTheRootEndBeatsTheTargetsBubbleClaim) {
  run("on(inner, 'onStartShouldSetResponder', () => { log.push('inner asked'); return true; });"
      "on(middle, 'onStartShouldSetResponderCapture', () => { log.push('middle capture'); return false; });"
      "on(outer, 'onStartShouldSetResponderCapture', (e, g) => {"
      "  log.push('outer capture ' + g.numberActiveTouches); return true; });"
      "on(outer, 'onResponderGrant', note('outer grant'));"
      "on(outer, 'onResponderStart', note('outer start'));");
  start();
  // Neither inner nor middle appears: outer is the node nearest the root with handlers, it is
  // asked first, and its claim ends both passes. The grant and the start come from the same
  // record.
  EXPECT_EQ(log(), "outer capture 1 outer grant outer start");
  EXPECT_EQ(responder(), kOuter);
}

TEST_F(ResponderTest, ARefusedTerminationRejectsTheClaimantAndKeepsTheResponder) {
  run("on(inner, 'onStartShouldSetResponder', () => true);"
      "on(inner, 'onResponderTerminationRequest', () => { log.push('asked'); return false; });"
      "on(inner, 'onResponderMove', note('inner move'));"
      "on(inner, 'onResponderTerminate', note('inner terminate'));"
      "on(outer, 'onMoveShouldSetResponderCapture', () => true);"
      "on(outer, 'onResponderReject', note('outer reject'));"
      "on(outer, 'onResponderGrant', note('outer grant'));");
  start();
  move(5, 3);
  // Inner is the responder, so only outer, above it, is asked. The refusal leaves inner in place,
  // and inner then gets the move of that same record.
  EXPECT_EQ(log(), "asked outer reject inner move");
  EXPECT_EQ(responder(), kInner);

  // A termination request answered with anything but false gives it up.
  run("log.length = 0; on(inner, 'onResponderTerminationRequest', () => 0);");
  move(6, 4);
  // The number 0 is not the boolean false, so it does not refuse. Outer has no move handler, which
  // is why no move follows its grant.
  EXPECT_EQ(log(), "inner terminate outer grant");
  EXPECT_EQ(responder(), kOuter);
}

TEST_F(ResponderTest, TheResponderIsNotGrantedAgainNorAskedBelowItself) {
  run("on(inner, 'onMoveShouldSetResponder', () => { log.push('inner asked'); return true; });"
      "on(middle, 'onStartShouldSetResponder', () => true);"
      "on(middle, 'onMoveShouldSetResponder', () => { log.push('middle asked'); return true; });"
      "on(middle, 'onResponderGrant', note('grant'));");
  start();
  const uint32_t generation = context_state().responder.generation;
  clear_log();
  // The kept path is {6, 4} and the responder 4 is at index 1, so the candidates would begin at
  // index 2, past the end, and neither handler is asked.
  move(3, 1);
  // Only nodes above the responder are candidates; the responder itself
  // claiming again is no new grant.
  EXPECT_EQ(log(), "");
  EXPECT_EQ(context_state().responder.generation, generation);
}

TEST_F(ResponderTest, LiftingOneOfTwoFingersEndsWithoutRelease) {
  run("on(inner, 'onStartShouldSetResponder', () => true);"
      "on(inner, 'onResponderEnd', (e) => log.push('end ' + e.touches.length + '/' + e.changedTouches.length));"
      "on(inner, 'onResponderRelease', note('release'));");
  send(touch_record(in::Phase::Start, 0, {{1, path_, 0, 0}, {2, path_, 10, 0}}));
  // Finger 2 lifts while finger 1 stays: touches holds one point and changedTouches the other,
  // hence 1/1. With a touch left, the responder is kept and not released.
  send(touch_record(in::Phase::End, 1, {{1, path_, 0, 0, false}, {2, path_, 10, 0, true}}));
  EXPECT_EQ(log(), "end 1/1");
  EXPECT_EQ(responder(), kInner);
  // The last finger leaves touches empty, giving 0/1, and the release follows the end.
  send(touch_record(in::Phase::End, 2, {{1, path_, 0, 0, true}}));
  EXPECT_EQ(log(), "end 1/1 end 0/1 release");
  EXPECT_FALSE(responder().has_value());
  // Each end removes the path of its own changed pointer, so both entries are gone by now.
  EXPECT_TRUE(context_state().responder.paths.empty());
}

TEST_F(ResponderTest, AGrantThatTakesTheLockQueuesItAndClearingReleasesIt) {
  run("on(inner, 'onStartShouldSetResponder', () => true);"
      "on(inner, 'onResponderGrant', () => true);");
  start();
  // Taking the lock names the granted node, 6; the release further down names the root, 1.
  EXPECT_EQ(lock_commands(), std::vector<std::string>{"41:6"});
  EXPECT_TRUE(context_state().responder.lock);
  end();
  EXPECT_EQ(lock_commands(), std::vector<std::string>{"42:1"});
  EXPECT_FALSE(context_state().responder.lock);

  // A grant answering other than true takes no lock.
  run("on(inner, 'onResponderGrant', () => 1);");
  start(20);
  EXPECT_TRUE(lock_commands().empty());
  end(21);
  // Ending without a held lock must not queue a clear command either.
  EXPECT_TRUE(lock_commands().empty());
}

TEST_F(ResponderTest, AThrowingEndOnTheLastFingerIsRolledBack) {
  run("on(inner, 'onStartShouldSetResponder', () => true);"
      "on(inner, 'onResponderGrant', () => true);"
      "on(inner, 'onResponderEnd', () => { throw new Error('end broke'); });"
      "on(inner, 'onResponderRelease', note('release'));");
  start();
  // Discards the set command of the grant, so the check below sees just what the rollback queues.
  lock_commands();
  end();
  // The throw skips the normal clearing, yet no finger is left and the responder is still the
  // grant seen on entry, so the rollback removes it and releases the lock.
  EXPECT_FALSE(responder().has_value());
  EXPECT_EQ(lock_commands(), std::vector<std::string>{"42:1"});
  // The rollback calls no handlers, so release stays silent.
  EXPECT_EQ(log(), "");
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].text.find("end broke"), std::string::npos) << errors[0].text;
}

TEST_F(ResponderTest, AThrowingGrantDuringAMoveLeavesTheNewResponder) {
  run("on(inner, 'onStartShouldSetResponder', () => true);"
      "on(outer, 'onMoveShouldSetResponder', () => true);"
      "on(outer, 'onResponderGrant', () => { throw new Error('grant broke'); });"
      "on(outer, 'onResponderMove', note('outer move'));");
  start();
  move(1, 2);
  // Outer was recorded as responder before its grant handler threw, and a move does not end the
  // gesture, so nothing is rolled back.
  EXPECT_EQ(responder(), kOuter);
  ASSERT_EQ(errors.size(), 1u);
  // The failure stopped that event's responder events; the next move runs.
  EXPECT_EQ(log(), "");
  move(2, 3);
  EXPECT_EQ(log(), "outer move");
}

TEST_F(ResponderTest, StopPropagationEndsTheRawEventsButNotTheNegotiation) {
  run("on(outer, 'onTouchStartCapture', (e) => { log.push('outer capture'); e.stopPropagation(); });"
      "on(inner, 'onTouchStartCapture', note('inner capture'));"
      "on(inner, 'onTouchStart', note('inner bubble'));"
      "on(inner, 'onStartShouldSetResponder', (e) => { log.push('asked ' + e.stopped); return true; });"
      "on(inner, 'onResponderGrant', (e) => log.push('grant ' + (e.nativeEvent === e)));");
  start();
  // The stop at outer keeps both raw handlers of inner from running. The flag is reset before
  // negotiation, so inner is still asked and reads stopped as false.
  EXPECT_EQ(log(), "outer capture asked false grant true");
}

TEST_F(ResponderTest, PathsAreTakenWhenATouchStarts) {
  run("on(inner, 'onTouchMove', note('inner move'));");
  start();
  // Handlers set after the start are not on that touch's path.
  run("on(outer, 'onTouchMove', note('outer move'));");
  move(1);
  // At the start outer had no touch handler, so the path of this touch holds just inner.
  EXPECT_EQ(log(), "inner move");
  end();
  clear_log();
  start(10);
  move(11);
  // The new start records both nodes, and bubbling calls the target before its ancestor.
  EXPECT_EQ(log(), "inner move outer move");
}

TEST_F(ResponderTest, AnEventWithoutChangedPointsCallsNothing) {
  run("on(inner, 'onTouchMove', note('move')); on(inner, 'onStartShouldSetResponder', () => true);");
  start();
  // Inner is the responder by now, but with no changed point the dispatch returns before the raw
  // handlers.
  send(touch_record(in::Phase::Move, 1, {{1, path_, 5, 0, false}}));
  EXPECT_EQ(log(), "");
}

TEST_F(ResponderTest, TheEventObjectNamesTheFirstChangedPoint) {
  run("on(inner, 'onTouchStart', (e) => { globalThis.seen = e; });");
  send(touch_record(in::Phase::Start, 7.5, {{3, path_, 12, 4}}));
  // Object.keys lists own properties in the order they were set, so this pins the order of the
  // puts in event_object. stopPropagation and nativeEvent sit on the prototype and do not appear.
  EXPECT_EQ(eval_string("Object.keys(seen).join()"),
            "identifier,locationX,locationY,pageX,pageY,target,timestamp,pointerType,pressure,tiltX,tiltY,eraser,"
            "barrel,coalesced,modifiers,touches,changedTouches,stopped");
  EXPECT_EQ(eval_string("[seen.identifier, seen.pageX, seen.target, seen.timestamp, seen.pointerType].join()"),
            "3,12,6,7.5,touch");
  EXPECT_EQ(eval_string("Object.keys(seen.touches[0]).join()"),
            "identifier,target,pageX,pageY,locationX,locationY,timestamp,pointerType,pressure,tiltX,tiltY,eraser,"
            "barrel,coalesced");
  EXPECT_EQ(eval_string("JSON.stringify(seen.modifiers)"),
            R"({"control":false,"alt":false,"shift":false,"platform":false,"altGraph":false})");
}

TEST_F(ResponderTest, TheEventsModifiersAreTheKeysTheRecordCarries) {
  run("on(inner, 'onTouchStart', (e) => { globalThis.seen = e; });");
  std::shared_ptr<in::TouchEvent> record = touch_record(in::Phase::Start, 1, {{3, path_, 12, 4}});
  // Three modifiers are set and two left alone, so swapped arguments would show up in the result.
  record->detail.control = true;
  record->detail.platform = true;
  record->detail.alt_graph = true;
  send(record);
  EXPECT_EQ(eval_string("JSON.stringify(seen.modifiers)"),
            R"({"control":true,"alt":false,"shift":false,"platform":true,"altGraph":true})");
}

TEST_F(ResponderTest, AHandlerExceptionGoesToTheBoundaryOfTheNodesOwner) {
  // A node made under an owner with an error boundary.
  run_under_boundary("globalThis.guarded = element('view'); insert(inner, guarded);");
  run("on(guarded, 'onTouchStart', () => { throw new Error('caught'); });"
      "on(guarded, 'onStartShouldSetResponder', () => { log.push('asked'); return true; });");
  // The guarded element has id 8 and is the target, with its ancestors behind it.
  send(touch_record(in::Phase::Start, 0, {{1, {8, kInner, kMiddle, kOuter, 1}, 0, 0}}));
  EXPECT_TRUE(errors.empty()) << errors[0].text;
  // The boundary took it: the dispatch went on.
  EXPECT_EQ(log(), "asked");
  EXPECT_EQ(eval_string("failure()[0].message"), "caught");
}

// --- The gesture ---------------------------------------------------------

TEST(GestureStateTest, MovesTravelAndSmoothTheVelocity) {
  GestureState g;
  // The path content does not matter here: update_gesture reads positions, changed flags and the
  // time.
  auto at = [](in::Phase phase, double t, float x) {
    return *touch_record(phase, t, {{1, {2}, x, 0}});
  };
  update_gesture(g, at(in::Phase::Start, 100, 10));
  EXPECT_EQ(g.x0, 10);
  EXPECT_EQ(g.tracker.count, 1u);
  update_gesture(g, at(in::Phase::Move, 110, 20));
  EXPECT_FLOAT_EQ(g.tracker.translation.x, 10);
  // 10 units in 10 ms are 1000 units per second, and the new sample weighs 0.7 against a velocity
  // of 0 before it, which gives 700.
  EXPECT_FLOAT_EQ(g.tracker.velocity.x, 0.7f * 10 / 0.01f);
  // The same count at the same time changes nothing.
  const GestureState before = g;
  update_gesture(g, at(in::Phase::Move, 110, 50));
  // The position 50 is ignored altogether, so the next step is still measured from 20.
  EXPECT_EQ(g.tracker, before.tracker);
  // 0.2 ms later counts as 1 ms.
  update_gesture(g, at(in::Phase::Move, 110.2, 21));
  // From 20 to 21 is 1 unit over the minimum of 1 ms, again 1000 per second: 0.3 * 700 + 0.7 *
  // 1000 = 910.
  EXPECT_FLOAT_EQ(g.tracker.velocity.x, 0.3f * before.tracker.velocity.x + 0.7f * 1 / 0.001f);
  // An end leaves it; a new start begins at rest.
  update_gesture(g, at(in::Phase::End, 200, 0));
  EXPECT_EQ(g.tracker.count, 1u);
  // The single point is changed, so this is a fresh start that drops the travel and velocity left
  // over from before.
  update_gesture(g, at(in::Phase::Start, 300, 40));
  EXPECT_EQ(g.tracker.translation.x, 0);
  EXPECT_EQ(g.tracker.velocity.x, 0);
  EXPECT_EQ(g.x0, 40);
}

TEST(GestureStateTest, AnAddedFingerMovesOnlyTheReference) {
  GestureState g;
  update_gesture(g, *touch_record(in::Phase::Start, 0, {{1, {2}, 0, 0}}));
  update_gesture(g, *touch_record(in::Phase::Move, 10, {{1, {2}, 10, 0}}));
  const float dx = g.tracker.translation.x;
  // A second finger: not every point changed, so not a fresh gesture.
  update_gesture(g, *touch_record(in::Phase::Start, 20, {{1, {2}, 10, 0, false}, {2, {2}, 30, 0, true}}));
  // The centroid jumps from 10 to (10 + 30) / 2 = 20 because the count changed, not because a
  // finger moved, so the travel stays as it was.
  EXPECT_EQ(g.tracker.translation.x, dx);
  EXPECT_EQ(g.tracker.count, 2u);
  EXPECT_FLOAT_EQ(g.tracker.centroid.x, 20);
  // The origin belongs to the first finger's start and is not moved by the second.
  EXPECT_EQ(g.x0, 0);
}

}  // namespace
}  // namespace qel_js::ui::touch
