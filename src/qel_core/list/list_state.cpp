/*
 * Turns estimated and measured item sizes into row offsets, scroll bounds and scroll positions for
 * a list of one or more columns. RowDeltaIndex stores, sparsely, how far a row's extent departs
 * from estimated_size, so row r starts at r * (gap + estimated_size) plus the deltas of the rows
 * before it. record_measurement and forget_measurement change the measured sizes and then the
 * row's delta; the two must stay in step, and rebuild_deltas derives all deltas again, as a new
 * estimated_size or column count requires. The layout, visibility and scrolling queries read this
 * state without changing it, and several of them treat a NaN viewport as a size not yet known.
 */
#include "qel_core/list/list_state.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "qel_util/panic.h"

namespace qel_core::list {

namespace {

// A range whose bounds are out of order or not numbers takes its minimum
// (or whichever bound is a number, or 0) for both ends, so clamping into it
// is always defined.
ScrollRange sane_range(float lo, float hi) {
  if (std::isnan(lo) && std::isnan(hi)) return {0, 0};
  if (std::isnan(lo)) return {hi, hi};
  if (std::isnan(hi) || lo > hi) return {lo, lo};
  return {lo, hi};
}

float clamp_into(float x, ScrollRange range) {
  // std::min and std::max would let a NaN through, so a position that is not a number lands on the
  // lower bound instead.
  if (std::isnan(x)) return range.min;
  return std::min(std::max(x, range.min), range.max);
}

}  // namespace

// --- RowDeltaIndex ---

void RowDeltaIndex::clear() {
  chunks_.clear();
  prefix_sums_.clear();
}

// Finds the last chunk whose first row is at or before `row`. A row ahead of every chunk gets
// chunk 0, so inserting it there makes it the new front and the chunks stay sorted. A row that
// falls between two chunks goes to the earlier one.
std::size_t RowDeltaIndex::chunk_for(std::uint32_t row) const {
  auto it = std::upper_bound(chunks_.begin(), chunks_.end(), row,
                             [](std::uint32_t r, const DeltaChunk& c) { return r < c.entries.front().row; });
  return it == chunks_.begin() ? 0 : static_cast<std::size_t>(it - chunks_.begin()) - 1;
}

// Adds up chunk `from` again, then the prefix sums after it. Only that chunk may have changed: the
// sums of later chunks are taken as current. prefix_sums_ has one more element than chunks_, or
// none when there are no chunks, and `from` may equal chunks_.size() after the last chunk was
// erased.
void RowDeltaIndex::refresh_sums(std::size_t from) {
  if (from < chunks_.size()) {
    double sum = 0;
    for (const RowDelta& e : chunks_[from].entries) sum += e.delta;
    chunks_[from].sum = sum;
  }
  if (chunks_.empty()) {
    prefix_sums_.clear();
    return;
  }
  prefix_sums_.resize(chunks_.size() + 1);
  prefix_sums_[0] = 0;
  for (std::size_t i = from; i < chunks_.size(); ++i) prefix_sums_[i + 1] = prefix_sums_[i] + chunks_[i].sum;
}

// Stores, replaces or removes the delta of one row. A delta of 0 means the row has its estimated
// extent, so it is removed rather than stored.
void RowDeltaIndex::set(std::uint32_t row, double delta) {
  if (chunks_.empty()) {
    if (delta == 0) return;
    chunks_.push_back({{{row, delta}}, delta});
    prefix_sums_ = {0, delta};
    return;
  }
  std::size_t c = chunk_for(row);
  std::vector<RowDelta>& entries = chunks_[c].entries;
  auto it = std::lower_bound(entries.begin(), entries.end(), row,
                             [](const RowDelta& e, std::uint32_t r) { return e.row < r; });
  if (it != entries.end() && it->row == row) {
    if (delta != 0) {
      it->delta = delta;
    } else {
      entries.erase(it);
      // An empty chunk cannot stay, because the searches read entries.front() of the chunks they
      // visit.
      if (entries.empty()) {
        chunks_.erase(chunks_.begin() + static_cast<std::ptrdiff_t>(c));
        refresh_sums(c);
        return;
      }
    }
  } else {
    if (delta == 0) return;
    entries.insert(it, {row, delta});
    if (entries.size() > kChunkSplitAbove) {
      std::size_t keep = entries.size() / 2;
      DeltaChunk tail;
      tail.entries.assign(entries.begin() + static_cast<std::ptrdiff_t>(keep), entries.end());
      entries.resize(keep);
      // This insert may reallocate chunks_ and leave `entries` dangling, so the code after it goes
      // through chunks_ again.
      chunks_.insert(chunks_.begin() + static_cast<std::ptrdiff_t>(c) + 1, std::move(tail));
      // The tail needs its sum here, since refresh_sums(c) below adds up the entries of chunk c
      // alone and only reads the sum of chunk c + 1.
      double sum = 0;
      for (const RowDelta& e : chunks_[c + 1].entries) sum += e.delta;
      chunks_[c + 1].sum = sum;
    }
  }
  refresh_sums(c);
}

// Expects entries sorted by row, one per row and without zero deltas; they are cut into chunks as
// they stand, with no sorting or checking.
void RowDeltaIndex::rebuild(const std::vector<RowDelta>& entries) {
  clear();
  for (std::size_t i = 0; i < entries.size(); i += kChunkFill) {
    DeltaChunk chunk;
    std::size_t end = std::min(entries.size(), i + kChunkFill);
    chunk.entries.assign(entries.begin() + static_cast<std::ptrdiff_t>(i),
                         entries.begin() + static_cast<std::ptrdiff_t>(end));
    for (const RowDelta& e : chunk.entries) chunk.sum += e.delta;
    chunks_.push_back(std::move(chunk));
  }
  prefix_sums_.assign(1, 0.0);
  for (const DeltaChunk& chunk : chunks_) prefix_sums_.push_back(prefix_sums_.back() + chunk.sum);
  if (chunks_.empty()) prefix_sums_.clear();
}

void RowDeltaIndex::truncate(std::uint32_t rows) {
  while (!chunks_.empty() && chunks_.back().entries.front().row >= rows) chunks_.pop_back();
  if (chunks_.empty()) {
    prefix_sums_.clear();
    return;
  }
  std::vector<RowDelta>& last = chunks_.back().entries;
  auto it = std::lower_bound(last.begin(), last.end(), rows,
                             [](const RowDelta& e, std::uint32_t r) { return e.row < r; });
  // The loop above left a last chunk whose first row is below `rows`, so at least one entry
  // survives this erase.
  last.erase(it, last.end());
  refresh_sums(chunks_.size() - 1);
}

// Sums the deltas of rows strictly before `row`. With +20 on row 2 and -4 on row 5, sum_before(5)
// is 20 and sum_before(6) is 16. At most one chunk is walked; prefix_sums_ covers the ones before
// it.
double RowDeltaIndex::sum_before(std::uint32_t row) const {
  // The last chunk whose first row is before `row`.
  auto it = std::lower_bound(chunks_.begin(), chunks_.end(), row,
                             [](const DeltaChunk& c, std::uint32_t r) { return c.entries.front().row < r; });
  if (it == chunks_.begin()) return 0;
  std::size_t c = static_cast<std::size_t>(it - chunks_.begin()) - 1;
  const std::vector<RowDelta>& entries = chunks_[c].entries;
  if (entries.back().row < row) return prefix_sums_[c + 1];
  double sum = prefix_sums_[c];
  for (const RowDelta& e : entries) {
    if (e.row >= row) break;
    sum += e.delta;
  }
  return sum;
}

// --- Geometry ---

std::uint32_t ListState::rows() const {
  // Rounds up, so a partly filled last row counts: 10 items in 3 columns give 12 / 3 = 4 rows. The
  // sum is made in 64 bits because count + columns could overflow 32.
  return static_cast<std::uint32_t>((static_cast<std::uint64_t>(count) + columns - 1) / columns);
}

float ListState::leading_inset() const {
  if (axis == 0) return insets[0];
  return right_to_left ? insets[1] : insets[3];
}

float ListState::trailing_inset() const {
  if (axis == 0) return insets[2];
  return right_to_left ? insets[3] : insets[1];
}

// Counts a gap after every row, the last included, which is why content_layout takes one gap off
// again. Three rows of 50 with gap 10 span 180, and the items end 170 after their start.
double ListState::rows_span(std::uint32_t n) const {
  return static_cast<double>(n) * (static_cast<double>(gap()) + estimated_size);
}

ContentLayout ListState::content_layout() const {
  ContentLayout out;
  out.leading_inset = leading_inset();
  bool header = header_slot != kNoNode;
  float header_extent = header ? header_size : 0.0f;
  float& items_end = out.items_end;
  if (count > 0) {
    // With a leading inset of 5, a header of 40 and a gap of 10, the items start at 55. The gap
    // after the header is left out when there are neither items nor an empty slot.
    out.items_start = out.leading_inset + (header ? header_size + gap() : 0.0f);
    items_end = out.items_start + static_cast<float>(rows_span(rows()) + row_deltas.total()) - gap();
  } else if (empty_slot != kNoNode) {
    out.items_start = out.leading_inset + (header ? header_size + gap() : 0.0f);
    items_end = out.items_start + empty_size;
  } else {
    out.items_start = out.leading_inset + header_extent;
    items_end = out.items_start;
  }
  bool before = header || count > 0 || empty_slot != kNoNode;
  out.footer_start = items_end + (before ? gap() : 0.0f);
  out.content_end = out.footer_start + (footer_slot != kNoNode ? footer_size : 0.0f) + trailing_inset();
  return out;
}

RowStart ListState::row_start(std::uint32_t item) const {
  // An item past the end is held to the row index just after the last row, so its start is where a
  // further row would begin.
  std::uint32_t row = std::min(item / columns, rows());
  double sum = rows_span(row) + row_deltas.sum_before(row);
  return {row, content_layout().items_start + static_cast<float>(sum)};
}

// Gives the row's first item and its extent. A row past the end has extent 0, and first_item is
// also 0 if the index would not fit in 32 bits.
RowExtent ListState::row_extent(std::uint32_t row) const {
  std::uint64_t first = static_cast<std::uint64_t>(row) * columns;
  if (first > std::numeric_limits<std::uint32_t>::max()) return {0, 0};
  RowExtent out{static_cast<std::uint32_t>(first), 0};
  if (first >= count) return out;
  if (measured.empty()) {
    out.extent = estimated_size;
    return out;
  }
  if (columns == 1) {
    auto it = measured.find(out.first_item);
    out.extent = std::max(it == measured.end() ? estimated_size : it->second, 0.0f);
    return out;
  }
  std::uint64_t last = std::min<std::uint64_t>(first + columns, count);
  float extent = 0;
  std::uint64_t seen = 0;
  for (auto it = measured.lower_bound(out.first_item); it != measured.end() && it->first < last; ++it) {
    ++seen;
    if (!std::isnan(it->second)) extent = std::max(extent, it->second);
  }
  // Until every cell is measured, the row is at least the estimate. With an estimate of 50 and
  // three columns, cells of 30 and 40 give 50; once the third comes in at 20, the row shrinks to
  // 40.
  if (seen < last - first) extent = std::max(extent, estimated_size);
  out.extent = extent;
  return out;
}

// Inverse of row_start, for an offset counted from items_start. With a stride of 10 and a delta of
// +20 on row 2, rows start at 0, 10, 20, 50, 60: offset 45 is still row 2, and 55 gives (55 - 20)
// / 10, so row 3. An offset inside a gap belongs to the row before it.
std::uint32_t ListState::row_at_offset(double x) const {
  std::uint32_t total_rows = rows();
  // Written as a negated comparison so that NaN takes this exit along with negative offsets.
  if (!(x >= 0) || total_rows == 0) return 0;
  double stride = static_cast<double>(gap()) + estimated_size;
  const std::vector<DeltaChunk>& chunks = row_deltas.chunks();
  const std::vector<double>& prefix = row_deltas.prefix_sums();
  std::uint32_t last_row = total_rows - 1;

  // Rows lo+1..hi are unmeasured and start at r * stride + base; row lo
  // starts at or before x.
  auto in_stretch = [&](std::uint32_t lo, std::uint32_t hi, double base) {
    hi = std::min(hi, last_row);
    if (hi <= lo) return lo;
    if (!(stride > 0)) return hi;
    double guess = std::floor((x - base) / stride);
    // The guess is bounded before the cast, as converting an out-of-range double to an integer is
    // undefined. The two loops then correct a guess that rounding put one row off.
    std::uint32_t r = guess <= lo ? lo : guess >= hi ? hi : static_cast<std::uint32_t>(guess);
    while (r < hi && (r + 1) * stride + base <= x) ++r;
    while (r > lo && r * stride + base > x) --r;
    return r;
  };
  auto chunk_start = [&](std::size_t c) { return chunks[c].entries.front().row * stride + prefix[c]; };

  // The last chunk whose first row starts at or before x.
  std::size_t lo_c = 0, hi_c = chunks.size();
  while (lo_c < hi_c) {
    std::size_t mid = (lo_c + hi_c) / 2;
    if (chunk_start(mid) <= x) {
      lo_c = mid + 1;
    } else {
      hi_c = mid;
    }
  }
  if (lo_c == 0) {
    // The subtraction cannot wrap: a chunk beginning at row 0 starts at offset 0, which is never
    // past x, so lo_c would not be 0.
    std::uint32_t hi = chunks.empty() ? last_row : chunks.front().entries.front().row - 1;
    return in_stretch(0, hi, 0);
  }
  std::size_t c = lo_c - 1;
  const std::vector<RowDelta>& entries = chunks[c].entries;
  // From here `base` includes the delta of row `lo` itself, because it places the rows after `lo`.
  double base = prefix[c] + entries.front().delta;
  std::uint32_t lo = entries.front().row;
  for (std::size_t i = 1; i < entries.size(); ++i) {
    if (entries[i].row * stride + base > x) return in_stretch(lo, entries[i].row - 1, base);
    lo = entries[i].row;
    base += entries[i].delta;
  }
  std::uint32_t hi = c + 1 < chunks.size() ? chunks[c + 1].entries.front().row - 1 : last_row;
  return in_stretch(lo, hi, base);
}

std::optional<ItemRange> ListState::visible_items(float start, float end) const {
  if (count == 0) return std::nullopt;
  ContentLayout layout = content_layout();
  // A window that only touches the edge of the items still counts as showing them.
  if (end < layout.items_start || start > layout.items_end) return std::nullopt;
  std::uint32_t first_row = row_at_offset(std::max(start - layout.items_start, 0.0f));
  std::uint32_t last_row = std::min(row_at_offset(std::max(end - layout.items_start, 0.0f)), rows() - 1);
  // The last row may be partly filled: with 10 items in 3 columns, row 3 would end at item 11 and
  // is cut to item 9.
  std::uint64_t last = (static_cast<std::uint64_t>(last_row) + 1) * columns - 1;
  return ItemRange{first_row * columns, static_cast<std::uint32_t>(std::min<std::uint64_t>(last, count - 1))};
}

namespace {
bool fills_viewport(const ListState& list, float content_end) {
  return (list.inverted || list.end_aligned) && !std::isnan(list.viewport) && list.viewport >= content_end;
}
}  // namespace

ScrollRange ListState::scroll_range() const {
  if (explicit_range) return sane_range(range_min, range_max);
  float smallest = -start_inset;
  float content_end = content_layout().content_end;
  float base = fills_viewport(*this, content_end) ? viewport : content_end;
  float largest = base + end_inset - viewport;
  // Content shorter than the viewport would put the upper bound below the lower one, so it is
  // raised to match and the range has a single position. With an unknown viewport `largest` is
  // NaN, and sane_range also collapses to `smallest`.
  return sane_range(smallest, std::isnan(largest) ? largest : std::max(largest, smallest));
}

float ListState::inner_cross_size(float cross) const {
  const float lead = axis == 0 ? insets[3] : insets[0];
  const float trail = axis == 0 ? insets[1] : insets[2];
  return std::max(0.0f, cross - lead - trail);
}

float ListState::column_width(float cross, float cell) const {
  const float gap = gaps[axis == 0 ? 1 : 0];
  const float n = static_cast<float>(std::max<std::uint32_t>(columns, 1));
  float width = std::max(0.0f, (inner_cross_size(cross) - (n - 1) * gap) / n);
  // Rounds the width down to whole cells. The 0.001 keeps a quotient that lands just under a whole
  // number from losing a cell. A cross size of 320 with 3 columns, gap 10 and no insets gives 100,
  // and with a cell of 8 that becomes 96.
  if (cell > 0) width = std::floor(width / cell + 0.001f) * cell;
  return width;
}

std::pair<float, float> ListState::content_extent() const {
  float content_end = content_layout().content_end;
  if (!inverted && !end_aligned) return {content_end, 0.0f};
  return {std::isnan(viewport) ? content_end : std::max(content_end, viewport), viewport};
}

float ListState::end_alignment_shift() const {
  if (!end_aligned) return 0;
  // fmax ignores a NaN operand, so an unknown viewport gives no shift; std::max would return the
  // NaN here.
  return std::fmax(viewport - content_layout().content_end, 0.0f);
}

// view_position 0 puts the item at the start of the viewport and 1 at its end. An item of 50 at
// 500 in a viewport of 300 gets target 375 for 0.5, before the range is applied. An unknown
// viewport makes the target NaN, which clamp_into turns into the range's minimum.
float ListState::scroll_target(const ScrollRequest& request) const {
  ScrollRange range = scroll_range();
  if (request.to_end) return clamp_into(inverted ? 0.0f : range.max, range);
  std::uint32_t item = count == 0 ? 0 : std::min(request.item, count - 1);
  float extent = row_extent(item / columns).extent;
  float start = row_start(item).start;
  float target;
  if (!inverted) {
    target = start + end_alignment_shift() - request.view_position * (viewport - extent) - request.view_offset;
  } else {
    // Inverted offsets count from the far end of the content. With content 1000, viewport 300, an
    // item of 50 at 500 and view_position 0, this gives 200; scroll_position maps that back to
    // 1000 - 200 - 300 = 500.
    target = std::max(viewport, content_layout().content_end) - start - extent -
             (1 - request.view_position) * (viewport - extent) + request.view_offset;
  }
  return clamp_into(target, range);
}

float ListState::scroll_position() const {
  if (inverted) {
    if (!std::isnan(remembered_max)) return remembered_max - scroll_offset - scroll_bias;
    return std::max(content_layout().content_end, viewport) - scroll_offset - viewport;
  }
  float position = scroll_offset + scroll_bias;
  // Holds back scrolling past the far end only; a position before the start stays as it is.
  if (!explicit_range) position = std::min(position, scroll_range().max);
  return position - end_alignment_shift();
}

void ListState::record_measurement(std::uint32_t item, float size) {
  if (item >= count) return;
  std::uint32_t row = item / columns;
  // Has to be read before the new size is stored. In a row of several columns a smaller cell often
  // leaves the extent alone, and then the index needs no update.
  float before = row_extent(row).extent;
  measured[item] = size;
  float after = row_extent(row).extent;
  if (after != before) row_deltas.set(row, static_cast<double>(after) - estimated_size);
  dirty = true;
}

void ListState::forget_measurement(std::uint32_t item) {
  if (measured.erase(item) == 0) return;
  // If nothing measured is left in the row, its extent is the estimate again and the zero delta
  // removes the entry.
  refresh_row_delta(item / columns);
  dirty = true;
}

void ListState::refresh_row_delta(std::uint32_t row) {
  if (row >= rows()) return;
  row_deltas.set(row, static_cast<double>(row_extent(row).extent) - estimated_size);
}

void ListState::rebuild_deltas() {
  dirty = true;
  std::vector<RowDelta> entries;
  if (count == 0 || measured.empty()) {
    row_deltas.clear();
    return;
  }
  if (columns == 1) {
    for (auto it = measured.begin(); it != measured.end() && it->first < count; ++it) {
      double delta = static_cast<double>(std::max(it->second, 0.0f)) - estimated_size;
      if (delta != 0) entries.push_back({it->first, delta});
    }
  } else {
    for (auto it = measured.begin(); it != measured.end() && it->first < count;) {
      std::uint32_t row = it->first / columns;
      double delta = static_cast<double>(row_extent(row).extent) - estimated_size;
      if (delta != 0) entries.push_back({row, delta});
      std::uint64_t next = (static_cast<std::uint64_t>(row) + 1) * columns;
      // Narrowing a larger value would wrap to a low key and send the walk back to rows already
      // handled.
      if (next > std::numeric_limits<std::uint32_t>::max()) break;
      it = measured.lower_bound(static_cast<std::uint32_t>(next));
    }
  }
  row_deltas.rebuild(entries);
}

void set_maintain_visible(ListState& list, bool enabled, float threshold, std::int32_t min_index) {
  // Stored ahead of the checks, so it takes effect even when the call returns early.
  list.maintain_min_index = min_index;
  if (list.laying_out) {
    list.maintain_pending |= kMaintainPending | (enabled ? kMaintainPendingEnabled : 0);
    return;
  }
  // While the feature stays off, a different threshold does not count as a change.
  if (enabled == list.keep_position && (!enabled || threshold == list.maintain_threshold)) return;
  list.keep_position = enabled;
  list.maintain_threshold = threshold;
  list.anchor_position = std::numeric_limits<float>::quiet_NaN();
  list.reanchor = true;
  list.dirty = true;
}

// Picks the first item of the row at the viewport's start and how far the viewport is past that
// item's start. The distance can be negative: at position 0 with items starting at 55, the result
// is item 0 and -55.
std::optional<std::pair<std::uint32_t, float>> visible_anchor(const ListState& list) {
  if (list.count == 0 || !(list.viewport > 0)) return std::nullopt;
  // Must come before content_layout(), which divides by columns through rows().
  if (list.columns == 0) qel_util::invariant_stop("attempt to divide by zero");
  const ContentLayout layout = list.content_layout();
  const float length = layout.content_end;
  float position = list.scroll_offset;
  if (list.inverted) {
    position = std::max(length, list.viewport) - list.scroll_offset - list.viewport;
  } else if (list.end_aligned) {
    position -= std::max(list.viewport - length, 0.0f);
  }
  const std::uint32_t row = list.row_at_offset(std::max(position - layout.items_start, 0.0f));
  const std::uint32_t c = list.columns;
  const std::uint32_t n = list.count;
  const std::uint32_t last_row = n % c == 0 ? n / c - 1 : n / c;
  const std::uint64_t first = static_cast<std::uint64_t>(c) * std::min(row, last_row);
  const std::uint32_t item = static_cast<std::uint32_t>(std::min<std::uint64_t>(first, n - 1));
  return std::pair{item, position - list.row_start(item).start};
}

}  // namespace qel_core::list
