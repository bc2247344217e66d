// The script's touch responder taking the pointers from the native
// gestures: the commands arrive in a batch of view updates, as the engine
// sends them.
#include "qel_platform_windows/input/js_responder.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "qel_platform_windows/input/pointer_test_support.h"
#include "qel_platform_windows/surface/drain.h"

namespace qel_platform_windows::input {
namespace {

using vu::EventKind;
using ee::ViewCommandKind;

constexpr std::uint64_t kPans = testing::handler_bit(EventKind::PanStart) | testing::handler_bit(EventKind::PanEnd);

class JsResponderTest : public PointerDispatch {
 protected:
  // The command as the engine forwards it: SetJsResponder carries its
  // operand boxed, ClearJsResponder goes to the root.
  void responder(ViewCommandKind kind, vu::NodeId node, std::optional<std::uint32_t> block) {
    vu::ViewCommand command{.code = ee::to_byte(kind)};
    if (block) command.args = vu::ViewCommand::Boxed(std::make_shared<const ee::ViewOperand>(ee::ViewOperand{*block}));
    std::vector<vu::ViewUpdate> updates;
    updates.emplace_back(vu::Command{node, std::move(command)});
    (void)surface::apply_view_updates(*surface, updates);
  }
  // A mouse pan of view 2 under way: 30 DIPs to the right of its start.
  void start_pan() {
    add(*surface->root_view, 2, {0, 0, 300, 300}, kPans);
    mouse(PointerPhase::Down, 100, 100);
    mouse(PointerPhase::Move, 112, 100);
    mouse(PointerPhase::Move, 130, 100);
    ASSERT_EQ(kinds(), (Kinds{{2, EventKind::PanStart}}));
  }
};

TEST_F(JsResponderTest, TakingTheResponderMidPanEndsThePanOnce) {
  start_pan();
  responder(ViewCommandKind::SetJsResponder, 2, 1);
  const std::vector<Heard> got = heard();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].node, 2u);
  EXPECT_EQ(got[0].kind, EventKind::PanEnd);
  EXPECT_EQ(std::get<vu::PanPayload>(got[0].payload).pan.translation, (vu::PointF{30, 0}));
  {
    const auto trackers = surface->pointer.trackers.borrow();
    ASSERT_EQ(trackers->size(), 1u) << "the pointer stays down";
    EXPECT_EQ((*trackers)[0].gesture, GestureState::Free);
    EXPECT_FALSE((*trackers)[0].gesture_view);
  }
  // The native pan is over: moving on and letting go send nothing more.
  mouse(PointerPhase::Move, 160, 100);
  mouse(PointerPhase::Up, 160, 100);
  EXPECT_EQ(kinds(), Kinds{});
}

TEST_F(JsResponderTest, WithoutBlockingThePanGoesOn) {
  start_pan();
  responder(ViewCommandKind::SetJsResponder, 2, 0);
  EXPECT_EQ(kinds(), Kinds{});
  mouse(PointerPhase::Move, 150, 100);
  mouse(PointerPhase::Up, 150, 100);
  const std::vector<Heard> got = heard();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].kind, EventKind::PanEnd);
  EXPECT_EQ(std::get<vu::PanPayload>(got[0].payload).pan.translation, (vu::PointF{50, 0}));
}

// Either way a press in progress is cancelled: its PressDown is answered
// with PressUp, and the release presses nothing.
TEST_F(JsResponderTest, APressInProgressIsCancelledBlockingOrNot) {
  add(*surface->root_view, 2, {50, 50, 100, 40}, kPressFamily);
  for (const std::uint32_t block : {0u, 1u}) {
    SCOPED_TRACE(block);
    mouse(PointerPhase::Down, 60, 60);
    ASSERT_EQ(kinds(), (Kinds{{2, EventKind::PressDown}}));
    responder(ViewCommandKind::SetJsResponder, 2, block);
    EXPECT_EQ(kinds(), (Kinds{{2, EventKind::PressUp}}));
    mouse(PointerPhase::Up, 60, 60);
    EXPECT_EQ(kinds(), Kinds{});
    responder(ViewCommandKind::ClearJsResponder, vu::kRootNode, std::nullopt);
  }
}

// While the script holds the responder no native pan starts; ClearJsResponder
// gives the claim back, and the next press pans as before.
TEST_F(JsResponderTest, WhileTheScriptHoldsTheResponderNoNativePanStarts) {
  add(*surface->root_view, 2, {0, 0, 300, 300}, kPans);
  mouse(PointerPhase::Down, 100, 100);
  responder(ViewCommandKind::SetJsResponder, 2, 1);
  EXPECT_EQ(surface->pointer.script_claim, 1);
  mouse(PointerPhase::Move, 140, 100);
  responder(ViewCommandKind::ClearJsResponder, vu::kRootNode, std::nullopt);
  EXPECT_EQ(surface->pointer.script_claim, 0);
  mouse(PointerPhase::Move, 160, 100);
  mouse(PointerPhase::Up, 160, 100);
  EXPECT_EQ(kinds(), Kinds{}) << "the pointer the script took pans no more";
  mouse(PointerPhase::Down, 100, 100);
  mouse(PointerPhase::Move, 140, 100);
  mouse(PointerPhase::Up, 140, 100);
  EXPECT_EQ(kinds(), (Kinds{{2, EventKind::PanStart}, {2, EventKind::PanEnd}}));
}

}  // namespace
}  // namespace qel_platform_windows::input
