// Settings, changes of the item list, anchoring and cell slots of a list's
// state.
#include <algorithm>
#include <cmath>
#include <utility>

#include "qel_core/list/list_state.h"
#include "qel_core/list/list_diff.h"

namespace qel_core::list {

namespace {

// Sorted order without repeats is what lets splice and apply_diff leave lists that later code can
// search or compare directly. DiffMapping::find depends on it for its binary search.
void sort_unique(std::vector<std::uint32_t>& items) {
  std::sort(items.begin(), items.end());
  items.erase(std::unique(items.begin(), items.end()), items.end());
}

// An item index after a splice: none when it was removed.
std::optional<std::uint32_t> shifted(std::uint32_t item, std::uint32_t start, std::uint32_t removed,
                                     std::uint32_t inserted) {
  // With start 2, removed 3 and inserted 1, item 1 stays 1, items 2 to 4 give none, and item 5
  // becomes 3.
  if (item < start) return item;
  if (item < start + removed) return std::nullopt;
  // The addition comes before the subtraction, and item is at least start + removed here, so the
  // unsigned result does not wrap below zero.
  return item + inserted - removed;
}

std::optional<std::uint32_t> shifted(std::optional<std::uint32_t> item, std::uint32_t start,
                                     std::uint32_t removed, std::uint32_t inserted) {
  if (!item) return std::nullopt;
  return shifted(*item, start, removed, inserted);
}


// Renumbers the kept items by `map` (none: the item went), sorted.
template <class Map>
void renumber_items(ListState& list, Map map) {
  // Two old items may not stay in order under a diff that moves them, so the result is sorted
  // again and not just filtered.
  std::vector<std::uint32_t> kept;
  kept.reserve(list.kept_items.size());
  for (std::uint32_t item : list.kept_items) {
    if (std::optional<std::uint32_t> now = map(item)) kept.push_back(*now);
  }
  sort_unique(kept);
  list.kept_items = std::move(kept);
}

// Renumbers every slot's items by `map` (none in, none out; none out for a
// removed item) and rebuilds the item-to-slot map. A slot whose bound item
// went is freed; content survives with its item, or, when the content item
// went, the slot is answered for rebinding. The renumbered-slot list ends
// naming each listed slot's current content once.
template <class Map>
std::vector<Rebind> renumber_slots(ListState& list, Map map) {
  std::vector<Rebind> rebinds;
  // The map is rebuilt from the bound items that survive, because both its keys and its entries
  // may be out of date after the change.
  list.slot_of_item.clear();
  for (std::uint32_t s = 0; s < list.slots.size(); ++s) {
    CellSlot& slot = list.slots[s];
    slot.marked_item = map(slot.marked_item);
    std::optional<std::uint32_t> content = map(slot.content_item);
    // True only when the slot had content and the map removed it; a slot that was empty before
    // must not ask for a rebind.
    bool content_removed = slot.content_item && !content;
    // Compared before either field is renumbered, and also true when both are empty. It tells the
    // rebind whether the slot was ready for the item it showed.
    bool ready_was_content = slot.ready_item == slot.content_item;
    auto keep_content = [&] {
      // The slot is listed only when its content index really changed. Callers of this lambda have
      // checked that content holds a value, since it is dereferenced here.
      if (content != slot.content_item) list.renumbered_slots.emplace_back(s, *content);
      slot.content_item = content;
    };
    auto drop_content = [&] {
      // The rebind carries the old index of the removed item. rebind_slots then tries to show
      // whatever item has that same index in the new list.
      if (content_removed) rebinds.push_back({s, *slot.content_item, ready_was_content});
      slot.content_item.reset();
      slot.ready_item.reset();
    };
    std::optional<std::uint32_t> bound = map(slot.bound_item);
    if (bound) {
      slot.bound_item = bound;
      list.slot_of_item[*bound] = s;
      // The ready item is mapped on its own, as it may differ from the content item while the slot
      // is bound.
      slot.ready_item = map(slot.ready_item);
      if (content) {
        keep_content();
      } else {
        drop_content();
      }
      continue;
    }
    bool was_bound = slot.bound_item.has_value();
    if (was_bound) {
      slot.bound_item.reset();
      list.free_slots.push_back(s);
    }
    // A slot that was free already keeps its content for a later exact match in acquire_slot, but
    // only if it was ready for it. A slot freed just above drops its content even when the content
    // item survived.
    if (!was_bound && ready_was_content && content) {
      slot.ready_item = content;
      keep_content();
    } else {
      drop_content();
    }
  }
  // Earlier entries name their slot's current content, once per slot.
  std::vector<std::pair<std::uint32_t, std::uint32_t>> refreshed;
  for (auto [s, item] : list.renumbered_slots) {
    (void)item;
    // A slot listed by an earlier change may have lost its content in this one, and then leaves
    // the list.
    if (!list.slots[s].content_item) continue;
    bool listed = std::any_of(refreshed.begin(), refreshed.end(), [&](const auto& e) { return e.first == s; });
    if (!listed) refreshed.emplace_back(s, *list.slots[s].content_item);
  }
  list.renumbered_slots = std::move(refreshed);
  return rebinds;
}

}  // namespace

// --- Settings ---

void ListState::set_axis(std::uint8_t value) {
  if (value == axis) return;
  axis = value;
  // Sizes recorded under the old axis do not hold for the new one, so they and the row deltas
  // built on them go together.
  measured.clear();
  row_deltas.clear();
  dirty = true;
}

// Scrolls so that the anchor's row is again anchor.offset from the top of the viewport. A row now
// starting at 500 with offset -20 wants position 520; from position 480 the shift is 40. The row
// deltas must already describe the new layout. The shift is also added to pending_adjustment,
// which platform_scrolled adds to the offsets it is given.
float ListState::shift_to_anchor(const Anchor& anchor) {
  float shift = row_start(anchor.item).start - anchor.offset - (scroll_offset - end_alignment_shift());
  scroll_offset += shift;
  pending_adjustment += shift;
  return shift;
}

bool ListState::set_columns(std::uint32_t value) {
  // Zero becomes one because the column count is used as a divisor.
  value = std::max<std::uint32_t>(value, 1);
  if (value == columns) return false;
  // Taken before columns changes, since the anchor's row and item are worked out with the old
  // column count.
  std::optional<Anchor> anchor = inverted ? std::nullopt : capture_anchor();
  // Capturing yields the first item of a row, so repeated changes would drift towards the start.
  // Going from 1 to 3 columns at item 5 and back, the capture gives item 3; item 5 is in the same
  // row (5 / 3 = 3 / 3), so it is used again. The offset still fits, as both share a row.
  if (anchor && column_anchor && *column_anchor < count && *column_anchor / columns == anchor->item / columns) {
    anchor->item = *column_anchor;
  }
  column_anchor = anchor ? std::optional<std::uint32_t>(anchor->item) : std::nullopt;
  columns = value;
  measured.clear();
  row_deltas.clear();
  if (anchor) shift_to_anchor(*anchor);
  dirty = true;
  return true;
}

float ListState::set_estimated_size(float value) {
  // Written as a negated comparison so that NaN is refused along with zero and negative sizes.
  if (!(value > 0) || value == estimated_size) return 0;
  std::optional<Anchor> anchor = capture_anchor();
  estimated_size = value;
  // The deltas are rebuilt before the shift, which reads the row's new start from them. The return
  // value is the distance scrolled, or 0 when nothing was anchored or the list is inverted.
  rebuild_deltas();
  if (anchor && !inverted) return shift_to_anchor(*anchor);
  return 0;
}

bool ContentStyle::blank() const {
  return insets[0] == 0 && insets[1] == 0 && insets[2] == 0 && insets[3] == 0 && gaps[0] == 0 && gaps[1] == 0 &&
         alignment_kind == kNoAlignment;
}

ContentStyleChange ListState::set_content_style() {
  // The first pending style wins as a whole unless it is blank; the two are not merged field by
  // field.
  const ContentStyle& next = pending_style[0].blank() ? pending_style[1] : pending_style[0];
  ContentStyle now;
  std::copy(std::begin(insets), std::end(insets), now.insets);
  std::copy(std::begin(gaps), std::end(gaps), now.gaps);
  now.alignment_kind = alignment_kind;
  now.alignment_byte = alignment_byte;
  now.alignment_value = alignment_value;
  ContentStyleChange change{false, next.alignment_value};
  if (next == now) return change;
  // The cross-axis insets: left and right of a vertical list, top and
  // bottom of a horizontal one; the cross gap is the other axis's.
  const int a = axis == 0 ? 3 : 0, b = axis == 0 ? 1 : 2;
  const int cross_gap = axis == 0 ? 1 : 0;
  bool cross_same = next.insets[a] == now.insets[a] && next.insets[b] == now.insets[b] &&
                    next.gaps[cross_gap] == now.gaps[cross_gap];
  // Without an alignment kind on either side, leftover bytes do not count as a difference.
  bool alignment_same = (now.alignment_kind == kNoAlignment && next.alignment_kind == kNoAlignment) ||
                        (next.alignment_kind != kNoAlignment && next.alignment_kind == now.alignment_kind &&
                         next.alignment_byte == now.alignment_byte);
  // A change along the scroll axis marks the state dirty without asking for a relayout. In a
  // vertical list, a new insets[0] leaves relayout false, while a new insets[1] or insets[3] sets
  // it.
  change.relayout = !(cross_same && alignment_same);
  std::copy(std::begin(next.insets), std::end(next.insets), insets);
  std::copy(std::begin(next.gaps), std::end(next.gaps), gaps);
  alignment_kind = next.alignment_kind;
  alignment_byte = next.alignment_byte;
  alignment_value = next.alignment_value;
  dirty = true;
  return change;
}

void ListState::set_slot(SlotKind kind, std::uint32_t slot, std::uint32_t node) {
  switch (kind) {
    case SlotKind::Header:
      header_slot = node;
      // The size belonged to the previous node, so it starts from 0 again; footer and empty slot
      // do the same.
      header_size = 0;
      break;
    case SlotKind::Footer:
      footer_slot = node;
      footer_size = 0;
      break;
    case SlotKind::Empty:
      empty_slot = node;
      empty_size = 0;
      break;
    case SlotKind::Cell:
      // Cells may be set in any order, so the vector grows to reach the index and the slots in
      // between are default ones. Only this case uses the slot argument.
      if (slots.size() <= slot) slots.resize(static_cast<std::size_t>(slot) + 1);
      slots[slot].node = node;
      slots[slot].orphaned = false;
      break;
  }
  dirty = true;
}

void ListState::set_count(std::uint32_t value) {
  if (value == count) return;
  std::uint32_t old_count = count;
  count = value;
  count_changed = true;
  for (CellSlot& slot : slots) {
    // Content past the new end has no item left to show, so the slot gives it up and is marked
    // orphaned, which acquire_slot can select on.
    if (slot.content_item && *slot.content_item >= value) {
      slot.content_item.reset();
      slot.ready_item.reset();
      slot.orphaned = true;
    }
    if (slot.marked_item && *slot.marked_item >= value) slot.marked_item.reset();
  }
  if (!measured.empty()) {
    if (value < old_count) {
      // Growing needs no erasing, since earlier items keep both index and size. Rows are truncated
      // after count is updated.
      measured.erase(measured.lower_bound(value), measured.end());
      row_deltas.truncate(rows());
    }
    // The last row common to both lengths may gain or lose items. With 3 columns, going from 7
    // items to 5 refreshes row (5 - 1) / 3 = 1, which lost item 5; going from 5 to 7 refreshes the
    // same row.
    if (columns > 1 && old_count > 0 && value > 0) {
      std::uint32_t common = std::min(old_count, value);
      refresh_row_delta((common - 1) / columns);
    }
  }
  // The mark holds the count it was set at, so it is cleared once the list has another length.
  if (load_more_fired && *load_more_fired != value) load_more_fired.reset();
  dirty = true;
}

void ListState::set_sticky_headers(std::vector<std::uint32_t> items) {
  // Normalised before the comparison, so another order or repeated indices do not count as a
  // change.
  sort_unique(items);
  if (items == sticky_headers) return;
  sticky_headers = std::move(items);
  dirty = true;
}

void ListState::set_kept_items(std::vector<std::uint32_t> items) {
  sort_unique(items);
  if (items == kept_items) return;
  kept_items = std::move(items);
  dirty = true;
}

void ListState::set_inverted(bool value) {
  if (value == inverted) return;
  inverted = value;
  // NaN means no maximum is remembered; capture_anchor then gives no anchor for an inverted list.
  remembered_max = std::numeric_limits<float>::quiet_NaN();
  dirty = true;
}

void ListState::set_end_aligned(bool value) {
  if (value == end_aligned) return;
  end_aligned = value;
  remembered_max = std::numeric_limits<float>::quiet_NaN();
  dirty = true;
}

// --- Anchoring ---

float ListState::old_scroll_position() const {
  // An inverted list counts its offset from the end, and this turns it into a distance from the
  // start. With content 1000 and viewport 200, offset 0 gives 800 and offset 100 gives 700.
  if (inverted) return std::max(viewport, content_layout().content_end) - scroll_offset - viewport;
  return scroll_offset - end_alignment_shift();
}

std::optional<Anchor> ListState::capture_anchor() const {
  // The negated test also covers a viewport that is still NaN.
  if (count == 0 || !(viewport > 0)) return std::nullopt;
  // An inverted list is anchored only when it keeps its position, has a remembered maximum and
  // lies more than kJitter from the start of the content.
  if (inverted && !(keep_position && !std::isnan(remembered_max) &&
                    std::max(viewport, content_layout().content_end) - scroll_offset - viewport > kJitter)) {
    return std::nullopt;
  }
  if (!(scroll_offset > 0 || (keep_position && !explicit_range))) return std::nullopt;
  float position = old_scroll_position();
  float items_start = content_layout().items_start;
  // Above the first item, for instance within a header, the difference is negative and is clamped
  // to the first row.
  std::uint32_t row = row_at_offset(std::max(position - items_start, 0.0f));
  // The product is taken in 64 bits so that it cannot overflow, then limited to the last item.
  std::uint32_t item = static_cast<std::uint32_t>(
      std::min<std::uint64_t>(static_cast<std::uint64_t>(row) * columns, count - 1));
  // The offset is negative when the row begins above the viewport: a row starting at 480 with
  // position 500 gives -20.
  return Anchor{item, row_start(item).start - position};
}

// Prefers the first row that starts inside the viewport to one cut off at its top. With 3 columns
// and item 3 at offset -20, the next row starts at item (3 / 3 + 1) * 3 = 6, which is taken if it
// begins before the viewport's end. Otherwise the cut-off row stays the anchor, so the result is
// empty only when capture_anchor's is.
std::optional<Anchor> ListState::change_anchor() const {
  std::optional<Anchor> anchor = capture_anchor();
  if (!anchor || anchor->offset >= -kJitter) return anchor;
  std::uint64_t next = (static_cast<std::uint64_t>(anchor->item / columns) + 1) * columns;
  if (next >= count) return anchor;
  float position = old_scroll_position();
  float start = row_start(static_cast<std::uint32_t>(next)).start;
  if (start - position < viewport) return Anchor{static_cast<std::uint32_t>(next), start - position};
  return anchor;
}

void ListState::restore_anchor(std::optional<Anchor> anchor, float old_position) {
  load_more_fired.reset();
  // Count, sizes and row deltas must be final by now, as the anchor's new row start is read from
  // them. Without an anchor the offset is left alone.
  if (!inverted && anchor) {
    anchor_item = anchor->item;
    shift_to_anchor(*anchor);
    return;
  }
  anchor_item.reset();
  if (inverted && anchor) {
    // The shift is measured from the start of the content and clamped there, while the offset of
    // an inverted list runs from the end, hence the subtraction below.
    float shift = std::max(row_start(anchor->item).start - anchor->offset, 0.0f) - old_position;
    scroll_offset -= shift;
    pending_adjustment -= shift;
  }
}

// --- Changes of the item list ---

void ListState::splice(std::uint32_t start, std::uint32_t removed, std::uint32_t inserted) {
  // Clamping start first keeps count - start from wrapping; a start past the end becomes an
  // append.
  start = std::min(start, count);
  removed = std::min(removed, count - start);
  if (removed == 0 && inserted == 0) return;
  std::uint32_t old_count = count;
  count_changed = true;
  // In state 2 set_scroll_offset no longer compares user scrolling with the expected target.
  follow_state = 2;
  std::optional<Anchor> anchor = change_anchor();
  if (anchor) {
    // Only an anchor behind the change moves: item 10 under splice(2, 3, 1) becomes 8. One before
    // the change or inside the removed range is dropped, and the offset then stays as it is.
    if (anchor->item >= start + removed) {
      anchor->item = anchor->item + inserted - removed;
    } else {
      anchor.reset();
    }
  }
  // Read before count changes, because for an inverted list it depends on the old content's end.
  float old_position = old_scroll_position();
  count = count + inserted - removed;

  if (!measured.empty()) {
    if (start == 0 && removed == old_count) {
      measured.clear();
      row_deltas.clear();
    } else if (removed == 0 && start == old_count) {
      // Appending can only change the row that was last: with 3 columns and 5 items, row (5 - 1) /
      // 3 = 1 still had room.
      if (columns > 1 && start > 0) refresh_row_delta((start - 1) / columns);
    } else if (inserted == 0 && start + removed == old_count) {
      measured.erase(measured.lower_bound(start), measured.end());
      row_deltas.truncate(rows());
      if (columns > 1 && count > 0) refresh_row_delta(rows() - 1);
    } else {
      // Moved sizes are collected apart from the map so that new indices cannot collide with old
      // ones not yet moved. Their keys start at start + inserted and those left behind lie below
      // start, so the merge drops none.
      std::map<std::uint32_t, float> moved;
      auto split = measured.lower_bound(start);
      for (auto it = measured.lower_bound(start + removed); it != measured.end(); ++it) {
        moved.emplace_hint(moved.end(), it->first + inserted - removed, it->second);
      }
      measured.erase(split, measured.end());
      measured.merge(moved);
      // Items behind the change may now sit in other rows and columns, so refreshing a single row
      // is not enough.
      rebuild_deltas();
    }
  }

  renumber_items(*this, [&](std::uint32_t item) { return shifted(item, start, removed, inserted); });

  std::vector<Rebind> rebinds = renumber_slots(*this, [&](std::optional<std::uint32_t> item) {
    return shifted(item, start, removed, inserted);
  });
  if (!rebinds.empty()) rebind_slots(rebinds);
  // Freed slots were appended after those already free. In ascending order, a search from the end
  // in acquire_slot meets the highest index first.
  sort_unique(free_slots);
  dirty = true;
  restore_anchor(anchor, old_position);
}

// --- Diffs ---

namespace {

// The largest middle for which the shared-key test runs before a pairing
// is computed.
constexpr std::uint32_t kSampledMiddle = 4096;

// Whether the middles of a keyed diff share a key. A pairing already made
// answers it (a diff matched from the script's keys holds no key lists);
// otherwise a few sampled keys are compared first, then the first and last
// new keys are searched in the old middle, and only then is the pairing
// asked.
bool middles_share_key(const list::ListDiff& diff) {
  auto any_paired = [&] {
    const std::vector<std::uint32_t>& pairing = diff.pairing();
    return std::any_of(pairing.begin(), pairing.end(), [](std::uint32_t x) { return x != list::kUnpaired; });
  };
  if (diff.pairing_computed()) return any_paired();
  const std::vector<std::uint64_t>& a = *diff.old_keys();
  const std::vector<std::uint64_t>& b = *diff.new_keys();
  const std::uint32_t p = diff.prefix(), sfx = diff.suffix();
  // Both middles must hold at least one key, or the last sample would index before the middle.
  // as_splice returns earlier when either is empty.
  const std::uint32_t old_mid = diff.old_len() - p - sfx, new_mid = diff.new_len() - p - sfx;
  // With a prefix of 2 and 5 old keys in the middle, the sampled indices are 2, 4 and 6.
  const std::uint64_t old_sample[3] = {a[p], a[p + old_mid / 2], a[p + old_mid - 1]};
  const std::uint64_t new_sample[3] = {b[p], b[p + new_mid / 2], b[p + new_mid - 1]};
  for (std::uint64_t x : old_sample) {
    for (std::uint64_t y : new_sample) {
      if (x == y) return true;
    }
  }
  auto old_begin = a.begin() + p, old_end = a.begin() + p + old_mid;
  // One linear search each for the first and last new key finds a common key without asking for
  // the full pairing.
  if (std::find(old_begin, old_end, new_sample[0]) != old_end) return true;
  if (std::find(old_begin, old_end, new_sample[2]) != old_end) return true;
  return any_paired();
}

// The splice a diff amounts to, when it is one.
struct SpliceArgs {
  std::uint32_t start = 0, removed = 0, inserted = 0;
};

// Returns the arguments for splice when the diff replaces one contiguous range, which spares
// apply_diff the general mapping. None is no failure, only the slower path.
std::optional<SpliceArgs> as_splice(const list::ListDiff& diff) {
  using Variant = list::ListDiff::Variant;
  using Kind = list::DiffRun::Kind;
  const std::uint32_t old_len = diff.old_len(), new_len = diff.new_len();
  if (diff.variant() == Variant::Keyed) {
    const std::uint32_t p = diff.prefix(), sfx = diff.suffix();
    const std::uint32_t old_mid = old_len - p - sfx, new_mid = new_len - p - sfx;
    // With 10 old and 8 new items, a prefix of 3 and a suffix of 5, this is start 3, removed 2,
    // inserted 0.
    SpliceArgs args{p, old_mid, new_mid};
    if (old_mid == 0 || new_mid == 0) return args;
    if (diff.pairing_computed() || std::min(old_mid, new_mid) <= kSampledMiddle) {
      // A shared key means an item survives inside the middle, and a splice would lose its size
      // and slot. Larger middles without a pairing are not tested and go to the general path.
      if (!middles_share_key(diff)) return args;
    }
    return std::nullopt;
  }
  if (diff.variant() != Variant::Direct) return std::nullopt;
  // An optional Keep(0, g), an optional Insert(f), an optional last Keep
  // (h, old length - h) reaching the end.
  const std::vector<list::DiffRun>& runs = diff.runs();
  // For 10 old items, Keep(0, 4), Insert(2), Keep(7, 3) gives g = 4, f = 2, h = 7, so the splice
  // is start 4, removed 3, inserted 2. Without a last Keep, h stays at the old length and the tail
  // is removed.
  std::size_t i = 0;
  std::uint32_t g = 0, f = 0, h = old_len;
  if (i < runs.size() && runs[i].kind == Kind::Keep && runs[i].from == 0) g = runs[i++].len;
  if (i < runs.size() && runs[i].kind == Kind::Insert) f = runs[i++].len;
  // The last Keep may not begin before g, or h - g would wrap.
  if (i + 1 == runs.size() && runs[i].kind == Kind::Keep && runs[i].from + runs[i].len == old_len &&
      runs[i].from >= g) {
    h = runs[i++].from;
  }
  // A run left over means moves or several changes, which one splice cannot express.
  if (i != runs.size()) return std::nullopt;
  return SpliceArgs{g, h - g, f};
}

// Whether old item `item` lies in a Keep run of a hand-built diff.
bool in_keep_run(const list::ListDiff& diff, std::uint32_t item) {
  for (const list::DiffRun& run : diff.runs()) {
    // Subtracting after the lower bound test avoids the overflow that from + len could have.
    if (run.kind == list::DiffRun::Kind::Keep && item >= run.from && item - run.from < run.len) return true;
  }
  return false;
}

}  // namespace

std::optional<std::uint32_t> ListState::DiffMapping::find(std::uint32_t item) const {
  // The two vectors run in parallel and old_items must be sorted. An index that was never asked
  // for gives none, just like a removed item.
  auto it = std::lower_bound(old_items.begin(), old_items.end(), item);
  if (it == old_items.end() || *it != item) return std::nullopt;
  return new_items[static_cast<std::size_t>(it - old_items.begin())];
}

bool ListState::anchor_candidate(std::uint32_t item, const list::ListDiff& diff, const DiffMapping& mapping) const {
  std::optional<std::uint32_t> now = mapping.find(item);
  if (!now) return false;
  using Variant = list::ListDiff::Variant;
  // Items in Move runs of a hand-built diff are refused, so the view does not follow an item that
  // jumped elsewhere.
  if (diff.variant() == Variant::Direct) return in_keep_run(diff, item);
  if (diff.variant() == Variant::Keyed &&
      (item < diff.prefix() || item >= diff.old_len() - diff.suffix())) {
    return true;
  }
  std::optional<std::uint32_t> before = item > 0 ? mapping.find(item - 1) : std::nullopt;
  std::optional<std::uint32_t> after = mapping.find(item + 1);
  // With neither neighbour left there is nothing to contradict the item, so it is accepted.
  if (!before && !after) return true;
  // Accepts an item that still touches an old neighbour. If 4 maps to 7 and 5 to 8 it holds; if 3
  // maps to 1 and 5 to 20, item 4 has moved alone and is refused.
  return (before && *before + 1 == *now) || (after && *now + 1 == *after);
}

void ListState::apply_diff(const list::ListDiff& diff) {
  // A diff made for another length cannot be mapped onto this list, so all items are replaced.
  if (diff.old_len() != count) {
    splice(0, count, diff.new_len());
    return;
  }
  if (std::optional<SpliceArgs> args = as_splice(diff)) {
    splice(args->start, args->removed, args->inserted);
    return;
  }
  count_changed = true;
  follow_state = 2;

  // The old indices that matter, and the items around the viewport that may
  // anchor, in the order they are tried.
  DiffMapping mapping;
  // An alias of the mapping's own vector: every old index looked up later must be added before it
  // is sorted and mapped below.
  std::vector<std::uint32_t>& wanted = mapping.old_items;
  for (const auto& entry : measured) wanted.push_back(entry.first);
  wanted.insert(wanted.end(), kept_items.begin(), kept_items.end());
  for (const CellSlot& slot : slots) {
    for (const std::optional<std::uint32_t>& item : {slot.bound_item, slot.ready_item, slot.content_item,
                                                      slot.marked_item}) {
      if (item) wanted.push_back(*item);
    }
  }
  const float old_position = old_scroll_position();
  std::vector<std::uint32_t> candidates;
  if (std::optional<Anchor> captured = capture_anchor()) {
    auto around = [&](std::uint32_t item) {
      candidates.push_back(item);
      // anchor_candidate looks up both neighbours, so they are mapped too.
      if (item > 0) wanted.push_back(item - 1);
      wanted.push_back(item);
      if (item + 1 < count) wanted.push_back(item + 1);
    };
    // Dereferenced without a test because change_anchor has a value whenever capture_anchor has
    // one, and nothing changed in between.
    std::uint32_t from = change_anchor()->item;
    for (std::uint32_t item = from; item < count && row_start(item).start - old_position < viewport; ++item) {
      around(item);
    }
    // Items of a row cut off at the top are tried last. With one column, item 10 cut off and 11 to
    // 13 visible, the order is 11, 12, 13, 10.
    for (std::uint32_t item = captured->item; item < from; ++item) around(item);
  }
  sort_unique(wanted);
  for (const std::optional<std::uint32_t>& now : diff.map_old_indices(wanted)) {
    mapping.new_items.push_back(now);
  }

  std::optional<Anchor> anchor;
  for (std::uint32_t item : candidates) {
    if (!anchor_candidate(item, diff, mapping)) continue;
    // The new index is paired with the offset in the old layout, so this has to run before the
    // sizes and count are replaced.
    anchor = Anchor{*mapping.find(item), row_start(item).start - old_position};
    break;
  }

  std::map<std::uint32_t, float> renumbered;
  for (const auto& [item, size] : measured) {
    if (std::optional<std::uint32_t> now = mapping.find(item)) renumbered.emplace(*now, size);
  }
  measured = std::move(renumbered);
  count = diff.new_len();
  auto map = [&](std::optional<std::uint32_t> item) -> std::optional<std::uint32_t> {
    return item ? mapping.find(*item) : std::nullopt;
  };
  renumber_items(*this, [&](std::uint32_t item) { return mapping.find(item); });
  std::vector<Rebind> rebinds = renumber_slots(*this, map);
  if (!rebinds.empty()) rebind_slots(rebinds);
  sort_unique(free_slots);
  // Needs the new sizes and count, and must precede restore_anchor, which reads row starts.
  rebuild_deltas();
  restore_anchor(anchor, old_position);
}

// --- Slots ---

void ListState::rebind_slots(const std::vector<Rebind>& rebinds) {
  std::vector<std::uint32_t> contents;
  for (const CellSlot& slot : slots) {
    if (slot.content_item) contents.push_back(*slot.content_item);
  }
  std::sort(contents.begin(), contents.end());
  for (const Rebind& r : rebinds) {
    CellSlot& slot = slots[r.slot];
    // The old index is reused as a new one: after splice(4, 1, 1) the slot that showed item 4
    // shows the new item 4. If the index is past the end or another slot already shows that item,
    // the slot is orphaned instead.
    if (r.item >= count || std::binary_search(contents.begin(), contents.end(), r.item)) {
      slot.orphaned = true;
      continue;
    }
    slot.content_item = r.item;
    slot.ready_item = r.ready ? std::optional<std::uint32_t>(r.item) : std::nullopt;
    slot.orphaned = false;
  }
}

// Tries in turn the slot already bound to the item, a free slot holding it ready, a free slot with
// the wanted orphan state, the last free slot, and a new one. With exact_only the search ends
// after the second step and may return none.
std::optional<std::uint32_t> ListState::acquire_slot(bool prefer_orphans, bool wanted_orphan,
                                                     std::uint32_t item, bool exact_only) {
  if (auto it = slot_of_item.find(item); it != slot_of_item.end()) return it->second;
  auto take = [&](std::vector<std::uint32_t>::iterator it) {
    // The slot number is copied first, as erasing invalidates the iterator.
    std::uint32_t s = *it;
    free_slots.erase(it);
    slots[s].bound_item = item;
    slot_of_item[item] = s;
    return s;
  };
  auto from_end = [&](auto pred) {
    for (auto it = free_slots.end(); it != free_slots.begin();) {
      --it;
      if (pred(slots[*it])) return it;
    }
    return free_slots.end();
  };
  // Both fields must name the item, so a slot whose content is not ready yet does not count as
  // exact.
  auto exact = from_end([&](const CellSlot& s) { return s.ready_item == item && s.content_item == item; });
  if (exact != free_slots.end()) return take(exact);
  if (exact_only) return std::nullopt;
  if (prefer_orphans) {
    auto orphan = from_end([&](const CellSlot& s) { return s.orphaned == wanted_orphan; });
    if (orphan != free_slots.end()) return take(orphan);
  }
  if (!free_slots.empty()) return take(free_slots.end() - 1);
  slots.emplace_back();
  std::uint32_t s = static_cast<std::uint32_t>(slots.size() - 1);
  slots[s].bound_item = item;
  slot_of_item[item] = s;
  return s;
}

void ListState::release_slot(std::uint32_t slot) {
  if (slot >= slots.size()) return;
  // Clearing the binding while reading it makes a second release return early, so a slot is not
  // put on the free list twice. Its content stays, which lets acquire_slot find it again for the
  // same item.
  std::optional<std::uint32_t> bound = std::exchange(slots[slot].bound_item, std::nullopt);
  if (!bound) return;
  slot_of_item.erase(*bound);
  free_slots.push_back(slot);
}

// --- Scrolling ---

void ListState::scroll_by(float delta) {
  command_sequence += 1;
  scroll_commands.push_back({command_sequence, false, false, delta});
}

void ListState::scroll_to(float offset, bool animated) {
  command_sequence += 1;
  if (animated) {
    // Only an animated jump directly at the end of the queue is replaced; one followed by a
    // relative scroll is kept.
    if (!scroll_commands.empty() && scroll_commands.back().absolute && scroll_commands.back().animated) {
      scroll_commands.pop_back();
    }
  } else {
    // An immediate jump sets the position outright, so whatever is queued before it would have no
    // effect.
    scroll_commands.clear();
  }
  scroll_commands.push_back({command_sequence, true, animated, offset});
}

void ListState::set_offset_now(float offset) {
  scroll_offset = offset;
  if (inverted) remembered_max = std::max(std::max(content_layout().content_end, viewport) - viewport, 0.0f);
  dirty = true;
}

void ListState::platform_scrolled(float offset, std::uint32_t last_applied) {
  // Commands up to last_applied are already part of the reported offset and would be counted twice
  // if replayed.
  std::erase_if(scroll_commands, [&](const ScrollCommand& c) { return c.sequence <= last_applied; });
  if (scroll_commands.empty()) {
    set_scroll_offset(offset + pending_adjustment, pending_adjustment == 0);
    return;
  }
  float x = offset;
  // Replays the remaining commands on the reported offset: from 100, by 30, to 500, by -20 gives
  // 480. Such a position is not treated as user scrolling.
  for (const ScrollCommand& c : scroll_commands) x = c.absolute ? c.value : x + c.value;
  set_scroll_offset(x + pending_adjustment, false);
}

void ListState::set_scroll_offset(float x, bool user) {
  float content_end = content_layout().content_end;
  // Content shorter than the viewport fills it in an inverted or end-aligned list, which leaves no
  // scroll range.
  bool fills = (inverted || end_aligned) && !std::isnan(viewport) && viewport >= content_end;
  float largest = std::fmax((fills ? viewport : content_end) - viewport, 0.0f);
  auto inside = [&](float v) { return v >= 0 && v <= largest; };
  // Differences within kJitter are ignored only inside the range; an offset beyond either end is
  // taken as reported.
  if (x >= 0 && inside(x) && inside(scroll_offset) && std::fabs(x - scroll_offset) <= kJitter) x = scroll_offset;
  if (x != scroll_offset) {
    float raw = x - scroll_offset;
    float delta = inverted ? -raw : raw;
    // A much shorter step in the same direction lowers the velocity gradually, by the factor
    // kVelocityKeep, instead of at once. This is skipped when the velocity is NaN or exceeds the
    // viewport.
    if (!std::isnan(scroll_velocity) && std::fabs(raw) < kVelocityKeep * std::fabs(scroll_velocity) &&
        viewport >= std::fabs(scroll_velocity) && (delta > 0) == (scroll_velocity > 0)) {
      delta = kVelocityKeep * scroll_velocity;
    }
    scroll_velocity = delta;
    if (std::fabs(raw) > kJitter) {
      scrolled = true;
      anchor_item.reset();
    }
    scroll_offset = x;
    dirty = true;
  }
  if (!user || follow_state == 2) return;
  // Approaching the target is allowed, moving away is not. With the target at 500, offset 420
  // lowers closest to 80; a later offset of 380 is 120 away, and if that exceeds 80 by more than
  // kJitter, following ends with state 2.
  float distance = std::fabs(x - expected_target.offset);
  if (distance <= kJitter) {
    if (expected_target.active) {
      expected_target.active = false;
      dirty = true;
    }
  } else if (expected_target.active && distance <= expected_target.closest + kJitter) {
    expected_target.closest = std::min(expected_target.closest, distance);
  } else {
    follow_state = 2;
  }
}

}  // namespace qel_core::list
