// Selection ends inside list rows become item keys with offsets over the
// row's whole text, with and without the script's Lists.
#include "qel_core/messages/element_kinds.h"
#include "qel_core/events/selection_ends.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "qel_core/events/event_test_support.h"

namespace qel_core::core::inline events {
namespace {

namespace ev = element_event;
using event_kind::EventKind;
using Fields = std::vector<ev::Field>;

constexpr node_id::NodeId kList = 2;

// List 2 under the root with two rows: row 10 (slot 0, item 7) holds the
// text elements 20 and 22 with their texts "héllo" (21) and "wörld" (23),
// row 12 (slot 1) is bound to no item and holds "x" (25). Text 31 lies
// outside the list. A text element keeps its one text child deferred, so
// an end may name the text or its element.
struct SelectionEnds : ::testing::Test, testing::EventFixture {
  void SetUp() override {
    create(kList, element_kind::kList);
    insert(1, kList);
    row(0, 10, 7);
    paragraph(20, 21, "h\u00e9llo");
    insert(10, 20);
    paragraph(22, 23, "w\u00f6rld");
    insert(10, 22);
    row(1, 12, std::nullopt);
    paragraph(24, 25, "x");
    insert(12, 24);
    paragraph(30, 31, "outside");
    insert(1, 30);
  }
  void row(std::uint32_t slot, node_id::NodeId id, std::optional<std::uint32_t> item) {
    create(id);
    insert(kList, id);
    commands::ListState& list = *core.dispatcher.list_state(kList);
    list.set_slot(list::SlotKind::Cell, slot, id);
    list.slots[slot].bound_item = item;
  }
  static ev::EventPayload ends(double anchor, double anchor_offset, double focus, double focus_offset) {
    return ev::FieldList{Fields{{"anchorNode", anchor},
                                {"anchorNodeOffset", anchor_offset},
                                {"other", std::string("kept")},
                                {"focusNode", focus},
                                {"focusNodeOffset", focus_offset}}};
  }
  // The fields after the ends were rewritten without a script.
  Fields rewritten(ev::EventPayload data) {
    selection_ends::add_list_keys(core, data, nullptr);
    return std::get<ev::FieldList>(data).fields;
  }
};

TEST_F(SelectionEnds, WithoutAScriptAnEndInABoundRowIsKeyedByItsItemIndex) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    ev::EventPayload data;
    Fields expected;
  };
  const Case cases[] = {
      {"both ends in one row, offsets over the row's text", ends(23, 2, 21, 1),
       {{"other", std::string("kept")},
        {"anchorKey", std::string("7")},
        {"anchorOffset", 7.0},
        {"focusKey", std::string("7")},
        {"focusOffset", 1.0}}},
      {"an offset past its text ends there; a huge one is clamped, not wrapped", ends(21, 9, 23, 1e12),
       {{"other", std::string("kept")},
        {"anchorKey", std::string("7")},
        {"anchorOffset", 5.0},
        {"focusKey", std::string("7")},
        {"focusOffset", 10.0}}},
      {"an end on the text element counts over its text", ends(22, 3, -1, 0),
       {{"other", std::string("kept")}, {"anchorKey", std::string("7")}, {"anchorOffset", 8.0}}},
      {"outside every list, and in an unbound row", ends(31, 1, 25, 0), {{"other", std::string("kept")}}},
      {"a negative or NaN node counts as absent", ends(-1, 1, nan, 1), {{"other", std::string("kept")}}},
      {"an unknown node, and a node clamped to the largest id", ends(99, 1, 1e12, 1),
       {{"other", std::string("kept")}}},
      {"a node that is no text", ends(10, 1, 23, 0),
       {{"other", std::string("kept")}, {"focusKey", std::string("7")}, {"focusOffset", 5.0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(rewritten(c.data), c.expected);
  }
  // Data that is no field list is left alone.
  ev::EventPayload text = ev::TextPayload{"t"};
  selection_ends::add_list_keys(core, text, nullptr);
  EXPECT_EQ(text, ev::EventPayload{ev::TextPayload{"t"}});
}

TEST_F(SelectionEnds, TheFirstUsableFieldOfAnEndCounts) {
  ev::EventPayload data = ev::FieldList{Fields{{"anchorNode", std::string("21")},
                                               {"anchorNode", -3.0},
                                               {"anchorNode", 21.0},
                                               {"anchorNodeOffset", 0.0},
                                               {"anchorNode", 23.0}}};
  EXPECT_EQ(rewritten(data), (Fields{{"anchorKey", std::string("7")}, {"anchorOffset", 0.0}}));
}

TEST_F(SelectionEnds, TheScriptsListGivesTheKeyThroughTheEventsDelivery) {
  struct Case {
    const char* name;
    std::map<node_id::NodeId, std::map<std::uint32_t, std::optional<std::string>>> lists;
    Fields expected;
  };
  const Case cases[] = {
      {"the List's key", {{kList, {{7, "row-seven"}}}},
       {{"other", std::string("kept")}, {"anchorKey", std::string("row-seven")}, {"anchorOffset", 7.0}}},
      {"the List gave no usable key", {{kList, {}}}, {{"other", std::string("kept")}}},
      {"the script keeps no List for it", {},
       {{"other", std::string("kept")}, {"anchorKey", std::string("7")}, {"anchorOffset", 7.0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    script.delivered.clear();
    script.key_questions.clear();
    script.lists = c.lists;
    EXPECT_TRUE(send(22, EventKind::SelectionChange, ends(23, 2, -1, 0)));
    const std::vector<ev::ElementEvent> got = script.of(EventKind::SelectionChange, 22);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(std::get<ev::FieldList>(got.front().payload).fields, c.expected);
    EXPECT_EQ(script.key_questions, (std::vector<std::pair<node_id::NodeId, std::uint32_t>>{{kList, 7}}));
  }
}

TEST_F(SelectionEnds, AnEnclosingListTheScriptKnowsGivesTheKeyOfItsRow) {
  // List 40 sits in row 10; its row 42 (slot 0, item 3) holds the text 44.
  create(40, element_kind::kList);
  insert(10, 40);
  create(42);
  insert(40, 42);
  commands::ListState& inner = *core.dispatcher.list_state(40);
  inner.set_slot(list::SlotKind::Cell, 0, 42);
  inner.slots[0].bound_item = 3;
  paragraph(43, 44, "abc");
  insert(42, 43);

  // Without a script the innermost row decides.
  EXPECT_EQ(rewritten(ends(44, 1, -1, 0)),
            (Fields{{"other", std::string("kept")}, {"anchorKey", std::string("3")}, {"anchorOffset", 1.0}}));
  // The script keeps only the outer List: its row's text counts.
  script.lists = {{kList, {{7, "outer"}}}};
  EXPECT_TRUE(send(43, EventKind::SelectionChange, ends(44, 1, -1, 0)));
  const std::vector<ev::ElementEvent> got = script.of(EventKind::SelectionChange, 43);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(std::get<ev::FieldList>(got.front().payload).fields,
            (Fields{{"other", std::string("kept")}, {"anchorKey", std::string("outer")}, {"anchorOffset", 11.0}}));
}

}  // namespace
}  // namespace qel_core::core::events
