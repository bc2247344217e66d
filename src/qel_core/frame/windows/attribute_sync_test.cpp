/*
 * Drives whole frames over a core fixture and compares the window requests that come out, as
 * printed lines, with the expected ones. Changes enter in three ways: directly through
 * `queue_window_attributes`, as commands applied to the core, and through an element's props.
 * Where a printed line cannot show the result, the tests read the window's `sent` record or the
 * dispatcher's list.
 */
#include "qel_core/frame/windows/attribute_sync.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "qel_core/components/props/apply_binding.h"
#include "qel_core/frame/frame_test_support.h"
#include "qel_core/frame/windows/windows_test_support.h"

namespace qel_core::frame::windows {
namespace {

namespace op = messages;
using records::NodeId;
using style::WindowAttributes;
using Lines = std::vector<std::string>;

struct AttributeSync : ::testing::Test {
  frame::testing::CoreFixture fx;

  // The element has to hang under the root: the closed-window phase forgets a record whose root
  // element is missing or has no parent.
  void open_window(NodeId id) {
    fx.create(id);
    fx.insert(records::kRootNode, id);
    fx.core.windows.emplace(id, state::WindowRecord{});
  }
  // Fails the test when the window has no record, so a mistyped id cannot pass as "no change".
  void change(NodeId window, const WindowAttributes& attributes) {
    ASSERT_TRUE(queue_window_attributes(fx.core, window, attributes));
  }
  void show(NodeId window) {
    fx.apply({op::ViewCommand{op::ViewCommandKind::Desktop, window,
                              op::WindowCommand{.form = op::kWindowRequestForm, .inner = op::kShowWindow}}});
  }
  // A frame without output and a frame whose output has no window request both give an empty list.
  Lines step() {
    std::optional<std::vector<records::ViewUpdate>> out = watch_step(fx.core);
    return out ? testing::window_requests(*out) : Lines{};
  }
};

WindowAttributes titled(std::string title) {
  WindowAttributes a;
  a.title = std::move(title);
  return a;
}

TEST_F(AttributeSync, OneRequestCarriesWhatChangedSinceTheLastSend) {
  WindowAttributes first = titled("Main");
  // Zero is a given value, not the unset marker, so it is printed as `resizable=0`.
  first.resizable = 0;
  first.min_size = style::WindowSize{320, 200};
  change(1, first);
  EXPECT_EQ(step(), Lines{"SetAttributes 1 title=Main min_size=320x200 resizable=0"});
  EXPECT_EQ(step(), Lines{}) << "the pending changes were taken";

  // The same title again is no change; a flag that differs is, and so is a
  // size limit that is cleared.
  WindowAttributes again = titled("Main");
  again.resizable = 1;
  // Sets the outer optional and leaves the inner one empty: "limit given, and it is none". A plain
  // unset field would leave the 320x200 limit in place.
  again.min_size = std::optional<style::WindowSize>{};
  change(1, again);
  // The line names just the flag, so the cleared limit is checked through `sent` below.
  EXPECT_EQ(step(), Lines{"SetAttributes 1 resizable=1"});
  ASSERT_TRUE(fx.core.windows.at(1).sent.min_size.has_value());
  EXPECT_FALSE(fx.core.windows.at(1).sent.min_size->has_value()) << "the clear reached the sent record";

  // The title was last sent two requests ago; it is still filtered, because `sent` gathers the
  // fields of all requests and not just the latest.
  change(1, titled("Main"));
  EXPECT_EQ(step(), Lines{});
  EXPECT_EQ(fx.core.windows.at(1).sent.title, "Main");
  EXPECT_EQ(fx.core.windows.at(1).sent.resizable, 1);
}

TEST_F(AttributeSync, TheRequestPrecedesTheWindowsQueuedRequestsAndWindowsGoInIdOrder) {
  // Opened in descending order, so the ascending order expected below cannot come from the order
  // of opening.
  for (NodeId id : {40, 30, 20, 10}) open_window(id);
  (void)step();
  // Both requests are applied before the attribute changes, which shows that the attributes
  // overtake them.
  show(30);
  show(20);
  WindowAttributes resizable;
  resizable.resizable = 1;
  change(30, resizable);
  change(20, titled("Tools"));
  change(40, titled("Inspector"));
  change(10, titled("Palette"));
  // The queue starts as requests 30 and 20. Window 10 appends, 20 and 30 are inserted before their
  // own requests, and 40 appends, so id order is visible only among the windows without a request.
  EXPECT_EQ(step(), (Lines{"SetAttributes 30 resizable=1", "Request 30 2", "SetAttributes 20 title=Tools",
                           "Request 20 2", "SetAttributes 10 title=Palette", "SetAttributes 40 title=Inspector"}));
  EXPECT_FALSE(queue_window_attributes(fx.core, 50, titled("nobody"))) << "no record for that window";
}

TEST_F(AttributeSync, AClosedWindowsPendingChangesGoWithIt) {
  open_window(20);
  (void)step();
  change(20, titled("Tools"));
  // Detaching the root is enough. The closed-window phase runs ahead of the sync and erases the
  // record together with its `pending`.
  fx.remove(records::kRootNode, 20);
  EXPECT_EQ(step(), Lines{});
  EXPECT_FALSE(fx.core.windows.contains(20));
}

TEST_F(AttributeSync, AnElementsWindowAttributesFromItsPropRecordReachTheWindowOnce) {
  open_window(20);
  (void)step();
  // Each call builds a new attributes object, so two records with the same title are equal in
  // content but do not share a pointer.
  auto record = [](std::string title) {
    components::ElementProps props;
    props.extras = std::make_unique<components::PropExtras>();
    props.extras->window_attributes = std::make_shared<const WindowAttributes>(titled(std::move(title)));
    return props;
  };
  // The previous props are empty here, so the title counts as new.
  components::apply_binding(fx.core.components, 20, record("Tools"), components::ElementProps{}, nullptr);
  EXPECT_EQ(step(), Lines{"SetAttributes 20 title=Tools"});
  // The title is the same as before, so no request may come out even though the props object is a
  // new one.
  components::apply_binding(fx.core.components, 20, record("Tools"), record("Tools"), nullptr);
  EXPECT_EQ(step(), Lines{});
  components::apply_binding(fx.core.components, 20, record("Palette"), record("Tools"), nullptr);
  EXPECT_EQ(step(), Lines{"SetAttributes 20 title=Palette"});
  EXPECT_TRUE(fx.core.dispatcher.window_attributes().empty()) << "the recorded forms were taken";
}

TEST_F(AttributeSync, RecordedWindowFormsWithoutAttributesAreCarriedOutAndNothingPilesUp) {
  open_window(20);
  (void)step();
  // A placement request and a quit mode recorded from elements' window
  // commands, after an attribute change.
  fx.apply({op::ViewCommand{op::ViewCommandKind::Desktop, 20,
                            op::WindowCommand{.form = op::kSetAttributesForm,
                                              .attributes = std::make_shared<const WindowAttributes>(titled("Tools"))}}});
  fx.apply({op::ViewCommand{op::ViewCommandKind::Desktop, 20,
                            op::WindowCommand{.form = op::kWindowRequestForm, .inner = op::kSetPlacement}}});
  // The form carries no mode of its own, so the command's default is what reaches the core,
  // checked below as `kQuitModePlatform`.
  fx.apply({op::ViewCommand{op::ViewCommandKind::Desktop, records::kRootNode,
                            op::WindowCommand{.form = op::kSetQuitModeForm}}});
  ASSERT_EQ(fx.core.dispatcher.window_attributes().size(), 3u) << "recorded by the dispatcher";
  // The quit mode stays in the core.
  EXPECT_EQ(step(), (Lines{"SetAttributes 20 title=Tools", "Request 20 11"}));
  // The override is set in the core's state, and no line for it appears among the requests above.
  EXPECT_EQ(fx.core.quit_mode_override, state::kQuitModePlatform);
  EXPECT_TRUE(fx.core.dispatcher.window_attributes().empty());
  // Without any window record the recorded forms are still taken each frame.
  fx.core.windows.clear();
  // Window 20 has no record now, so the title has nowhere to wait; the command must still leave
  // the dispatcher's list, or it would grow frame after frame.
  fx.apply({op::ViewCommand{op::ViewCommandKind::Desktop, 20,
                            op::WindowCommand{.form = op::kSetAttributesForm,
                                              .attributes = std::make_shared<const WindowAttributes>(titled("Gone"))}}});
  (void)step();
  EXPECT_TRUE(fx.core.dispatcher.window_attributes().empty());
}

}  // namespace
}  // namespace qel_core::frame::windows
