// Accessibility relations through the props and the watch step, and the readable text of
// subtrees: word breaks between text elements, labels standing for their
// subtree, elements hidden from accessibility, overlays left out.
#include "qel_core/messages/element_kinds.h"
#include "qel_core/frame/relations.h"

#include <gtest/gtest.h>

#include <memory>

#include "qel_core/commands/prop_test_values.h"
#include "qel_core/frame/frame_test_support.h"

namespace qel_core::frame {
namespace {

using style::StyleInput;
using testing::CoreFixture;

// Accessibility prop sub-kinds.
constexpr std::uint8_t kDescription = 6;
constexpr std::uint8_t kActiveDescendant = 15;
constexpr std::uint8_t kControls = 16;
constexpr std::uint8_t kDescribedBy = 17;

// Labels and the hidden flag are written straight into the accessibility record and text_of reads
// the tree directly, so the text tests need no step. References set through props show up in
// resolved() after the next step().
struct Relations : ::testing::Test, CoreFixture {
  // Makes the record when the element has none, so a test can write to an element that was never
  // given an accessibility prop.
  tree::AccessibilityRecord& accessibility(records::NodeId id) {
    tree::ElementNode& n = core.tree().element_mut(key(id));
    if (!n.accessibility()) n.side_mut().accessibility = std::make_unique<tree::AccessibilityRecord>();
    return *n.accessibility();
  }
  void label(records::NodeId id, std::string text) {
    accessibility(id).label = std::make_shared<const std::string>(std::move(text));
  }
  // Reads with inside_text false, as refresh_relations does for a description: the first Text
  // element asks for a separator, which adds nothing while the output is empty.
  std::string text_of(records::NodeId id, bool include_hidden = false) {
    std::string out;
    subtree_text(core, key(id), false, include_hidden, out);
    return out;
  }
  // A view under the root holding the given children.
  void holder(records::NodeId id, std::initializer_list<records::NodeId> children) {
    create(id);
    for (records::NodeId c : children) insert(id, c);
    insert(1, id);
  }
  void prop(records::NodeId id, messages::PropValue value) { apply({messages::SetNativeProp{id, std::move(value)}}); }
  void controls(records::NodeId id, std::vector<std::uint32_t> ids) {
    prop(id, commands::testing::sub_pv(messages::PropKind::AccessibilityGroup, kControls,
                                       commands::testing::record(std::move(ids))));
  }
  void described_by(records::NodeId id, records::NodeId target) {
    prop(id, commands::testing::sub_pv(messages::PropKind::AccessibilityGroup, kDescribedBy, std::int64_t{target}));
  }
  void description(records::NodeId id, const char* text) {
    prop(id, commands::testing::sub_pv(messages::PropKind::AccessibilityGroup, kDescription,
                                       commands::testing::shared(text)));
  }
  // The element must already have an accessibility record, since the pointer is followed here.
  // Relations hold element keys rather than node ids, so expected values go through key().
  const tree::ResolvedRelations& resolved(records::NodeId id) {
    return core.tree().element(key(id)).accessibility()->relations;
  }
};

TEST_F(Relations, SiblingTextsAreOneBlankApartAndTextNodesOfOneTextTouch) {
  paragraph(3, 4, "Hello");
  paragraph(5, 6, "world");
  holder(7, {3, 5});
  EXPECT_EQ(text_of(7), "Hello world");
  create(9, testing::kTextKind);
  create_text(10, "Hello");
  create_text(11, "world");
  insert(9, 10);
  insert(9, 11);
  // 10 and 11 are text nodes, appended just as they stand; the separator is asked for by the Text
  // element around them. 9 is never inserted under the root, because reading text needs no path to
  // it.
  EXPECT_EQ(text_of(9), "Helloworld");
}

TEST_F(Relations, ALabelStandsForItsSubtreeAndFollowsANoBreakSpaceWithoutABlank) {
  create(3);  // a button: an icon and a text
  create(4, 13);
  insert(3, 4);
  paragraph(5, 6, "Send");
  insert(3, 5);
  label(3, "Send message");
  // A label ends the walk before the children are visited, so "Send" is not added after it.
  EXPECT_EQ(text_of(3), "Send message");
  paragraph(7, 8, "To:\xC2\xA0");
  holder(9, {7, 3});
  EXPECT_EQ(text_of(9), "To:\xC2\xA0Send message");
}

TEST_F(Relations, HiddenElementsAndOverlaysAreNotRead) {
  paragraph(3, 4, "seen");
  paragraph(5, 6, "hidden");
  create(7, messages::element_kind::kOverlay);
  paragraph(8, 10, "floating");
  insert(7, 8);
  holder(9, {3, 5, 7});
  accessibility(5).byte_b = 1;
  EXPECT_EQ(text_of(9), "seen");
  // include_hidden brings back 5 but not 8, because subtree_text returns at the overlay before it
  // looks at the hidden flag.
  EXPECT_EQ(text_of(9, true), "seen hidden");
}

TEST_F(Relations, ControlledElementsArePresentOnceAndOnlyWhileTheyShow) {
  create(3);
  insert(1, 3);
  create(5);
  insert(3, 5);
  create(7, messages::element_kind::kModal);
  insert(1, 7);
  create(9);
  insert(7, 9);
  create(11);
  insert(1, 11);
  // The second 5 is dropped as already present and 404 names no element, which leaves 5 and 9 in
  // the order given.
  controls(11, {5, 9, 5, 404});
  EXPECT_EQ(only(step(), "SetAccessibility 11"), (std::vector<std::string>{"SetAccessibility 11 role 0 label - controls 5,9"}));
  EXPECT_EQ(resolved(11).controls, (std::vector<std::uint32_t>{key(5), key(9)}));
  // Hidden: the subtree leaves, and so does the modal that is taken out.
  style(3, {{"display", StyleInput::str("none")}});
  style(7, {{"display", StyleInput::str("none")}});
  step();
  // 5 and 9 keep their own styles; controlled_shown walks up from them and stops at the hidden 3
  // and 7.
  EXPECT_TRUE(resolved(11).controls.empty());
  // The references stay in the relations table while their targets are hidden, so showing 3 and 7
  // again is enough and the controls prop is not set a second time.
  style(3, {{"display", StyleInput::str("flex")}});
  style(7, {{"display", StyleInput::str("flex")}});
  step();
  EXPECT_EQ(resolved(11).controls, (std::vector<std::uint32_t>{key(5), key(9)}));
  // Nothing changed since: the owner is not sent again.
  core.dispatcher.flags().relayout_needed = true;
  // The refresh resolves the same keys as before, and write_resolved marks an element when
  // something changed.
  EXPECT_TRUE(only(step(), "SetAccessibility 11").empty());
}

TEST_F(Relations, ADescriptionComesFromTheDescribingSubtreeElseTheOwnDescription) {
  paragraph(3, 4, "Saves the file  ");
  holder(5, {3});
  paragraph(7, 8, " \t");
  holder(9, {7});
  create(11);
  insert(1, 11);
  description(11, "no description");
  struct Case {
    const char* name;
    records::NodeId describing;
    std::optional<std::uint32_t> present;
    const char* text;
  };
  // In the first case the subtree's text is used after trimming. In the second, " \t" trims to
  // nothing, so the own description stands in although 9 is still recorded as describing. In the
  // third nothing resolves, but the reference is not empty, which again selects the own
  // description.
  const Case cases[] = {
      {"trailing blanks cut", 5, key(5), "Saves the file"},
      {"only white space", 9, key(9), "no description"},
      {"not an element", 404, std::nullopt, "no description"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    described_by(11, c.describing);
    step();
    EXPECT_EQ(resolved(11).described_by, c.present);
    ASSERT_TRUE(core.tree().element(key(11)).accessibility()->resolved_description);
    EXPECT_EQ(*core.tree().element(key(11)).accessibility()->resolved_description, c.text);
  }
  // A describing element taken off the tree gives the own description.
  described_by(11, 5);
  step();
  remove(1, 5);
  step();
  // Off the root, 5 is no longer accepted as the describing element. The reference itself is still
  // set, so the result is the own description and not an absent one.
  EXPECT_EQ(resolved(11).described_by, std::nullopt);
  EXPECT_EQ(*core.tree().element(key(11)).accessibility()->resolved_description, "no description");
}

TEST_F(Relations, TheScrollEdgeKeepsItsEdgeOnlyForAPresentScrollView) {
  create(3, 3);  // a scroll view
  insert(1, 3);
  create(5);
  insert(1, 5);
  // The right kind of element but never inserted, so it fails the mounted and root checks rather
  // than the kind check.
  create(7, 3);  // a scroll view off the tree
  create(9);
  insert(1, 9);
  struct Case {
    const char* name;
    records::NodeId target;
    std::uint8_t mode;
  };
  // The cases run in this order on one owner: returning to 3 after the plain view shows that a
  // refused target leaves nothing behind, as the refresh starts from a fresh ResolvedRelations for
  // each entry.
  for (const Case& c : {Case{"scroll view", 3, 0}, Case{"plain view", 5, tree::kNoScrollEdge},
                        Case{"back to the scroll view", 3, 0}, Case{"off the tree", 7, tree::kNoScrollEdge}}) {
    SCOPED_TRACE(c.name);
    prop(9, commands::testing::pv(messages::PropKind::ScrollEdgeElement,
                                  commands::testing::record(messages::ScrollEdgeElement{c.target, 0})));
    step();
    EXPECT_EQ(resolved(9).scroll_edge_mode, c.mode);
    // The element is compared just for an accepted edge. For the others scroll_edge may still be
    // set, since the refresh stores the key of a target it finds before it checks kind and place.
    if (c.mode != tree::kNoScrollEdge) {
      EXPECT_EQ(resolved(9).scroll_edge, key(c.target));
    }
  }
}

TEST_F(Relations, AReferenceByCellFollowsTheNodeTheCellNames) {
  create(3);
  insert(1, 3);
  create(5);
  insert(1, 5);
  reactive::ValueRef cell = reactive::make_value<records::NodeId>(0);
  prop(5, commands::testing::sub_pv(messages::PropKind::AccessibilityGroup, kActiveDescendant, cell));
  step();
  // The cell holds 0, which reference_id passes on and resolve treats as naming no element.
  EXPECT_EQ(resolved(5).active_descendant, std::nullopt);
  *reactive::value_as<records::NodeId>(cell) = 3;
  // Writing through the cell's pointer tells the dispatcher nothing, so the flag is raised by hand
  // for the next step.
  core.dispatcher.flags().relayout_needed = true;
  step();
  // The cell is read at refresh time, so no new prop is needed. An active descendant has to be
  // found in the tree, with no check that it is shown.
  EXPECT_EQ(resolved(5).active_descendant, key(3));
}

}  // namespace
}  // namespace qel_core::frame
