/*
 * Row requests run in two passes over the pairs: the first binds the slots inside one reactive
 * batch, the second looks each cell up again and queues its item index. The call into the script
 * is finished between the two, so commands are queued only after the bindings have settled. One
 * flag spans both passes and decides whether a later refusal is still reported.
 */
#include "qel_js/ui/list_rows.h"

#include <optional>

#include "qel_core/reactive/reactive.h"
#include "qel_core/messages/op_record.h"
#include "qel_js/dom/dom.h"
#include "qel_js/ui/list.h"
#include "qel_js/ui/signals.h"
#include "qel_js/context/state.h"

namespace qel_js::inline ui::list_rows {
namespace {

namespace reactive = qel_core::reactive;
namespace op = qel_core::messages;

// The cell bound to a slot, as a new reference; nothing for an unknown list
// or a slot without a cell.
std::optional<handles::Value> slot_cell(JSContext* ctx, state::JsContextState& st, uint32_t list_id, uint32_t slot) {
  // The borrow ends with this function, so the cell leaves it as a reference of its own.
  auto lists = st.lists.borrow();
  auto it = lists->find(list_id);
  if (it == lists->end()) return std::nullopt;
  const std::vector<list_table::ListRow>& rows = it->second->rows;
  if (slot >= rows.size() || !rows[slot].live) return std::nullopt;
  return handles::Value::dup(ctx, rows[slot].cell.get());
}

bool known(state::JsContextState& st, uint32_t list_id) { return st.lists.borrow()->contains(list_id); }

}  // namespace

void enter_row_update(host::JsHost& host, uint32_t list_id, std::span<const std::pair<uint32_t, uint32_t>> pairs) {
  host::enter_js(host, [&](JSContext* ctx) {
    state::JsContextState* st = state::context_state(ctx);
    // The null check must come first, because `known` dereferences the state.
    if (st == nullptr || !known(*st, list_id)) return;
    bool failed = false;
    {
      reactive::RuntimeScope scope(*st->reactive);
      const reactive::BatchToken token = reactive::open_batch(false);
      list::bind_slots(ctx, *st, list_id, pairs, failed);
      reactive::end_batch(token);
    }
    JSValue result = signals::finish_call(ctx, *st, JS_UNDEFINED);
    if (JS_IsException(result)) {
      failed = true;
      host::report_pending_exception(host, ctx, result);
    }
    for (const auto& [slot, item] : pairs) {
      // Looked up per pair, so pairs (0, 3) and (0, 4) queue two commands for one cell.
      std::optional<handles::Value> cell = slot_cell(ctx, *st, list_id, slot);
      if (!cell) continue;
      const dom::NodeRecord* node = dom::node_of(ctx, cell->get());
      if (node == nullptr) continue;
      qel_core::messages::PropValue value;
      value.kind = kCellIndexKind;
      value.payload = static_cast<int64_t>(item);
      if (dom::push_op(ctx, op::OpRecord{op::SetNativeProp{node->id, std::move(value)}})) continue;
      // Reported once per call; the refusals after the first are dropped.
      if (!failed) {
        host::report_pending_exception(host, ctx, JS_EXCEPTION);
        failed = true;
      } else {
        // Taking the exception clears it, so it cannot surface in a later call.
        handles::take_exception(ctx);
      }
    }
  });
}

}  // namespace qel_js::ui::list_rows
