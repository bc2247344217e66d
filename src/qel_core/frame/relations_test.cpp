// Accessibility relations through the watch step, and the readable text of
// subtrees: word breaks between text elements, labels standing for their
// subtree, elements hidden from accessibility, overlays left out.
#include "qel_core/frame/relations.h"

#include <gtest/gtest.h>

#include <memory>

#include "qel_core/frame/frame_test_support.h"

namespace qel_core::frame {
namespace {

using style::StyleInput;
using testing::CoreFixture;

constexpr std::uint8_t kModalKind = 9;
constexpr std::uint8_t kOverlayKind = 16;

struct Relations : ::testing::Test, CoreFixture {
  core::AccessibilityRecord& accessibility(node_id::NodeId id) {
    core::ElementNode& n = core.tree().element_mut(key(id));
    if (!n.accessibility) n.accessibility = std::make_unique<core::AccessibilityRecord>();
    return *n.accessibility;
  }
  void label(node_id::NodeId id, std::string text) {
    accessibility(id).label = std::make_shared<const std::string>(std::move(text));
  }
  std::string text_of(node_id::NodeId id, bool include_hidden = false) {
    std::string out;
    subtree_text(core, key(id), false, include_hidden, out);
    return out;
  }
  // A view under the root holding the given children.
  void holder(node_id::NodeId id, std::initializer_list<node_id::NodeId> children) {
    create(id);
    for (node_id::NodeId c : children) insert(id, c);
    insert(1, id);
  }
  const core::RelationState& applied() { return *core.relation_records.at(0).applied; }
  static core::RelationRef ref(node_id::NodeId id) { return {id, nullptr}; }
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
  EXPECT_EQ(text_of(9), "Helloworld");
}

TEST_F(Relations, ALabelStandsForItsSubtreeAndFollowsANoBreakSpaceWithoutABlank) {
  create(3);  // a button: an icon and a text
  create(4, 13);
  insert(3, 4);
  paragraph(5, 6, "Send");
  insert(3, 5);
  label(3, "Send message");
  EXPECT_EQ(text_of(3), "Send message");
  paragraph(7, 8, "To:\xC2\xA0");
  holder(9, {7, 3});
  EXPECT_EQ(text_of(9), "To:\xC2\xA0Send message");
}

TEST_F(Relations, HiddenElementsAndOverlaysAreNotRead) {
  paragraph(3, 4, "seen");
  paragraph(5, 6, "hidden");
  create(7, kOverlayKind);
  paragraph(8, 10, "floating");
  insert(7, 8);
  holder(9, {3, 5, 7});
  accessibility(5).byte_b = 1;
  EXPECT_EQ(text_of(9), "seen");
  EXPECT_EQ(text_of(9, true), "seen hidden");
}

TEST_F(Relations, ControlledElementsArePresentOnceAndOnlyWhileTheyShow) {
  create(3);
  insert(1, 3);
  create(5);
  insert(3, 5);
  create(7, kModalKind);
  insert(1, 7);
  create(9);
  insert(7, 9);
  create(11);
  insert(1, 11);
  core::RelationRecord record;
  record.owner = key(11);
  record.controls = {ref(5), ref(9), ref(5), ref(404)};
  core.relation_records.push_back(record);
  step();
  EXPECT_EQ(applied().controlled, (std::vector<node_id::NodeId>{5, 9}));
  EXPECT_TRUE(core.relation_records[0].send_pending);
  core.relation_records[0].send_pending = false;
  // Hidden: the subtree leaves, and so does the modal that is taken out.
  style(3, {{"display", StyleInput::str("none")}});
  style(7, {{"display", StyleInput::str("none")}});
  step();
  EXPECT_TRUE(applied().controlled.empty());
  style(3, {{"display", StyleInput::str("flex")}});
  style(7, {{"display", StyleInput::str("flex")}});
  step();
  EXPECT_EQ(applied().controlled, (std::vector<node_id::NodeId>{5, 9}));
  // Nothing changed since: nothing to send.
  core.relation_records[0].send_pending = false;
  step();
  EXPECT_FALSE(core.relation_records[0].send_pending);
}

TEST_F(Relations, ADescriptionComesFromTheDescribingSubtreeElseTheFallback) {
  paragraph(3, 4, "Saves the file  ");
  holder(5, {3});
  paragraph(7, 8, " \t");
  holder(9, {7});
  create(11);
  insert(1, 11);
  const auto fallback = std::make_shared<const std::string>("no description");
  struct Case {
    const char* name;
    std::optional<node_id::NodeId> describing;
    bool present;
    bool has;
    std::optional<std::string> text;
  };
  const Case cases[] = {
      {"trailing blanks cut", 5, true, true, "Saves the file"},
      {"only white space", 9, true, true, "no description"},
      {"not an element", 404, false, true, "no description"},
      {"none", std::nullopt, false, false, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    core.relation_records.clear();
    core::RelationRecord record;
    record.owner = key(11);
    if (c.describing) record.described_by = ref(*c.describing);
    record.fallback_description = fallback;
    core.relation_records.push_back(record);
    refresh_relations(core);
    EXPECT_EQ(applied().description_present, c.present);
    EXPECT_EQ(applied().has_description, c.has);
    EXPECT_EQ(applied().description ? std::optional<std::string>(*applied().description) : std::nullopt, c.text);
  }
  // A describing element taken off the tree gives the fallback.
  core.relation_records.clear();
  core::RelationRecord record;
  record.owner = key(11);
  record.described_by = ref(5);
  record.fallback_description = fallback;
  core.relation_records.push_back(record);
  remove(1, 5);
  step();
  EXPECT_FALSE(applied().description_present);
  EXPECT_EQ(*applied().description, "no description");
}

TEST_F(Relations, TheSecondReferenceKeepsItsSettingOnlyForAPresentScrollView) {
  create(3, 3);  // a scroll view
  insert(1, 3);
  create(5);
  insert(1, 5);
  create(7, 3);  // not on the tree
  auto handle = std::make_shared<node_id::NodeId>(0);
  struct Case {
    const char* name;
    node_id::NodeId target;
    node_id::NodeId id;
    std::uint8_t setting;
  };
  for (const Case& c : {Case{"scroll view", 3, 3, 1}, Case{"plain view", 5, 5, core::kNoRelationSetting},
                        Case{"off the tree", 7, 7, core::kNoRelationSetting},
                        Case{"empty handle", 0, 0, core::kNoRelationSetting}}) {
    SCOPED_TRACE(c.name);
    *handle = c.target;
    core.relation_records.clear();
    core::RelationRecord record;
    record.owner = key(5);
    record.second_ref = core::RelationRef{0, handle};
    record.second_ref_setting = 1;
    record.first_ref = core::RelationRef{0, handle};
    core.relation_records.push_back(record);
    refresh_relations(core);
    EXPECT_EQ(applied().second_id, c.id);
    EXPECT_EQ(applied().second_setting, c.setting);
    EXPECT_EQ(applied().first_present, c.target != 0);
  }
}

}  // namespace
}  // namespace qel_core::frame
