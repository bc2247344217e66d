#include "qel_core/frame/lists/row_layout.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "qel_core/commands/prop_test_values.h"
#include "qel_core/frame/frame_test_support.h"
#include "qel_core/messages/element_kinds.h"

namespace qel_core::frame::lists {
namespace {

using commands::testing::pv;
using commands::testing::record;
using messages::PropKind;

constexpr records::NodeId kList = 2;
constexpr records::NodeId kOtherList = 4;

// A 320-point list with 16-point insets across, 3 columns 8 points apart
// and six rows, the first two of them current in their slots.
struct RowLayoutTest : ::testing::Test, testing::CoreFixture {
  std::vector<records::NodeId> rows{10, 12, 14, 16, 18, 20};

  void make_list(records::NodeId id, float width) {
    create(id, messages::element_kind::kList);
    style(id, {{"width", style::StyleInput::num(width)}, {"height", style::StyleInput::num(400)}});
    insert(1, id);
    apply({messages::SetNativeProp{id, pv(PropKind::NumColumns, std::int64_t{3})}});
    messages::ContentStyle content;
    content.left = content.right = 16;
    content.column_gap = 8;
    apply({messages::SetNativeProp{id, pv(PropKind::ContentStyle, record(content))}});
    apply({messages::SetNativeProp{id, pv(PropKind::EstimatedItemSize, 30.0)}});
    apply({messages::SetNativeProp{id, pv(PropKind::Count, std::int64_t{6})}});
  }
  void SetUp() override {
    make_list(kList, 320);
    for (records::NodeId row : rows) {
      create(row);
      style(row, {{"height", style::StyleInput::num(30)}});
      insert(kList, row);
    }
  }
  commands::ListState& list(records::NodeId id = kList) { return *core.dispatcher.list_state(id); }
  const tree::ElementNode& element(records::NodeId id) { return core.tree().element(key(id)); }
  float laid_out_width(records::NodeId id) {
    return core.tree().layout_tree().node(*element(id).layout).layout.size.width;
  }
  std::vector<records::NodeId> laid_out_rows() {
    std::vector<records::NodeId> out;
    for (records::NodeId row : rows) {
      if (element(row).row_laid_out) out.push_back(row);
    }
    return out;
  }
};

// The columns share the inner width less the gaps; in terminal mode they
// keep whole cells. A row that spans the columns (the list's header)
// takes the whole inner width; placed rows sit in their columns at that
// width.
TEST_F(RowLayoutTest, RowsAreLaidOutAtTheColumnWidth) {
  list().set_slot(list::SlotKind::Header, 0, rows[5]);
  (void)step();
  // The first two items show in the slots the pass bound, as the script
  // renders them.
  ASSERT_GE(list().pass.bindings.size(), 2u);
  for (const list::RowBinding& b : list().pass.bindings) {
    if (b.item > 1) continue;
    list().set_slot(list::SlotKind::Cell, b.slot, rows[b.item]);
    list().slots[b.slot].content_item = list().slots[b.slot].ready_item = b.item;
  }
  struct Case {
    const char* name;
    bool terminal;
    float column;
  };
  const Case cases[] = {{"points", false, (288.0f - 16.0f) / 3.0f}, {"8-point cells", true, 88.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.terminal) {
      core.tree().layout_tree().set_terminal(layout::terminal::TerminalSettings{8, 16, 0});
      core.tree().layout_tree().clear_all_layouts();
    }
    list().dirty = true;
    (void)step();
    for (records::NodeId row : {rows[0], rows[1], rows[2]}) EXPECT_FLOAT_EQ(laid_out_width(row), c.column) << row;
    EXPECT_FLOAT_EQ(laid_out_width(rows[5]), 288.0f) << "the header spans the columns";
    // The second item sits in the second column, as wide as it was laid out.
    EXPECT_FLOAT_EQ(element(rows[1]).frame[2], c.column);
    if (!c.terminal) { EXPECT_FLOAT_EQ(element(rows[1]).frame[0], 16.0f + c.column + 8.0f); }
  }
}

// A list's content classes give its content style while the content-style
// prop gives none: the rows sit inside their paddings, their gaps apart.
TEST_F(RowLayoutTest, AContentClassInsetsTheRowsUnlessTheContentStyleSetsInsets) {
  auto content_style = [&](float across) {
    messages::ContentStyle content;
    content.left = content.right = across;
    content.column_gap = across > 0 ? 8 : 0;
    apply({messages::SetNativeProp{kList, pv(PropKind::ContentStyle, record(content))}});
  };
  auto content_class = [&](const char* text) {
    apply({messages::SetNativeProp{kList, pv(PropKind::ContentClass, commands::testing::shared(text))}});
  };
  content_style(0);
  content_class("px-5 gap-x-2 gap-y-1");
  EXPECT_EQ(list().insets[1], 20.0f);
  EXPECT_EQ(list().insets[3], 20.0f);
  EXPECT_EQ(list().gaps[0], 4.0f) << "the row gap";
  EXPECT_EQ(list().gaps[1], 8.0f) << "the column gap";
  (void)step();
  for (const list::RowBinding& b : list().pass.bindings) {
    if (b.item > 1) continue;
    list().set_slot(list::SlotKind::Cell, b.slot, rows[b.item]);
    list().slots[b.slot].content_item = list().slots[b.slot].ready_item = b.item;
  }
  list().dirty = true;
  (void)step();
  const float column = (280.0f - 16.0f) / 3.0f;
  EXPECT_FLOAT_EQ(laid_out_width(rows[0]), column);
  EXPECT_FLOAT_EQ(element(rows[1]).frame[0], 20.0f + column + 8.0f);
  // The prop's insets win over the classes'.
  content_style(16);
  EXPECT_EQ(list().insets[3], 16.0f);
  // A percentage padding gives the list no inset; an empty class text
  // clears the part.
  content_style(0);
  content_class("px-[10%] py-2");
  EXPECT_EQ(list().insets[3], 0.0f);
  EXPECT_EQ(list().insets[0], 8.0f);
  content_class("");
  EXPECT_EQ(list().insets[0], 0.0f);
}

// Rows are laid out again only when the list's cross size changed or their
// own layout was cleared.
TEST_F(RowLayoutTest, RowsAreLaidOutOnlyWhenTheirCrossSizeOrLayoutChanged) {
  (void)step();
  EXPECT_EQ(laid_out_rows(), rows);
  const std::uint64_t computed = core.tree().layout_tree().layouts_computed();
  (void)step();
  EXPECT_TRUE(laid_out_rows().empty()) << "the same width";
  EXPECT_EQ(core.tree().layout_tree().layouts_computed(), computed);

  style(rows[2], {{"height", style::StyleInput::num(50)}});
  (void)step();
  EXPECT_EQ(laid_out_rows(), (std::vector<records::NodeId>{rows[2]})) << "its own style changed";
  EXPECT_FLOAT_EQ(core.tree().layout_tree().node(*element(rows[2]).layout).layout.size.height, 50.0f);

  style(kList, {{"width", style::StyleInput::num(260)}, {"height", style::StyleInput::num(400)}});
  (void)step();
  EXPECT_EQ(laid_out_rows(), rows) << "a new width";
  EXPECT_FLOAT_EQ(laid_out_width(rows[0]), (228.0f - 16.0f) / 3.0f);
  EXPECT_FLOAT_EQ(list().row_cross_size, 260.0f);
}

// A row dragged into another list of the same width is laid out again: a
// layout cached for one list is never reused by another.
TEST_F(RowLayoutTest, ARowMovedToAnotherListIsLaidOutAgain) {
  make_list(kOtherList, 320);
  (void)step();
  remove(kList, rows[0]);
  insert(kOtherList, rows[0]);
  (void)step();
  EXPECT_EQ(laid_out_rows(), (std::vector<records::NodeId>{rows[0]}));
  EXPECT_EQ(core.tree().layout_tree().node(*element(rows[0]).layout).owning_list(), *element(kOtherList).layout);
}

// Rows are not the list's layout children: the list's own size does not
// grow with them, and a change inside a row leaves the root's layout alone.
TEST_F(RowLayoutTest, RowsStayOutOfTheListsOwnLayout) {
  (void)step();
  EXPECT_TRUE(core.tree().layout_tree().children(*element(kList).layout).empty());
  const layout::LayoutNode& root = core.tree().layout_tree().node(*element(1).layout);
  EXPECT_TRUE(root.cache.final_valid);
  style(rows[1], {{"height", style::StyleInput::num(80)}});
  (void)step();
  EXPECT_EQ(laid_out_rows(), (std::vector<records::NodeId>{rows[1]}));
  EXPECT_TRUE(core.tree().layout_tree().node(*element(1).layout).cache.final_valid);
}


// The rows a list's cells are span the list across its axis: as wide as a
// vertical list, as high as a horizontal one, whatever their content's size
// on that axis; along the axis they keep their content's extent. A list
// that aligns its rows lays them out at their own size.
TEST(RowLayoutCells, CellsSpanTheListAcrossItsAxis) {
  struct Case {
    const char* name;
    bool horizontal;
    std::optional<std::uint8_t> align;
    float width, height;
  };
  constexpr std::uint8_t kCenter = 7;
  const Case cases[] = {
      {"vertical", false, std::nullopt, 300, 30},
      {"horizontal", true, std::nullopt, 20, 200},
      {"vertical, centred", false, kCenter, 20, 30},
      {"horizontal, centred", true, kCenter, 20, 30},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool horizontal = c.horizontal;
    testing::CoreFixture f;
    f.create(kList, messages::element_kind::kList);
    f.style(kList, {{"width", style::StyleInput::num(300)}, {"height", style::StyleInput::num(200)}});
    f.apply({messages::SetNativeProp{kList, pv(PropKind::Horizontal, horizontal)}});
    if (c.align) {
      messages::ContentStyle content;
      content.align_items = c.align;
      f.apply({messages::SetNativeProp{kList, pv(PropKind::ContentStyle, record(content))}});
    }
    f.insert(1, kList);
    f.apply({messages::SetNativeProp{kList, pv(PropKind::EstimatedItemSize, 30.0)}});
    f.apply({messages::SetNativeProp{kList, pv(PropKind::Count, std::int64_t{1})}});
    f.create(10, messages::element_kind::kCell);
    f.box(12, 20, 30);
    f.insert(10, 12);
    f.insert(kList, 10);
    (void)f.step();
    const qel_layout::LayoutResult row =
        f.core.tree().layout_tree().node(*f.core.tree().element(f.key(10)).layout).result();
    EXPECT_FLOAT_EQ(row.size.width, c.width);
    EXPECT_FLOAT_EQ(row.size.height, c.height);
  }
}

}  // namespace
}  // namespace qel_core::frame::lists
