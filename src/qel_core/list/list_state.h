// The state of one virtualised list element: `count` items in rows of
// `columns` items along one axis, of which only the rows near the viewport
// exist as nodes. Every position along the main axis is computed from this
// record: where the items start, where a row starts, how long a row is,
// which row lies at an offset, which items meet a window, the scroll range
// and the offset that shows an item.
//
// Unmeasured items count with one estimated size. Measured rows contribute
// the difference between their extent and the estimate, kept in a chunked
// index with prefix sums, so a row start costs a binary search over chunks
// plus a walk of one chunk, and long stretches of unmeasured rows cost
// nothing.
//
// The same record follows the item list through splices (keeping the
// content the user looks at in place), binds a pool of cell slots to items,
// and keeps the scroll commands the platform has not yet applied so that
// every platform report can be corrected by replaying them.
//
// Sizes and offsets are f32 pixels along the main axis; sums over many rows
// are formed in f64 and rounded at the end.
#pragma once

#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

#include "qel_core/list/list_diff.h"

namespace qel_core::list {

inline constexpr std::uint32_t kNoNode = 0xFFFFFFFF;
// Entries per chunk when the index is rebuilt, and the size past which an
// insertion splits a chunk in two.
inline constexpr std::size_t kChunkFill = 48;
inline constexpr std::size_t kChunkSplitAbove = 64;
// Offset changes up to this size are platform jitter, not a scroll.
inline constexpr float kJitter = 2.0f;
// A slowing scroll keeps this share of its previous delta.
inline constexpr float kVelocityKeep = 0.75f;

struct RowDelta {
  std::uint32_t row = 0;
  double delta = 0;
};

struct DeltaChunk {
  std::vector<RowDelta> entries;
  double sum = 0;
};

// The rows whose extent differs from the estimate, in ascending row order.
// No chunk is empty and no entry has a delta of exactly 0. `prefix_sums`
// has one entry more than there are chunks (entry i: the deltas of chunks
// before i), and is empty with no chunks.
class RowDeltaIndex {
 public:
  // Sets, replaces or (with a delta of 0) removes one row's delta.
  void set(std::uint32_t row, double delta);
  // Replaces the whole index with the given entries, which are in ascending
  // row order and non-zero.
  void rebuild(const std::vector<RowDelta>& entries);
  // Drops every row at or beyond `rows`.
  void truncate(std::uint32_t rows);
  void clear();
  // The sum of the deltas of the rows before `row`.
  double sum_before(std::uint32_t row) const;
  double total() const { return prefix_sums_.empty() ? 0.0 : prefix_sums_.back(); }
  bool empty() const { return chunks_.empty(); }
  const std::vector<DeltaChunk>& chunks() const { return chunks_; }
  const std::vector<double>& prefix_sums() const { return prefix_sums_; }

 private:
  // Recomputes the sums of chunk `from` and the prefix sums after it.
  void refresh_sums(std::size_t from);
  // The last chunk whose first row is not after `row` (0 if none).
  std::size_t chunk_for(std::uint32_t row) const;

