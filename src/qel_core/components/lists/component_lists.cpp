/*
 * Mounts a virtual list, keeps its rows in step with their data and sends the differences as
 * native props. mount_list sends changed props, then creates an effect that reads count and keys;
 * its first run returns the result directly, and later runs queue a ListRowsOp for
 * apply_list_rows. mount_list_row gives a slot a cell that is reused for other rows, and
 * update_list_row and update_host_row build what it shows. ListRecord holds the state these steps
 * share, and ListRowScopes ties a host to its row's scope, index signal and key. A list must be
 * mounted before its ops are applied or its slots filled.
 */
#include "qel_core/components/lists/component_lists.h"
#include "qel_core/components/lists/index_rows.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <memory>
#include <unordered_map>

#include "qel_core/components/instances/instance_pass.h"
#include "qel_core/components/instances/root_mount.h"
#include "qel_core/components/rows/rows.h"
#include "qel_core/components/rows/teardown.h"
#include "qel_core/reactive/owner.h"
#include "qel_core/list/list_state.h"
#include "qel_core/messages/prop_value.h"
#include "qel_core/components/flow/flow.h"
#include "qel_util/panic.h"

namespace qel_core::components::inline lists {

namespace {

namespace r = reactive;
namespace owner = reactive;
using executor::BorrowFlag;
using list::KeyListRef;
using list::ListDiff;
using list::ListDiffRef;
using messages::PropValue;

constexpr uint8_t kCellKind = 5;

// The frame of a slot-named list's row when no slot value gives one: it
// shows the row as it is (the row instance's element is its only child).
class PlainRowFrame final : public HostObject {
 public:
  std::optional<ElementBuilder> render(const HostRow&) override {
    ElementBuilder outlet;
    outlet.payload = ChildrenOutletPayload{};
    return outlet;
  }
};

// Index and generation count only for present handles; two handles that share another tag are
// equal whatever else they hold. The generation keeps a reused index from passing for the owner
// that had it before.
bool same_owner(r::OptionalHandle a, r::OptionalHandle b) {
  return a.tag == b.tag && (a.tag != r::OptionalHandle::kPresent || (a.index == b.index && a.generation == b.generation));
}

PropValue make_prop(uint8_t kind, messages::PropPayload payload) {
  PropValue value;
  value.kind = kind;
  value.payload = std::move(payload);
  return value;
}

// --- Plain value difference ---

bool number_changed(const auto& next, const auto& previous) {
  // Going from a value to none, or back, is a change even when the value equals the default that
  // gets sent.
  if (next) return !previous || !(*previous == *next);
  return previous.has_value();
}
// Unset is a state of its own here: unset to 0 counts as a change, although tri_value turns both
// into 0.
bool tri_changed(uint8_t next, uint8_t previous) {
  if (next != kTriStateUnset) return next != previous;
  return previous != kTriStateUnset;
}
uint8_t tri_value(uint8_t byte) { return byte == kTriStateUnset ? 0 : byte; }

// alignment_kind carries two markers: kNoContentStyle for no style at all, and kNoAlignment for a
// style with insets and gaps but no alignment. Presence of the style is settled first, so the
// insets and gaps of a missing style are not compared.
bool content_style_changed(const PlainValueRecord::ContentStyle& next, const PlainValueRecord::ContentStyle& prev) {
  constexpr uint8_t kNone = PlainValueRecord::kNoContentStyle;
  constexpr uint8_t kNoAlign = PlainValueRecord::kNoAlignment;
  if (next.alignment_kind == kNone) return prev.alignment_kind != kNone;
  if (prev.alignment_kind == kNone) return true;
  for (size_t i = 0; i < 4; ++i) {
    if (!(next.insets[i] == prev.insets[i])) return true;
  }
  for (size_t i = 0; i < 2; ++i) {
    if (!(next.gaps[i] == prev.gaps[i])) return true;
  }
  // Alignments are compared only when both sides have one. Otherwise gaining or losing one is the
  // change, and two styles without one are equal.
  if (next.alignment_kind != kNoAlign && prev.alignment_kind != kNoAlign) {
    return next.alignment_kind != prev.alignment_kind || next.alignment != prev.alignment;
  }
  return (next.alignment_kind == kNoAlign) != (prev.alignment_kind == kNoAlign);
}

// Insets are read as top, right, bottom, left and gaps as row, then column. Dropping a style still
// sends a record, with its fields left at their defaults.
PropValue content_style_prop(const PlainValueRecord::ContentStyle& style) {
  messages::ContentStyle record;
  if (style.alignment_kind != PlainValueRecord::kNoContentStyle) {
    record.top = style.insets[0];
    record.right = style.insets[1];
    record.bottom = style.insets[2];
    record.left = style.insets[3];
    record.row_gap = style.gaps[0];
    record.column_gap = style.gaps[1];
    if (style.alignment_kind != PlainValueRecord::kNoAlignment) record.align_items = style.alignment_kind;
  }
  return make_prop(list_prop::kContentStyle,
                   std::shared_ptr<const void>(std::make_shared<messages::ContentStyle>(record)));
}

// Kind 35: the maintained-position flag and its threshold; a cleared flag
// sends no record.
PropValue maintain_prop(uint8_t flag, std::optional<float> threshold) {
  // The flag decides alone: with it unset or 0, a threshold of 20 is left out and an empty payload
  // is sent.
  if (tri_value(flag) == 0) return make_prop(list_prop::kMaintainVisible, std::monostate{});
  messages::VisibleContentPosition record;
  record.autoscroll_to_bottom_threshold = threshold;
  return make_prop(list_prop::kMaintainVisible,
                   std::shared_ptr<const void>(std::make_shared<messages::VisibleContentPosition>(record)));
}

// --- Row scopes ---

std::optional<uint64_t> index_of(const RowScope& row) {
  // The entry holds plain handles, which do not keep the scope or signal alive, so both are
  // checked first. A row whose scope has gone yields no index.
  if (!owner::is_live_handle(row.scope) || !r::current_runtime().live(row.index_signal)) return std::nullopt;
  std::expected<uint64_t, r::Failure> value = r::get<uint64_t>(row.index_signal, kSignalWord, false);
  if (!value) return std::nullopt;
  return *value;
}

// The (old index, key) pairs of the materialised rows below `old_count`,
// sorted by index, one per index.
std::vector<std::pair<uint32_t, uint64_t>> materialised_pairs(ListRowScopes& scopes, uint32_t old_count) {
  std::vector<std::pair<uint32_t, uint64_t>> pairs;
  {
    BorrowFlag::Read read(scopes.borrow);
    pairs.reserve(scopes.rows.size());
    for (const auto& [host, row] : scopes.rows) {
      // A row without a key cannot be matched to a new position, so it is left out.
      if (!row.key) continue;
      std::optional<uint64_t> index = index_of(row);
      if (index && *index < old_count) pairs.emplace_back(static_cast<uint32_t>(*index), *row.key);
    }
  }
  std::sort(pairs.begin(), pairs.end());
  // A slot-named list enters a row twice, once for the cell and once for the view inside it.
  // Sorting by index and then key puts such entries side by side, and the first one stays.
  pairs.erase(std::unique(pairs.begin(), pairs.end(), [](const auto& a, const auto& b) { return a.first == b.first; }),
              pairs.end());
  return pairs;
}

// --- The row-keys effect ---

struct FirstRun {
  BorrowFlag borrow;
  // Empty until the effect has run once. mount_list takes it as soon as create_effect returns and
  // stops if it is still empty.
  std::optional<RowsState> result;
};

// What the effect keeps between runs. The compute closure shares ownership of it, so it lives on
// after the mount that created it has returned.
struct RowKeysState {
  KeysMode mode = KeysMode::None;
  qel_util::Rc<RowKeyFunction> key_function;
  qel_util::Rc<ListKeySource> key_list;
  std::shared_ptr<FirstRun> first_run;
  ListRowScopesRef scopes;
  ViewOpQueueRef queue;
  qel_util::Rc<ListCountSource> count_source;
  uint32_t fixed_count = 0;
  BorrowFlag keys_borrow;
  // Keys of the latest run, the base for the next keyed diff. Null when that run had no keys, or
  // had more than kMaxKeyedRows rows in the by-index path.
  KeyListRef current_keys;
  r::ReactiveHandle count_signal;
  // Set by the by-index path alone, since window_diff needs the old count when there are no old
  // keys to take it from.
  uint32_t last_count = 0;
  NodeId list = 0;
  bool has_run = false;

