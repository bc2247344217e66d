#include "qel_js/ui/list_rows.h"

#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "qel_core/messages/op_record.h"
#include "qel_js/dom/dom.h"
#include "qel_js/test_support.h"

namespace qel_js::inline ui::list_rows {
namespace {

namespace op = qel_core::messages;

// A List of five items whose rows log each render; the item 'boom' makes
// its row throw.
class ListRowsTest : public testing::ModuleFixture {
 protected:
  void SetUp() override {
    ModuleFixture::SetUp();
    ASSERT_EQ(run_module("import { List } from 'qel'; import { element } from 'qel:rt';"
                         "globalThis.calls = [];"
                         "globalThis.l = List({ each: ['a', 'b', 'boom', 'd', 'e'], children: (item, index) => {"
                         "  calls.push(item() + '@' + index());"
                         "  if (item() === 'boom') throw new Error('row ' + index());"
                         "  return element('view'); } });"
                         "globalThis.out = 'ready';"),
              "ok: ready");
    with("l", [&](JSContext* ctx, JSValueConst v) { list = dom::node_id_of(ctx, v).value_or(0); });
    take_ops();
  }

  // The pending commands, taken: "cell=item" for each item-index command.
  std::vector<std::string> take_ops() {
    op::OpList ops = context_state().shared->pending_ops.take();
    std::vector<std::string> out;
    for (const op::OpRecord& r : ops) {
      const auto* set = r.get_if<op::SetNativeProp>();
      if (set == nullptr || set->value.kind != kCellIndexKind) continue;
      out.push_back(fmt::format("{}={}", set->node, std::get<int64_t>(set->value.payload)));
    }
    return out;
  }
  // The node id of a slot's cell, as text ("none" when empty).
  std::string cell_id(uint32_t slot) {
    auto lists = context_state().lists.borrow();
    const auto& rows = lists->at(list)->rows;
    if (slot >= rows.size() || !rows[slot].live) return "none";
    std::string id = "none";
    host::enter_lock_only(host(), [&](JSContext* ctx) {
      if (const dom::NodeRecord* node = dom::node_of(ctx, rows[slot].cell.get())) id = std::to_string(node->id);
    });
    return id;
  }

  uint32_t list = 0;
};

TEST_F(ListRowsTest, CellsAreRenderedOnceAndEveryPairQueuesItsItem) {
  const std::pair<uint32_t, uint32_t> first[] = {{0, 0}, {1, 1}};
  enter_row_update(host(), list, first);
  const std::string c0 = cell_id(0), c1 = cell_id(1);
  ASSERT_NE(c0, "none");
  EXPECT_EQ(take_ops(), (std::vector<std::string>{c0 + "=0", c1 + "=1"}));
  // Two pairs for one slot: two commands, in pair order, for the same cell;
  // the cell is not rendered again.
  const std::pair<uint32_t, uint32_t> again[] = {{0, 3}, {0, 4}};
  enter_row_update(host(), list, again);
  EXPECT_EQ(take_ops(), (std::vector<std::string>{c0 + "=3", c0 + "=4"}));
  EXPECT_EQ(eval_string("calls.join()"), "a@0,b@1");
  EXPECT_TRUE(errors.empty());
}

TEST_F(ListRowsTest, AnUnknownListOrAPositionPastTheDataQueuesNothing) {
  const std::pair<uint32_t, uint32_t> pairs[] = {{5, 9}};
  enter_row_update(host(), list + 1000, pairs);
  enter_row_update(host(), list, pairs);
  EXPECT_EQ(eval_string("calls.length"), "0");
  EXPECT_EQ(cell_id(5), "none");
  EXPECT_TRUE(take_ops().empty());
}

// A cell whose content threw stays in its slot without content; the
// failure is reported once and the other pairs go on.
TEST_F(ListRowsTest, AThrowingRowIsReportedOnceAndTheOtherPairsGoOn) {
  const std::pair<uint32_t, uint32_t> pairs[] = {{0, 2}, {1, 3}};
  enter_row_update(host(), list, pairs);
  EXPECT_EQ(eval_string("calls.join()"), "boom@2,d@3");
  EXPECT_EQ(take_ops(), (std::vector<std::string>{cell_id(0) + "=2", cell_id(1) + "=3"}));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].text.rfind("Error: row 2", 0), 0u) << errors[0].text;
}

TEST_F(ListRowsTest, ACommandPastTheBatchCapIsReportedOnceAndTheQueuedOnesStay) {
  const std::pair<uint32_t, uint32_t> pairs[] = {{0, 0}, {1, 1}, {2, 3}};
  enter_row_update(host(), list, pairs);  // the cells exist from now on
  EXPECT_EQ(take_ops().size(), 3u);
  host().shared->batch_cap = 1;
  enter_row_update(host(), list, pairs);
  const auto pending = host().shared->pending_ops.take();
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_NE(pending[0].get_if<op::SetNativeProp>(), nullptr);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].text.find(fmt::format(dom::kBatchCapMessage, 1)), std::string::npos) << errors[0].text;
}

}  // namespace
}  // namespace qel_js::ui::list_rows
