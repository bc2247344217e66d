// The record a screen is sent for its transition: its options, the element
// its zoom transition starts from and its header items by slot.
#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "qel_core/commands/prop_test_values.h"
#include "qel_core/frame/frame_test_support.h"
#include "qel_core/frame/transitions/shared_helpers.h"
#include "qel_core/messages/element_kinds.h"

namespace qel_core::frame::transitions {
namespace {

using records::NodeId;
using messages::PropKind;
namespace ek = messages::element_kind;
namespace props = commands::testing;

constexpr std::uint8_t kZoomTransitionSub = 20;

// A stack (2) under the root holding five screens (10, 12, 14, 16, 18),
// each with a box of 40 x 40; the box of every screen but the last is
// named "photo". Element 30, under the root beside the stack, is named
// "photo" too.
struct StackFixture : frame::testing::CoreFixture {
  StackFixture() {
    create(2, ek::kStack);
    style(2, {{"width", style::StyleInput::num(300)}, {"height", style::StyleInput::num(200)}});
    insert(1, 2);
    for (NodeId screen : {10, 12, 14, 16, 18}) {
      create(screen, ek::kScreen);
      insert(2, screen);
      box(screen + 1, 40, 40);
      insert(screen, screen + 1);
      if (screen != 18) name(screen + 1, "photo");
    }
    box(30, 20, 20);
    name(30, "photo");
    insert(1, 30);
  }
  void name(NodeId id, const char* text) {
    apply({messages::SetNativeProp{id, props::pv(PropKind::SharedElement, props::shared(text))}});
  }
  void zoom_from(NodeId screen, const char* text) {
    apply({messages::SetNativeProp{screen, props::sub_pv(PropKind::ScreenGroup, kZoomTransitionSub,
                                                         props::shared(text))}});
  }
  std::shared_ptr<const tree::HeaderOptions> record(NodeId screen) {
    (void)step();
    return transition_record(core, key(screen));
  }
};

TEST(TransitionRecord, TheSourceIsTheNamedElementOfTheNearestEarlierScreen) {
  struct Case {
    const char* name;
    NodeId screen;
    const char* zoom;
    std::optional<NodeId> source;
  };
  const Case cases[] = {
      // Screens 10..16 lie before 18; the nearest (16) holds 17.
      {"the last screen", 18, "photo", NodeId{17}},
      // Before 14 lie 10 and 12; 12 is the nearer.
      {"a middle screen", 14, "photo", NodeId{13}},
      // Nothing lies before the first screen: of the rest (those of later
      // screens and 30 outside them) the one with the smallest key, made
      // first; the screen's own element never is.
      {"the first screen", 10, "photo", NodeId{13}},
      {"a name nothing carries", 18, "other", std::nullopt},
  };
  for (const Case& c : cases) {
    StackFixture f;
    f.zoom_from(c.screen, c.zoom);
    const std::shared_ptr<const tree::HeaderOptions> record = f.record(c.screen);
    ASSERT_TRUE(record) << c.name;
    EXPECT_EQ(record->source, c.source) << c.name;
    ASSERT_TRUE(record->texts[kZoomTransitionSub]) << c.name;
    EXPECT_EQ(*record->texts[kZoomTransitionSub], c.zoom) << c.name << ": the options are copied";
  }
}

TEST(TransitionRecord, NoZoomTransitionNoSourceAndAnElementThatIsNoScreenHasNoRecord) {
  StackFixture f;
  const std::shared_ptr<const tree::HeaderOptions> record = f.record(18);
  ASSERT_TRUE(record);
  EXPECT_FALSE(record->source);
  EXPECT_FALSE(transition_record(f.core, f.key(2))) << "a stack";
  EXPECT_FALSE(transition_record(f.core, f.key(17))) << "a view";
}

// Header items by their slot: the later of two in one slot, none for an
// item without a slot.
TEST(TransitionRecord, HeaderItemsFillTheirSlotsTheLaterOneWinning) {
  StackFixture f;
  struct Item {
    NodeId id;
    std::optional<std::int64_t> slot;
  };
  const Item items[] = {{40, 0}, {42, 3}, {44, 3}, {46, std::nullopt}, {48, 2}};
  for (const Item& item : items) {
    f.create(item.id, ek::kHeaderItem);
    if (item.slot) f.apply({messages::SetNativeProp{item.id, props::pv(PropKind::HeaderSlot, *item.slot)}});
    f.insert(18, item.id);
  }
  const std::shared_ptr<const tree::HeaderOptions> record = f.record(18);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->header_items[0], NodeId{40});
  EXPECT_EQ(record->header_items[1], std::nullopt);
  EXPECT_EQ(record->header_items[2], NodeId{48});
  EXPECT_EQ(record->header_items[3], NodeId{44});
}

}  // namespace
}  // namespace qel_core::frame::transitions
