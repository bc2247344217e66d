/*
 * Takes one host through its whole life on a bare runtime, without a core or an element tree:
 * props, view, late props and release. The captured log is the evidence for the props, as an empty
 * record changes nothing else that could be checked.
 */
#include "qel_core/services/desktop.h"

#include <gtest/gtest.h>

#include <optional>

#include "qel_core/reactive/owner.h"
#include "testing/capturing_logger.h"

namespace qel_core::services {
namespace {

namespace r = reactive;

TEST(OpenedWindowsHost, PropsBeforeTheViewAreAppliedQuietlyAndTheViewIsBuiltOnce) {
  qel_testing::CapturingLogger logger;
  r::ReactiveRuntime runtime;
  r::RuntimeScope scope(runtime);
  // Held in an optional so that the test can destroy the host while the runtime is still there to
  // be asked about its owners.
  std::optional<OpenedWindowsHost> made;
  made.emplace();
  OpenedWindowsHost& host = *made;
  {
    host.init(9);
    EXPECT_EQ(host.node(), 9u);
    EXPECT_TRUE(host.owner().present()) << "its owner exists";
    EXPECT_NE(reactive::current_owner_handle(), host.owner()) << "and is not current";
    host.set_props(r::make_value<OpenedWindowsHostProps>());
    EXPECT_TRUE(logger.lines.empty());
    EXPECT_FALSE(host.view_handle().present());

    std::optional<qel_core::components::ElementBuilder> view = host.view();
    ASSERT_TRUE(view);
    ASSERT_EQ(view->children.size(), 1u) << "one flow: the opened windows' elements";
    EXPECT_TRUE(std::holds_alternative<qel_core::components::FlowPayload>(view->children[0].payload));
    // Copied out now, because the host that hands out the handle is gone when it is checked for
    // the last time.
    const r::OptionalHandle built = host.view_handle();
    ASSERT_TRUE(built.present());
    EXPECT_TRUE(runtime.alive(built.handle()));
    EXPECT_FALSE(host.view()) << "asked again it builds nothing";

    host.set_props(r::make_value<OpenedWindowsHostProps>());
    EXPECT_EQ(logger.lines.back(),
              "ERROR js: qel_core::element::desktop::OpenedWindowsHost: props given after its view was made");

    // Its release disposes the view's owner.
    made.reset();
    EXPECT_FALSE(runtime.alive(built.handle()));
  }
}

}  // namespace
}  // namespace qel_core::services
