/*
 * Builds keyed lists and two-way conditional rendering on top of a reactive runtime, exposed to
 * QuickJS scripts. js_each makes an EachRows object that owns the rows, and a version memo whose
 * compute, reconcile_each, matches new items to old rows by key. Calling the resulting Each object
 * reads that memo, which brings the rows up to date, and then answers their nodes in order. With
 * culling on, rows from position 32 start as placeholders listed in the deferred-row table;
 * render_rows later renders the ones named by id and raises the list's realised counter, so
 * readers of the Each run again. Script can run during key functions, renders and disposals, so
 * state is moved out or looked up again around those calls. js_cond is separate: a truthiness memo
 * feeding a memo that runs one of two branches.
 */
#include "qel_js/dom/each.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <span>
#include <unordered_map>
#include <utility>

#include "qel_core/reactive/reactive_slots.h"
#include "qel_js/context/handles.h"
#include "qel_js/context/state.h"
#include "qel_js/dom/children.h"
#include "qel_js/dom/dom.h"
#include "qel_js/host/host.h"
#include "qel_js/protocol/style.h"
#include "qel_js/ui/reactive_exports.h"
#include "qel_util/panic.h"

namespace qel_js::dom {
namespace {

namespace reactive = qel_core::reactive;
namespace op = qel_core::messages;
using signals::ScriptValue;

// These three numbers index both the context's element_classes and the hook tables filled by
// complete_each_hooks, so the two must agree on them.
constexpr size_t kEachRowsClass = 1;
constexpr size_t kEachClass = 2;
constexpr size_t kShownClass = 3;
// Bit pattern given to a NaN key whatever its own bits were. It lets NaN keys meet in the key
// table, although NaN is not equal to itself as a number.
constexpr uint64_t kCanonicalNaN = 0x7FF8000000000000ULL;
// Stands for "no old row": it ends a chain of rows with equal keys, and in the source list it
// marks an item that needs a new row.
constexpr uint32_t kNoRow = 0xFFFFFFFF;

// The native record of an Each object: its EachRows object and version memo.
struct EachRecord {
  ScriptValue rows;
  ScriptValue version;
};

// Answers 0 when the context has no state, so callers compare with 0 before they trust a class
// match.
JSClassID class_of(JSContext* ctx, size_t index) {
  const state::JsContextState* st = state::context_state(ctx);
  return st ? st->element_classes[index] : 0;
}

JSValueConst each_arg(int argc, JSValueConst* argv, int i) { return i < argc ? argv[i] : JS_UNDEFINED; }

bool is_each(JSContext* ctx, JSValueConst value) {
  const JSClassID id = class_of(ctx, kEachClass);
  return id != 0 && JS_IsObject(value) && JS_GetClassID(value) == id;
}

JSValue number(JSContext* ctx, uint32_t position) { return JS_NewUint32(ctx, position); }

// Scan equality: strict equality of the key values, where a stored NaN key
// also matches a new NaN number.
bool scan_equal(JSContext* ctx, const EachRow& row, JSValueConst key) {
  // Strict equality settles the ordinary cases. The test below it is for NaN, which strict
  // equality rejects: without it a NaN-keyed row would end the prefix scan on each pass.
  if (JS_IsStrictEqual(ctx, row.key_value.get(), key)) return true;
  if (row.key.kind != 2 || row.key.payload != kCanonicalNaN || !JS_IsNumber(key)) return false;
  double d = 0;
  return JS_ToFloat64(ctx, &d, key) == 0 && std::isnan(d);
}

// --- Rows ---------------------------------------------------------------------

void dispose_each_row(JSContext*, state::JsContextState& st, EachRow& row) {
  // A waiting row has a table entry and no owner, while a rendered row has an owner and no entry.
  // The owner may already be gone, disposed along with its parent, hence the live test.
  if (row.deferred_id != 0) {
    auto table = st.deferred_rows.borrow_mut();
    table->erase(row.deferred_id);
  } else if (st.reactive->live(row.owner)) {
    reactive::RuntimeScope scope(*st.reactive);
    // Cleanups that run during disposal must not subscribe the computation that happens to be
    // running.
    const reactive::ObserverGuard untracked = reactive::suspend_observer();
    reactive::dispose_node(row.owner.index);
    reactive::restore_observer(untracked);
  }
  // Resetting the row drops its script values and clears deferred_id and owner, so disposing the
  // same row again does nothing.
  row = EachRow{};
}

void dispose_rows(JSContext* ctx, state::JsContextState& st, std::vector<EachRow>& rows, size_t from, size_t to) {
  for (size_t i = from; i < to; ++i) dispose_each_row(ctx, st, rows[i]);
}

// The value a row keeps as its node: Nodes and Each objects as they are,
// another function as a memo of it, an array holding functions element by
// element, anything else unchanged.
JSValue normalize_row_value(JSContext* ctx, JSValueConst value, uint32_t depth, uint32_t& budget) {
  if (JS_IsFunction(ctx, value)) {
    // Nodes and Each objects are functions too, so they must be recognised before the general
    // case, which would wrap them in a memo.
    if (node_of(ctx, value) != nullptr || is_each(ctx, value)) return JS_DupValue(ctx, value);
    return reactive_exports::memo_of_function_child(ctx, value);
  }
  // Arrays nested deeper than 64 levels are kept as they are, which bounds the recursion.
  if (!JS_IsArray(value) || depth > 64) return JS_DupValue(ctx, value);
  auto dynamic = is_dynamic_child(ctx, value, depth, budget);
  if (!dynamic) return JS_EXCEPTION;
  // An array without functions is shared with the script, not copied. The copy below is made just
  // for arrays that need an element replaced.
  if (!*dynamic) return JS_DupValue(ctx, value);
  uint32_t length = 0;
  handles::Value length_value(ctx, JS_GetPropertyStr(ctx, value, "length"));
  if (length_value.is_exception() || JS_ToUint32(ctx, &length, length_value.get()) < 0) return JS_EXCEPTION;
  handles::Value array(ctx, JS_NewArray(ctx));
  if (array.is_exception()) return JS_EXCEPTION;
  for (uint32_t i = 0; i < length; ++i) {
    handles::Value item(ctx, JS_GetPropertyUint32(ctx, value, i));
    if (item.is_exception()) return JS_EXCEPTION;
    // The budget is passed by reference, so nested arrays draw on one common allowance.
    // JS_SetPropertyUint32 takes over the normalized value even when it fails, so there is nothing
    // to free on the error path.
    JSValue normalized = normalize_row_value(ctx, item.get(), depth + 1, budget);
    if (JS_IsException(normalized) || JS_SetPropertyUint32(ctx, array.get(), i, normalized) < 0) return JS_EXCEPTION;
  }
  return array.release();
}

// Renders `row` under a new owner made under the current one: the item and
// index signals, `render(item, index)`, its result normalised. False, with
// the exception pending and the new owner disposed, when rendering failed.
bool render_live_row(JSContext* ctx, state::JsContextState& st, EachRowsRecord& record, JSValueConst item,
                     uint32_t position, EachRow& row) {
  // The order is create owner, push owner, open batch, and then the reverse on the way out. Both
  // signals and whatever the render creates are made while the new owner is current, so disposing
  // that owner later takes them down together.
  reactive::RuntimeScope scope(*st.reactive);
  const uint32_t owner_index = reactive::create_owner();
  if (owner_index != reactive::kDetached) {
    // The generation is stored with the index because slots are reused: a later live test then
    // fails for a stale handle instead of reaching the slot's next occupant.
    row.owner = {owner_index, reactive::slot_generation(*st.reactive, owner_index)};
    signals::list_for_teardown(st, row.owner);
  }
  const reactive::OwnerGuard owner_guard = reactive::push_owner(owner_index);
  const reactive::BatchToken token = reactive::open_batch(false);
  handles::Value item_signal(ctx, signals::new_signal_object(ctx, st, item));
  handles::Value position_value(ctx, number(ctx, position));
  handles::Value index_signal(ctx, signals::new_signal_object(ctx, st, position_value.get()));
  // Starts as the exception marker, so a failed signal, a throwing render and a failed
  // normalisation all end in the same error branch below.
  handles::Value rendered(ctx, JS_EXCEPTION);
  if (!item_signal.is_exception() && !index_signal.is_exception()) {
    JSValue args[2] = {item_signal.get(), index_signal.get()};
    handles::Value result(ctx, JS_Call(ctx, record.render.get(), JS_UNDEFINED, 2, args));
    if (!result.is_exception()) {
      uint32_t budget = kChildrenBudget;
      rendered = handles::Value(ctx, normalize_row_value(ctx, result.get(), 0, budget));
    }
  }
  reactive::end_batch(token);
  reactive::pop_owner(owner_guard);
  if (rendered.is_exception()) {
    // The pending exception is taken out before the disposal, which can run script, and thrown
    // again afterwards so the caller sees the render's own error.
    handles::Value exception = handles::take_exception(ctx);
    dispose_each_row(ctx, st, row);
    JS_Throw(ctx, exception.release());
    return false;
  }
  // From here the row holds signal objects as item and index. A waiting row holds the plain values
  // in the same fields, and deferred_id tells the two forms apart.
  row.item = ScriptValue(ctx, item_signal.release());
  row.index = ScriptValue(ctx, index_signal.release());
  row.node = ScriptValue(ctx, rendered.release());
  return true;
}

// Makes a row for `item` at `position`: rendered now, or a placeholder while
// culling is on and the position is 32 or more. False, with the exception
// pending, when rendering or the placeholder failed; nothing is kept then.
bool create_each_row(JSContext* ctx, state::JsContextState& st, EachRowsRecord& record, JSValueConst rows_object,
                     JSValueConst item, uint32_t position, RowKey key, JSValueConst key_value, bool culling,
                     EachRow& out) {
  // The row is built locally and moved to the output on success, so a failed call leaves the
  // caller's row untouched.
  EachRow row;
  row.key = std::move(key);
  row.key_value = ScriptValue(ctx, JS_DupValue(ctx, key_value));
  // With culling on, a new list of 40 items renders positions 0 to 31 at once and makes
  // placeholders for 32 to 39.
  if (culling && position >= kLiveRowLimit) {
    auto made = create_element(ctx, static_cast<uint8_t>(ElementKind::View));
    if (!made) return false;
    handles::Value placeholder(ctx, *made);
    NodeRecord* node = node_of(ctx, placeholder.get());
    if (node == nullptr) qel_util::invariant_stop("a node");
    // materialise_row goes from a node id to a row through this index, so it has to follow the row
    // whenever its position changes.
    node->set_row_index(position);
    // The operation is pushed before the table entry is made, so a failure here leaves no entry
    // behind that would need removing.
    if (!push_op(ctx, OpRecord{op::Remeasure{node->id}})) return false;
    {
      // Maps the placeholder's node id to its EachRows object, which is how a bare id finds its
      // list again in materialise_rows.
      auto table = st.deferred_rows.borrow_mut();
      (*table)[node->id] = handles::HeldValue::dup(ctx, rows_object);
    }
    row.item = ScriptValue(ctx, JS_DupValue(ctx, item));
    row.index = ScriptValue(ctx, number(ctx, position));
    // The node id doubles as the waiting marker; 0 means the row is rendered.
    row.deferred_id = node->id;
    row.node = ScriptValue(ctx, placeholder.release());
    out = std::move(row);
    return true;
  }
  if (!render_live_row(ctx, st, record, item, position, row)) return false;
  out = std::move(row);
  return true;
}

// Gives a kept row its item and position; a signal is written only when
// its value changed.
void update_each_row(JSContext* ctx, state::JsContextState& st, EachRow& row, JSValueConst item, uint32_t position) {
  // A waiting row has no signals to write. Replacing the stored values is enough, since the later
  // render starts from them.
  if (row.deferred_id != 0) {
    if (!JS_IsStrictEqual(ctx, row.item.get(), item)) row.item = ScriptValue(ctx, JS_DupValue(ctx, item));
    row.index = ScriptValue(ctx, number(ctx, position));
    return;
  }
  handles::Value position_value(ctx, number(ctx, position));
  const std::pair<JSValueConst, JSValueConst> writes[2] = {{row.item.get(), item},
                                                           {row.index.get(), position_value.get()}};
  for (const auto& [signal, value] : writes) {
    // A signal that is no longer live is skipped, and the row keeps its place in the list.
    std::optional<reactive::ReactiveHandle> h = signals::live_signal(ctx, st, signal);
    if (!h) continue;
    handles::Value now(ctx, signals::current_value(ctx, st, *h));
    if (!JS_IsStrictEqual(ctx, now.get(), value)) signals::write_signal(ctx, st, *h, value);
  }
}

void set_placeholder_index(JSContext* ctx, EachRow& row, uint32_t position) {
  // Rendered nodes carry no position that needs correcting, so they are left alone.
  if (row.deferred_id == 0) return;
  if (NodeRecord* node = node_of(ctx, row.node.get())) node->set_row_index(position);
}

// --- Reconciliation --------------------------------------------------------------

enum class KeyMode { Function, Index, Identity };

// Bundles what stays fixed during one reconciliation. It holds references and borrowed values, so
// it must not outlive the reconcile_each call that builds it.
struct Reconciler {
  JSContext* ctx;
  state::JsContextState& st;
  EachRowsRecord& record;
  JSValueConst rows_object;
  JSValueConst key_fn;
  KeyMode mode;
  bool culling;