  std::vector<DeltaChunk> chunks_;
  std::vector<double> prefix_sums_;
};

// Positions along the main axis: leading inset, header, gap, rows separated
// by gaps, gap, footer, trailing inset.
struct ContentLayout {
  float leading_inset = 0;
  float items_start = 0;
  // Where the last row (or the empty slot) ends.
  float items_end = 0;
  float footer_start = 0;
  float content_end = 0;
};

struct RowStart {
  std::uint32_t row = 0;
  float start = 0;
};

struct RowExtent {
  std::uint32_t first_item = 0;
  float extent = 0;
};

struct ItemRange {
  std::uint32_t first = 0;
  std::uint32_t last = 0;
  friend bool operator==(const ItemRange&, const ItemRange&) = default;
};

struct ScrollRange {
  float min = 0;
  float max = 0;
};

// What a scroll target names: the end of the content, or an item placed at
// `view_position` (0 leading edge, 1 trailing edge) plus `view_offset`.
struct ScrollRequest {
  bool to_end = false;
  std::uint32_t item = 0;
  float view_position = 0;
  float view_offset = 0;
};

struct Anchor {
  std::uint32_t item = 0;
  // The item's row start relative to the viewport start.
  float offset = 0;
};

struct CellSlot {
  std::optional<std::uint32_t> bound_item;
  std::optional<std::uint32_t> ready_item;
  std::optional<std::uint32_t> content_item;
  std::optional<std::uint32_t> marked_item;
  std::uint32_t node = kNoNode;
  bool orphaned = false;
};

// A slot whose content item changed; it shows `item` again when the ready
// flag was set.
struct Rebind {
  std::uint32_t slot = 0;
  std::uint32_t item = 0;
  bool ready = false;
};

struct ScrollCommand {
  std::uint32_t sequence = 0;
  bool absolute = false;
  bool animated = false;
  float value = 0;
};

struct ExpectedTarget {
  float offset = 0;
  float closest = 0;
  bool active = false;
};

// The content's insets (top, right, bottom, left), gaps per axis and item
// alignment across the axis: a kind (kNoAlignment for none), a second byte
// and a 16-bit value.
inline constexpr std::uint8_t kNoAlignment = 255;
struct ContentStyle {
  float insets[4] = {0, 0, 0, 0};
  float gaps[2] = {0, 0};
  std::uint8_t alignment_kind = kNoAlignment;
  std::uint8_t alignment_byte = 0;
  std::uint16_t alignment_value = 0;
  bool blank() const;
  friend bool operator==(const ContentStyle&, const ContentStyle&) = default;
};

struct ContentStyleChange {
  // The items need a new layout across the axis.
  bool relayout = false;
  std::uint16_t alignment_value = 0;
};

// The payload of the row-diff prop: a diff shared with the component
// runtime that made it, and whether the list keeps its position.
struct RowDiffProp {
  list_diff::ListDiffRef diff;
  bool keep_position = false;
};

enum class SlotKind : std::uint8_t { Cell = 0, Header = 1, Footer = 2, Empty = 3 };

struct ListState {
  // Geometry.
  std::uint32_t count = 0;
  float estimated_size = 0;
  std::uint32_t columns = 1;
  std::uint8_t axis = 0;  // 0 vertical, 1 horizontal
  bool right_to_left = false;
  bool inverted = false;
  bool end_aligned = false;
  float insets[4] = {0, 0, 0, 0};  // top, right, bottom, left
  float gaps[2] = {0, 0};          // per axis
  std::uint32_t header_slot = kNoNode, footer_slot = kNoNode, empty_slot = kNoNode;
  float header_size = 0, footer_size = 0, empty_size = 0;
  float scroll_offset = 0;
  float viewport = 0;
  float start_inset = 0, end_inset = 0;
  bool explicit_range = false;
  float range_min = 0, range_max = 0;
  std::map<std::uint32_t, float> measured;
  RowDeltaIndex row_deltas;
  bool dirty = false;

  // Slots, kept items, anchoring.
  std::vector<CellSlot> slots;
  std::vector<std::uint32_t> free_slots;
  std::unordered_map<std::uint32_t, std::uint32_t> slot_of_item;
  std::vector<std::uint32_t> sticky_headers;
  float sticky_offset = 0;
  std::vector<std::uint32_t> kept_items;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> renumbered_slots;
  float pending_adjustment = 0;
  float remembered_max = std::numeric_limits<float>::quiet_NaN();
  float scroll_bias = 0;
  std::optional<std::uint32_t> anchor_item;
  std::optional<std::uint32_t> column_anchor;
  bool keep_position = false;
  // Keeping the visible content in place: the setting, its threshold and
  // minimum index, the settings that arrived while the list was being laid
  // out (kMaintainPending*), the cached anchor position (NaN: none) and
  // whether the list is to be anchored again.
  bool laying_out = false;
  std::uint8_t maintain_pending = 0;
  float maintain_threshold = 0;
  std::int32_t maintain_min_index = 0;
  float anchor_position = std::numeric_limits<float>::quiet_NaN();
  bool reanchor = false;
  bool count_changed = false;
  std::uint32_t follow_state = 0;
  std::optional<std::uint32_t> load_more_fired;
  float load_more_threshold = 0;
  float load_more_at_start_threshold = 0;
  // The item alignment across the axis, and the two candidate content
  // styles the prop code fills: the first unless it is blank.
  std::uint8_t alignment_kind = kNoAlignment;
  std::uint8_t alignment_byte = 0;
  std::uint16_t alignment_value = 0;
  ContentStyle pending_style[2];

  // Scrolling.
  std::vector<ScrollCommand> scroll_commands;
  std::uint32_t command_sequence = 0;
  float scroll_velocity = 0;
  bool scrolled = false;
  ExpectedTarget expected_target;

  // --- Geometry ---
  std::uint32_t rows() const;
  float gap() const { return gaps[axis == 0 ? 0 : 1]; }
  float leading_inset() const;
  float trailing_inset() const;
  ContentLayout content_layout() const;
  RowStart row_start(std::uint32_t item) const;
  RowExtent row_extent(std::uint32_t row) const;
  // The last row whose start is not after `x` (counted from the items start).
  std::uint32_t row_at_offset(double x) const;
  // The items of the rows that meet the window [start, end] in content
  // coordinates; none when the window misses the items.
  std::optional<ItemRange> visible_items(float start, float end) const;
  // Never has its minimum above its maximum, nor a NaN bound.
  ScrollRange scroll_range() const;
  // The extent reported to the scroll view, and the viewport for inverted or
  // end-aligned lists (0 otherwise).
  std::pair<float, float> content_extent() const;
  float end_alignment_shift() const;
  float scroll_target(const ScrollRequest& request) const;
  float scroll_position() const;
  void record_measurement(std::uint32_t item, float size);
  // Drops an item's measured size (its row counts with the estimate again).
  void forget_measurement(std::uint32_t item);
  // Rebuilds the row-delta index from `measured`.
  void rebuild_deltas();

