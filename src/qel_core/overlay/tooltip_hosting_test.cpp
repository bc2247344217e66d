// The overlay step's retry of tooltip elements: an element that could not
// be moved into its host's overlay is tried once more in the frame; a
// failure is logged with the tree error and leaves the element in place,
// and an element that appeared since is shown.
#include "qel_core/overlay/tooltip_hosting.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qel_core/commands/tooltip.h"
#include "qel_core/frame/frame_test_support.h"
#include "qel_core/messages/prop_value.h"
#include "testing/capturing_logger.h"

namespace qel_core::overlay::tooltip_hosting_test {
namespace {

using frame::testing::CoreFixture;

struct OverlayTooltipHosting : ::testing::Test, CoreFixture {
  OverlayTooltipHosting() {
    create(2);
    insert(1, 2);
  }
  void tooltip(records::NodeId host, records::NodeId element) {
    messages::PropValue v;
    v.kind = messages::to_byte(messages::PropKind::Tooltip);
    v.payload = std::shared_ptr<const void>(std::make_shared<const messages::NodeRef>(messages::NodeRef{true, element}));
    apply({messages::SetNativeProp{host, std::move(v)}});
  }
  const commands::TooltipEntry& entry(records::NodeId host) { return core.dispatcher.tooltips().table.at(host); }
  records::NodeId parent_id(records::NodeId id) {
    const std::uint32_t p = core.tree().element(key(id)).parent;
    return p == layout::kNoNode ? 0 : core.tree().element(p).id;
  }
};

TEST_F(OverlayTooltipHosting, AFailedMoveIsLoggedOnceWithItsTreeErrorAndTheElementStays) {
  // The host's own parent cannot go into the overlay under the host.
  create(6);
  insert(1, 6);
  remove(1, 2);
  insert(6, 2);
  qel_testing::CapturingLogger log;
  tooltip(2, 6);
  EXPECT_TRUE(log.lines.empty());
  step();
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_EQ(log.lines[0].rfind("ERROR qel_core::core::overlay: a tooltip's element is not shown: Cycle", 0), 0u)
      << log.lines[0];
  EXPECT_EQ(parent_id(6), 1u) << "the element stays where it was";
  EXPECT_EQ(entry(2).state, commands::kTooltipMade);
  step();
  EXPECT_EQ(log.lines.size(), 1u) << "not tried again until the prop asks";
}

TEST_F(OverlayTooltipHosting, AnElementMadeBeforeTheFrameIsShownInTheOverlay) {
  tooltip(2, 40);
  ASSERT_EQ(entry(2).state, commands::kTooltipMade);
  create(40);
  step();
  EXPECT_EQ(entry(2).state, commands::kTooltipShown);
  EXPECT_EQ(entry(2).element, 40u);
  EXPECT_EQ(parent_id(40), entry(2).overlay);
  EXPECT_TRUE(core.dispatcher.tooltips().pending.empty());
}

}  // namespace
}  // namespace qel_core::overlay::tooltip_hosting_test
