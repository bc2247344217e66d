/*
 * Checks that an event takes its kind from the payload it holds, that the kinds keep their
 * numbers, and that an event dropped before delivery destroys its callable unrun.
 */
#include "qel_engine/surface_event/surface_event.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace qel_engine::surface_event {
namespace {

static_assert(to_word(SurfaceEventKind::ViewUpdates) == 0);
static_assert(to_word(SurfaceEventKind::ErrorText) == 1);
static_assert(to_word(SurfaceEventKind::RequestFrame) == 2);
static_assert(to_word(SurfaceEventKind::Notify) == 3);
static_assert(to_word(SurfaceEventKind::ResizeDone) == 4);
static_assert(to_word(SurfaceEventKind::RunOnUi) == 5);

TEST(SurfaceEventTest, KindComesFromThePayload) {
  using qel_core::records::CreateView;
  ViewUpdates frame;
  frame.updates.emplace_back(CreateView{2, qel_core::records::ViewKind::Text});

  // RunOnUi holds a move-only callable, so SurfaceEvent is move-only too; the vector is filled in
  // place because an initializer list would have to copy.
  std::vector<SurfaceEvent> turn;
  turn.emplace_back(std::move(frame));
  turn.emplace_back(RunOnUi{[] {}});
  turn.emplace_back(ResizeDone{1, 640, 480});
  std::vector<SurfaceEventKind> kinds;
  for (const auto& e : turn) kinds.push_back(e.kind());
  EXPECT_EQ(kinds, (std::vector{SurfaceEventKind::ViewUpdates, SurfaceEventKind::RunOnUi,
                                SurfaceEventKind::ResizeDone}));
  EXPECT_EQ(turn[0].get_if<ViewUpdates>()->updates.size(), 1u);
  EXPECT_EQ(turn[2].get_if<ResizeDone>()->window, qel_core::records::kRootNode);
}

TEST(SurfaceEventTest, UndeliveredRunOnUiIsDestroyedWithoutRunning) {
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> watch = token;
  bool ran = false;
  {
    // The capture takes over the only strong reference, so `watch` expires exactly when the
    // callable is destroyed at the end of this scope.
    SurfaceEvent event(RunOnUi{[keep = std::move(token), &ran] { ran = true; }});
  }
  EXPECT_TRUE(watch.expired());
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace qel_engine::surface_event