  // Across the axis, for a cross size `cross` (the list's width for a
  // vertical list): what is left inside the list's cross insets, at least
  // 0, and the width of one column, the inner size less the gaps between
  // columns shared out, in whole cells of size `cell` when it is positive.
  float inner_cross_size(float cross) const;
  float column_width(float cross, float cell = 0) const;

  // --- Settings ---
  void set_axis(std::uint8_t value);
  bool set_columns(std::uint32_t value);
  // Returns the scroll shift made to keep the anchored item in place.
  float set_estimated_size(float value);
  // Takes the pending content style (the first candidate unless blank).
  ContentStyleChange set_content_style();
  void set_slot(SlotKind kind, std::uint32_t slot, std::uint32_t node);
  void set_count(std::uint32_t value);
  void set_sticky_headers(std::vector<std::uint32_t> items);
  void set_kept_items(std::vector<std::uint32_t> items);
  void set_inverted(bool value);
  void set_end_aligned(bool value);

  // --- Changes of the item list ---
  void splice(std::uint32_t start, std::uint32_t removed, std::uint32_t inserted);
  // Follows a keyed or hand-built diff: as a splice when it amounts to one
  // (found for keyed diffs by sampling keys before any pairing), otherwise
  // by mapping the indices that matter (measured, kept, slot and viewport
  // items) in one batch.
  void apply_diff(const list_diff::ListDiff& diff);
  // Old item indices, sorted and unique, with their new index (none when
  // the item went).
  struct DiffMapping {
    std::vector<std::uint32_t> old_items;
    std::vector<std::optional<std::uint32_t>> new_items;
    std::optional<std::uint32_t> find(std::uint32_t item) const;
  };
  // Whether `item` (an old index) may anchor the view after `diff`: it
  // survived and, unless it lies in an untouched prefix or suffix, kept a
  // neighbour beside it (or has no surviving neighbour at all).
  bool anchor_candidate(std::uint32_t item, const list_diff::ListDiff& diff, const DiffMapping& mapping) const;

  // --- Anchoring ---
  // Distance scrolled from the content's leading end (from the end for an
  // inverted list).
  float old_scroll_position() const;
  std::optional<Anchor> capture_anchor() const;
  std::optional<Anchor> change_anchor() const;
  void restore_anchor(std::optional<Anchor> anchor, float old_position);

  // --- Slots ---
  std::optional<std::uint32_t> acquire_slot(bool prefer_orphans, bool wanted_orphan,
                                            std::uint32_t item, bool exact_only);
  void release_slot(std::uint32_t slot);
  void rebind_slots(const std::vector<Rebind>& rebinds);

  // --- Scrolling ---
  void scroll_by(float delta);
  void scroll_to(float offset, bool animated);
  void set_offset_now(float offset);
  void platform_scrolled(float offset, std::uint32_t last_applied);
  void set_scroll_offset(float offset, bool user);

 private:
  // The extent of the rows (not items) with their gaps, without the trailing gap.
  double rows_span(std::uint32_t rows) const;
  // Recomputes the delta of one row from `measured`.
  void refresh_row_delta(std::uint32_t row);
  // Shifts the offset so that the anchor's item keeps its place (not inverted).
  float shift_to_anchor(const Anchor& anchor);
};

// The bits of `maintain_pending`: a setting arrived, and it was on.
inline constexpr std::uint8_t kMaintainPending = 0x1;
inline constexpr std::uint8_t kMaintainPendingEnabled = 0x2;

// `maintainVisibleContentPosition`: the minimum index is always stored.
// While the list is being laid out only the pending bits are set; otherwise
// an unchanged setting (the flag, and the threshold when enabled) changes
// nothing, and a changed one is stored, drops the cached anchor position
// and marks the list to be anchored again.
void set_maintain_visible(ListState& list, bool enabled, float threshold, std::int32_t min_index);

// The item at the start of the list's viewport and the offset into it;
// none for a list without items or without a viewport length. An inverted
// list counts its positions from the content's end; an end-aligned list's
// short content sits at the viewport's end.
std::optional<std::pair<std::uint32_t, float>> visible_anchor(const ListState& list);

}  // namespace qel_core::list
