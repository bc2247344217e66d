#include "qel_js/ui/list_rows.h"

#include <optional>

#include "qel_core/reactive/reactive.h"
#include "qel_core/messages/op_record.h"
#include "qel_js/dom/dom.h"
#include "qel_js/ui/signals.h"
#include "qel_js/context/state.h"

namespace qel_js::inline ui::list_rows {
namespace {

namespace reactive = qel_core::element::reactive;
namespace op = qel_core::op_record;

// The row update and the row in the slot (undefined when empty), copied out
// so that no borrow is held while script runs; nothing for an unknown list.
struct SlotView {
  handles::Value update;
  handles::Value row;
  bool in_range = false;
};

std::optional<SlotView> view_slot(JSContext* ctx, state::JsContextState& st, uint32_t list_id, uint32_t slot) {
  auto lists = st.lists.borrow();
  auto it = lists->find(list_id);
  if (it == lists->end()) return std::nullopt;
  SlotView view;
  view.update = handles::Value::dup(ctx, it->second.update.get());
  view.in_range = slot < it->second.rows.size();
  view.row = view.in_range && it->second.rows[slot] ? handles::Value::dup(ctx, it->second.rows[slot].get())
                                                    : handles::Value(ctx, JS_UNDEFINED);
  return view;
}

bool known(state::JsContextState& st, uint32_t list_id) { return st.lists.borrow()->contains(list_id); }

// Points each pair's slot at its item through the script's row update and
// keeps the row it answers. False when the script threw (the exception is
// kept for the post-call step).
bool update_rows(JSContext* ctx, state::JsContextState& st, uint32_t list_id,
                 std::span<const std::pair<uint32_t, uint32_t>> pairs) {
  bool ok = true;
  for (const auto& [slot, item] : pairs) {
    std::optional<SlotView> view = view_slot(ctx, st, list_id, slot);
    if (!view) break;
    JSValue args[3] = {JS_NewUint32(ctx, slot), JS_NewUint32(ctx, item), view->row.get()};
    handles::Value row(ctx, JS_Call(ctx, view->update.get(), JS_UNDEFINED, 3, args));
    if (row.is_exception()) {
      signals::keep_exception(ctx, st, handles::take_exception(ctx), reactive::kNone, false);
      ok = false;
      continue;
    }
    auto lists = st.lists.borrow_mut();
    auto it = lists->find(list_id);
    if (it != lists->end() && slot < it->second.rows.size())
      it->second.rows[slot] = handles::HeldValue(std::move(row));
  }
  return ok;
}

}  // namespace

void enter_row_update(host::JsHost& host, uint32_t list_id, std::span<const std::pair<uint32_t, uint32_t>> pairs) {
  host::enter_js(host, [&](JSContext* ctx) {
    state::JsContextState* st = state::context_state(ctx);
    if (st == nullptr || !known(*st, list_id)) return;
    bool failed = false;
    {
      reactive::RuntimeScope scope(*st->reactive);
      const reactive::BatchToken token = reactive::open_batch(false);
      failed = !update_rows(ctx, *st, list_id, pairs);
      reactive::end_batch(token);
    }
    JSValue result = signals::finish_call(ctx, *st, JS_UNDEFINED);
    if (JS_IsException(result)) {
      failed = true;
      host::report_pending_exception(host, ctx, result);
    }
    for (const auto& [slot, item] : pairs) {
      std::optional<SlotView> view = view_slot(ctx, *st, list_id, slot);
      if (!view || !view->in_range) continue;
      const dom::NodeRecord* node = dom::node_of(ctx, view->row.get());
      if (node == nullptr) continue;
      qel_core::element::prop::PropValue value;
      value.kind = kCellIndexKind;
      value.payload = static_cast<int64_t>(item);
      if (dom::push_op(ctx, op::OpRecord{op::SetNativeProp{node->id, std::move(value)}})) continue;
      // Reported once per call; the refusals after the first are dropped.
      if (!failed) {
        host::report_pending_exception(host, ctx, JS_EXCEPTION);
        failed = true;
      } else {
        handles::take_exception(ctx);
      }
    }
  });
}

}  // namespace qel_js::ui::list_rows