  // The key of item j (a new reference), or the exception marker.
  JSValue key_of(JSValueConst item, uint32_t j) const {
    if (mode == KeyMode::Index) return number(ctx, j);
    if (mode == KeyMode::Identity) return JS_DupValue(ctx, item);
    // The key function runs while reconcile_each has the observer suspended, so signals it reads
    // do not make the list depend on them.
    JSValue args[2] = {item, number(ctx, j)};
    return JS_Call(ctx, key_fn, JS_UNDEFINED, 2, args);
  }

  // Reserves room in the deferred-row table for the placeholders that
  // appending rows up to `new_length` makes.
  void reserve_placeholders(size_t old_length, size_t new_length) const {
    if (!culling || new_length <= kLiveRowLimit) return;
    // Positions below the limit never become placeholders, so they are not counted. Growing from
    // 10 to 50 rows gives from = 32 and room for 18 more entries; growing from 40 to 50 gives 10.
    const size_t from = std::max<size_t>(old_length, kLiveRowLimit);
    if (new_length <= from) return;
    auto table = st.deferred_rows.borrow_mut();
    table->reserve(table->size() + (new_length - from));
  }

  bool create(JSValueConst item, uint32_t position, JSValueConst key, EachRow& out) const {
    // The key is stored twice: as a RowKey for table lookup and as the script value for the strict
    // comparison in scan_equal.
    return create_each_row(ctx, st, record, rows_object, item, position, each_row_key(ctx, key), key, culling, out);
  }
};

}  // namespace

size_t RowKeyHash::operator()(const RowKey& key) const noexcept {
  // The kind is mixed in first, so that equal payloads of different kinds tend to hash apart.
  uint64_t h = key.kind * 0x9E3779B97F4A7C15ULL;
  if (key.kind == 1) {
    h ^= std::hash<std::string>{}(key.text);
  } else {
    h ^= key.payload + (static_cast<uint64_t>(static_cast<uint32_t>(key.tag)) << 7);
  }
  // Multiplication mixes best into the high bits; the rotation brings the top 26 of them down to
  // the low end, where a table that masks its hash would look.
  h *= 0xf1357aea2e62a9c5ULL;
  return static_cast<size_t>(std::rotl(h, 26));
}

// Turns a script value into a key that can be hashed without the context. The kind separates the
// cases, so the string "1" (kind 1) and the number 1 (kind 2) never match.
RowKey each_row_key(JSContext* ctx, JSValueConst value) {
  RowKey key;
  const int32_t tag = handles::kind_tag(value);
  if (tag == JS_TAG_OBJECT) {
    key.kind = 0;
    // Objects are keyed by address. That holds during a match because the old row's key_value and
    // the new keys vector keep their objects alive, so an address cannot be reused by another
    // object.
    key.payload = reinterpret_cast<uintptr_t>(JS_VALUE_GET_PTR(value));
  } else if (tag == JS_TAG_STRING) {
    key.kind = 1;
    handles::CString text(ctx, value);
    if (text.ok()) {
      key.text = text.str();
    } else {
      // The failed conversion leaves an exception pending; it is dropped here because this
      // function has no way to report failure.
      JS_FreeValue(ctx, JS_GetException(ctx));
    }
  } else if (JS_IsNumber(value)) {
    key.kind = 2;
    double d = 0;
    // Integers and doubles go through the same conversion, so 1 stored as an integer and 1.0
    // stored as a double both give the payload 0x3FF0000000000000.
    JS_ToFloat64(ctx, &d, value);
    if (std::isnan(d)) {
      key.payload = kCanonicalNaN;
    } else {
      if (d == 0) d = 0;  // -0 becomes +0
      key.payload = std::bit_cast<uint64_t>(d);
    }
  } else {
    key.kind = 3;
    key.tag = static_cast<int32_t>(tag);
    key.payload = static_cast<uint64_t>(static_cast<int64_t>(JS_VALUE_GET_INT(value)));
  }
  return key;
}

// Accepts an Each object or its EachRows object and answers null for other values. The Each case
// unwraps through one recursive call.
EachRowsRecord* each_rows_of(JSContext* ctx, JSValueConst value) {
  if (!JS_IsObject(value)) return nullptr;
  if (is_each(ctx, value)) {
    auto* each = static_cast<EachRecord*>(JS_GetOpaque(value, class_of(ctx, kEachClass)));
    return each != nullptr ? each_rows_of(ctx, each->rows.get()) : nullptr;
  }
  const JSClassID id = class_of(ctx, kEachRowsClass);
  if (id == 0 || JS_GetClassID(value) != id) return nullptr;
  return static_cast<EachRowsRecord*>(JS_GetOpaque(value, id));
}

void set_culling_flag(JSContext* ctx, bool on) {
  // Takes effect at the next reconciliation, which copies the flag once at its start. Existing
  // rows are not converted either way.
  if (state::JsContextState* st = state::context_state(ctx)) st->culling = on ? 1 : 0;
}

namespace {

// The version memo's compute: one reconciliation. data: list, key, the
// EachRows object.
JSValue reconcile_each(JSContext* ctx, JSValueConst, int, JSValueConst*, int, JSValueConst* data) noexcept {
  state::JsContextState* st = state::context_state(ctx);
  EachRowsRecord* record = each_rows_of(ctx, data[2]);
  if (st == nullptr || st->reactive == nullptr || record == nullptr) return JS_UNDEFINED;

  // 1-2: the list, read tracked.
  handles::Value list(ctx, JS_Call(ctx, data[0], JS_UNDEFINED, 0, nullptr));
  // The returns up to the point where the rows are moved out leave the record as it was, so a list
  // function that throws does not lose the current rows.
  if (list.is_exception()) return JS_EXCEPTION;
  // The items are copied out with their own references, so script that alters the array during a
  // render cannot change what this pass works on. A result that is not an array counts as an empty
  // list.
  std::vector<handles::Value> items;
  if (JS_IsArray(list.get())) {
    uint32_t budget = kChildrenBudget;
    auto length = protocol::charge_array_length(ctx, list.get(), budget);
    if (!length) return JS_EXCEPTION;
    items.reserve(*length);
    for (uint32_t i = 0; i < *length; ++i) {
      items.emplace_back(ctx, JS_GetPropertyUint32(ctx, list.get(), i));
      if (items.back().is_exception()) return JS_EXCEPTION;
    }
  }

  // 3-4: the key mode, the culling flag and the owner; the rest untracked.
  KeyMode mode = KeyMode::Identity;
  if (JS_IsFunction(ctx, data[1])) {
    mode = KeyMode::Function;
  } else if (JS_IsString(data[1])) {
    handles::CString text(ctx, data[1]);
    // A string other than "index" falls back to Identity, as does a key argument that is neither a
    // string nor a function.
    if (text.ok() && text.view() == "index") mode = KeyMode::Index;
    if (!text.ok()) JS_FreeValue(ctx, JS_GetException(ctx));
  }
  reactive::ReactiveRuntime& rt = *st->reactive;
  const bool culling = st->culling != 0;
  record->raw_owner = rt.owner;
  // Remembered with its generation so that materialise_row can render a waiting row later under
  // the same owner, or under none once that owner has been disposed.
  record->owner = rt.owner < rt.nodes.size() && rt.live({rt.owner, reactive::slot_generation(rt, rt.owner)})
                      ? reactive::ReactiveHandle{rt.owner, reactive::slot_generation(rt, rt.owner)}
                      : reactive::ReactiveHandle{reactive::kNone, 0};
  reactive::RuntimeScope scope(rt);
  // Suspended after the list was read, so the memo depends on what the list function read and not
  // on what key functions, renders or row signals touch.
  const reactive::ObserverGuard untracked = reactive::suspend_observer();
  // The rows leave the record for the length of the pass. Script that reaches the record meanwhile
  // finds it empty rather than half rebuilt.
  std::vector<EachRow> old_rows = std::move(record->rows);
  std::vector<uint32_t> chain = std::move(record->chain);
  record->rows.clear();
  record->chain.clear();

  const Reconciler r{ctx, *st, *record, data[2], data[1], mode, culling};
  const size_t old_length = old_rows.size();
  const size_t new_length = items.size();
  bool changed = false;
  bool failed = false;
  std::vector<EachRow> next;

  // With positions as keys no row ever moves: shared positions are updated in place, then the
  // surplus is disposed or the shortfall appended.
  if (mode == KeyMode::Index) {
    if (new_length < old_length) dispose_rows(ctx, *st, old_rows, new_length, old_length);
    old_rows.resize(std::min(old_length, new_length));
    for (size_t i = 0; i < old_rows.size(); ++i) update_each_row(ctx, *st, old_rows[i], items[i].get(), i);
    next = std::move(old_rows);
    if (new_length > old_length) {
      r.reserve_placeholders(old_length, new_length);
      for (size_t i = old_length; i < new_length; ++i) {
        handles::Value key(ctx, number(ctx, i));
        EachRow row;
        if (!r.create(items[i].get(), i, key.get(), row)) {
          // The rows made so far are kept, so the record ends up with a shorter list without gaps,
          // and the exception is thrown at the end.
          failed = true;
          break;
        }
        next.push_back(std::move(row));
      }
    }
    // New items at unchanged length reach the rows through their signals. The list of nodes is the
    // same, so the version can stay.
    changed = new_length != old_length;
  } else {
    // 6.1: the common prefix.
    size_t w = 0;
    // Keeps the key that ended the prefix scan, so the key function is not called a second time
    // for that item.
    handles::Value pending_key;
    while (w < old_length && w < new_length) {
      handles::Value key(ctx, r.key_of(items[w].get(), w));
      if (key.is_exception()) {
        failed = true;
        break;
      }
      if (!scan_equal(ctx, old_rows[w], key.get())) {
        pending_key = std::move(key);
        break;
      }
      // An equal key does not mean an equal item: a key function can give a changed item its old
      // key, and the row's item signal then takes the new value.
      update_each_row(ctx, *st, old_rows[w], items[w].get(), w);
      ++w;
    }
    if (failed) {
      // The prefix rows already match the new items and stay; the old rows after them can no
      // longer be placed and are disposed.
      dispose_rows(ctx, *st, old_rows, w, old_length);
      old_rows.resize(w);
      next = std::move(old_rows);
      changed = true;
    } else if (w == old_length && w == new_length) {
      // Every key matched in order, so changed stays false and readers of the version are not
      // woken.
      next = std::move(old_rows);
    } else if (w == new_length) {
      // The new list is a prefix of the old one, so the remaining old rows are removed.
      dispose_rows(ctx, *st, old_rows, w, old_length);
      old_rows.resize(w);
      next = std::move(old_rows);
      changed = true;
    } else if (w == old_length) {
      // The old list is a prefix of the new one, so this is a plain append without a key table.
      next = std::move(old_rows);
      r.reserve_placeholders(old_length, new_length);
      for (size_t j = w; j < new_length; ++j) {
        handles::Value key(ctx, r.key_of(items[j].get(), j));
        if (key.is_exception()) {
          failed = true;
          break;
        }
        EachRow row;
        if (!r.create(items[j].get(), j, key.get(), row)) {
          failed = true;
          break;
        }
        next.push_back(std::move(row));
      }
      changed = true;
    } else {
      // 6.5.1: the keys of the rest of the new items.
      std::vector<handles::Value> keys;
      keys.reserve(new_length - w);
      // keys[i] belongs to item w + i, so the saved mismatch key has to go in first. It is present
      // because the scan can reach this branch only by a mismatch.
      keys.push_back(std::move(pending_key));
      for (size_t j = w + 1; j < new_length; ++j) {
        keys.emplace_back(ctx, r.key_of(items[j].get(), j));
        if (keys.back().is_exception()) {
          failed = true;
          break;
        }
      }
      if (failed) {
        // The remaining keys are computed before any row is touched. If one throws, the rows after
        // the prefix are dropped without trying to match a partial set.
        dispose_rows(ctx, *st, old_rows, w, old_length);
        old_rows.resize(w);
        next = std::move(old_rows);
      } else {
        // 6.5.2: the common suffix.
        size_t s = 0;
        // Limited to what lies beyond the prefix, so that no row is counted in both. Old A A and
        // new A A A never get here, but old A B A and new A C A give w = 1 and s = 1.
        const size_t max_suffix = std::min(old_length - w, new_length - w);
        while (s < max_suffix && scan_equal(ctx, old_rows[old_length - 1 - s], keys[new_length - 1 - s - w].get()))
          ++s;
        const size_t new_mid_end = new_length - s;
        const size_t old_mid_end = old_length - s;
        const size_t old_mid = old_mid_end - w;
        const size_t new_mid = new_mid_end - w;
        std::vector<uint32_t> sources;
        // With one side empty the change is a pure insertion or removal; sources stays empty and
        // the loops below handle it without a table.
        if (old_mid > 0 && new_mid > 0) {
          std::unordered_map<RowKey, uint32_t, RowKeyHash> first;
          first.reserve(old_mid);
          chain.assign(old_mid, kNoRow);
          // Walking backwards makes the table point at the earliest row of a key and the chain
          // lead to later ones. For a key at rows 0 and 2, chain[2] is kNoRow, chain[0] is 2 and
          // the table holds 0.
          for (size_t k = old_mid; k-- > 0;) {
            auto [it, inserted] = first.try_emplace(old_rows[w + k].key, static_cast<uint32_t>(k));
            if (!inserted) {
              chain[k] = it->second;
              it->second = static_cast<uint32_t>(k);
            }
          }
          sources.reserve(new_mid);
          for (size_t p = 0; p < new_mid; ++p) {
            auto it = first.find(each_row_key(ctx, keys[p].get()));
            if (it != first.end() && it->second != kNoRow) {
              sources.push_back(it->second);
              // Takes the row off its chain, so duplicates pair up in order. For a key at rows 0
              // and 2, the first new item gets 0, the second 2, and a third finds kNoRow and
              // becomes a new row. In the A C B X E example, sources is 1, 0, kNoRow.
              it->second = chain[it->second];
            } else {
              sources.push_back(kNoRow);
            }
          }
        }
        next.reserve(new_length);
        for (size_t i = 0; i < w; ++i) next.push_back(std::move(old_rows[i]));
        // Optional slots record which old rows were reused: a matched row is moved out and its
        // slot reset, and whatever remains afterwards is disposed.
        std::vector<std::optional<EachRow>> middle;
        middle.reserve(old_mid);
        for (size_t k = 0; k < old_mid; ++k) middle.emplace_back(std::move(old_rows[w + k]));
        for (size_t p = 0; p < new_mid && !failed; ++p) {
          const size_t position = w + p;
          const uint32_t source = sources.empty() ? kNoRow : sources[p];
          if (source == kNoRow) {
            EachRow row;
            if (!r.create(items[position].get(), position, keys[p].get(), row)) {
              failed = true;
              break;
            }
            next.push_back(std::move(row));
            continue;
          }
          // The chain hands out an index once, so a slot that is already empty means the matching
          // itself is broken.
          if (!middle[source]) qel_util::invariant_stop(kMatchedOnce);
          EachRow row = std::move(*middle[source]);
          middle[source].reset();
          update_each_row(ctx, *st, row, items[position].get(), position);
          // A placeholder that moved must carry its new position, or materialise_row would look at
          // the wrong row and take the id as no longer waiting.
          set_placeholder_index(ctx, row, position);
          next.push_back(std::move(row));
        }
        // Disposes old rows without a partner, D in the example. After a failure this also covers
        // matched rows whose turn had not come.
        for (auto& row : middle)
          if (row) dispose_each_row(ctx, *st, *row);
        if (failed) {
          // After a failure the suffix is disposed too, since keeping it would leave a gap between
          // it and the rows already placed.
          dispose_rows(ctx, *st, old_rows, old_mid_end, old_length);
        } else {
          for (size_t k = 0; k < s; ++k) {
            EachRow row = std::move(old_rows[old_mid_end + k]);
            // Suffix rows keep their order but shift by the difference in length: going from 5 to
            // 7 rows with s = 1, the last row moves from 4 to 6. At equal length placeholder
            // positions are already right.
            const size_t position = new_mid_end + k;
            update_each_row(ctx, *st, row, items[position].get(), position);
            if (new_length != old_length) set_placeholder_index(ctx, row, position);
            next.push_back(std::move(row));
          }
        }
      }
      changed = true;
    }
  }

  // 7: the rows back into the record, the version, tracking restored.
  handles::Value exception;
  // The exception is held aside while the record is put back and tracking restored, then thrown
  // last.
  if (failed) exception = handles::take_exception(ctx);
  record->rows = std::move(next);
  // The chain vector goes back with the rows so that the next pass can reuse its storage.
  record->chain = std::move(chain);
  if (changed || failed) {
    ++record->version;
  } else if (record->version == 0) {
    // A first pass over an empty list changes nothing, yet it still moves the version off 0.
    record->version = 1;
  }
  // Has to happen on the failure path as well, so it comes before the throw.
  reactive::restore_observer(untracked);
  if (failed) return JS_Throw(ctx, exception.release());
  return JS_NewUint32(ctx, record->version);
}

// The cleanup of `each`: every row goes, and the placement claim is undone.
JSValue dispose_each_rows(JSContext* ctx, JSValueConst, int, JSValueConst*, int, JSValueConst* data) noexcept {
  state::JsContextState* st = state::context_state(ctx);
  EachRowsRecord* record = each_rows_of(ctx, data[0]);
  if (st == nullptr || record == nullptr) return JS_UNDEFINED;
  // The claim is cleared before any row is disposed, so cleanups that run script already see the
  // list as unplaced.
  record->claim_state = 0;
  record->claim_value = ScriptValue();
  // Moved out first, so script run by a row's cleanup finds an empty list instead of rows that are
  // partly disposed.
  std::vector<EachRow> rows = std::move(record->rows);
  record->rows.clear();
  for (EachRow& row : rows) dispose_each_row(ctx, *st, row);
  return JS_UNDEFINED;
}

// The branch of a `cond`. data: the when-memo, then, else.
JSValue cond_branch(JSContext* ctx, JSValueConst, int, JSValueConst*, int, JSValueConst* data) noexcept {
  // This read is tracked and the branch call below is not. The branch therefore runs again when
  // the condition's truthiness flips, and not when a signal it read itself changes.
  handles::Value when(ctx, JS_Call(ctx, data[0], JS_UNDEFINED, 0, nullptr));
  if (when.is_exception()) return JS_EXCEPTION;
  const bool truthy = JS_ToBool(ctx, when.get()) > 0;
  when.reset();
  JSValueConst branch = truthy ? data[1] : data[2];
  // A missing or non-function branch renders nothing.
  if (!JS_IsFunction(ctx, branch)) return JS_UNDEFINED;
  const reactive::ObserverGuard untracked = reactive::suspend_observer();
  JSValue result = JS_Call(ctx, branch, JS_UNDEFINED, 0, nullptr);
  reactive::restore_observer(untracked);
  return result;
}

// --- Class hooks -------------------------------------------------------------------

void mark_row(JSRuntime* rt, const EachRow& row, JS_MarkFunc* mark) {
  // The cycle collector has to be told of each script value a row holds; one left out would make
  // cycles through rows look wrongly referenced.
  for (const ScriptValue* v : {&row.key_value, &row.item, &row.index, &row.node}) JS_MarkValue(rt, v->get(), mark);
}

void finalize_each_rows(JSRuntime* rt, JSValueConst value) noexcept {
  // The smart pointer takes the record over, so it is freed on the early returns as well.
  std::unique_ptr<EachRowsRecord> record(static_cast<EachRowsRecord*>(JS_GetOpaque(value, JS_GetClassID(value))));
  if (record == nullptr) return;
  // Rows whose owner outlives the object go with it.
  state::JsContextState* st = state::context_state_lookup(rt);
  // The finalizer gets a runtime and no context, and the state may already be gone at shutdown;
  // the record is then freed without disposing any owners.
  if (st == nullptr || st->reactive == nullptr) return;
  reactive::RuntimeScope scope(*st->reactive);
  for (EachRow& row : record->rows) {
    if (row.deferred_id == 0 && st->reactive->live(row.owner)) reactive::dispose_node(row.owner.index);
  }
}

void mark_each_rows(JSRuntime* rt, JSValueConst value, JS_MarkFunc* mark) noexcept {
  auto* record = static_cast<EachRowsRecord*>(JS_GetOpaque(value, JS_GetClassID(value)));
  if (record == nullptr) return;
  // Covers the record's own values; the loop after it covers those of the rows. A script value
  // added to either structure needs marking here or in mark_row.
  for (const ScriptValue* v : {&record->claim_value, &record->render, &record->realised})
    JS_MarkValue(rt, v->get(), mark);
  for (const EachRow& row : record->rows) mark_row(rt, row, mark);
}

void finalize_each(JSRuntime*, JSValueConst value) noexcept {
  delete static_cast<EachRecord*>(JS_GetOpaque(value, JS_GetClassID(value)));
}

void mark_each(JSRuntime* rt, JSValueConst value, JS_MarkFunc* mark) noexcept {
  auto* record = static_cast<EachRecord*>(JS_GetOpaque(value, JS_GetClassID(value)));
  if (record == nullptr) return;
  JS_MarkValue(rt, record->rows.get(), mark);
  JS_MarkValue(rt, record->version.get(), mark);
}

void finalize_shown(JSRuntime*, JSValueConst value) noexcept {
  delete static_cast<ShownRecord*>(JS_GetOpaque(value, JS_GetClassID(value)));
}

void mark_shown(JSRuntime* rt, JSValueConst value, JS_MarkFunc* mark) noexcept {
  auto* record = static_cast<ShownRecord*>(JS_GetOpaque(value, JS_GetClassID(value)));
  if (record == nullptr) return;
  for (const ScriptValue& v : record->values) JS_MarkValue(rt, v.get(), mark);
}

// Calling an Each: reads its version and realisation counter (tracked),
// shares the placement claim and answers the rows' values in row order.
JSValue call_each(JSContext* ctx, JSValueConst func, JSValueConst, int, JSValueConst*, int) noexcept {
  const JSClassID id = class_of(ctx, kEachClass);
  auto* each = id != 0 ? static_cast<EachRecord*>(JS_GetOpaque(func, id)) : nullptr;
  if (each == nullptr) return JS_NewArray(ctx);
  // The calls below can run script, so the EachRows object is held by its own reference until the
  // array is built.
  handles::Value hold_rows(ctx, JS_DupValue(ctx, each->rows.get()));
  // Reading the version comes before the rows are looked at, because this call is what brings a
  // stale list up to date and subscribes the reader to it.
  handles::Value version(ctx, JS_Call(ctx, each->version.get(), JS_UNDEFINED, 0, nullptr));
  if (version.is_exception()) return JS_EXCEPTION;
  EachRowsRecord* record = each_rows_of(ctx, hold_rows.get());
  if (record == nullptr) return JS_NewArray(ctx);
  // The value is not used. The read subscribes the caller, so rendering placeholders later reruns
  // it even though the version does not change.
  handles::Value realised(ctx, JS_Call(ctx, record->realised.get(), JS_UNDEFINED, 0, nullptr));
  if (realised.is_exception()) return JS_EXCEPTION;
  record->claim_state = 2;
  record->claim_value = ScriptValue();
  handles::Value array(ctx, JS_NewArray(ctx));
  if (array.is_exception()) return JS_EXCEPTION;
  for (uint32_t i = 0; i < record->rows.size(); ++i) {
    // Setting the property consumes the duplicated reference, so the record keeps its own and the
    // returned array has another.
    if (JS_SetPropertyUint32(ctx, array.get(), i, JS_DupValue(ctx, record->rows[i].node.get())) < 0)
      return JS_EXCEPTION;
  }
  return array.release();
}

}  // namespace

void complete_each_hooks(state::ElementClassHooks& hooks) {
  // Fills empty slots and leaves hooks that are already installed in place. Of the three classes
  // handled here, the Each class is the one given a call hook.
  if (hooks.finalizer[kEachRowsClass] == nullptr) hooks.finalizer[kEachRowsClass] = finalize_each_rows;
  if (hooks.mark[kEachRowsClass] == nullptr) hooks.mark[kEachRowsClass] = mark_each_rows;
  if (hooks.finalizer[kEachClass] == nullptr) hooks.finalizer[kEachClass] = finalize_each;
  if (hooks.mark[kEachClass] == nullptr) hooks.mark[kEachClass] = mark_each;
  if (hooks.call[kEachClass] == nullptr) hooks.call[kEachClass] = call_each;
  if (hooks.finalizer[kShownClass] == nullptr) hooks.finalizer[kShownClass] = finalize_shown;
  if (hooks.mark[kShownClass] == nullptr) hooks.mark[kShownClass] = mark_shown;
}

JSValue js_cond(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  state::JsContextState& st = context_state_or_stop(ctx);
  signals::Equality truthiness;
  // Compares results by truthiness, so a condition going from 1 to 2 leaves this memo unchanged
  // and the branch is not rebuilt, while 1 to 0 switches it.
  truthiness.mode = signals::EqualityMode::Truthiness;
  handles::Value when(ctx, signals::new_memo_object(ctx, st, each_arg(argc, argv, 0), truthiness));
  if (when.is_exception()) return JS_EXCEPTION;
  JSValue bound[3] = {when.get(), each_arg(argc, argv, 1), each_arg(argc, argv, 2)};
  // The function object takes its own references to the bound values, so the local handles may be
  // released on return.
  handles::Value compute(ctx, JS_NewCFunctionData(ctx, cond_branch, 0, 0, 3, bound));
  if (compute.is_exception()) return JS_EXCEPTION;
  return signals::new_memo_object(ctx, st, compute.get());
}

JSValue js_each(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  state::JsContextState& st = context_state_or_stop(ctx);
  handles::Value realised(ctx, signals::new_signal_object(ctx, st, JS_NewInt32(ctx, 0)));
  if (realised.is_exception()) return JS_EXCEPTION;
  // The rows get an object separate from the Each, so the compute and cleanup functions can bind
  // it before the Each exists.
  handles::Value rows(ctx, JS_NewObjectClass(ctx, static_cast<int>(class_of(ctx, kEachRowsClass))));
  if (rows.is_exception()) return JS_EXCEPTION;
  auto record = std::make_unique<EachRowsRecord>();
  record->render = ScriptValue(ctx, JS_DupValue(ctx, each_arg(argc, argv, 1)));
  record->realised = ScriptValue(ctx, realised.release());
  // From here the object's finalizer owns the record; an early return below frees it through the
  // handle.
  JS_SetOpaque(rows.get(), record.release());

  JSValue rows_value = rows.get();
  // Registered before the memo is created, so rows made by the first reconciliation already have a
  // cleanup in place.
  handles::Value cleanup(ctx, JS_NewCFunctionData(ctx, dispose_each_rows, 0, 0, 1, &rows_value));
  if (cleanup.is_exception()) return JS_EXCEPTION;
  signals::add_script_cleanup(ctx, st, cleanup.get());

  // The script passes list, render and key in that order. The compute binds list, key and rows,
  // which is the layout reconcile_each expects; the render function sits in the record.
  JSValue bound[3] = {each_arg(argc, argv, 0), each_arg(argc, argv, 2), rows.get()};
  handles::Value compute(ctx, JS_NewCFunctionData(ctx, reconcile_each, 1, 0, 3, bound));
  if (compute.is_exception()) return JS_EXCEPTION;
  // The first reconciliation runs here; its failure is thrown by the
  // post-call step of the memo.
  handles::Value version(ctx, signals::new_memo_object(ctx, st, compute.get()));
  if (version.is_exception()) return JS_EXCEPTION;

  handles::Value each(ctx, JS_NewObjectClass(ctx, static_cast<int>(class_of(ctx, kEachClass))));
  if (each.is_exception()) return JS_EXCEPTION;
  // The Each owns both objects, so holding on to it keeps the rows and their version memo alive.
  JS_SetOpaque(each.get(), new EachRecord{ScriptValue(ctx, rows.release()), ScriptValue(ctx, version.release())});
  return each.release();
}

// --- Placeholders in view ----------------------------------------------------------

namespace {

// Renders the waiting row of placeholder `id` in `list`; false when `id`
// names no waiting row of it (the row rendered meanwhile, or the id belongs
// to another list or to nothing).
bool materialise_row(JSContext* ctx, state::JsContextState& st, JSValueConst list, uint32_t id,
                     std::vector<RowRenderError>& errors) {
  // The row position of a placeholder that still waits, or none.
  auto waiting_row = [&]() -> std::optional<uint32_t> {
    EachRowsRecord* record = each_rows_of(ctx, list);
    if (record == nullptr) return std::nullopt;
    handles::Value object(ctx, node_for_id(ctx, id));
    const NodeRecord* node = node_of(ctx, object.get());
    // The list may have shrunk since the id was collected, so the stored position is checked
    // against the current length first.
    if (node == nullptr || node->row_index() >= record->rows.size()) return std::nullopt;
    // The position alone proves nothing, since another row may be there now; the row must still
    // name this very placeholder.
    if (record->rows[node->row_index()].deferred_id != id) return std::nullopt;
    return node->row_index();
  };
  const std::optional<uint32_t> position = waiting_row();
  if (!position) return false;
  EachRowsRecord* record = each_rows_of(ctx, list);
  // Item and owner are copied out because the render can run script that replaces the record's
  // rows.
  handles::Value item = handles::Value::dup(ctx, record->rows[*position].item.get());
  const reactive::ReactiveHandle list_owner = record->owner;
  EachRow rendered;
  bool ok = false;
  {
    // Under the owner the list rendered its rows with (none once it is
    // gone), with no computation reading.
    reactive::RuntimeScope scope(*st.reactive);
    const reactive::ObserverGuard untracked = reactive::suspend_observer();
    const reactive::OwnerGuard owner = reactive::push_owner(st.reactive->live(list_owner) ? list_owner.index
                                                                                          : reactive::kNone);
    ok = render_live_row(ctx, st, *record, item.get(), *position, rendered);
    reactive::pop_owner(owner);
    reactive::restore_observer(untracked);
  }
  if (!ok) {
    // The row stays a placeholder and its table entry stays, so a later request for the id can try
    // again. The owner goes with the error so that it can be offered to the right boundary.
    errors.push_back({handles::take_exception(ctx), list_owner});
    return false;
  }
  // The render may have changed the list: the row must still wait.
  if (waiting_row() != position) {
    // The placeholder moved, vanished or was rendered by a nested call, so the fresh result has no
    // place and its owner is disposed.
    dispose_each_row(ctx, st, rendered);
    return false;
  }
  record = each_rows_of(ctx, list);
  // Looked up again after the render, since a reference taken earlier could point into a rows
  // vector that has been replaced.
  EachRow& row = record->rows[*position];
  row.item = std::move(rendered.item);
  row.index = std::move(rendered.index);
  row.node = std::move(rendered.node);
  row.owner = rendered.owner;
  // Clearing the id turns the row into a rendered one: from now on updates write its signals, and
  // disposal goes through its owner.
  row.deferred_id = 0;
  {
    auto table = st.deferred_rows.borrow_mut();
    table->erase(id);
  }
  return true;
}

// Raises the list's realisation counter by one (1 when it holds no number),
// so that its placement takes the rendered rows.
void bump_realised(JSContext* ctx, state::JsContextState& st, JSValueConst list) {
  EachRowsRecord* record = each_rows_of(ctx, list);
  if (record == nullptr) return;
  std::optional<reactive::ReactiveHandle> signal = signals::live_signal(ctx, st, record->realised.get());
  if (!signal) return;
  handles::Value now(ctx, signals::current_value(ctx, st, *signal));
  double count = 0;
  if (JS_IsNumber(now.get())) JS_ToFloat64(ctx, &count, now.get());
  // The counter's starting value from js_each is 0, so the first rendered group makes it 1.
  handles::Value next(ctx, JS_NewNumber(ctx, JS_IsNumber(now.get()) ? count + 1 : 1));
  signals::write_signal(ctx, st, *signal, next.get());
}

}  // namespace

void materialise_rows(JSContext* ctx, std::span<const uint32_t> ids, std::vector<RowRenderError>& errors) {
  state::JsContextState& st = context_state_or_stop(ctx);
  // The ids by list, lists in the order of their first id.
  std::vector<std::pair<handles::Value, std::vector<uint32_t>>> groups;
  {
    // The table stays borrowed just while grouping. Rendering erases entries through a mutable
    // borrow, so it waits until this one has ended.
    auto table = st.deferred_rows.borrow();
    for (uint32_t id : ids) {
      auto found = table->find(id);
      // An id without an entry has been rendered or disposed already and is skipped silently.
      if (found == table->end()) continue;
      auto group = std::find_if(groups.begin(), groups.end(), [&](const auto& g) {
        return JS_IsStrictEqual(ctx, g.first.get(), found->second.get());
      });
      if (group == groups.end()) {
        // The group keeps its own reference to the list, which must stay alive after its table
        // entries are erased.
        groups.emplace_back(handles::Value::dup(ctx, found->second.get()), std::vector<uint32_t>{});
        group = std::prev(groups.end());
      }
      group->second.push_back(id);
    }
  }
  for (const auto& [list, group_ids] : groups) {
    bool rendered = false;
    // The call stands to the left of the "or" so that it runs for each id; the other way round,
    // the first success would stop the rest from rendering.
    for (uint32_t id : group_ids) rendered = materialise_row(ctx, st, list.get(), id, errors) || rendered;
    // One bump per list, however many of its rows were rendered, so a batch of ids costs its
    // readers a single change.
    if (rendered) bump_realised(ctx, st, list.get());
  }
}

void render_rows(JSContext* ctx, std::span<const uint32_t> ids) {
  state::JsContextState& st = context_state_or_stop(ctx);
  std::vector<RowRenderError> errors;
  {
    reactive::RuntimeScope scope(*st.reactive);
    // Holds the counter writes of all the lists together until every requested row has been tried.
    const reactive::BatchToken batch = reactive::open_batch(false);
    materialise_rows(ctx, ids, errors);
    reactive::end_batch(batch);
  }
  // A row's error goes to the boundary above its list, else it is reported.
  for (RowRenderError& error : errors) {
    if (signals::offer_to_boundary(ctx, st, error.exception, error.owner)) continue;
    // No boundary took the error, so it is made pending again for the host's report, which expects
    // a pending exception.
    JS_Throw(ctx, error.exception.release());
    if (st.shared != nullptr && st.shared->host != nullptr) {
      host::report_pending_exception(*st.shared->host, ctx, JS_EXCEPTION);
    }
  }
  // Finishing the call can raise an exception of its own; with no script caller to receive it, it
  // goes to the host as well.
  handles::Value written(ctx, signals::finish_call(ctx, st, JS_UNDEFINED));
  if (written.is_exception() && st.shared != nullptr && st.shared->host != nullptr) {
    host::report_pending_exception(*st.shared->host, ctx, JS_EXCEPTION);
  }
}

}  // namespace qel_js::dom

namespace qel_js::host {

void render_rows(JsHost& host, std::vector<uint32_t> ids) {
  // Called from the host with no script running, so it enters the JavaScript context first and
  // hands the ids on.
  enter_js(host, [&](JSContext* ctx) { dom::render_rows(ctx, ids); });
}

}  // namespace qel_js::host
