/*
 * Builds a virtualized list element for script and keeps its native row cells in step with a
 * reactive data source. `create_list` registers a ListState under the node id, then wires up a
 * data memo, a flush effect, prop forwarding, slots and viewability. When the source changes,
 * `compute_data` works out a diff, queues it in that state and renumbers the live rows, and
 * `flush_changes` later sends the queued diffs and the row count. Cells are made on demand by
 * `bind_slots`, which either moves an existing row's index signal or renders a new cell under its
 * own owner. Script can run at almost any step and may dispose the list, so the registry is
 * borrowed briefly, released before script is called, and searched again afterwards.
 */
#include "qel_js/ui/list.h"


#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qel_core/list/list_diff.h"
#include "qel_core/list/list_state.h"
#include "qel_core/messages/op_record.h"
#include "qel_core/messages/prop_value.h"
#include "qel_core/reactive/reactive_slots.h"
#include "qel_core/records/event_kind.h"
#include "qel_js/context/handles.h"
#include "qel_js/context/state.h"
#include "qel_js/dom/children.h"
#include "qel_js/dom/props.h"
#include "qel_js/host/host.h"
#include "qel_js/ui/list_table.h"
#include "qel_js/ui/owners.h"
#include "qel_js/ui/signals.h"
#include "qel_util/panic.h"

namespace qel_js::inline ui::list {
namespace {

namespace reactive = qel_core::reactive;
namespace op = qel_core::messages;
namespace core_list = qel_core::list;
using dom::Pending;
using handles::HeldValue;
using handles::Value;
using list_table::ListState;
using list_table::Name;

// Indexed by the numeric value of `Name` in `atom_of`, so the order must match that enum.
// `render_slot` also sends the "header", "footer" and "empty" strings as the cell's slot prop.
constexpr const char* kOwnNames[list_table::kNameCount] = {
    "length",   "at",        "spliceFrom",        "header",          "footer", "empty", "onViewableItemsChange",
    "initialScrollIndex",    "initialScrollAtEnd", "ref",            "each",   "keyExtractor", "children",
    "separator", "inverted", "first",             "last",            "viewabilityConfig", "minimumViewTime",
    "key",      "id"};

// The forwarded names by slot: the fixed table, then the three with
// defaults.
constexpr const char* kForwarded[list_table::kForwardedCount] = {
    "viewport", "style", "testID", "horizontal", "scrollbar", "refreshing", "onRefresh", "pullValue",
    "refreshIndicator", "onLoadMore", "onLoadMoreAtStart", "onScrollEnd", "scrollValue", "keyboardDismissMode",
    "numColumns", "inverted", "alignment", "maintainVisibleContentPosition", "stickyHeaderIndices",
    "stickyHeaderOffset", "contentStyle", "contentClass", "viewabilityConfig", "pagingEnabled", "snapToInterval",
    "snapToOffsets", "snapToAlignment", "decelerationRate", "scrollable", "bounces", "scrollsToTop", "smoothWheel",
    "wheelLineHeight", "contentInset", "scrollbarInset", "contentOffset", "keyboardShouldPersistTaps",
    "scrollEventThrottle", "disableIntervalMomentum", "onScroll", "onScrollDragStart", "onScrollDragEnd",
    "onMomentumStart", "onMomentumEnd", "estimatedItemSize", "loadMoreThreshold", "loadMoreAtStartThreshold"};
// Slots from this index on take a fallback from `kDefaults`. Slot 44 is estimatedItemSize, so
// reordering `kForwarded` without moving this constant would give the defaults to the wrong props.
constexpr size_t kFirstDefaulted = 44;
// Indexed by slot minus `kFirstDefaulted`: estimatedItemSize falls back to 50, and
// loadMoreThreshold and loadMoreAtStartThreshold to 1.
constexpr int32_t kDefaults[3] = {50, 1, 1};

// The list's own names, read here and never forwarded.
constexpr std::string_view kListOwnNames[] = {
    "ref", "each", "empty", "header", "footer", "children", "separator", "keyExtractor", "estimatedItemSize",
    "loadMoreThreshold", "initialScrollIndex", "initialScrollAtEnd", "onViewableItemsChange",
    "loadMoreAtStartThreshold"};

// The payload of a PropValue is an untyped pointer, so this tag is what identifies it as a
// RowDiffProp. The two must be set together, as `list_rows_value` does.
constexpr uint8_t kListRowsKind = 33;

// Creates the atoms on first use and keeps them in the context state, so later property reads cost
// no string interning. The `made` flag is set once both tables are filled.
list_table::ListNames& names_of(JSContext* ctx, state::JsContextState& st) {
  list_table::ListNames& names = st.list_names;
  if (!names.made) {
    for (size_t i = 0; i < list_table::kNameCount; ++i) names.own[i] = JS_NewAtom(ctx, kOwnNames[i]);
    for (size_t i = 0; i < list_table::kForwardedCount; ++i) names.forwarded[i] = JS_NewAtom(ctx, kForwarded[i]);
    names.made = true;
  }
  return names;
}

// The atom is borrowed from the table in the context state; callers must not free it.
JSAtom atom_of(JSContext* ctx, Name name) {
  return names_of(ctx, dom::context_state_or_stop(ctx)).own[static_cast<size_t>(name)];
}

// A property of `object`, undefined when it is not an object.
Value read(JSContext* ctx, JSValueConst object, Name name) {
  // Lets callers chain reads, for example minimumViewTime of a missing viewabilityConfig, without
  // checking each step.
  if (!JS_IsObject(object)) return Value(ctx, JS_UNDEFINED);
  // The read can run a getter, so it can throw and it can subscribe the running observer. An
  // exception comes back as the value itself, which callers test with `is_exception`.
  return Value(ctx, JS_GetProperty(ctx, object, atom_of(ctx, name)));
}

// Tests presence, not value: `{header: undefined}` counts as having a header, and an ordinary
// getter is not run by the test. That lets a slot be set up once while its value is read later,
// where it can be tracked.
bool has_property(JSContext* ctx, JSValueConst object, Name name) {
  return JS_IsObject(object) && JS_HasProperty(ctx, object, atom_of(ctx, name)) > 0;
}

// An index for the script: an integer when it fits in 32 bits.
JSValue number(JSContext* ctx, int64_t i) {
  // Indexes above 2147483647 become doubles, which still hold them exactly up to 2^53.
  if (i >= std::numeric_limits<int32_t>::min() && i <= std::numeric_limits<int32_t>::max())
    return JS_NewInt32(ctx, static_cast<int32_t>(i));
  return JS_NewFloat64(ctx, static_cast<double>(i));
}

// A number that is finite, whole and in [0, max] (-0 counts as 0).
std::optional<double> whole_number(JSContext* ctx, JSValueConst value, double max) {
  // No coercion takes place: the string "3" is refused, as are 2.5, NaN and -1. Refusal leaves no
  // exception pending, so the caller picks the error to throw.
  if (!JS_IsNumber(value)) return std::nullopt;
  double d = 0;
  if (JS_ToFloat64(ctx, &d, value) < 0) return std::nullopt;
  if (!std::isfinite(d) || std::trunc(d) != d || d < 0 || d > max) return std::nullopt;
  // -0 compares equal to 0, so this returns plain 0 for both.
  return d == 0 ? 0.0 : d;
}

// The message goes through "%s" so that a percent sign in it is not taken as a format. The
// returned `Pending` only marks that the exception now sits in the context.
JsResult<> throw_range(JSContext* ctx, const char* message) {
  JS_ThrowRangeError(ctx, "%s", message);
  return std::unexpected(Pending{});
}
JsResult<> throw_type(JSContext* ctx, const char* message) {
  JS_ThrowTypeError(ctx, "%s", message);
  return std::unexpected(Pending{});
}

// Ids are bound to callbacks as numbers made by JS_NewUint32, and every uint32 fits a double
// exactly, so they come back unchanged. NaN or a failed conversion gives 0.
uint32_t list_id_of(JSContext* ctx, JSValueConst value) {
  double d = 0;
  if (JS_ToFloat64(ctx, &d, value) < 0 || std::isnan(d)) return 0;
  return static_cast<uint32_t>(std::clamp(d, 0.0, 4294967295.0));
}

// Calls `f` with the observer suspended.
JSValue call_untracked(JSContext* ctx, state::JsContextState& st, JSValueConst f, JSValueConst this_val, int argc,
                       JSValueConst* argv) {
  // The runtime has to be current before the observer is suspended, because `suspend_observer`
  // takes no runtime argument.
  reactive::RuntimeScope scope(*st.reactive);
  const reactive::ObserverGuard untracked = reactive::suspend_observer();
  // A script error arrives as a return value and not as a C++ exception, so the observer is
  // restored on the failing path too.
  JSValue result = JS_Call(ctx, f, this_val, argc, argv);
  reactive::restore_observer(untracked);
  return result;
}

// Pairs the slot index with its generation, so that a handle kept for later can be told apart from
// a new node that reuses the same slot. With no live owner the answer is the `kNone` handle.
reactive::ReactiveHandle current_owner(state::JsContextState& st) {
  reactive::ReactiveRuntime& rt = *st.reactive;
  if (rt.owner < rt.nodes.size()) {
    const reactive::ReactiveHandle h{rt.owner, reactive::slot_generation(rt, rt.owner)};
    if (rt.live(h)) return h;
  }
  return {reactive::kNone, 0};
}

using owners::dispose_untracked;
using owners::under_new_owner;

// The list-rows prop carrying one diff to the native list.
op::PropValue list_rows_value(core_list::ListDiffRef diff) {
  // The diff reference moves into a shared, immutable payload, so copying the PropValue does not
  // copy the diff.
  op::PropValue out;
  out.kind = kListRowsKind;
  out.payload = std::shared_ptr<const void>(
      std::make_shared<const core_list::RowDiffProp>(core_list::RowDiffProp{std::move(diff), false}));
  return out;
}

// The data source as a memo gives it, classified and measured.
struct Source {
  // Holds a reference, so the source stays alive while its items are read.
  Value value;
  bool is_array = false;
  // Number of items; a source that is not an object counts as 0.
  int64_t length = 0;
};
// Reads `memo` (tracked unless `untracked`), then the source's kind and
// length; the exception marker's Pending when any of them threw.
JsResult<Source> read_source(JSContext* ctx, state::JsContextState& st, JSValueConst memo, bool untracked = false) {
  Source out;
  // The plain call leaves the current observer in place, so the running effect or memo is
  // subscribed to the data. The untracked form is for timers, events and host requests, which must
  // not create a dependency.
  out.value = Value(ctx, untracked ? call_untracked(ctx, st, memo, JS_UNDEFINED, 0, nullptr)
                                   : JS_Call(ctx, memo, JS_UNDEFINED, 0, nullptr));
  if (out.value.is_exception()) return std::unexpected(Pending{});
  JsResult<bool> is_array = source_kind(ctx, out.value.get());
  if (!is_array) return std::unexpected(Pending{});
  JsResult<int64_t> length = source_length(ctx, out.value.get(), *is_array);
  if (!length) return std::unexpected(Pending{});
  out.is_array = *is_array;
  out.length = *length;
  return out;
}

// --- Keys of array items ---------------------------------------------------------

// The keys of one side of a change, with the key values and interned strings
// they hold until the match is done.
class HeldKeys {
 public:
  // The context is kept for freeing atoms, so it must outlive this object.
  explicit HeldKeys(JSContext* ctx) : ctx_(ctx) {}
  // A copy would free the same atoms a second time in its destructor.
  HeldKeys(const HeldKeys&) = delete;
  HeldKeys& operator=(const HeldKeys&) = delete;
  ~HeldKeys() {
    for (JSAtom atom : atoms_) JS_FreeAtom(ctx_, atom);
  }
  // Pushes exactly one DiffKey per call, whatever the type of the value, so that `keys[i]` stays
  // lined up with the i-th item of the range.
  void add(Value value) {
    JSValueConst v = value.get();
    if (JS_IsNumber(v)) {
      double d = 0;
      JS_ToFloat64(ctx_, &d, v);
      keys.push_back(core_list::DiffKey::number(d));
    } else if (JS_IsString(v)) {
      // Equal strings intern to the same atom, so matching can compare atom numbers instead of
      // text.
      const JSAtom atom = JS_ValueToAtom(ctx_, v);
      if (atom == JS_ATOM_NULL) {
        // A string that can't be interned just has no key. The exception is cleared so that it
        // does not surface from a later, unrelated call.
        JS_FreeValue(ctx_, JS_GetException(ctx_));
        keys.push_back(core_list::DiffKey::none());
      } else {
        // Holding the atom until the match is over keeps its number from being freed and given to
        // another string.
        atoms_.push_back(atom);
        keys.push_back(core_list::DiffKey::string(atom));
      }
    } else if (JS_IsObject(v)) {
      // Objects match by identity, using their address. The reference kept in `values_` stops that
      // address from being reused while the keys are compared.
      keys.push_back(core_list::DiffKey::object(reinterpret_cast<uintptr_t>(JS_VALUE_GET_PTR(v))));
    } else {
      // Booleans, null, undefined and other remaining types give no key.
      keys.push_back(core_list::DiffKey::none());
    }
    values_.push_back(std::move(value));
  }
  std::vector<core_list::DiffKey> keys;

