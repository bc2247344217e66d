/*
 * Checks which element a press at a window point reaches, what the script is told and how the
 * waiter is answered. `Card::press` queues a request and returns its reply cell, a step answers
 * it, and `Card::presses` drains the resulting events as text.
 */
#include "qel_core/frame/queries/press.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "qel_core/frame/frame_test_support.h"

namespace qel_core::frame::queries {
namespace {

namespace ev = records;
using records::NodeId;
using style::StyleInput;

constexpr auto kPress = records::to_byte(records::EventKind::Press);

// The root holds a pressable card (2) at (50, 50) sized 200 x 200, with a
// pressable button (3) at (20, 20) sized 60 x 40 and a label (4) that takes
// no presses inside the button.
struct Card : testing::CoreFixture {
  Card() {
    // Positions are relative to the parent, so the button starts at 50 + 20 = 70 in the window and
    // covers 70 to 130 across and 70 to 110 down.
    box(2, 1, 50, 50, 200, 200);
    box(3, 2, 20, 20, 60, 40);
    box(4, 3, 0, 0, 60, 40);
    listen(2, kPress);
    listen(3, kPress);
    (void)step();
  }
  void box(NodeId id, NodeId parent, float left, float top, float width, float height) {
    create(id);
    style(id, {{"position", StyleInput::str("absolute")},
               {"left", StyleInput::num(left)},
               {"top", StyleInput::num(top)},
               {"width", StyleInput::num(width)},
               {"height", StyleInput::num(height)}});
    insert(parent, id);
  }
  executor::ReplyRef<std::uint8_t> press(float x, float y, NodeId root = records::kRootNode) {
    auto reply = executor::make_reply<std::uint8_t>();
    state::PressQuery q;
    q.x = x;
    q.y = y;
    // The two clicks and the shift key are there to show that the event carries them over
    // unchanged.
    q.click_count = 2;
    q.modifiers.shift = true;
    q.root = root;
    q.reply = reply;
    core.press_queries.push_back(std::move(q));
    return reply;
  }
  // The press events queued for the script: "target local-x,local-y".
  std::vector<std::string> presses() {
    std::vector<std::string> out;
    for (const state::ScriptEvent& e : core.script_events) {
      const auto* event = std::get_if<ev::ElementEvent>(&e.record);
      if (!event || event->kind != records::EventKind::Press) continue;
      const auto* click = std::get_if<ev::PointerClick>(&event->payload);
      if (!click) {
        // A wrong payload leaves a line of its own, so the comparison fails instead of the event
        // being passed over.
        out.push_back("no click payload");
        continue;
      }
      out.push_back(fmt::format("{} {},{} page {},{} clicks {}{}", event->target, click->position.x, click->position.y,
                                click->page_position.x, click->page_position.y, click->click_count,
                                click->modifiers.shift ? " shift" : ""));
    }
    // Drops all script events and not only presses, so the next call sees just what was queued
    // since.
    core.script_events.clear();
    return out;
  }
};

TEST(PressAtPoint, GoesToTheInnermostElementThatTakesPresses) {
  struct Case {
    const char* what;
    float x, y;
    NodeId root;
    std::uint8_t taken;
    std::vector<std::string> events;
  };
  // At 80 the point is 80 - 70 = 10 into the button on both axes. At 200 it is past the button and
  // 200 - 50 = 150 into the card, which ends at 250, so 400 hits nothing.
  const Case cases[] = {
      {"over the label inside the button: the button",
       80,
       80,
       records::kRootNode,
       1,
       {"3 10,10 page 80,80 clicks 2 shift"}},
      {"on the card beside the button", 200, 200, records::kRootNode, 1, {"2 150,150 page 200,200 clicks 2 shift"}},
      {"on empty window space", 400, 400, records::kRootNode, 0, {}},
      {"a root that names no element", 80, 80, 99, 0, {}},
  };
  for (const Case& c : cases) {
    Card f;
    auto reply = f.press(c.x, c.y, c.root);
    (void)f.step();
    EXPECT_EQ(reply->value, std::optional<std::uint8_t>(c.taken)) << c.what;
    EXPECT_EQ(f.presses(), c.events) << c.what;
    EXPECT_TRUE(f.core.press_queries.empty()) << c.what;
  }
}

// Each request is answered once, in queue order, and wakes its waiter.
TEST(PressAtPoint, RequestsAreAnsweredInOrderEachOnceAndWakeTheirWaiters) {
  Card f;
  std::vector<int> woken;
  auto first = f.press(200, 200);
  auto second = f.press(80, 80);
  int i = 0;
  // Each waker copies its number when it is made, 0 for the first request and 1 for the second, so
  // `woken` records the order of the replies.
  for (auto* reply : {&first, &second}) {
    (*reply)->waker =
        executor::Waker{std::make_shared<const std::function<void()>>([&woken, n = i++] { woken.push_back(n); })};
  }
  (void)f.step();
  EXPECT_EQ(woken, (std::vector<int>{0, 1}));
  EXPECT_EQ(f.presses(), (std::vector<std::string>{"2 150,150 page 200,200 clicks 2 shift",
                                                   "3 10,10 page 80,80 clicks 2 shift"}));
  (void)f.step();
  // The second step finds no request left: no waiter is woken again and no event is repeated.
  EXPECT_EQ(woken.size(), 2u);
  EXPECT_TRUE(f.presses().empty());
}

}  // namespace
}  // namespace qel_core::frame::queries
