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

namespace op = qel_core::op_record;

// A list of three row slots whose row update logs each call and renders a
// view for an empty slot; an item index of 99 makes it throw.
class ListRowsTest : public testing::ModuleFixture {
 protected:
  static constexpr uint32_t kList = 7;

  void SetUp() override {
    ModuleFixture::SetUp();
    ASSERT_EQ(run_module("import { element } from 'qel:rt'; globalThis.calls = [];"
                         "globalThis.update = (slot, item, row) => {"
                         "  calls.push(slot + ':' + item + (row === undefined ? ' new' : ''));"
                         "  if (item === 99) throw new Error('row ' + slot);"
                         "  return row ?? element('view'); };"
                         "globalThis.out = 'ready';"),
              "ok: ready");
    host::enter_js(host(), [&](JSContext* ctx) {
      handles::Value global = handles::global_object(ctx);
      list_table::ListRecord record;
      record.rows.resize(3);
      record.update = handles::HeldValue(handles::property(ctx, global.get(), "update"));
      context_state().lists.borrow_mut()->emplace(kList, std::move(record));
    });
    take_ops();
  }

  // The pending commands, taken: "node=item" for each item-index command.
  std::vector<std::string> take_ops() {
    std::vector<op::OpRecord> ops = context_state().shared->pending_ops.take();
    std::vector<std::string> out;
    for (const op::OpRecord& r : ops) {
      const auto* set = r.get_if<op::SetNativeProp>();
      if (set == nullptr || set->value.kind != kCellIndexKind) continue;
      out.push_back(fmt::format("{}={}", set->node, std::get<int64_t>(set->value.payload)));
    }
    return out;
  }
  // The node id of a slot's row, as text ("none" when empty).
  std::string row_id(uint32_t slot) {
    std::string id = "none";
    host::enter_js(host(), [&](JSContext* ctx) {
      auto lists = context_state().lists.borrow();
      const handles::HeldValue& row = lists->at(kList).rows[slot];
      if (!row) return;
      if (const dom::NodeRecord* node = dom::node_of(ctx, row.get())) id = std::to_string(node->id);
    });
    return id;
  }
};

TEST_F(ListRowsTest, RowsAreRenderedOnceAndEveryPairQueuesItsItem) {
  const std::pair<uint32_t, uint32_t> first[] = {{0, 10}, {1, 11}};
  enter_row_update(host(), kList, first);
  const std::string r0 = row_id(0), r1 = row_id(1);
  ASSERT_NE(r0, "none");
  EXPECT_EQ(take_ops(), (std::vector<std::string>{r0 + "=10", r1 + "=11"}));
  // Two pairs for one slot: two commands, in pair order, for the same row.
  const std::pair<uint32_t, uint32_t> again[] = {{0, 20}, {0, 21}};
  enter_row_update(host(), kList, again);
  EXPECT_EQ(take_ops(), (std::vector<std::string>{r0 + "=20", r0 + "=21"}));
  EXPECT_EQ(eval_string("calls.join()"), "0:10 new,1:11 new,0:20,0:21");
  EXPECT_TRUE(errors.empty());
}

TEST_F(ListRowsTest, AnUnknownListOrASlotPastTheRowsQueuesNothing) {
  const std::pair<uint32_t, uint32_t> pairs[] = {{5, 1}};
  enter_row_update(host(), kList + 1, pairs);
  EXPECT_EQ(eval_string("calls.length"), "0");
  enter_row_update(host(), kList, pairs);
  EXPECT_EQ(eval_string("calls.join()"), "5:1 new");
  EXPECT_TRUE(take_ops().empty());
}

TEST_F(ListRowsTest, AThrowingRowIsReportedOnceAndTheOtherPairsGoOn) {
  const std::pair<uint32_t, uint32_t> pairs[] = {{0, 99}, {1, 4}, {2, 99}};
  enter_row_update(host(), kList, pairs);
  EXPECT_EQ(eval_string("calls.join()"), "0:99 new,1:4 new,2:99 new");
  EXPECT_EQ(take_ops(), (std::vector<std::string>{row_id(1) + "=4"}));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].text.rfind("Error: row 0", 0), 0u) << errors[0].text;
}

TEST_F(ListRowsTest, ACommandPastTheBatchCapIsReportedOnceAndTheQueuedOnesStay) {
  const std::pair<uint32_t, uint32_t> pairs[] = {{0, 1}, {1, 2}, {2, 3}};
  enter_row_update(host(), kList, pairs);  // the rows exist from now on
  EXPECT_EQ(take_ops().size(), 3u);
  host().shared->batch_cap = 1;
  enter_row_update(host(), kList, pairs);
  const auto pending = host().shared->pending_ops.take();
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_NE(pending[0].get_if<op::SetNativeProp>(), nullptr);
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_NE(errors[0].text.find(fmt::format(dom::kBatchCapMessage, 1)), std::string::npos) << errors[0].text;
}

}  // namespace
}  // namespace qel_js::ui::list_rows
