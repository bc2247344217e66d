#include "qel_platform_windows/text_geometry/text_geometry.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qel_platform_windows::text_geometry {
namespace {

namespace ct = qel_core::text;

// One caret unit of a line: a cluster of a run or an inline object.
struct Cluster {
  uint32_t offset;
  float x;  // left edge
  float advance;
  bool rtl;
  bool excluded;  // takes no part in selection spans

  float leading() const { return rtl ? x + advance : x; }
  float trailing() const { return rtl ? x : x + advance; }
};

// Visits the line's clusters: the runs' (visual order, stored order within
// a run), then the inline objects inside the line's offset range.
template <class F>
void for_each_cluster(const text::TextLines& block, size_t line, F&& f) {
  const ct::LineBox& box = block.lines_[line];
  if (line < block.run_ranges.size()) {
    auto [first, end] = block.run_ranges[line];
    for (size_t r = first; r < end && r < block.runs.size(); ++r) {
      const text::PlacedRun& run = block.runs[r];
      const bool rtl = (run.bidi_level & 1) != 0;
      const size_t n = std::min(run.advances.size(), run.positions.size());
      float pen = 0;
      for (size_t g = 0; g < n; ++g) {
        const float advance = run.advances[g];
        const float x = rtl ? run.x - pen - advance : run.x + pen;
        f(Cluster{run.positions[g], x, advance, rtl, run.ellipsis});
        pen += advance;
      }
    }
  }
  for (const text::PlacedPlaceholder& object : block.placed_placeholders) {
    if (object.position >= box.start && object.position < box.end) {
      f(Cluster{object.position, object.x, object.width, false, false});
    }
  }
}

const text::TextLines* text_block(const ct::LaidOutText* value) { return dynamic_cast<const text::TextLines*>(value); }

// The line that holds the caret at `offset`: downstream, the first line
// with start <= offset < end; upstream, the first with start < offset <=
// end; else the last line starting at or before the offset.
std::optional<size_t> caret_line(const text::TextLines& block, uint32_t offset, bool downstream) {
  const auto& lines = block.lines_;
  for (size_t i = 0; i < lines.size(); ++i) {
    const bool inside = downstream ? lines[i].start <= offset && offset < lines[i].end
                                   : lines[i].start < offset && offset <= lines[i].end;
    if (inside) return i;
  }
  for (size_t i = lines.size(); i-- > 0;) {
    if (lines[i].start <= offset) return i;
  }
  return std::nullopt;
}

}  // namespace

std::optional<ct::CaretRect> caret_at(const text::TextLines& block, uint32_t offset, bool downstream) {
  std::optional<size_t> line = caret_line(block, offset, downstream);
  if (!line) return std::nullopt;
  const ct::LineBox& box = block.lines_[*line];
  // The caret stop: the greatest cluster offset at or before the offset.
  std::optional<uint32_t> snapped;
  for_each_cluster(block, *line, [&](const Cluster& c) {
    if (c.offset <= offset && (!snapped || c.offset > *snapped)) snapped = c.offset;
  });
  float x = box.left;
  if (snapped) {
    // Past the line's last cluster the caret goes to the trailing edge.
    const bool trailing = offset >= box.end && offset > *snapped;
    float best = trailing ? -std::numeric_limits<float>::infinity() : std::numeric_limits<float>::infinity();
    for_each_cluster(block, *line, [&](const Cluster& c) {
      if (c.offset != *snapped) return;
      best = trailing ? std::max(best, c.trailing()) : std::min(best, c.leading());
    });
    x = best;
  }
  return ct::CaretRect{x, box.top, box.height};
}