 private:
  JSContext* ctx_;
  std::vector<JSAtom> atoms_;
  std::vector<Value> values_;
};

// keyExtractor(item, index), or the item itself; a throwing extractor gives
// no key (its exception is cleared).
Value key_value(JSContext* ctx, JSValueConst key_fn, JSValueConst item, int64_t index) {
  // Without an extractor the item is its own key, so objects match by identity and strings or
  // numbers by value.
  if (!JS_IsFunction(ctx, key_fn)) return Value::dup(ctx, item);
  Value i(ctx, number(ctx, index));
  JSValueConst args[2] = {item, i.get()};
  Value key(ctx, JS_Call(ctx, key_fn, JS_UNDEFINED, 2, args));
  if (key.is_exception()) {
    JS_FreeValue(ctx, JS_GetException(ctx));
    return Value(ctx, JS_UNDEFINED);
  }
  return key;
}

// Collects the half-open range [from, to), so `out.keys[0]` belongs to item `from`. Reading an
// item can fail the whole call, unlike a throwing extractor.
JsResult<> collect_keys(JSContext* ctx, JSValueConst array, JSValueConst key_fn, int64_t from, int64_t to,
                        HeldKeys& out) {
  // Needs `to >= from`; a negative difference would turn into a huge size here. `keyed_change`
  // calls it with middles of at least one item.
  out.keys.reserve(static_cast<size_t>(to - from));
  for (int64_t i = from; i < to; ++i) {
    Value item(ctx, JS_GetPropertyInt64(ctx, array, i));
    if (item.is_exception()) return std::unexpected(Pending{});
    out.add(key_value(ctx, key_fn, item.get(), i));
  }
  return {};
}

// old[i] and new[j] are the same item: strictly equal, or with equal keys.
JsResult<bool> same_item(JSContext* ctx, JSValueConst old_array, JSValueConst new_array, JSValueConst key_fn, int64_t i,
                         int64_t j) {
  Value a(ctx, JS_GetPropertyInt64(ctx, old_array, i));
  if (a.is_exception()) return std::unexpected(Pending{});
  Value b(ctx, JS_GetPropertyInt64(ctx, new_array, j));
  if (b.is_exception()) return std::unexpected(Pending{});
  // Identity is tried first, so unchanged items cost no extractor calls.
  if (JS_IsStrictEqual(ctx, a.get(), b.get())) return true;
  if (!JS_IsFunction(ctx, key_fn)) return false;
  // An extractor that throws makes the two items count as different and its exception is dropped,
  // whereas a failed item read above is passed on to the caller.
  auto key = [&](JSValueConst item, int64_t at) -> std::optional<Value> {
    Value index(ctx, number(ctx, at));
    JSValueConst args[2] = {item, index.get()};
    Value k(ctx, JS_Call(ctx, key_fn, JS_UNDEFINED, 2, args));
    if (k.is_exception()) {
      JS_FreeValue(ctx, JS_GetException(ctx));
      return std::nullopt;
    }
    return k;
  };
  std::optional<Value> ka = key(a.get(), i);
  if (!ka) return false;
  std::optional<Value> kb = key(b.get(), j);
  if (!kb) return false;
  return JS_IsStrictEqual(ctx, ka->get(), kb->get());
}

// How an array source changed: a plain splice around the common prefix
// and suffix, keyed in the middle when both middles are small.
JsResult<std::optional<core_list::ListDiff>> keyed_change(JSContext* ctx, JSValueConst props, JSValueConst old_array,
                                                          JSValueConst new_array, int64_t old_length,
                                                          int64_t new_length) {
  // The extractor is read once and used for both sides, so old and new keys come from the same
  // function.
  Value key_fn = read(ctx, props, Name::KeyExtractor);
  if (key_fn.is_exception()) return std::unexpected(Pending{});
  const int64_t shorter = std::min(old_length, new_length);
  int64_t l = 0;
  // `l` counts the leading items that are the same on both sides.
  while (l < shorter) {
    JsResult<bool> same = same_item(ctx, old_array, new_array, key_fn.get(), l, l);
    if (!same) return std::unexpected(Pending{});
    if (!*same) break;
    ++l;
  }
  int64_t k = 0;
  // The bound `shorter - l` keeps the suffix from overlapping the prefix. For old [a, a] and new
  // [a], `l` is 1 and this loop does not run, which leaves one removal at index 1.
  while (k < shorter - l) {
    JsResult<bool> same = same_item(ctx, old_array, new_array, key_fn.get(), old_length - 1 - k, new_length - 1 - k);
    if (!same) return std::unexpected(Pending{});
    if (!*same) break;
    ++k;
  }
  // The changed middles are `m` old and `n` new items. Old [a, b, c, d] against new [a, x, c, d]
  // gives l = 1 and k = 2, so m = 1 and n = 1.
  const int64_t m = old_length - l - k;
  const int64_t n = new_length - l - k;
  auto splice = [&]() -> std::optional<core_list::ListDiff> {
    // A new array with the same items yields no diff at all.
    if (m == 0 && n == 0) return std::nullopt;
    return core_list::ListDiff::splice(static_cast<uint32_t>(old_length), static_cast<uint32_t>(l),
                                       static_cast<uint32_t>(m), static_cast<uint32_t>(n));
  };
  // With one middle empty the change is a pure insertion or removal, so keys would add nothing.
  // The limit bounds how many items are held and how many extractor calls are made for a large
  // change.
  if (m < 1 || m > kKeyedMiddleLimit || n < 1 || n > kKeyedMiddleLimit) return splice();
  HeldKeys old_keys(ctx), new_keys(ctx);
  if (!collect_keys(ctx, old_array, key_fn.get(), l, old_length - k, old_keys)) return std::unexpected(Pending{});
  if (!collect_keys(ctx, new_array, key_fn.get(), l, new_length - k, new_keys)) return std::unexpected(Pending{});
  std::optional<core_list::PendingDiff> pending = core_list::match_keys(old_keys.keys, new_keys.keys);
  // When `match_keys` gives no result, the middle is replaced as a whole.
  if (!pending) return splice();
  // Key positions count from the start of the middle, so the builder also gets the lengths of the
  // untouched prefix and suffix.
  return core_list::build_runs(std::move(*pending), static_cast<uint32_t>(l), static_cast<uint32_t>(k));
}

// Gives every live row whose item moved its new index.
void renumber_rows(JSContext* ctx, state::JsContextState& st, const std::vector<Value>& index_signals,
                   const core_list::ListDiff& diff) {
  // `handles` and `olds` are filled in parallel: entry i of both describes the same row, and
  // skipped rows are left out of both.
  std::vector<reactive::ReactiveHandle> handles;
  std::vector<uint32_t> olds;
  for (const Value& signal : index_signals) {
    // A signal that is no longer live belongs to a row that was disposed, so there is nothing to
    // write.
    std::optional<reactive::ReactiveHandle> h = signals::live_signal(ctx, st, signal.get());
    if (!h) continue;
    Value now(ctx, signals::current_value(ctx, st, *h));
    double d = 0;
    // Written as `!(d >= 0)` so that NaN is refused along with negative numbers.
    if (!JS_IsNumber(now.get()) || JS_ToFloat64(ctx, &d, now.get()) < 0 || !(d >= 0)) continue;
    handles.push_back(*h);
    olds.push_back(static_cast<uint32_t>(std::min(d, 4294967295.0)));
  }
  if (olds.empty()) return;
  const std::vector<std::optional<uint32_t>> mapped = diff.map_old_indices(olds);
  for (size_t i = 0; i < olds.size(); ++i) {
    // A removed item has no new position, so its row keeps the old index. Skipping unchanged
    // indexes avoids waking observers: after inserting one item at 3, a row at 2 is left alone and
    // a row at 5 becomes 6.
    if (!mapped[i] || *mapped[i] == olds[i]) continue;
    Value v(ctx, number(ctx, *mapped[i]));
    signals::write_signal(ctx, st, handles[i], v.get());
  }
}

// --- The data memo and the flush -----------------------------------------------------

// The data memo's compute. data: the list's node id, the props.
JSValue compute_data(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv, int, JSValueConst* data) noexcept {
  state::JsContextState& st = dom::context_state_or_stop(ctx);
  // The memo passes in its last value, which on a change is the source that the old rows came
  // from.
  JSValueConst previous = argc > 0 ? argv[0] : JS_UNDEFINED;
  JSValueConst props = data[1];
  Value next = read(ctx, props, Name::Each);
  if (next.is_exception()) return JS_EXCEPTION;
  // The same source object returns before anything is measured. Changing an array in place
  // therefore produces no diff; a new array has to be supplied.
  if (JS_IsStrictEqual(ctx, next.get(), previous)) return next.release();
  JsResult<bool> is_array = source_kind(ctx, next.get());
  if (!is_array) return JS_EXCEPTION;
  JsResult<int64_t> length = source_length(ctx, next.get(), *is_array);
  if (!length) return JS_EXCEPTION;
  Value splice_fn(ctx, JS_UNDEFINED);
  // The script's own splice hook is looked up on indexed objects only; array sources are compared
  // item by item instead.
  if (JS_IsObject(next.get()) && !*is_array) {
    splice_fn = read(ctx, next.get(), Name::SpliceFrom);
    if (splice_fn.is_exception()) return JS_EXCEPTION;
    if (!JS_IsUndefined(splice_fn.get()) && !JS_IsFunction(ctx, splice_fn.get())) {
      (void)throw_type(ctx, kSpliceFromNotFunction);
      return JS_EXCEPTION;
    }
  }
  const uint32_t id = list_id_of(ctx, data[0]);
  int64_t old_length = 0;
  bool old_array = false;
  {
    // The borrow ends with this block because the comparison below runs extractors and splice
    // hooks, which are script and may reach the registry themselves.
    auto lists = st.lists.borrow();
    auto it = lists->find(id);
    if (it == lists->end()) return next.release();
    old_length = it->second->row_count;
    old_array = it->second->source_is_array;
  }
  std::optional<core_list::ListDiff> diff;
  // With no earlier rows there is nothing to diff against, and the count sent by the flush is
  // enough.
  if (old_length >= 1) {
    // Item comparison needs arrays on both sides. A switch between an array and an indexed source
    // goes through `splice_from`, which replaces everything unless the new source's hook says
    // otherwise.
    if (old_array && *is_array) {
      auto keyed = keyed_change(ctx, props, previous, next.get(), old_length, *length);
      if (!keyed) return JS_EXCEPTION;
      diff = std::move(*keyed);
    } else {
      JsResult<Splice> splice = splice_from(ctx, previous, next.get(), splice_fn.get(), old_length, *length);
      if (!splice) return JS_EXCEPTION;
      // A splice that removes and inserts nothing is dropped, so no row is renumbered and nothing
      // is queued.
      if (splice->remove != 0 || splice->insert != 0)
        diff = core_list::ListDiff::splice(static_cast<uint32_t>(old_length), splice->start, splice->remove,
                                           splice->insert);
    }
  }
  core_list::ListDiffRef shared;
  // The pending queue and the renumbering below use the same diff, so native rows and row signals
  // move alike.
  if (diff) shared = core_list::ListDiffRef::make(std::move(*diff));
  std::vector<Value> index_signals;
  {
    auto lists = st.lists.borrow_mut();
    auto it = lists->find(id);
    // The comparison may have run script that disposed the list, hence the second lookup.
    if (it == lists->end()) return next.release();
    ListState& state = *it->second;
    // Stored even when there is no diff, because the next run takes its old length and kind from
    // here.
    state.row_count = *length;
    state.source_is_array = *is_array;
    if (shared) {
      // Appended rather than replaced: several changes can pile up before a flush, and each diff
      // is stated against the length left by the one before it.
      state.pending.push_back(shared);
      // The signals are copied out under the borrow and written after it ends, since a write can
      // wake observers that use the registry.
      for (const list_table::ListRow& row : state.rows)
        if (row.live) index_signals.push_back(Value::dup(ctx, row.index.get()));
    }
  }
  if (shared) renumber_rows(ctx, st, index_signals, *shared);
  return next.release();
}

// The flush: sends the pending diffs and the count.
JsResult<> flush_changes(JSContext* ctx, JSValueConst node, JSValueConst memo, uint32_t id) {
  state::JsContextState& st = dom::context_state_or_stop(ctx);
  // Reading the memo first subscribes the effect to it and brings the data up to date, so the
  // diffs of the latest change are already queued when the queue is taken below.
  JsResult<Source> source = read_source(ctx, st, memo);
  if (!source) return std::unexpected(Pending{});
  std::vector<core_list::ListDiffRef> pending;
  {
    auto lists = st.lists.borrow_mut();
    auto it = lists->find(id);
    if (it == lists->end()) return {};
    // The queue is taken out whole, so a diff added while operations are being pushed waits for
    // another flush instead of changing the vector under the loop.
    pending = std::move(it->second->pending);
    it->second->pending.clear();
  }
  // When the node no longer resolves, the diffs that were taken are dropped.
  if (dom::node_of(ctx, node) != nullptr) {
    // Oldest diff first, and all of them ahead of the count, since each one assumes the row layout
    // left by its predecessor.
    for (core_list::ListDiffRef& diff : pending) {
      if (!dom::push_op(ctx, op::OpRecord{op::SetNativeProp{id, list_rows_value(std::move(diff))}}))
        return std::unexpected(Pending{});
    }
  }
  Value count(ctx, number(ctx, source->length));
  return dom::set_prop(ctx, node, "count", count.get(), JS_UNDEFINED);
}

// --- Viewability -----------------------------------------------------------------------

JSValue item_object(JSContext* ctx, JSValueConst item, JSValueConst key, int64_t index, bool viewable) {
  JSValue object = JS_NewObject(ctx);
  if (JS_IsException(object)) return object;
  // Setting a property consumes the value handed over, so the borrowed item and key are duplicated
  // first.
  JS_SetPropertyStr(ctx, object, "item", JS_DupValue(ctx, item));
  JS_SetPropertyStr(ctx, object, "key", JS_DupValue(ctx, key));
  JS_SetPropertyStr(ctx, object, "index", number(ctx, index));
  JS_SetPropertyStr(ctx, object, "isViewable", JS_NewBool(ctx, viewable));
  return object;
}

JSValue report_viewable(JSContext* ctx, state::JsContextState& st, uint32_t id) {
  // Both ranges are inclusive. The received one comes from the latest event, the reported one from
  // the last report built. Going from 2..5 to 4..7 lists 4 to 7 as viewable, then 6 and 7 as
  // changed and shown, and 2 and 3 as changed and no longer shown.
  int64_t rf = 0, rl = 0, pf = 0, pl = 0;
  Value props, memo;
  {
    auto lists = st.lists.borrow();
    auto it = lists->find(id);
    if (it == lists->end()) return JS_UNDEFINED;
    const ListState& state = *it->second;
    rf = state.received_first;
    rl = state.received_last;
    pf = state.reported_first;
    pl = state.reported_last;
    props = Value::dup(ctx, state.props.get());
    memo = Value::dup(ctx, state.data.get());
  }
  // The callback hears about changes of range only; scrolling away and back within the wait time
  // reports nothing.
  if (rf == pf && rl == pl) return JS_UNDEFINED;
  // Untracked, as this runs from an event or a timer and must not subscribe whatever observer is
  // current.
  JsResult<Source> source = read_source(ctx, st, memo.get(), true);
  if (!source) return JS_EXCEPTION;
  Value key_fn = read(ctx, props.get(), Name::KeyExtractor);
  if (key_fn.is_exception()) return JS_EXCEPTION;
  const int64_t length = source->length;
  Value viewable(ctx, JS_NewArray(ctx)), changed(ctx, JS_NewArray(ctx));
  if (viewable.is_exception() || changed.is_exception()) return JS_EXCEPTION;
  uint32_t nv = 0, nc = 0;
  auto append = [&](JSValueConst array, uint32_t& at, int64_t i, JSValueConst item, JSValueConst key, bool shown) {
    JSValue object = item_object(ctx, item, key, i, shown);
    if (JS_IsException(object)) return false;
    // The array takes over `object` whether or not the store succeeds, so it is not freed here.
    // `at` moves on so the next entry goes behind this one.
    return JS_SetPropertyUint32(ctx, array, at++, object) >= 0;
  };
  // Reads item i and its key; false with the exception pending.
  auto item_and_key = [&](int64_t i, Value& item, Value& key) {
    item = Value(ctx, item_at(ctx, source->value.get(), source->is_array, i));
    if (item.is_exception()) return false;
    key = Value(ctx, item_key(ctx, key_fn.get(), item.get(), i));
    return !key.is_exception();
  };
  if (rf >= 0) {
    // The source may have shrunk since the event, so the end is clamped. For a range of 4..7 and a
    // length of 6, items 4 and 5 are listed.
    for (int64_t i = rf, end = std::min(rl, length - 1); i <= end; ++i) {
      Value item, key;
      if (!item_and_key(i, item, key)) return JS_EXCEPTION;
      if (!append(viewable.get(), nv, i, item.get(), key.get(), true)) return JS_EXCEPTION;
      // Items outside the previously reported range have just come into view. With an earlier
      // range of -1..-1, every index from 0 up passes.
      if ((i > pl || i < pf) && !append(changed.get(), nc, i, item.get(), key.get(), true)) return JS_EXCEPTION;
    }
  }
  if (pf >= 0) {
    for (int64_t i = pf, end = std::min(pl, length - 1); i <= end; ++i) {
      // Items still inside the new range were handled by the first loop. Those that remain went
      // out of view and are reported with `isViewable` false, unless they now lie past the end of
      // the source.
      if (!(i > rl || i < rf)) continue;
      Value item, key;
      if (!item_and_key(i, item, key)) return JS_EXCEPTION;
      if (!append(changed.get(), nc, i, item.get(), key.get(), false)) return JS_EXCEPTION;
    }
  }
  Value callback = read(ctx, props.get(), Name::OnViewableItemsChange);
  if (callback.is_exception()) return JS_EXCEPTION;
  {
    auto lists = st.lists.borrow_mut();
    auto it = lists->find(id);
    if (it == lists->end()) return JS_UNDEFINED;
    // Stored before the callback runs, so a callback that throws or triggers another range event
    // does not get this same range again.
    it->second->reported_first = rf;
    it->second->reported_last = rl;
  }
  Value report(ctx, JS_NewObject(ctx));
  if (report.is_exception()) return JS_EXCEPTION;
  JS_SetPropertyStr(ctx, report.get(), "viewableItems", viewable.release());
  JS_SetPropertyStr(ctx, report.get(), "changed", changed.release());
  if (!JS_IsFunction(ctx, callback.get())) return JS_UNDEFINED;
  JSValueConst args[1] = {report.get()};
  return JS_Call(ctx, callback.get(), JS_UNDEFINED, 1, args);
}

// The viewability timer. data: the node id.
JSValue on_viewability_timer(JSContext* ctx, JSValueConst, int, JSValueConst*, int, JSValueConst* data) noexcept {
  state::JsContextState& st = dom::context_state_or_stop(ctx);
  const uint32_t id = list_id_of(ctx, data[0]);
  {
    auto lists = st.lists.borrow_mut();
    auto it = lists->find(id);
    if (it == lists->end()) return JS_UNDEFINED;
    // Cleared as soon as the timer fires, so that the next range event does not try to cancel a
    // timer that is already done.
    it->second->timer_pending = false;
  }
  return report_viewable(ctx, st, id);
}

// A range coordinate of the event: NaN as 0, truncated, saturated.
std::optional<int64_t> range_value(JSContext* ctx, JSValueConst event, Name name) {
  // An empty result means an exception is pending; a missing coordinate reads as undefined,
  // converts to NaN and becomes 0.
  Value v = read(ctx, event, name);
  if (v.is_exception()) return std::nullopt;
  double d = 0;
  if (JS_ToFloat64(ctx, &d, v.get()) < 0) return std::nullopt;
  if (std::isnan(d)) return 0;
  // The literal rounds to 2^63 as a double, which is already too large for int64. Saturating here
  // avoids an undefined cast.
  if (d >= 9223372036854775807.0) return std::numeric_limits<int64_t>::max();
  if (d <= -9223372036854775808.0) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(d);
}

// The list's ViewableItemsChange handler. data: the node id.
JSValue on_visible_range(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv, int, JSValueConst* data) noexcept {
  state::JsContextState& st = dom::context_state_or_stop(ctx);
  JSValueConst event = argc > 0 ? argv[0] : JS_UNDEFINED;
  std::optional<int64_t> first = range_value(ctx, event, Name::First);
  if (!first) return JS_EXCEPTION;
  std::optional<int64_t> last = range_value(ctx, event, Name::Last);
  if (!last) return JS_EXCEPTION;
  const uint32_t id = list_id_of(ctx, data[0]);
  Value props;
  {
    auto lists = st.lists.borrow_mut();
    auto it = lists->find(id);
    if (it == lists->end()) return JS_UNDEFINED;
    // The range is stored at once, even when the report is delayed, so the timer reports the
    // newest range and not the one that started it.
    it->second->received_first = *first;
    it->second->received_last = *last;
    props = Value::dup(ctx, it->second->props.get());
  }
  Value config = read(ctx, props.get(), Name::ViewabilityConfig);
  if (config.is_exception()) return JS_EXCEPTION;
  Value minimum = read(ctx, config.get(), Name::MinimumViewTime);
  if (minimum.is_exception()) return JS_EXCEPTION;
  double wait = 0;
  // A missing viewabilityConfig or minimumViewTime converts to NaN, which fails the test below and
  // reports without delay.
  if (JS_ToFloat64(ctx, &wait, minimum.get()) < 0) return JS_EXCEPTION;
  if (!(wait > 0)) return report_viewable(ctx, st, id);

  bool pending = false;
  double timer = 0;
  {
    auto lists = st.lists.borrow_mut();
    auto it = lists->find(id);
    if (it == lists->end()) return JS_UNDEFINED;
    // Every delayed event cancels the running timer and starts a new one. With a wait of 250 ms
    // and events at 0 and 100 ms, a single report follows at about 350 ms.
    pending = std::exchange(it->second->timer_pending, false);
    timer = it->second->timer_id;
  }
  Value global = handles::global_object(ctx);
  if (pending) {
    Value clear = handles::property(ctx, global.get(), "clearTimeout");
    Value timer_value(ctx, JS_NewFloat64(ctx, timer));
    JSValueConst args[1] = {timer_value.get()};
    Value r(ctx, JS_Call(ctx, clear.get(), JS_UNDEFINED, 1, args));
    if (r.is_exception()) return JS_EXCEPTION;
  }
  // The timer is bound to the node id alone and looks the list up when it fires, so a list
  // disposed in the meantime simply ends the call.
  Value fire(ctx, JS_NewCFunctionData(ctx, on_viewability_timer, 0, 0, 1, data));
  if (fire.is_exception()) return JS_EXCEPTION;
  Value set = handles::property(ctx, global.get(), "setTimeout");
  // Whole delays that fit in 32 bits are passed as integers, the rest as doubles.
  Value delay(ctx, wait <= 2147483647.0 && std::trunc(wait) == wait ? JS_NewInt32(ctx, static_cast<int32_t>(wait))
                                                                    : JS_NewFloat64(ctx, wait));
  JSValueConst args[2] = {fire.get(), delay.get()};
  Value answer(ctx, JS_Call(ctx, set.get(), JS_UNDEFINED, 2, args));
  if (answer.is_exception()) return JS_EXCEPTION;
  double timer_id = 0;
  JS_ToFloat64(ctx, &timer_id, answer.get());
  auto lists = st.lists.borrow_mut();
  auto it = lists->find(id);
  // `setTimeout` is reached through the global object and may be script, so the list is looked up
  // once more before the timer is recorded.
  if (it != lists->end()) {
    it->second->timer_id = timer_id;
    it->second->timer_pending = true;
  }
  return JS_UNDEFINED;
}

// --- Slots ------------------------------------------------------------------------------

// A slot value: a component function is called (untracked) with a new
// empty object; Nodes, signals, memos, Each objects and other values are
// shown as they are.
JSValue slot_value(JSContext* ctx, state::JsContextState& st, JSValueConst value) {
  // Nodes are excluded before the class checks, so an object that is both callable and a node is
  // shown, not called.
  if (JS_IsFunction(ctx, value) && dom::node_of(ctx, value) == nullptr) {
    const JSClassID id = JS_GetClassID(value);
    // Signals, memos and Each objects can be callable too. Calling one here would show its result
    // of the moment, untracked, in place of the reactive object itself.
    if (id != st.signal_class && id != st.memo_class && id != st.element_classes[2]) {
      Value props(ctx, JS_NewObject(ctx));
      if (props.is_exception()) return JS_EXCEPTION;
      JSValueConst args[1] = {props.get()};
      // Untracked, so signals read while the component builds its content do not make the
      // surrounding slot run again.
      return call_untracked(ctx, st, value, JS_UNDEFINED, 1, args);
    }
  }
  return JS_DupValue(ctx, value);
}

// A slot cell's content. data: the props; magic: the slot's name.
JSValue read_slot_content(JSContext* ctx, JSValueConst, int, JSValueConst*, int magic, JSValueConst* data) noexcept {
  state::JsContextState& st = dom::context_state_or_stop(ctx);
  // The prop is read when the content function runs, inside whatever observer is current then, and
  // not when the cell is made.
  Value value = read(ctx, data[0], static_cast<Name>(magic));
  if (value.is_exception()) return JS_EXCEPTION;
  return slot_value(ctx, st, value.get());
}

// Makes a cell with "slot" set to the slot's name under the list and puts
// the slot's content into it; answers the cell.
JsResult<Value> render_slot(JSContext* ctx, JSValueConst node, JSValueConst props, Name name) {
  JsResult<JSValue> made = dom::create_element(ctx, static_cast<uint8_t>(dom::ElementKind::Cell));
  if (!made) return std::unexpected(Pending{});
  Value cell(ctx, *made);
  // The cell joins the list first: the core reads a cell's slot against
  // the list it is in.
  if (!dom::insert_node(ctx, node, cell.get(), JS_UNDEFINED)) return std::unexpected(Pending{});
  Value slot_name = handles::new_string(ctx, kOwnNames[static_cast<size_t>(name)]);
  if (!dom::set_prop(ctx, cell.get(), "slot", slot_name.get(), JS_UNDEFINED)) return std::unexpected(Pending{});
  // The slot's name travels as the magic number and the props as the single bound value, which
  // lets one C function serve the header, footer and empty slots.
  Value content(ctx, JS_NewCFunctionData(ctx, read_slot_content, 0, static_cast<int>(name), 1, &props));
  if (content.is_exception()) return std::unexpected(Pending{});
  if (!dom::insert_child_value(ctx, cell.get(), content.get(), JS_UNDEFINED)) return std::unexpected(Pending{});
  return cell;
}

// Renders slot `name` under a new owner of `parent`; on failure the owner
// is disposed and the exception stays pending.
JsResult<std::pair<reactive::ReactiveHandle, Value>> render_owned_slot(JSContext* ctx, state::JsContextState& st,
                                                                       reactive::ReactiveHandle parent,
                                                                       JSValueConst node, JSValueConst props,
                                                                       Name name) {
  // Everything the slot creates belongs to the new owner, so disposing that owner takes it all
  // down together.
  auto [owner, cell] = under_new_owner(st, parent, [&] { return render_slot(ctx, node, props, name); });
  if (!cell) {
    // Disposal can run script cleanups, which must not run with an exception pending or overwrite
    // it. It is taken out first and thrown again afterwards.
    Value exception = handles::take_exception(ctx);
    dispose_untracked(st, owner);
    JS_Throw(ctx, exception.release());
    return std::unexpected(Pending{});
  }
  return std::pair{owner, std::move(*cell)};
}

// The header or footer, under an owner of its own.
JsResult<> render_fixed_slot(JSContext* ctx, state::JsContextState& st, uint32_t id, reactive::ReactiveHandle parent,
                             JSValueConst node, JSValueConst props, Name name) {
  auto made = render_owned_slot(ctx, st, parent, node, props, name);
  if (!made) return std::unexpected(Pending{});
  bool kept = false;
  {
    auto lists = st.lists.borrow_mut();
    auto it = lists->find(id);
    if (it != lists->end()) {
      // Handing the owner to the list lets `dispose_list` dispose it. If the list went away while
      // the slot was rendering, no one would do so, and it is disposed below instead.
      it->second->slot_owners.push_back(made->first);
      kept = true;
    }
  }
  if (!kept) dispose_untracked(st, made->first);
  return {};
}

// The empty content: shown while the source is empty.
struct EmptyHolder {
  // Kept apart from the source length so that repeated runs with the same state do nothing.
  bool shown = false;
  // The cell to take out of the list when items arrive; set while `shown` is true.
  HeldValue cell;
};

JsResult<> sync_empty(JSContext* ctx, JSValueConst node, JSValueConst props, EmptyHolder& holder, JSValueConst memo,
                      uint32_t id) {
  state::JsContextState& st = dom::context_state_or_stop(ctx);
  // The tracked read is what makes this effect run again when the source changes.
  JsResult<Source> source = read_source(ctx, st, memo);
  if (!source) return std::unexpected(Pending{});
  const int64_t length = source->length;
  if (length != 0 && holder.shown) {
    std::optional<reactive::ReactiveHandle> owner;
    {
      auto lists = st.lists.borrow_mut();
      auto it = lists->find(id);
      if (it == lists->end()) return {};
      // Taken out of the state before disposal, so that `dispose_list` can't dispose the same
      // owner again.
      owner = std::exchange(it->second->empty_owner, std::nullopt);
    }
    if (owner) dispose_untracked(st, *owner);
    // The holder is reset before the cell is removed, so it already describes the new state if the
    // removal fails.
    HeldValue cell = std::move(holder.cell);
    holder.shown = false;
    return dom::remove_child(ctx, node, cell.get());
  }
  // Nothing to do when the list has items and no empty cell, or is empty and already shows one.
  if (length != 0 || holder.shown) return {};
  reactive::ReactiveHandle parent;
  {
    auto lists = st.lists.borrow();
    auto it = lists->find(id);
    if (it == lists->end()) return {};
    // The owner hangs under the list's parent and not under this effect, so the cell's lifetime
    // follows `empty_owner` and not the effect's reruns.
    parent = it->second->parent_owner;
  }
  auto made = render_owned_slot(ctx, st, parent, node, props, Name::Empty);
  if (!made) return std::unexpected(Pending{});
  auto& [owner, cell] = *made;
  bool kept = false;
  {
    auto lists = st.lists.borrow_mut();
    auto it = lists->find(id);
    if (it != lists->end()) {
      it->second->empty_owner = owner;
      kept = true;
    }
  }
  if (!kept) {
    dispose_untracked(st, owner);
    // `render_slot` has already inserted the cell into the node, so disposing the owner is not
    // enough and the cell is removed as well.
    return dom::remove_child(ctx, node, cell.get());
  }
  holder.shown = true;
  holder.cell = HeldValue(std::move(cell));
  return {};
}

// --- Forwarded props ------------------------------------------------------------------------

// The props object's other names, fixed when the list is made.
struct OtherNames {
  // Needed because the destructor has no context at hand and frees the atoms through the runtime.
  JSRuntime* rt = nullptr;
  // Each atom is an owned reference paired with its text; the atom reads the prop and the text
  // names it to the native side. The position in this vector also fixes the prop's place in the
  // `last` array.
  std::vector<std::pair<std::string, JSAtom>> names;
  ~OtherNames() {
    for (auto& [name, atom] : names) JS_FreeAtomRT(rt, atom);
  }
};

JsResult<> forward_prop(JSContext* ctx, JSValueConst node, JSValueConst props, JSValueConst last, uint32_t slot,
                        JSAtom atom, std::string_view name, std::optional<int32_t> fallback) {
  // Read inside the forwarding effect, so a getter over a signal makes the effect run again when
  // that signal changes.
  Value value(ctx, JS_IsObject(props) ? JS_GetProperty(ctx, props, atom) : JS_UNDEFINED);
  if (value.is_exception()) return std::unexpected(Pending{});
  // The fallback covers null and undefined only; an explicit 0 is kept.
  if (fallback && (JS_IsNull(value.get()) || JS_IsUndefined(value.get())))
    value = Value(ctx, JS_NewInt32(ctx, *fallback));
  Value previous(ctx, JS_GetPropertyUint32(ctx, last, slot));
  JsResult<> sent;
  // Only values that differ from the last run are sent. On the first run `last` is empty, so a
  // prop that is undefined sends nothing.
  if (!JS_IsStrictEqual(ctx, value.get(), previous.get()))
    sent = dom::set_prop(ctx, node, name, value.get(), previous.get());
  std::optional<Value> pending;
  // The exception is set aside because the next call stores a property, which should not happen
  // while one is pending.
  if (!sent) pending = handles::take_exception(ctx);
  // The value is recorded even if sending failed, so an unchanged value is not sent again on the
  // next run.
  JS_SetPropertyUint32(ctx, last, slot, value.release());
  if (pending) {
    JS_Throw(ctx, pending->release());
    return std::unexpected(Pending{});
  }
  return {};
}

JsResult<> forward_props(JSContext* ctx, JSValueConst node, JSValueConst props, JSValueConst last,
                         const OtherNames& others) {
  const list_table::ListNames& names = names_of(ctx, dom::context_state_or_stop(ctx));
  // One effect covers all forwarded props. Any change runs the whole loop again, and the
  // comparison with `last` keeps the unchanged ones from being sent.
  for (uint32_t slot = 0; slot < list_table::kForwardedCount; ++slot) {
    std::optional<int32_t> fallback;
    if (slot >= kFirstDefaulted) fallback = kDefaults[slot - kFirstDefaulted];
    if (auto r = forward_prop(ctx, node, props, last, slot, names.forwarded[slot], kForwarded[slot], fallback); !r)
      return r;
  }
  // These follow the fixed table in `last`: with 47 table names, the first other name uses slot
  // 47. Both parts must keep their positions between runs.
  for (uint32_t j = 0; j < others.names.size(); ++j) {
    const auto& [name, atom] = others.names[j];
    if (auto r = forward_prop(ctx, node, props, last, static_cast<uint32_t>(list_table::kForwardedCount) + j, atom,
                              name, std::nullopt);
        !r)
      return r;
  }
  return {};
}

// Keeps `other_names` from sending a table name twice and from passing the list's own names on to
// the node.
bool forwarded_or_own(std::string_view name) {
  for (const char* f : kForwarded)
    if (name == f) return true;
  for (std::string_view own : kListOwnNames)
    if (name == own) return true;
  return false;
}

JsResult<std::shared_ptr<OtherNames>> other_names(JSContext* ctx, JSValueConst props) {
  auto others = std::make_shared<OtherNames>();
  others->rt = JS_GetRuntime(ctx);
  // Props that are not an object have no other names, but the fixed table is still forwarded, so
  // its defaults apply.
  if (!JS_IsObject(props)) return others;
  JSPropertyEnum* tab = nullptr;
  uint32_t count = 0;
  // Takes own, enumerable, string-named properties as they are at creation. A property added to
  // the object later is not picked up.
  if (JS_GetOwnPropertyNames(ctx, &tab, &count, props, JS_GPN_STRING_MASK | JS_GPN_ENUM_ONLY) < 0)
    return std::unexpected(Pending{});
  for (uint32_t i = 0; i < count; ++i) {
    // The key's whole text: "style\u0000x" is not `style`.
    handles::AtomText text(ctx, tab[i].atom);
    // A name whose text can't be read is skipped, not treated as a failure of the whole list.
    if (!text.ok()) {
      JS_FreeValue(ctx, JS_GetException(ctx));
      continue;
    }
    std::string name = text.str();
    if (forwarded_or_own(name)) continue;
    // Freeing the enumeration drops its atoms, so the ones to keep need a reference of their own.
    others->names.emplace_back(std::move(name), JS_DupAtom(ctx, tab[i].atom));
  }
  JS_FreePropertyEnum(ctx, tab, count);
  return others;
}

// --- Creation and disposal ---------------------------------------------------------------------

// The list's cleanup. data: the node id.
JSValue dispose_list(JSContext* ctx, JSValueConst, int, JSValueConst*, int, JSValueConst* data) noexcept {
  state::JsContextState* st = state::context_state(ctx);
  if (st == nullptr) return JS_UNDEFINED;
  std::unique_ptr<ListState> state;
  {
    auto lists = st->lists.borrow_mut();
    auto it = lists->find(list_id_of(ctx, data[0]));
    if (it == lists->end()) return JS_UNDEFINED;
    // The state leaves the registry before anything is disposed. Cleanups run by the disposals
    // then see the list as gone, and the borrow is over by the time they run.
    state = std::move(it->second);
    lists->erase(it);
  }
  // The list owns its live rows, fixed slots and empty content. `parent_owner` is not disposed
  // here, as it existed before the list.
  for (const list_table::ListRow& row : state->rows)
    if (row.live) dispose_untracked(*st, row.owner);
  for (reactive::ReactiveHandle owner : state->slot_owners) dispose_untracked(*st, owner);
  if (state->empty_owner) dispose_untracked(*st, *state->empty_owner);
  return JS_UNDEFINED;
}

// Called after script has run, to ask whether the list survived. The borrow lasts only for this
// expression.
bool in_registry(state::JsContextState& st, uint32_t id) { return st.lists.borrow()->contains(id); }

JsResult<> initial_scroll(JSContext* ctx, state::JsContextState& st, uint32_t id, JSValueConst props) {
  Value at_end = read(ctx, props, Name::InitialScrollAtEnd);
  if (at_end.is_exception()) return std::unexpected(Pending{});
  Value index = read(ctx, props, Name::InitialScrollIndex);
  if (index.is_exception()) return std::unexpected(Pending{});
  // The two reads above can run getters that dispose the list, in which case there is no scrolling
  // to do.
  if (!in_registry(st, id)) return {};
  // Scrolling to the end wins when both props are given.
  if (JS_ToBool(ctx, at_end.get()) > 0) {
    return dom::push_op(ctx, op::OpRecord{op::ViewCommand{op::ViewCommandKind::ScrollToEnd, id,
                                                          op::ScrollCommand{0, 0, false, std::nullopt}}});
  }
  if (!JS_IsNumber(index.get())) return {};
  double d = 0;
  JS_ToFloat64(ctx, &d, index.get());
  if (std::isnan(d)) d = 0;
  // Negative indexes become 0, fractions are cut off (2.7 becomes 2), and oversized ones stop at
  // 4294967295. The index is not checked against the source length here.
  const auto to = static_cast<uint32_t>(std::clamp(d, 0.0, 4294967295.0));
  const op::ScrollIndexCommand scroll{to, std::nullopt, std::nullopt, false};
  return dom::push_op(ctx, op::OpRecord{op::ViewCommand{op::ViewCommandKind::ScrollToIndex, id, scroll}});
}

// The order matters: the state is registered before the memo, which looks it up on its first run,
// and the memo exists before the effects that read it. The ref comes last and so receives a list
// that is fully set up.
JSValue create_list(JSContext* ctx, state::JsContextState& st, JSValueConst props) {
  // 1-2: the element and its state.
  JsResult<JSValue> made = dom::create_element(ctx, static_cast<uint8_t>(dom::ElementKind::List));
  if (!made) return JS_EXCEPTION;
  Value node(ctx, *made);
  const uint32_t id = dom::node_of(ctx, node.get())->id;
  {
    auto state = std::make_unique<ListState>();
    state->props = HeldValue::dup(ctx, props);
    state->node = HeldValue::dup(ctx, node.get());
    // A placeholder until step 4. The memo does its first run while it is being created, before
    // there is a memo object to store.
    state->data = HeldValue::dup(ctx, JS_UNDEFINED);
    state->parent_owner = current_owner(st);
    // Declared outside the borrow, so a state already held under this id is destroyed after the
    // borrow has ended.
    std::unique_ptr<ListState> replaced;
    {
      auto lists = st.lists.borrow_mut();
      std::unique_ptr<ListState>& entry = (*lists)[id];
      replaced = std::exchange(entry, std::move(state));
    }
  }
  Value id_value(ctx, JS_NewUint32(ctx, id));
  // 3: the cleanup.
  {
    JSValueConst bound[1] = {id_value.get()};
    Value cleanup(ctx, JS_NewCFunctionData(ctx, dispose_list, 0, 0, 1, bound));
    // Registering the cleanup ahead of the steps that run user code means a failure further down
    // still leaves a way to drop the state.
    if (cleanup.is_exception()) return JS_EXCEPTION;
    signals::add_script_cleanup(ctx, st, cleanup.get());
  }
  // 4: the data memo, which runs at once.
  JSValueConst bound[2] = {id_value.get(), props};
  Value compute(ctx, JS_NewCFunctionData(ctx, compute_data, 1, 0, 2, bound));
  if (compute.is_exception()) return JS_EXCEPTION;
  Value memo(ctx, signals::new_memo_object(ctx, st, compute.get()));
  if (memo.is_exception()) return JS_EXCEPTION;
  {
    auto lists = st.lists.borrow_mut();
    auto it = lists->find(id);
    // The first run of the memo may have disposed the list. The node is still returned, without
    // effects or slots.
    if (it == lists->end()) return node.release();
    it->second->data = HeldValue::dup(ctx, memo.get());
  }
  // 5: the flush, which sets the count at once.
  {
    // The effect shares ownership of the node and memo, which keeps both alive for as long as the
    // effect can run.
    auto held_node = std::make_shared<HeldValue>(HeldValue::dup(ctx, node.get()));
    auto held_memo = std::make_shared<HeldValue>(HeldValue::dup(ctx, memo.get()));
    if (!dom::create_render_effect(ctx, [held_node, held_memo, id](JSContext* c) {
          return flush_changes(c, held_node->get(), held_memo->get(), id);
        }))
      return JS_EXCEPTION;
  }
  // 6-7: the forwarded props.
  {
    JsResult<std::shared_ptr<OtherNames>> others = other_names(ctx, props);
    if (!others) return JS_EXCEPTION;
    // In order: the node, the props, and the array of values last sent, which `forward_prop`
    // compares against.
    auto held = std::make_shared<std::array<HeldValue, 3>>();
    (*held)[0] = HeldValue::dup(ctx, node.get());
    (*held)[1] = HeldValue::dup(ctx, props);
    (*held)[2] = HeldValue(ctx, JS_NewArray(ctx));
    if (!dom::create_render_effect(ctx, [held, names = *others](JSContext* c) {
          return forward_props(c, (*held)[0].get(), (*held)[1].get(), (*held)[2].get(), *names);
        }))
      return JS_EXCEPTION;
  }
  // 8: header and footer, made once.
  for (Name slot : {Name::Header, Name::Footer}) {
    // Decided once, at creation. A header prop that appears later does not create the slot, while
    // a present one can still change its value.
    if (!has_property(ctx, props, slot)) continue;
    reactive::ReactiveHandle parent;
    {
      auto lists = st.lists.borrow();
      auto it = lists->find(id);
      // Rendering the header may have disposed the list, so it is looked up again for the footer.
      if (it == lists->end()) break;
      parent = it->second->parent_owner;
    }
    if (!render_fixed_slot(ctx, st, id, parent, node.get(), props, slot)) return JS_EXCEPTION;
  }
  // 9: the empty content.
  if (has_property(ctx, props, Name::Empty)) {
    auto held = std::make_shared<std::array<HeldValue, 3>>();
    (*held)[0] = HeldValue::dup(ctx, node.get());
    (*held)[1] = HeldValue::dup(ctx, props);
    (*held)[2] = HeldValue::dup(ctx, memo.get());
    // Lives as long as the effect and carries the shown state from one run to the next.
    auto holder = std::make_shared<EmptyHolder>();
    if (!dom::create_render_effect(ctx, [held, holder, id](JSContext* c) {
          return sync_empty(c, (*held)[0].get(), (*held)[1].get(), *holder, (*held)[2].get(), id);
        }))
      return JS_EXCEPTION;
  }
  // 10: the viewability handler.
  if (has_property(ctx, props, Name::OnViewableItemsChange)) {
    JSValueConst data[1] = {id_value.get()};
    Value handler(ctx, JS_NewCFunctionData(ctx, on_visible_range, 1, 0, 1, data));
    if (handler.is_exception()) return JS_EXCEPTION;
    dom::NodeRecord* record = dom::node_of(ctx, node.get());
    constexpr uint8_t kRangeEvent = qel_core::records::to_byte(qel_core::records::EventKind::ViewableItemsChange);
    // The event handler is attached only when the callback prop is present, so other lists do no
    // viewability work.
    if (record == nullptr || !dom::set_event_handler(ctx, *record, kRangeEvent, handler.get())) return JS_EXCEPTION;
  }
  // 11: the initial scroll.
  if (!initial_scroll(ctx, st, id, props)) return JS_EXCEPTION;
  // 12: the ref.
  Value ref = read(ctx, props, Name::Ref);
  if (ref.is_exception()) return JS_EXCEPTION;
  if (JS_IsFunction(ctx, ref.get())) {
    // The ref is called with the node itself, untracked, so signals it reads do not subscribe the
    // observer that created the list.
    JSValueConst args[1] = {node.get()};
    Value r(ctx, call_untracked(ctx, st, ref.get(), JS_UNDEFINED, 1, args));
    if (r.is_exception()) return JS_EXCEPTION;
  }
  return node.release();
}

// --- Row cells -------------------------------------------------------------------------------------

// A row's item memo. data: the data memo, the index signal.
JSValue item_getter(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv, int, JSValueConst* data) noexcept {
  // Reads both the index signal and the data memo tracked, so the row's item refreshes when the
  // row moves or the source changes.
  Value index(ctx, JS_Call(ctx, data[1], JS_UNDEFINED, 0, nullptr));
  if (index.is_exception()) return JS_EXCEPTION;
  double i = 0;
  if (JS_ToFloat64(ctx, &i, index.get()) < 0) return JS_EXCEPTION;
  JsResult<Source> source = read_source(ctx, dom::context_state_or_stop(ctx), data[0]);
  if (!source) return JS_EXCEPTION;
  if (std::isnan(i)) i = 0;
  // Indexes too large for int64 are capped before the cast; they then fail the length test below.
  const int64_t at = i >= 9223372036854775807.0 ? std::numeric_limits<int64_t>::max() : static_cast<int64_t>(i);
  if (i >= 0 && at < source->length) return item_at(ctx, source->value.get(), source->is_array, at);
  // An index past the end returns the memo's previous value. If the source shrinks from 10 items
  // to 5, a row at 7 keeps showing its last item until it is bound again.
  return JS_DupValue(ctx, argc > 0 ? argv[0] : JS_UNDEFINED);
}

// A cell's content with the separator after it (before it when inverted),
// left out after the last item. data: content, props, index signal, data
// memo, separator cache (an array), the cell owner's index and generation,
// the list id.
JSValue separated_content(JSContext* ctx, JSValueConst, int, JSValueConst*, int, JSValueConst* data) noexcept {
  state::JsContextState& st = dom::context_state_or_stop(ctx);
  // The cell's content can be asked for again after the list was disposed; it is then empty.
  if (!in_registry(st, list_id_of(ctx, data[7]))) return JS_UNDEFINED;
  Value index(ctx, JS_Call(ctx, data[2], JS_UNDEFINED, 0, nullptr));
  if (index.is_exception()) return JS_EXCEPTION;
  JsResult<Source> source = read_source(ctx, st, data[3]);
  if (!source) return JS_EXCEPTION;
  Value separator = read(ctx, data[1], Name::Separator);
  if (separator.is_exception()) return JS_EXCEPTION;
  double i = 0;
  JS_ToFloat64(ctx, &i, index.get());
  // Strictly less than the last index, so with 3 items the separator follows items 0 and 1 but not
  // 2. A NaN index fails the test too and gets none. Both the index and the length are tracked, so
  // appending an item gives the former last row its separator.
  if (JS_IsNull(separator.get()) || JS_IsUndefined(separator.get()) || !(i < static_cast<double>(source->length - 1)))
    return JS_DupValue(ctx, data[0]);
  // The separator is built once per cell and kept here, so a change of index or length reuses it
  // instead of building a new one.
  Value cached(ctx, JS_GetPropertyUint32(ctx, data[4], 0));
  if (cached.is_exception()) return JS_EXCEPTION;
  if (JS_IsUndefined(cached.get())) {
    uint32_t owner_index = 0, owner_generation = 0;
    JS_ToUint32(ctx, &owner_index, data[5]);
    JS_ToUint32(ctx, &owner_generation, data[6]);
    // The owner was bound as two numbers. Checking the generation through `live` keeps the
    // separator from being attached to a different node that reuses the slot.
    const reactive::ReactiveHandle owner{owner_index, owner_generation};
    reactive::RuntimeScope scope(*st.reactive);
    const reactive::OwnerGuard guard = reactive::push_owner(st.reactive->live(owner) ? owner.index : reactive::kNone);
    const reactive::BatchToken token = reactive::open_batch(false);
    // Built under the cell's own owner, so the separator lives as long as the cell and not just
    // until this content runs again.
    cached = Value(ctx, slot_value(ctx, st, separator.get()));
    // The batch and owner are unwound in reverse order, ahead of the exception test, so a throwing
    // separator leaves neither of them open.
    reactive::end_batch(token);
    reactive::pop_owner(guard);
    if (cached.is_exception()) return JS_EXCEPTION;
    if (!in_registry(st, list_id_of(ctx, data[7]))) return JS_UNDEFINED;
    // The cache takes its own reference, because the original is handed to the pair below.
    JS_SetPropertyUint32(ctx, data[4], 0, JS_DupValue(ctx, cached.get()));
  }
  Value inverted = read(ctx, data[1], Name::Inverted);
  if (inverted.is_exception()) return JS_EXCEPTION;
  const bool flip = JS_ToBool(ctx, inverted.get()) > 0;
  Value pair(ctx, JS_NewArray(ctx));
  if (pair.is_exception()) return JS_EXCEPTION;
  // Normally the array is [content, separator]; when inverted it is [separator, content].
  JS_SetPropertyUint32(ctx, pair.get(), flip ? 1 : 0, JS_DupValue(ctx, data[0]));
  JS_SetPropertyUint32(ctx, pair.get(), flip ? 0 : 1, cached.release());
  return pair.release();
}

// What a new row has to keep: the cell node, the memo that yields its item and the signal that
// holds its position. `bind_slots` moves all three into the row.
struct MadeCell {
  Value cell;
  Value item;
  Value index;
};

// Makes slot `slot`'s cell for position `position` under the current
// owner. A cell that was made is answered even when its content failed
// (then `failed` is set with the exception pending).
std::optional<MadeCell> make_cell(JSContext* ctx, state::JsContextState& st, uint32_t id, uint32_t slot,
                                  uint32_t position, JSValueConst memo, JSValueConst node, JSValueConst props,
                                  bool& failed) {
  MadeCell made;
  Value position_value(ctx, number(ctx, position));
  // Comes first because the item getter is bound to it. Moving the row later means writing this
  // signal and not building the cell again.
  made.index = Value(ctx, signals::new_signal_object(ctx, st, position_value.get()));
  if (made.index.is_exception()) {
    failed = true;
    return std::nullopt;
  }
  JSValueConst bound[2] = {memo, made.index.get()};
  Value getter(ctx, JS_NewCFunctionData(ctx, item_getter, 1, 0, 2, bound));
  if (getter.is_exception()) {
    failed = true;
    return std::nullopt;
  }
  made.item = Value(ctx, signals::new_memo_object(ctx, st, getter.get()));
  if (made.item.is_exception()) {
    failed = true;
    return std::nullopt;
  }
  // Creating the memo ran the source's code, which may have disposed the list. The empty answer
  // without `failed` makes the caller dispose the owner and report nothing.
  if (!in_registry(st, id)) return std::nullopt;
  JsResult<JSValue> element = dom::create_element(ctx, static_cast<uint8_t>(dom::ElementKind::Cell));
  if (!element) {
    failed = true;
    return std::nullopt;
  }
  made.cell = Value(ctx, *element);
  // From here on a cell exists, so it is returned along with the failure and stays tracked by the
  // list.
  auto fail = [&]() -> std::optional<MadeCell> {
    failed = true;
    return std::move(made);
  };
  // Inserted before the slot number is set, for the same reason as in `render_slot`.
  if (!dom::insert_node(ctx, node, made.cell.get(), JS_UNDEFINED)) return fail();
  Value slot_value_number(ctx, JS_NewUint32(ctx, slot));
  if (!dom::set_prop(ctx, made.cell.get(), "slot", slot_value_number.get(), JS_UNDEFINED)) return fail();
  Value children = read(ctx, props, Name::Children);
  if (children.is_exception()) return fail();
  if (!in_registry(st, id)) return made;
  JSValueConst args[2] = {made.item.get(), made.index.get()};
  // The children function gets the item memo and index signal rather than plain values, so a cell
  // can follow its row without the function being called again.
  Value content(ctx, call_untracked(ctx, st, children.get(), JS_UNDEFINED, 2, args));
  if (content.is_exception()) return fail();
  if (!in_registry(st, id)) return made;
  // Without a separator prop the content goes in directly and saves an extra reactive layer per
  // cell. The test is for presence, so a separator that is undefined for now can still appear
  // later.
  if (!has_property(ctx, props, Name::Separator)) {
    if (!dom::insert_child_value(ctx, made.cell.get(), content.get(), JS_UNDEFINED)) return fail();
    return made;
  }
  reactive::ReactiveRuntime& rt = *st.reactive;
  // The current owner is the one `bind_slots` made for this row. It is remembered for building the
  // separator later, when another owner will be current.
  const uint32_t owner = rt.owner;
  const uint32_t generation = owner < rt.nodes.size() ? reactive::slot_generation(rt, owner) : 0;
  Value cache(ctx, JS_NewArray(ctx));
  Value owner_value(ctx, JS_NewUint32(ctx, owner)), generation_value(ctx, JS_NewUint32(ctx, generation));
  Value id_value(ctx, JS_NewUint32(ctx, id));
  // `separated_content` reads these by position, so the order here and the indexes there must
  // change together.
  JSValueConst data[8] = {content.get(), props, made.index.get(), memo, cache.get(), owner_value.get(),
                          generation_value.get(), id_value.get()};
  Value separated(ctx, JS_NewCFunctionData(ctx, separated_content, 0, 0, 8, data));
  if (separated.is_exception()) return fail();
  if (!dom::insert_child_value(ctx, made.cell.get(), separated.get(), JS_UNDEFINED)) return fail();
  return made;
}

// Moves the pending exception into the signals module and only raises the flag, so that
// `bind_slots` can go on with the remaining pairs.
void keep_failure(JSContext* ctx, state::JsContextState& st, bool& failed) {
  signals::keep_exception(ctx, st, handles::take_exception(ctx), reactive::kNone, false);
  failed = true;
}

}  // namespace

// --- The source protocol ---------------------------------------------------------------------------------

JsResult<bool> source_kind(JSContext* ctx, JSValueConst value) {
  // Proxies are unwrapped one layer at a time, so a proxy of a proxy of an array still counts as
  // an array source.
  Value current = Value::dup(ctx, value);
  for (;;) {
    if (JS_IsArray(current.get())) return true;
    if (!JS_IsProxy(current.get())) return false;
    Value target(ctx, JS_GetProxyTarget(ctx, current.get()));
    if (target.is_exception()) return std::unexpected(Pending{});
    current = std::move(target);
  }
}

JsResult<int64_t> source_length(JSContext* ctx, JSValueConst value, bool is_array) {
  if (is_array) {
    // A real array answers its length directly. A proxy is asked through the property instead, so
    // its traps run and a reactive proxy can track the read.
    if (JS_IsArray(value)) {
      int64_t n = 0;
      if (JS_GetLength(ctx, value, &n) < 0) return std::unexpected(Pending{});
      return n;
    }
    Value length = read(ctx, value, Name::Length);
    if (length.is_exception()) return std::unexpected(Pending{});
    // A proxy can return anything as its length, so it is held to whole numbers up to the array
    // limit of 4294967295.
    std::optional<double> n = whole_number(ctx, length.get(), 4294967295.0);
    if (!n) return std::unexpected(throw_range(ctx, kArrayLengthError).error());
    return static_cast<int64_t>(*n);
  }
  // Null, undefined and primitives, strings included, are treated as an empty source and not as an
  // error.
  if (!JS_IsObject(value)) return 0;
  Value at = read(ctx, value, Name::At);
  if (at.is_exception()) return std::unexpected(Pending{});
  // An indexed source must have an `at` function; checking here reports the mistake before the
  // first item is read.
  if (!JS_IsFunction(ctx, at.get())) return std::unexpected(throw_type(ctx, kNeedsAt).error());
  Value length = read(ctx, value, Name::Length);
  if (length.is_exception()) return std::unexpected(Pending{});
  std::optional<double> n = whole_number(ctx, length.get(), static_cast<double>(kMaxIndexedLength));
  if (!n) return std::unexpected(throw_range(ctx, kSourceLengthError).error());
  return static_cast<int64_t>(*n);
}

// Returns an owned value, or the exception marker. For indexed sources `at` is looked up anew on
// each call and runs with the source as `this`.
JSValue item_at(JSContext* ctx, JSValueConst source, bool is_array, int64_t index) {
  if (is_array) return JS_GetPropertyInt64(ctx, source, index);
  Value at = read(ctx, source, Name::At);
  if (at.is_exception()) return JS_EXCEPTION;
  Value i(ctx, number(ctx, index));
  JSValueConst args[1] = {i.get()};
  return JS_Call(ctx, at.get(), source, 1, args);
}

// Tries the extractor, then the item's `key`, then its `id`, then the index: `{id: 7}` gives "7"
// and a plain string at index 3 gives "3". The extractor's result is returned as it is, not made a
// string. Matching in `keyed_change` falls back to the item itself instead, so the two kinds of
// key can differ.
JSValue item_key(JSContext* ctx, JSValueConst key_extractor, JSValueConst item, int64_t index) {
  if (JS_IsFunction(ctx, key_extractor)) {
    Value i(ctx, number(ctx, index));
    JSValueConst args[2] = {item, i.get()};
    return JS_Call(ctx, key_extractor, JS_UNDEFINED, 2, args);
  }
  if (JS_IsObject(item)) {
    for (Name name : {Name::Key, Name::Id}) {
      Value v = read(ctx, item, name);
      if (v.is_exception()) return JS_EXCEPTION;
      if (!JS_IsNull(v.get()) && !JS_IsUndefined(v.get())) return JS_ToString(ctx, v.get());
    }
  }
  Value i(ctx, number(ctx, index));
  return JS_ToString(ctx, i.get());
}

JsResult<Splice> splice_from(JSContext* ctx, JSValueConst previous, JSValueConst source, JSValueConst splice_fn,
                             int64_t old_length, int64_t new_length) {
  // The answer when the source can't describe the change: remove all old rows and insert all new
  // ones.
  const Splice full{0, static_cast<uint32_t>(old_length), static_cast<uint32_t>(new_length)};
  if (!JS_IsFunction(ctx, splice_fn)) return full;
  state::JsContextState& st = dom::context_state_or_stop(ctx);
  JSValueConst args[1] = {previous};
  // Called on the new source with the previous value as argument, and untracked, so what the hook
  // reads does not become a dependency of the data memo.
  Value answer(ctx, call_untracked(ctx, st, splice_fn, source, 1, args));
  if (answer.is_exception()) return std::unexpected(Pending{});
  // Returning undefined is how the hook says that it does not know. Other answers must be a valid
  // triple of start, remove and insert.
  if (JS_IsUndefined(answer.get())) return full;
  auto invalid = [&] { return std::unexpected(throw_range(ctx, kInvalidSplice).error()); };
  JsResult<bool> is_array = source_kind(ctx, answer.get());
  if (!is_array) return std::unexpected(Pending{});
  if (!*is_array) return invalid();
  Value length = read(ctx, answer.get(), Name::Length);
  if (length.is_exception()) return std::unexpected(Pending{});
  std::optional<double> n = whole_number(ctx, length.get(), 4294967295.0);
  if (!n || *n != 3) return invalid();
  std::optional<double> parts[3];
  for (uint32_t i = 0; i < 3; ++i) {
    Value v(ctx, JS_GetPropertyUint32(ctx, answer.get(), i));
    if (v.is_exception()) return std::unexpected(Pending{});
    parts[i] = whole_number(ctx, v.get(), 4294967295.0);
  }
  if (!parts[0] || !parts[1] || !parts[2]) return invalid();
  const int64_t start = static_cast<int64_t>(*parts[0]);
  const int64_t remove = static_cast<int64_t>(*parts[1]);
  const int64_t insert = static_cast<int64_t>(*parts[2]);
  // The removal must lie within the old rows and the lengths must add up. For 10 old and 9 new
  // items, [2, 3, 2] passes since 10 - 3 + 2 = 9, while [2, 3, 3] is refused. The parts are 32-bit
  // values held in int64, so the sums can't overflow.
  if (start + remove > old_length || old_length - remove + insert != new_length) return invalid();
  return Splice{static_cast<uint32_t>(start), static_cast<uint32_t>(remove), static_cast<uint32_t>(insert)};
}

JSValue js_list(JSContext* ctx, JSValueConst, int argc, JSValueConst* argv) noexcept {
  state::JsContextState& st = dom::context_state_or_stop(ctx);
  // Without a runtime there is nothing to own the list, and `create_list` dereferences the
  // pointer, so this stops at once.
  if (st.reactive == nullptr) qel_util::invariant_stop(reactive::kNoRuntimeMessage);
  // A call without arguments builds a list with undefined props, which reads as an empty source.
  return signals::finish_call(ctx, st, create_list(ctx, st, argc > 0 ? argv[0] : JS_UNDEFINED));
}

ItemKey list_item_key(host::JsHost& host, uint32_t list, uint32_t item) {
  ItemKey answer;
  host::enter_js(host, [&](JSContext* ctx) {
    state::JsContextState* st = state::context_state(ctx);
    if (st == nullptr) return;
    Value memo, props;
    {
      auto lists = st->lists.borrow();
      auto it = lists->find(list);
      if (it == lists->end()) return;
      memo = Value::dup(ctx, it->second->data.get());
      props = Value::dup(ctx, it->second->props.get());
    }
    // Tells a list that is unknown from one that is known but has no usable key for this item.
    answer.registered = true;
    auto key_text = [&]() -> std::optional<std::string> {
      // The host may ask at any time, so the read is untracked and the item is checked against the
      // current length.
      JsResult<Source> source = read_source(ctx, *st, memo.get(), true);
      if (!source || item >= source->length) return std::nullopt;
      Value key_fn = read(ctx, props.get(), Name::KeyExtractor);
      if (key_fn.is_exception()) return std::nullopt;
      Value value(ctx, item_at(ctx, source->value.get(), source->is_array, item));
      if (value.is_exception()) return std::nullopt;
      Value key(ctx, item_key(ctx, key_fn.get(), value.get(), item));
      // Extractor results are not converted, so anything other than a string or number is refused
      // here.
      if (key.is_exception() || !(JS_IsString(key.get()) || JS_IsNumber(key.get()))) return std::nullopt;
      handles::CString text(ctx, key.get());
      if (!text.ok()) return std::nullopt;
      return std::string(text.view());
    };
    answer.key = key_text();
    // The host gets just an empty key, so an exception left by the extractor or source is dropped
    // before leaving script.
    if (!answer.key && JS_HasException(ctx)) JS_FreeValue(ctx, JS_GetException(ctx));
  });
  return answer;
}

// Each pair is a cell slot and the position it should show. Every step looks the list up afresh,
// because rendering one cell may dispose it, and one failed cell does not stop the others.
void bind_slots(JSContext* ctx, state::JsContextState& st, uint32_t list_id,
                std::span<const std::pair<uint32_t, uint32_t>> pairs, bool& failed) {
  for (const auto& [slot, position] : pairs) {
    Value index_signal, memo, node, props;
    bool bound_before = false;
    reactive::ReactiveHandle parent;
    {
      auto lists = st.lists.borrow();
      auto it = lists->find(list_id);
      if (it == lists->end()) return;
      const ListState& state = *it->second;
      // A live slot needs just its index signal; the other values are copied only for building a
      // new cell.
      if (slot < state.rows.size() && state.rows[slot].live) {
        index_signal = Value::dup(ctx, state.rows[slot].index.get());
        bound_before = true;
      } else {
        memo = Value::dup(ctx, state.data.get());
        node = Value::dup(ctx, state.node.get());
        props = Value::dup(ctx, state.props.get());
        parent = state.parent_owner;
      }
    }
    // A bound slot only follows its new position.
    if (bound_before) {
      std::optional<reactive::ReactiveHandle> h = signals::live_signal(ctx, st, index_signal.get());
      if (!h) continue;
      Value now(ctx, signals::current_value(ctx, st, *h));
      double d = 0;
      // Often `renumber_rows` has already moved the row, and skipping the equal write avoids
      // waking its observers for nothing.
      if (JS_IsNumber(now.get()) && JS_ToFloat64(ctx, &d, now.get()) == 0 && d == position) continue;
      Value v(ctx, number(ctx, position));
      signals::write_signal(ctx, st, *h, v.get());
      continue;
    }
    JsResult<Source> source = read_source(ctx, st, memo.get(), true);
    if (!source) {
      keep_failure(ctx, st, failed);
      continue;
    }
    // The request may be older than the source: position 8 of a list that now has 5 items is
    // passed over.
    if (!in_registry(st, list_id) || position >= source->length) continue;
    bool cell_failed = false;
    // The row's owner sits under the list's parent owner, not under whatever is current during
    // binding, so the row lasts until the list disposes it.
    auto [owner, made] = under_new_owner(st, parent, [&] {
      return make_cell(ctx, st, list_id, slot, position, memo.get(), node.get(), props.get(), cell_failed);
    });
    if (!made) {
      dispose_untracked(st, owner);
    } else {
      bool kept = false;
      {
        auto lists = st.lists.borrow_mut();
        auto it = lists->find(list_id);
        if (it != lists->end()) {
          std::vector<list_table::ListRow>& rows = it->second->rows;
          // Slots can arrive out of order. Binding slot 4 first grows the vector to 5 entries, and
          // the ones in between are default rows.
          if (rows.size() <= slot) rows.resize(slot + 1);
          list_table::ListRow& row = rows[slot];
          row.live = true;
          // Stored even when the content failed, so the cell that is already in the node can still
          // be renumbered and disposed.
          row.cell = HeldValue(std::move(made->cell));
          row.item = HeldValue(std::move(made->item));
          row.index = HeldValue(std::move(made->index));
          row.owner = owner;
          kept = true;
        }
      }
      // The list went away while the cell was rendering, so no cleanup would reach this owner.
      if (!kept) dispose_untracked(st, owner);
    }
    if (cell_failed) keep_failure(ctx, st, failed);
  }
}

}  // namespace qel_js::ui::list