  uint32_t count() { return count_source ? count_source->count() : fixed_count; }
  // Untracked, so signals read inside the key function do not become dependencies of the effect,
  // and a change in them alone does not rerun it.
  uint64_t key(uint32_t row) {
    return r::untracked([&] { return key_function->key(row); });
  }
};

ListDiffRef shared(ListDiff diff) { return ListDiffRef::make(std::move(diff)); }
ListDiffRef shared(std::optional<ListDiff> diff) { return diff ? shared(std::move(*diff)) : ListDiffRef(); }

// Rows of a list above the key limit: matched through the materialised
// rows and the windows around them.
ListDiffRef window_diff(RowKeysState& s, uint32_t old_count, uint32_t count, std::optional<uint64_t> first_key) {
  const uint32_t o = old_count;
  const uint32_t n = count;
  // An empty old list has no rows to match, so the new list is one insert of n rows; two empty
  // lists give no diff.
  if (o == 0) {
    if (n == 0) return {};
    ListDiff diff = ListDiff::direct(0, n);
    diff.push_run(list::DiffRun::insert(n));
    return shared(std::move(diff));
  }
  if (n == 0) return shared(ListDiff::splice(o, 0, o, 0));
  const uint32_t m = std::min(o, n);
  // Rows past the shorter length are added or dropped at the end: 100 rows growing to 120 give
  // splice(100, 100, 0, 20), and 120 shrinking to 100 give splice(120, 100, 20, 0). Equal counts
  // give a null diff, so no row diff is sent.
  auto tail_splice = [&]() -> ListDiffRef { return o == n ? ListDiffRef() : shared(ListDiff::splice(o, m, o - m, n - m)); };
  std::vector<std::pair<uint32_t, uint64_t>> pairs = materialised_pairs(*s.scopes, o);
  if (pairs.empty()) return tail_splice();
  // row_keys_by_index has already read the key of row 0, so it is reused here.
  auto key_at = [&](uint32_t row) { return row == 0 && first_key ? *first_key : s.key(row); };

  // Every materialised row kept its index: a change at the tail.
  if (std::all_of(pairs.begin(), pairs.end(), [&](const auto& p) { return p.first < n && key_at(p.first) == p.second; })) {
    return tail_splice();
  }
  // Every materialised row moved by the count difference.
  const int64_t d = static_cast<int64_t>(n) - static_cast<int64_t>(o);
  // With 100 rows growing to 103, d is 3 and the key of row 40 must now be found at 43. With d at
  // -3, a materialised row 1 would land at -2, which fails the test and leads to the windowed
  // matching.
  if (o != n && std::all_of(pairs.begin(), pairs.end(), [&](const auto& p) {
        const int64_t to = p.first + d;
        return to >= 0 && to < n && key_at(static_cast<uint32_t>(to)) == p.second;
      })) {
    // If row 0 itself moved down by d, the d new rows stand before it and one insert at the start
    // describes the change. Otherwise the place of the change above the first materialised row is
    // not known, so the known pairs are passed on instead.
    if (pairs.front().first == 0 && d > 0) return shared(ListDiff::splice(o, 0, 0, static_cast<uint32_t>(d)));
    std::vector<std::pair<uint32_t, uint32_t>> moved;
    moved.reserve(pairs.size());
    for (const auto& [index, key] : pairs) moved.emplace_back(index, static_cast<uint32_t>(index + d));
    return shared(ListDiff::from_pairs(o, n, std::move(moved)));
  }

  // Windowed matching: the keys of the rows around the materialised ones.
  // Each run of materialised rows (neighbours at most the two window
  // spans apart) gets its own windows, so rows materialised far apart
  // cost their windows, not the rows between them.
  std::vector<std::pair<int64_t, int64_t>> windows;
  // Clamps a window to the new list's half-open range and drops it if nothing is left, as when a
  // shifted window lies wholly past the end.
  auto add = [&](int64_t start, int64_t end) {
    start = std::clamp<int64_t>(start, 0, n);
    end = std::clamp<int64_t>(end, 0, n);
    if (start < end) windows.emplace_back(start, end);
  };
  // A row may have stayed near its old index or moved by the count difference, so a run is
  // searched in both places. With equal counts the two coincide and one is enough.
  auto add_run = [&](int64_t lo, int64_t hi) {
    add(lo - kWindowBelow, std::min<int64_t>(hi + kWindowAbove, 0xFFFFFFFF));
    if (o != n) add(lo + d - kWindowBelow, hi + d + kWindowAbove);
  };
  int64_t run_lo = pairs.front().first;
  int64_t run_hi = run_lo;
  for (const auto& [index, key] : pairs) {
    // A gap wider than both spans together means the windows on its two sides cannot touch, so the
    // run ends here.
    if (index - run_hi > kWindowBelow + kWindowAbove) {
      add_run(run_lo, run_hi);
      run_lo = index;
    }
    run_hi = index;
  }
  add_run(run_lo, run_hi);
  // Overlapping or touching windows are merged, so 10 to 30 and 25 to 40 become 10 to 40.
  // Otherwise a row could be read twice, enter its queue twice and be claimed by two old rows.
  std::sort(windows.begin(), windows.end());
  std::vector<std::pair<int64_t, int64_t>> merged;
  for (const auto& w : windows) {
    if (!merged.empty() && w.first <= merged.back().second) {
      merged.back().second = std::max(merged.back().second, w.second);
    } else {
      merged.push_back(w);
    }
  }
  std::unordered_map<uint64_t, std::deque<uint32_t>> queues;
  queues.reserve(pairs.size());
  // Queues are made for the keys of materialised rows, and other keys met in the windows are
  // skipped. Windows are walked in rising order, so the positions in a queue rise too.
  for (const auto& [index, key] : pairs) queues.try_emplace(key);
  for (const auto& [start, end] : merged) {
    for (int64_t j = start; j < end; ++j) {
      auto q = queues.find(key_at(static_cast<uint32_t>(j)));
      if (q != queues.end()) q->second.push_back(static_cast<uint32_t>(j));
    }
  }
  std::vector<std::pair<uint32_t, uint32_t>> matched;
  matched.reserve(pairs.size());
  // Old rows that share a key take the new positions in order: rows 4 and 7, found again at 5 and
  // 9, pair as 4 to 5 and 7 to 9. An old row whose queue is empty stays unmatched.
  for (const auto& [index, key] : pairs) {
    std::deque<uint32_t>& q = queues[key];
    if (q.empty()) continue;
    matched.emplace_back(index, q.front());
    q.pop_front();
  }
  return shared(ListDiff::from_pairs(o, n, std::move(matched)));
}

// After the first run: the diff goes to the row scopes, the count to its
// signal, and count, keys and diff to the component passes as view op 8.
void publish(RowKeysState& s, uint32_t count, KeyListRef keys, ListRowsOp::DiffOffer offer) {
  // The materialised rows follow their items; each keeps the key of the row
  // it shows now.
  RowValueProducer key_at;
  // A per-row list may be above the key limit and have no key list, so it asks the key function.
  // Other modes look in the key list, where a position past the end has no key.
  if (s.mode == KeysMode::PerRow && s.key_function) {
    key_at = [&s](uint64_t position) -> std::optional<uint64_t> { return s.key(static_cast<uint32_t>(position)); };
  } else if (keys) {
    key_at = [&keys](uint64_t position) -> std::optional<uint64_t> {
      if (position >= keys->keys.size()) return std::nullopt;
      return keys->keys[position];
    };
  }
  // Must come before keys is moved into the op, because key_at may hold a reference to it.
  realign_rows(*s.scopes, offer.diff.get(), count, key_at);
  r::set_signal_value(s.count_signal, count);
  ListRowsOp op;
  op.count = count;
  // Lets apply_list_rows drop the op if this owner has been disposed by the time the op is
  // applied.
  op.owner = owner::current_owner_handle();
  op.keys = std::move(keys);
  op.offer = std::move(offer);
  s.queue->push(ViewOp{s.list, std::move(op)});
}

// The first run queues no op: mount_list is still in progress and sends count and keys itself from
// this result.
void finish_first_run(RowKeysState& s, uint32_t count, KeyListRef keys) {
  r::set_signal_value(s.count_signal, count);
  BorrowFlag::Write w(s.first_run->borrow);
  s.first_run->result = RowsState{count, std::move(keys)};
}

// The key of row 0 is computed once up front and handed on to collect_row_keys or window_diff.
// Keys are read untracked, so what reruns this effect comes from elsewhere, such as the count
// source.
void row_keys_by_index(RowKeysState& s) {
  const uint32_t count = s.count();
  std::optional<uint64_t> first_key;
  if (count > 0) first_key = s.key(0);
  if (!std::exchange(s.has_run, true)) {
    s.last_count = count;
    // Above kMaxKeyedRows no keys are kept, which sends the next run to window_diff.
    KeyListRef keys = count <= kMaxKeyedRows ? collect_row_keys(count, *s.key_function, first_key) : KeyListRef();
    {
      BorrowFlag::Write w(s.keys_borrow);
      s.current_keys = keys;
    }
    finish_first_run(s, count, std::move(keys));
    return;
  }
  const uint32_t old_count = std::exchange(s.last_count, count);
  KeyListRef old_keys;
  {
    // The reference is copied out so that no borrow is held while key functions run below.
    BorrowFlag::Read read(s.keys_borrow);
    old_keys = s.current_keys;
  }
  ListRowsOp::DiffOffer offer;
  offer.present = true;
  KeyListRef keys;
  // A keyed diff needs full keys on both sides. If either count is above the limit the rows are
  // matched by window, but keys are still collected when the new count is within it, so the next
  // run can compare by key.
  if (old_keys && old_count <= kMaxKeyedRows && count <= kMaxKeyedRows) {
    keys = collect_row_keys(count, *s.key_function, first_key);
    offer.base_keys = old_keys;
    offer.diff = shared(ListDiff::keyed(old_keys, keys));
  } else {
    offer.diff = window_diff(s, old_count, count, first_key);
    if (count <= kMaxKeyedRows) keys = collect_row_keys(count, *s.key_function, first_key);
  }
  {
    BorrowFlag::Write w(s.keys_borrow);
    s.current_keys = keys;
  }
  publish(s, count, std::move(keys), std::move(offer));
}

// Also serves a list with a count source and no keys: the key list is then null, no diff is
// offered and just the count is passed on.
void row_keys_from_list(RowKeysState& s) {
  const uint32_t count = s.count();
  KeyListRef keys = s.key_list ? s.key_list->keys() : KeyListRef();
  ListRowsOp::DiffOffer offer;
  {
    BorrowFlag::Write w(s.keys_borrow);
    if (s.current_keys && keys) {
      offer.present = true;
      offer.base_keys = s.current_keys;
      offer.diff = shared(ListDiff::keyed(s.current_keys, keys));
    }
    s.current_keys = keys;
  }
  if (!std::exchange(s.has_run, true)) return finish_first_run(s, count, std::move(keys));
  publish(s, count, std::move(keys), std::move(offer));
}

// --- Disposing row scopes ---

void dispose_row_scopes(const std::weak_ptr<OwnerCell>& cell_ref, const std::weak_ptr<ListRowScopes>& scopes_ref,
                        r::OptionalHandle captured) {
  std::shared_ptr<OwnerCell> cell = cell_ref.lock();
  // The cell names the owner in charge now. A cleanup left on an earlier owner finds a different
  // handle and returns, so a list remounted elsewhere keeps its rows when the old owner goes.
  if (!cell || cell->owner.tag == r::OptionalHandle::kTaken || !same_owner(cell->owner, captured)) return;
  std::shared_ptr<ListRowScopes> scopes = scopes_ref.lock();
  if (!scopes) return;
  // Handles are copied out and the map emptied before disposal starts, so cleanups run by a scope
  // meet neither an open borrow nor entries for scopes that are going away.
  std::vector<r::OptionalHandle> taken;
  {
    BorrowFlag::Write w(scopes->borrow);
    taken.reserve(scopes->rows.size());
    for (const auto& [host, row] : scopes->rows) taken.push_back(row.scope);
    scopes->rows.clear();
  }
  for (r::OptionalHandle scope : taken) owner::dispose_owner_handle(scope);
}

ListRecord& require_record(ComponentState& state, NodeId list) {
  auto it = state.list_records.find(list);
  if (it == state.list_records.end()) qel_util::invariant_stop(kListMessage);
  return it->second;
}

void queue_row(ComponentState& state, NodeId host) { state.queue_instance(host); }

}  // namespace

KeyListRef collect_row_keys(uint32_t count, RowKeyFunction& key, std::optional<uint64_t> first) {
  std::vector<uint64_t> keys(count);
  r::untracked([&] {
    for (uint32_t i = 0; i < count; ++i) keys[i] = i == 0 && first ? *first : key.key(i);
  });
  return list::make_keys(std::move(keys));
}

// Appends a prop when it differs from the last mount. A removed number is sent as its default:
// columns going from 3 to unset send kDefaultColumns, so the 3 does not linger in the list
// element.
void plain_value_changes(const PlainValueRecord& next, const PlainValueRecord& previous, std::vector<PropValue>& out) {
  if (number_changed(next.estimated_row_size, previous.estimated_row_size)) {
    out.push_back(make_prop(list_prop::kEstimatedSize, double{next.estimated_row_size.value_or(kDefaultEstimate)}));
  }
  if (number_changed(next.columns, previous.columns)) {
    out.push_back(make_prop(list_prop::kColumns, int64_t{next.columns.value_or(kDefaultColumns)}));
  }
  if (tri_changed(next.axis, previous.axis)) out.push_back(make_prop(list_prop::kAxis, int64_t{tri_value(next.axis)}));
  if (tri_changed(next.inverted, previous.inverted)) {
    out.push_back(make_prop(list_prop::kInverted, int64_t{tri_value(next.inverted)}));
  }
  if (tri_changed(next.scrollbar, previous.scrollbar)) {
    // The sense is inverted: an explicit 0 sends 1, while unset and other values send 0.
    out.push_back(make_prop(list_prop::kScrollbar, int64_t{next.scrollbar == 0 ? 1 : 0}));
  }
  if (content_style_changed(next.content_style, previous.content_style)) {
    out.push_back(content_style_prop(next.content_style));
  }
  // Flag and threshold travel in one prop, so a change in either resends both.
  if (number_changed(next.extra, previous.extra) || tri_changed(next.with_extra, previous.with_extra)) {
    out.push_back(maintain_prop(next.with_extra, next.extra));
  }
  if (tri_changed(next.end_aligned, previous.end_aligned)) {
    out.push_back(make_prop(list_prop::kAlignment, int64_t{tri_value(next.end_aligned)}));
  }
  if (tri_changed(next.last, previous.last)) out.push_back(make_prop(list_prop::kViewport, int64_t{tri_value(next.last)}));
}

void send_plain_value_changes(ComponentState& state, NodeId node, const PlainValueRecord& next,
                              const PlainValueRecord& previous) {
  // The vector is taken out of the state and put back empty at the end, so its storage is reused
  // from call to call.
  std::vector<PropValue> changes = std::move(state.list_prop_buffer);
  changes.clear();
  plain_value_changes(next, previous, changes);
  for (PropValue& value : changes) (void)state.send({messages::SetNativeProp{node, std::move(value)}});
  changes.clear();
  state.list_prop_buffer = std::move(changes);
}

// The order matters: old props, count and keys are read before the record is overwritten, and
// count and keys go out after the effect's first run. A remount keeps the record and sends
// differences, while a first mount is compared with a default record.
void mount_list(ComponentState& state, NodeId list, NodeId owner_host, ListSpec spec) {
  // 1. The list props that changed since the last mount.
  std::optional<RowsState> old;
  const PlainValueRecord* previous = nullptr;
  static const PlainValueRecord kEmpty;
  if (auto it = state.list_records.find(list); it != state.list_records.end()) {
    old = RowsState{it->second.count, it->second.keys};
    previous = &it->second.value;
  }
  send_plain_value_changes(state, list, spec.value, previous ? *previous : kEmpty);
  const bool first_mount = !old;
  // 3-4. The record.
  auto [at, inserted] = state.list_records.try_emplace(list);
  ListRecord& record = at->second;
  if (inserted) {
    record.node = list;
    record.row_builder = spec.row_builder;
    record.owner_host = owner_host;
    record.slot_named = state.named_nodes.contains(list);
  }
  record.value = spec.value;
  // 5. The owner whose cleanup disposes the row scopes.
  if (spec.owner.tag == r::OptionalHandle::kTaken) {
    // With a taken owner in the cell, cleanups registered by earlier mounts return without
    // disposing the rows.
    record.owner_cell->owner = {r::OptionalHandle::kTaken, 0, 0};
  } else if (!same_owner(spec.owner, record.owner_cell->owner)) {
    record.owner_cell->owner = spec.owner;
    const r::OwnerBatchGuard guard = r::enter_owner_batch(spec.owner);
    // Weak pointers keep the cleanup from holding the list's data alive once the record is gone;
    // it then does nothing. An owner equal to the one in the cell is not registered again.
    r::on_cleanup(r::make_cleanup([cell = std::weak_ptr<OwnerCell>(record.owner_cell),
                                   scopes = std::weak_ptr<ListRowScopes>(record.row_scopes), captured = spec.owner] {
      dispose_row_scopes(cell, scopes, captured);
    }));
    r::leave_owner_batch(guard);
  }
  // 6. Count and keys.
  uint32_t count = 0;
  KeyListRef keys;
  bool has_memo = false;
  r::ReactiveHandle memo;
  ListRowScopesRef scopes = record.row_scopes;
  // A fixed count without keys has no source to watch, so this path makes no effect.
  if (spec.keys_mode == KeysMode::None && !spec.count_source) {
    count = spec.fixed_count;
    r::ReactiveHandle signal = list_count_signal(state, list, count);
    r::set_signal_value(signal, count);
  } else {
    auto s = std::make_shared<RowKeysState>();
    s->mode = spec.keys_mode;
    s->key_function = spec.keys_mode == KeysMode::PerRow ? spec.key_function : qel_util::Rc<RowKeyFunction>();
    s->key_list = spec.keys_mode == KeysMode::KeyList ? spec.key_list : qel_util::Rc<ListKeySource>();
    s->first_run = std::make_shared<FirstRun>();
    s->scopes = scopes;
    s->queue = state.view_ops;
    s->count_source = spec.count_source;
    s->fixed_count = spec.fixed_count;
    s->count_signal = list_count_signal(state, list, 0);
    s->list = list;
    // Per-row mode without a key function takes the list path, where it has no keys.
    const bool by_index = spec.keys_mode == KeysMode::PerRow && s->key_function;
    // A memo of an earlier mount that is still running would send its
    // rows twice.
    if (record.has_memo) owner::dispose_owner_handle(r::OptionalHandle::of(record.memo));
    memo = r::create_effect(r::NodeKind::RenderEffect, r::make_compute([s, by_index](r::ValueRef) -> r::Computed {
                              if (by_index) {
                                row_keys_by_index(*s);
                              } else {
                                row_keys_from_list(*s);
                              }
                              return r::ValueRef();
                            }));
    has_memo = true;
    BorrowFlag::Write w(s->first_run->borrow);
    // The effect has to run during its own creation, because the rest of the mount needs the
    // count.
    if (!s->first_run->result) qel_util::invariant_stop(kMemoRunsMessage);
    count = s->first_run->result->count;
    keys = std::move(s->first_run->result->keys);
  }
  // 7. Count and keys to the list element.
  send_list_rows(state, list, old, count, keys, {});
  // 8. The pending command, on the first mount only.
  if (first_mount && spec.pending_command) {
    (void)state.send({messages::SetNativeProp{list, std::move(*spec.pending_command)}});
  }
  // 9. The record again: it may have gone meanwhile.
  ListRecord& again = require_record(state, list);
  again.row_builder = std::move(spec.row_builder);
  // The next queued op is compared with the count and keys stored here.
  again.count = count;
  again.keys = std::move(keys);
  // Left empty outside per-row mode, so that row_key falls through to the stored keys.
  again.key_function = spec.keys_mode == KeysMode::PerRow ? std::move(spec.key_function) : qel_util::Rc<RowKeyFunction>();
  again.has_memo = has_memo;
  again.memo = memo;
  again.second_value = std::move(spec.second_value);
  again.range_delay = spec.range_delay;
  // 10.
  refresh_list_slots(state, list, true);
}

void send_list_rows(ComponentState& state, NodeId list, const std::optional<RowsState>& old, uint32_t count,
                    const KeyListRef& keys, const ListRowsOp::DiffOffer& offer) {
  ListDiffRef diff;
  // An offered diff is used when it names no base, as from window_diff, or when its base is the
  // very key object the record holds. If the record's keys are others, for example after a dropped
  // op, the diff is made again from those.
  if (offer.present && (!offer.base_keys || (old && offer.base_keys.get() == old->keys.get()))) {
    diff = offer.diff;
  } else if (old && old->keys && keys) {
    diff = shared(ListDiff::keyed(old->keys, keys));
  }
  if (diff) {
    auto record = std::make_shared<list::RowDiffProp>();
    record->diff = std::move(diff);
    (void)state.send(
        {messages::SetNativeProp{list, make_prop(list_prop::kRowDiff, std::shared_ptr<const void>(record))}});
  }
  // The count follows the diff and is skipped when unchanged: reordering 10 keyed rows sends a
  // diff alone.
  if (!old || old->count != count) {
    (void)state.send({messages::SetNativeProp{list, make_prop(list_prop::kCount, int64_t{count})}});
  }
}

void apply_list_rows(ComponentState& state, NodeId list, ListRowsOp& op) {
  // An op can outlive the owner it was queued under. This test comes before require_record, which
  // would stop the program if the list had been forgotten in the meantime.
  if (!op.owner.present() || !owner::is_live_handle(op.owner)) return;
  ListRecord* record = &require_record(state, list);
  const std::optional<RowsState> old = RowsState{record->count, record->keys};
  send_list_rows(state, list, old, op.count, op.keys, op.offer);
  record = &require_record(state, list);
  record->count = op.count;
  record->keys = std::move(op.keys);
  refresh_list_slots(state, list, false);
}

// With force set, as on a mount, hosts are queued for rebuilding with the item the dispatcher has
// in their slot. Without it, a host whose scope is still live keeps its view and just takes its
// new row number.
void refresh_list_slots(ComponentState& state, NodeId list, bool force) {
  commands::Dispatcher& d = state.dispatcher();
  std::optional<uint32_t> key = d.key_of(list);
  if (!key) qel_util::invariant_stop(kVirtualListMessage);
  if (!d.tree().contains(*key)) qel_util::invariant_stop("invalid key");
  const commands::ListState* list_state = d.list_state(list);
  if (!list_state) qel_util::invariant_stop(kListMessage);
  auto it = state.list_records.find(list);
  if (it == state.list_records.end()) qel_util::invariant_stop(kNoEntryMessage);
  const ListRecord& record = it->second;
  const size_t slots = std::min(record.slot_instances.size(), record.inner_instances.size());
  for (size_t i = 0; i < slots; ++i) {
    for (NodeId host : {record.slot_instances[i], record.inner_instances[i]}) {
      if (host == 0) continue;
      ComponentInstance* instance = state.find(host);
      if (!instance) continue;
      // When a scope has died its row's view has to be built again, so such a host is refreshed
      // without force too.
      const bool refresh = force || !owner::is_live_handle(instance->update_owner);
      uint64_t* word = nullptr;
      if (auto* row = std::get_if<ListRowObject>(&instance->object)) word = &row->second;
      if (auto* attached = std::get_if<AttachedHost>(&instance->object)) word = &attached->word;
      if (!word) {
        if (refresh) queue_row(state, host);
        continue;
      }
      if (refresh) {
        const std::optional<uint32_t> shown = i < list_state->slots.size() ? list_state->slots[i].content_item : std::nullopt;
        *word = shown ? *shown : kNoRow;
        queue_row(state, host);
      } else if (instance->row_index_signal.present()) {
        // The index signal follows the row when items move, as publish realigns it. Copying it
        // matters because mount_list_row compares the stored number to decide whether a cell needs
        // rebuilding.
        std::expected<uint64_t, r::Failure> index = r::get<uint64_t>(instance->row_index_signal.handle(), kSignalWord, false);
        if (!index) qel_util::invariant_stop(kSignalWord);
        *word = *index;
      }
    }
  }
}

// Returns the slot's cell, creating it on first use. A filled slot keeps its nodes and is queued
// only when its row number changes, so showing another row there creates no new cell. kNoNode
// means that a node could not be created.
NodeId mount_list_row(ComponentState& state, NodeId list, uint32_t slot, uint32_t row) {
  ListRecord* record = &require_record(state, list);
  if (record->slot_instances.size() <= slot) {
    record->slot_instances.resize(slot + 1, 0);
    record->inner_instances.resize(slot + 1, 0);
  }
  if (record->slot_instances[slot] != 0) {
    // The slot's instances take the new row: the frame's word and the row
    // instance inside it.
    const NodeId cell = record->slot_instances[slot];
    for (NodeId host : {cell, record->inner_instances[slot]}) {
      ComponentInstance* instance = host != 0 ? state.find(host) : nullptr;
      if (!instance) continue;
      uint64_t* word = nullptr;
      if (auto* object = std::get_if<ListRowObject>(&instance->object)) word = &object->second;
      if (auto* attached = std::get_if<AttachedHost>(&instance->object)) word = &attached->word;
      if (word && *word != row) {
        *word = row;
        queue_row(state, host);
      }
    }
    return cell;
  }
  const NodeId owner_host = record->owner_host;
  const bool slot_named = record->slot_named;
  std::optional<NodeId> cell = create_element_node(state, owner_host, kCellKind);
  if (!cell) return records::kNoNode;
  (void)state.send({messages::InsertChild{0, records::kNoNode, list, *cell}});
  messages::SlotRef slot_ref;
  slot_ref.index = slot;
  (void)state.send({messages::SetNativeProp{
      *cell, make_prop(list_prop::kSlot, std::shared_ptr<const void>(std::make_shared<messages::SlotRef>(slot_ref)))}});
  NodeId inner = 0;
  if (slot_named) {
    // The row goes into a view inside the cell; the cell's host object
    // frames it.
    std::optional<NodeId> view = create_element_node(state, owner_host, messages::element_kind::kView);
    if (!view) return records::kNoNode;
    (void)state.send({messages::InsertChild{0, records::kNoNode, *cell, *view}});
    inner = *view;
    // Stored before it is queued, since the queue names the instance by its host alone.
    state.put(inner, new_instance_record(ListRowObject{list, row}, {}, {}, std::nullopt));
    queue_row(state, inner);
    record = &require_record(state, list);
    // The list's slot value frames its cells; without one, PlainRowFrame passes the row through.
    // The cell lists the inner view as its child, which is what that frame's outlet shows.
    qel_util::Rc<HostObject> frame = record->slot_value;
    if (!frame) frame = qel_util::Rc<HostObject>(new PlainRowFrame);
    state.put(*cell, new_instance_record(AttachedHost{row, std::move(frame)}, {}, std::vector<uint32_t>{inner},
                                         std::nullopt));
  } else {
    state.put(*cell, new_instance_record(ListRowObject{list, row}, {}, {}, std::nullopt));
  }
  queue_row(state, *cell);
  // The slot is recorded last, so it counts as filled once its nodes and instances exist.
  record = &require_record(state, list);
  record->slot_instances[slot] = *cell;
  record->inner_instances[slot] = inner;
  return *cell;
}

void mount_list_rows(ComponentState& state, NodeId list, std::span<const std::pair<uint32_t, uint32_t>> cells) {
  for (const auto& [slot, row] : cells) (void)mount_list_row(state, list, slot, row);
}

namespace {

// The record of the list a row instance shows a row of.
ListRecord* find_record(ComponentState& state, NodeId list) {
  auto it = state.list_records.find(list);
  return it == state.list_records.end() ? nullptr : &it->second;
}

// The rows of a list live under the owner the list was last mounted under.
r::OptionalHandle row_owner(const ListRecord* record) {
  // An owner that is not present gives an empty handle, which update_list_row treats as having no
  // owner to check, not as a dead one.
  if (!record || !record->owner_cell->owner.present()) return {};
  return record->owner_cell->owner;
}

// The key of a row, read without tracking: by the per-row key function,
// or from the kept keys.
std::optional<uint64_t> row_key(const ListRecord& record, uint64_t row) {
  // After a list shrinks, a host may still hold a row past the end; the check keeps that number
  // from the key function. It also makes the narrowing lossless, as the count has 32 bits.
  if (row >= record.count) return std::nullopt;
  const auto index = static_cast<uint32_t>(row);
  if (record.key_function) return r::untracked([&] { return record.key_function->key(index); });
  if (record.keys && index < record.keys->keys.size()) return record.keys->keys[index];
  return std::nullopt;
}

// Drops what the instance kept of its last row: its scope (disposed) and
// its index signal, and its entry in the list's row scopes.
void release_row(ComponentState& state, NodeId host, ComponentInstance& instance, NodeId list) {
  // The entry leaves the map and the borrow ends before the scope is disposed, so cleanups do not
  // run under the borrow.
  if (ListRecord* record = find_record(state, list)) {
    BorrowFlag::Write w(record->row_scopes->borrow);
    record->row_scopes->rows.erase(host);
  }
  owner::dispose_owner_handle(instance.update_owner);
  instance.update_owner = {};
  instance.row_index_signal = {};
}

// Builds the view of a row under a new scope made inside the list's row
// owner, with the row's index signal. The scope and signal become the
// instance's, and the row is entered in the list's row scopes.
template <class Render>
std::optional<ElementBuilder> build_row_view(ComponentState& state, NodeId host, ComponentInstance& instance, NodeId list,
                              uint64_t row, Render render) {
  // The new scope is made inside the list's row owner, not under whichever owner happens to be
  // current, so that a row's life is tied to its list.
  const r::OptionalHandle under = row_owner(find_record(state, list));
  const r::OwnerBatchGuard batch = r::enter_owner_batch(under);
  r::NewOwnerGuard scope = r::enter_new_owner();
  const r::ReactiveHandle signal =
      r::create_signal(r::make_value<uint64_t>(row), r::Equality::Custom, index_eq);
  std::optional<ElementBuilder> built = render(signal);
  instance.update_owner = scope.new_owner;
  instance.row_index_signal = r::OptionalHandle::of(signal);
  // The scope outlives the guard: it is the row's until the row goes.
  scope.armed = false;
  r::leave_new_owner(scope);
  r::leave_owner_batch(batch);
  if (ListRecord* record = find_record(state, list)) {
    // The key is saved with the scope because window_diff later matches materialised rows by it.
    // Only a row within the count has one.
    const std::optional<uint64_t> key = row_key(*record, row);
    BorrowFlag::Write w(record->row_scopes->borrow);
    record->row_scopes->rows.insert_or_assign(host, RowScope{instance.update_owner, signal, key});
  }
  return built;
}

}  // namespace

// The last row is released before anything else, so nothing of it stays on any exit. Without a
// record, a row below the count or a builder, the host is mounted empty.
void update_list_row(ComponentState& state, NodeId host, ComponentInstance& instance) {
  const auto* object = std::get_if<ListRowObject>(&instance.object);
  const NodeId list = object ? object->first : 0;
  const uint64_t row = object ? object->second : kNoRow;
  release_row(state, host, instance, list);
  ListRecord* record = find_record(state, list);
  // A list whose owner went shows no rows.
  const r::OptionalHandle under = row_owner(record);
  // A dead owner makes the count 0, which puts even row 0 out of range. An absent owner does not
  // hide the rows.
  const uint32_t count = record && (!under.present() || owner::is_live_handle(under)) ? record->count : 0;
  if (!record || row >= count || !record->row_builder) return mount_under_update_owner(state, host, instance, ElementBuilder{});
  // The local reference keeps the builder alive during the build, even if the one in the record is
  // replaced meanwhile.
  qel_util::Rc<RowBuilder> builder = record->row_builder;
  std::optional<ElementBuilder> view = build_row_view(state, host, instance, list, row, [&](r::ReactiveHandle signal) {
    return builder->build(static_cast<uint32_t>(row), signal);
  });
  mount_under_update_owner(state, host, instance, view ? std::move(*view) : ElementBuilder{});
}

// Unlike update_list_row, this does not check the row against the count; the host object decides
// what to render from the context it is given.
void update_host_row(ComponentState& state, NodeId host, ComponentInstance& instance) {
  auto* attached = std::get_if<AttachedHost>(&instance.object);
  if (!attached) return;
  qel_util::Rc<HostObject> object = attached->object;
  const uint64_t row = attached->word;
  // A host inside a list (a slot-named list's row frame) shows one of its
  // rows; any other host renders its word alone.
  NodeId list = 0;
  const commands::Dispatcher& d = state.dispatcher();
  if (std::optional<uint32_t> key = d.key_of(host)) {
    const uint32_t parent = d.tree().element(*key).parent;
    if (parent != layout::kNoNode && d.tree().contains(parent)) list = d.tree().element(parent).id;
  }
  // A parent that is not a list counts as none, so the host gets no count signal and no row owner.
  if (!find_record(state, list)) list = 0;
  release_row(state, host, instance, list);
  HostRow context;
  context.index = row;
  if (const ListRecord* record = find_record(state, list)) {
    context.count_signal = r::OptionalHandle::of(list_count_signal(state, list, record->count));
  }
  // What the host object renders is the only child of an otherwise empty
  // view.
  ElementBuilder frame;
  std::optional<ElementBuilder> rendered =
      build_row_view(state, host, instance, list, row, [&](r::ReactiveHandle signal) {
        // The signal is created inside build_row_view, so the context cannot be completed earlier
        // than this.
        context.index_signal = signal;
        return object ? object->render(context) : std::nullopt;
      });
  if (rendered) frame.children.push_back(std::move(*rendered));
  mount_under_update_owner(state, host, instance, std::move(frame));
}

// The record is taken out of the map first, so teardown code that looks the list up finds nothing.
// A list with no record is left alone, which makes a second call harmless.
void forget_list_record(ComponentState& state, NodeId list) {
  auto it = state.list_records.find(list);
  if (it == state.list_records.end()) return;
  ListRecord record = std::move(it->second);
  state.list_records.erase(it);
  // The rows' instances go with their cells; their scopes with the rows.
  dispose_subtree_instances(state, list, {});
  // Scopes are gathered and the map emptied under the borrow, then disposed once it has ended, as
  // in dispose_row_scopes.
  std::vector<r::OptionalHandle> scopes;
  {
    BorrowFlag::Write w(record.row_scopes->borrow);
    for (const auto& [host, row] : record.row_scopes->rows) scopes.push_back(row.scope);
    record.row_scopes->rows.clear();
  }
  for (r::OptionalHandle scope : scopes) owner::dispose_owner_handle(scope);
  // Ends the effect, which would otherwise go on queuing ops for a list that has no record.
  if (record.has_memo) owner::dispose_owner_handle(r::OptionalHandle::of(record.memo));
}

}  // namespace qel_core::components::lists