ct::CaretStop offset_at_point(const text::TextLines& block, float x, float y) {
  const auto& lines = block.lines_;
  if (lines.empty()) return {0, true};
  size_t line = lines.size() - 1;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].top + lines[i].height > y) {
      line = i;
      break;
    }
  }
  const ct::LineBox& box = lines[line];
  // The nearest stop; on equal distances the first visited.
  float nearest = std::numeric_limits<float>::infinity();
  std::optional<uint32_t> cluster;
  bool trailing = false;
  auto consider = [&](float edge, uint32_t offset, bool is_trailing) {
    const float distance = std::fabs(edge - x);
    if (distance < nearest) {
      nearest = distance;
      cluster = offset;
      trailing = is_trailing;
    }
  };
  for_each_cluster(block, line, [&](const Cluster& c) {
    consider(c.x, c.offset, c.rtl);
    consider(c.x + c.advance, c.offset, !c.rtl);
  });
  uint32_t offset = box.start;
  if (cluster) {
    offset = *cluster;
    if (trailing) {
      // The next stop after the cluster, else the line's end.
      std::optional<uint32_t> next;
      for_each_cluster(block, line, [&](const Cluster& c) {
        if (c.offset > *cluster && (!next || c.offset < *next)) next = c.offset;
      });
      offset = next ? *next : box.end;
    }
  }
  // At the end of a wrapped line the caret stays on that line.
  const bool wrapped_end = offset == box.end && line + 1 < lines.size() && lines[line + 1].start == offset;
  return {offset, !wrapped_end};
}

void selection_rects(const text::TextLines& block, uint32_t start, uint32_t end, std::vector<ct::SelectionRect>& out) {
  // Kept by the thread: a selection drag asks for these every step.
  thread_local std::vector<std::pair<float, float>> spans;
  for (size_t line = 0; line < block.lines_.size(); ++line) {
    spans.clear();
    // Sized once for the line, so the list grows at most once per line.
    size_t selected = 0;
    for_each_cluster(block, line, [&](const Cluster& c) {
      if (!c.excluded && c.offset >= start && c.offset < end) ++selected;
    });
    spans.reserve(selected);
    for_each_cluster(block, line, [&](const Cluster& c) {
      if (!c.excluded && c.offset >= start && c.offset < end) spans.emplace_back(c.x, c.x + c.advance);
    });
    if (spans.empty()) continue;
    std::sort(spans.begin(), spans.end());
    const ct::LineBox& box = block.lines_[line];
    auto close = [&](float left, float right) { out.push_back({left, box.top, right - left, box.height}); };
    float left = spans[0].first, right = spans[0].second;
    for (size_t i = 1; i < spans.size(); ++i) {
      if (spans[i].first <= right + kMergeGap) {
        right = std::max(right, spans[i].second);
      } else {
        close(left, right);
        left = spans[i].first;
        right = spans[i].second;
      }
    }
    close(left, right);
  }
}

std::optional<std::vector<ct::LineBox>> PlatformTextGeometry::line_metrics(const ct::LaidOutText* value) const {
  const text::TextLines* block = text_block(value);
  if (!block) return std::nullopt;
  return block->lines_;
}

ct::CaretStop PlatformTextGeometry::offset_at_point(const ct::LaidOutText* value, float x, float y) const {
  const text::TextLines* block = text_block(value);
  if (!block) return {0, true};
  return text_geometry::offset_at_point(*block, x, y);
}

std::optional<ct::CaretRect> PlatformTextGeometry::caret_at(const ct::LaidOutText* value, uint32_t offset,
                                                            bool downstream) const {
  const text::TextLines* block = text_block(value);
  if (!block) return std::nullopt;
  return text_geometry::caret_at(*block, offset, downstream);
}

void PlatformTextGeometry::selection_rects(const ct::LaidOutText* value, uint32_t start, uint32_t end,
                                           std::vector<ct::SelectionRect>& out) const {
  if (const text::TextLines* block = text_block(value)) text_geometry::selection_rects(*block, start, end, out);
}

std::shared_ptr<const ct::TextGeometry> make_text_geometry() { return std::make_shared<const PlatformTextGeometry>(); }

}  // namespace qel_platform_windows::text_geometry
