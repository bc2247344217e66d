/*
 * Checks the page model's pure functions against literal tables, with no view or reactive runtime
 * involved. Window cases run the raw numbers through the clamping functions first and then build
 * the items, the same chain the view's memos form, and compare the result as one rendered string.
 * The remaining cases compare whole records by their defaulted equality, so a field left out of an
 * expected initializer is checked against its default value. Each table row carries enough context
 * in its failure message to identify it.
 */
#include "qel_base/pagination/model.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qel_base::pagination {
namespace {

// "1 … 3 4 5 … 10": pages by number, each ellipsis as "…".
std::string render(const std::vector<PageItem>& items) {
  std::string out;
  for (const PageItem& item : items) {
    // The separator depends on what is already written, so there is no leading space and an empty
    // list renders as "", which the single-page rows rely on.
    if (!out.empty()) out += ' ';
    out += item.tag == PageItem::Tag::Page ? std::to_string(item.first) : "…";
  }
  return out;
}

TEST(PaginationModel, PageWindows) {
  struct Case {
    uint32_t page, total, visible;
    std::string items;
  } cases[] = {
      {1, 10, 5, "1 2 3 … 10"},
      {2, 10, 5, "1 2 3 … 10"},
      {3, 10, 5, "1 2 3 4 … 10"},
      {4, 10, 5, "1 … 3 4 5 … 10"},
      {5, 10, 5, "1 … 4 5 6 … 10"},
      {7, 10, 5, "1 … 6 7 8 … 10"},
      {8, 10, 5, "1 … 7 8 9 10"},
      {9, 10, 5, "1 … 8 9 10"},
      {10, 10, 5, "1 … 8 9 10"},
      {10, 20, 7, "1 … 8 9 10 11 12 … 20"},
      {1, 5, 5, "1 2 3 4 5"},
      {1, 6, 5, "1 2 3 … 6"},
      // Below 6 the window is 5 wide; an even width shows the odd one below.
      {4, 10, 0, "1 … 3 4 5 … 10"},
      {4, 10, 3, "1 … 3 4 5 … 10"},
      {5, 20, 8, "1 … 3 4 5 6 7 … 20"},
      {5, 20, 7, "1 … 3 4 5 6 7 … 20"},
      {0, 0, 5, ""},
      {1, 1, 5, ""},
      // The page is clamped first: 0 is page 1, 12 of 8 is page 8.
      {0, 8, 5, "1 2 3 … 8"},
      {12, 8, 5, "1 … 6 7 8"},
      // Near the top of u32 nothing wraps.
      {4294967295u, 4294967295u, 5, "1 … 4294967293 4294967294 4294967295"},
      {2147483648u, 4294967295u, 5, "1 … 2147483647 2147483648 2147483649 … 4294967295"},
  };
  for (const Case& c : cases) {
    // page_items expects clamped arguments, so both raw values are converted first. Page 12 of 8
    // becomes current 8 of total 8, and page 0 of 0 becomes 1 of 1, which yields no items at all.
    const uint32_t total = page_count(c.total);
    const uint32_t current = current_page(c.page, c.total);
    EXPECT_EQ(render(page_items(current, total, c.visible)), c.items)
        << "page " << c.page << " of " << c.total << ", visible " << c.visible;
  }
}

TEST(PaginationModel, EllipsesCarryTheHiddenRun) {
  // For page 4 of 10 the first ellipsis hides page 2 alone.
  const std::vector<PageItem> items = page_items(4, 10, 5);
  // A fatal assertion, because the lines below index elements 1 and 5 and must not run on a
  // shorter list.
  ASSERT_EQ(items.size(), 7u);
  EXPECT_EQ(items[1], PageItem::ellipsis(2, 3));
  // The list is 1 … 3 4 5 … 10, so the second run hides pages 6 to 9 and its exclusive end is 10,
  // the next page shown.
  EXPECT_EQ(items[5], PageItem::ellipsis(6, 10));
}

TEST(PaginationModel, CountsClampsAndSlots) {
  EXPECT_EQ(page_count(0), 1u);
  EXPECT_EQ(page_count(7), 7u);
  EXPECT_EQ(current_page(0, 8), 1u);
  EXPECT_EQ(current_page(12, 8), 8u);
  EXPECT_EQ(current_page(5, 0), 1u);
  struct Case {
    uint32_t visible, slots;
  } cases[] = {{0, 7}, {3, 7}, {5, 7}, {9, 11}, {1000, 1002}, {1001, 1002}, {4294967295u, 1002}};
  // Widths 0 and 3 are raised to 5, giving 7 slots; 1001 and the u32 maximum are capped at 1000,
  // giving 1002 instead of wrapping.
  for (const Case& c : cases) EXPECT_EQ(slot_count(c.visible), c.slots) << c.visible;
  // The window never holds more items than there are slots.
  EXPECT_EQ(page_items(500000, 1000000, 4294967295u).size(), 1001u) << "an even width leaves one slot empty";
  // Thirty pages cover windows touching either end as well as the middle ones with two ellipses,
  // which are the longest.
  for (uint32_t v : {5u, 6u, 7u, 9u, 12u})
    for (uint32_t p = 1; p <= 30; ++p) EXPECT_LE(page_items(p, 30, v).size(), slot_count(v)) << p << " " << v;
}

TEST(PaginationModel, EdgeControls) {
  struct Case {
    ItemKind kind;
    uint32_t current, total;
    bool disabled;
    ItemInfo info;
  } cases[] = {
      {ItemKind::Previous, 1, 10, false, {.page = 1, .disabled = true, .kind = ItemKind::Previous}},
      {ItemKind::Previous, 4, 10, false, {.page = 3, .disabled = false, .kind = ItemKind::Previous}},
      {ItemKind::Previous, 4, 10, true, {.page = 3, .disabled = true, .kind = ItemKind::Previous}},
      {ItemKind::Next, 4, 10, false, {.page = 5, .disabled = false, .kind = ItemKind::Next}},
      {ItemKind::Next, 10, 10, false, {.page = 10, .disabled = true, .kind = ItemKind::Next}},
      // One page: both controls blocked.
      {ItemKind::Previous, 1, 1, false, {.page = 1, .disabled = true, .kind = ItemKind::Previous}},
      {ItemKind::Next, 1, 1, false, {.page = 1, .disabled = true, .kind = ItemKind::Next}},
  };
  for (const Case& c : cases) {
    // An edge control at its limit reports the page it stands on: previous on page 1 gives 1, next
    // on page 10 of 10 gives 10. The navigator's own disabled flag blocks the control but leaves
    // the target page unchanged, as previous on page 4 still gives 3.
    EXPECT_EQ(edge_info(c.kind, c.current, c.total, c.disabled), c.info)
        << static_cast<int>(c.kind) << " at " << c.current << " of " << c.total;
  }
}

TEST(PaginationModel, SlotRecords) {
  EXPECT_EQ(slot_info(PageItem::page(4), 4, false), (ItemInfo{.page = 4, .current = true, .kind = ItemKind::Page}));
  EXPECT_EQ(slot_info(PageItem::page(3), 4, true), (ItemInfo{.page = 3, .disabled = true, .kind = ItemKind::Page}));
  // An ellipsis record repeats its first hidden page in `page`, so 6 appears both there and in
  // `start`.
  EXPECT_EQ(slot_info(PageItem::ellipsis(6, 10), 4, false),
            (ItemInfo{.start = 6, .end = 10, .page = 6, .kind = ItemKind::Ellipsis}));
  // An empty slot is a page item of page 0, never current.
  EXPECT_EQ(slot_info(std::nullopt, 0, false), (ItemInfo{.page = 0, .kind = ItemKind::Page}));
}

TEST(PaginationModel, Selecting) {
  const Control prev{Control::Kind::Previous};
  const Control next{Control::Kind::Next};
  const Control slot3{Control::Kind::Page, 3};
  struct Case {
    const char* what;
    uint32_t target;
    Control control;
    uint32_t current;
    bool disabled;
    std::optional<Control> focused;
    Selection out;
  } cases[] = {
      {"page 0", 0, slot3, 4, false, slot3, {}},
      {"past the end", 11, slot3, 4, false, slot3, {}},
      {"the current page", 4, slot3, 4, false, slot3, {}},
      {"disabled", 5, slot3, 4, true, slot3, {}},
      {"unfocused page", 5, slot3, 4, false, std::nullopt, {true, std::nullopt}},
      {"focused page", 5, slot3, 4, false, slot3, {true, FocusMove{4, 5}}},
      {"another slot focused", 5, slot3, 4, false, Control{Control::Kind::Page, 2}, {true, std::nullopt}},
      {"next, not the last page", 5, next, 4, false, next, {true, std::nullopt}},
      {"next to the last page", 10, next, 9, false, next, {true, FocusMove{9, 10}}},
      {"next to the last page, focus elsewhere", 10, next, 9, false, prev, {true, std::nullopt}},
      {"previous to the first page", 1, prev, 2, false, prev, {true, FocusMove{2, 1}}},
      {"previous, not the first page", 2, prev, 3, false, prev, {true, std::nullopt}},
  };
  // The total is fixed at 10 for all rows, which is why target 11 is past the end and target 10 is
  // the last page.
  for (const Case& c : cases) EXPECT_EQ(select(c.target, c.control, c.current, 10, c.disabled, c.focused), c.out) << c.what;
}

TEST(PaginationModel, StaleMoves) {
  const FocusMove move{9, 10};
  EXPECT_FALSE(stale_move(move, 9)) << "not answered yet";
  // Neither end of the move counts as stale: 9 means the request is still open and 10 means it was
  // granted.
  EXPECT_FALSE(stale_move(move, 10)) << "answered as asked";
  EXPECT_TRUE(stale_move(move, 3)) << "answered with another page";
}

}  // namespace
}  // namespace qel_base::pagination
