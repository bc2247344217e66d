/*
 * Decides whether an existing text layout can serve again, tests text against width and height
 * limits, and hands a finished layout on. A TextLayoutRecord carries state between two of the
 * steps: publish_text_layout stores layout, parameters and box in it, and reuse_text_layout gives
 * them back for an identical box once the record is marked valid. The measuring checks work
 * through the TextSystem they are given and keep nothing. Line boxes become plain TextLines, which
 * feed both the line check and the script event.
 */
#include "qel_core/frame/text_layout.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "qel_core/state/core_state.h"
#include "qel_core/text/text_runs.h"
#include "qel_util/utf.h"

namespace qel_core::frame {

// Exact float comparison, so the slightest change in position or size counts as a different box.
bool same_box(const records::RectF& a, const records::RectF& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

// A null layout or one of another kind gives an empty list. The text of each line stays empty
// here; publish_text_layout fills it in from the offsets.
layout::TextLines downcast_any(const text::SharedLaidOutText& layout) {
  layout::TextLines out;
  if (!layout || layout->kind() != text::LaidOutKind::LineLayout) return out;
  for (const text::LineBox& b : layout->lines()) {
    out.push_back({std::string(), b.start, b.end, b.left, b.top, b.width, b.height, b.top + b.ascent});
  }
  return out;
}

std::optional<std::pair<text::SharedTextParams, text::SharedLaidOutText>> reuse_text_layout(TextLayoutRecord& record,
                                                                                            records::RectF box) {
  if (!record.valid || !record.layout || !same_box(record.box, box)) return std::nullopt;
  if (!record.params || !record.current_params) return std::nullopt;
  // A hit uses up the mark, so a second call returns nothing until valid is set again. The misses
  // above leave it untouched.
  record.valid = false;
  // Runs that lay out alike (paint-only changes): the current parameters
  // take the layout over.
  if (record.params == record.current_params ||
      text::layout_inputs_equal(record.params->styled, record.current_params->styled)) {
    record.params = record.current_params;
    return std::pair{record.current_params, record.layout};
  }
  // The old runs with the current placeholders and attachments.
  auto merged = std::make_shared<text::TextParams>(*record.params);
  // The changes go into a copy because the old parameters are shared and other holders may still
  // read them.
  merged->styled.inline_objects = record.current_params->styled.inline_objects;
  merged->styled.attachments = record.current_params->styled.attachments;
  merged->attachment_ids = record.current_params->attachment_ids;
  record.params = std::move(merged);
  return std::pair{record.params, record.layout};
}

// Returns 2 when the text is too tall or has no lines, 1 when the last of several lines is
// narrower than a quarter of the width, else 0. At width 200, a last line of 40 gives 1 after
// other lines but 0 on its own.
std::uint8_t text_line_check(const TextLineContext& context, float width) {
  const text::TextSize size = context.system->measure_text(*context.layout, text::kAtWidth, width);
  if (size.height > context.height_limit) return 2;
  const layout::TextLines lines = downcast_any(context.system->layout_lines(*context.layout, width, false));
  if (lines.empty()) return 2;
  if (lines.size() > 1 && lines.back().width < 0.25f * width) return 1;
  return 0;
}

// Compares the height the text needs without a line limit with the height it may take. If three
// lines need 60 and a limit of two allows 40, 40.5 is below 60 and the text doesn't fit. The half
// unit absorbs small measuring differences.
bool text_fits(const TextFitContext& context, const text::SharedTextParams& candidate) {
  text::TextSystem& system = *context.system;
  auto unlimited = std::make_shared<text::TextParams>(*candidate);
  unlimited->styled.line_limit = 0;
  std::unique_ptr<text::TextLayout> free_layout = system.build_layout(unlimited, {});
  const text::TextSize free_size = system.measure_text(*free_layout, text::kAtWidth, context.width);
  float other = std::numeric_limits<float>::infinity();
  if (candidate->styled.line_limit != 0) {
    std::unique_ptr<text::TextLayout> limited = system.build_layout(candidate, {});
    other = system.measure_text(*limited, text::kAtWidth, context.width).height;
  }
  return std::min(other, context.height_limit) + 0.5f >= free_size.height && free_size.width <= context.width + 0.5f;
}

bool has_rtl_characters(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    const auto [c, length] = text::decode_at(text, i);
    // Advancing by at least one byte keeps the loop from stalling if a decode reports length zero.
    i += std::max<std::size_t>(length, 1);
    if ((c >= 0x0590 && c <= 0x08FF) || (c >= 0xFB1D && c <= 0xFDFF) || (c >= 0xFE70 && c <= 0xFEFF) ||
        (c >= 0x10800 && c <= 0x10FFF) || (c >= 0x1E800 && c <= 0x1EFFF)) {
      return true;
    }
  }
  return false;
}

bool text_layout_reusable(const SingleBoxCache& cache, const SingleBoxRequest& request, float width, float height) {
  if (!cache.measured || request.height != height) return false;
  // Both the requested width and the new one must lie in the cached range, ends included. With 80
  // to 120, a request of 100 passes with a width of 110 but not 130. The negated form also rejects
  // NaN.
  if (!(request.width >= cache.min_width && request.width <= cache.max_width)) return false;
  if (!(width >= cache.min_width && width <= cache.max_width)) return false;
  if (request.text_record != cache.text_record) return false;
  if (request.mode == 2 || request.mode == 3 || request.mode == 4) return false;
  if (request.mode == 0 && (request.flag || request.second_mode == 1)) return false;
  // Comes last because it may walk the whole text.
  return !has_rtl_characters(request.text);
}

qel_util::JsonValue text_lines_payload(const layout::TextLines& lines) {
  qel_util::json::JsonArray out;
  out.reserve(lines.size());
  for (const layout::TextLine& l : lines) {
    qel_util::json::JsonObject o;
    o.emplace("text", l.text);
    o.emplace("start", l.start);
    o.emplace("end", l.end);
    o.emplace("x", double{l.x});
    o.emplace("y", double{l.y});
    o.emplace("width", double{l.width});
    o.emplace("height", double{l.height});
    o.emplace("baseline", double{l.baseline});
    out.emplace_back(std::move(o));
  }
  return out;
}

void publish_text_layout(state::CoreState& core, TextLayoutRecord& record, text::SharedLaidOutText layout,
                         text::SharedTextParams params, records::RectF box, const PublishedText& published) {
  record.layout = layout;
  record.params = params;
  record.box = box;
  record.valid = false;
  if (published.send_lines) {
    layout::TextLines lines = downcast_any(layout);
    // Line offsets count UTF-16 units, so the UTF-8 text is converted before it is cut.
    const std::u16string units = qel_util::utf::utf8_to_utf16_lossy(published.text);
    for (layout::TextLine& line : lines) {
      // End is clamped to the text and start to end, so substr can't throw and the length can't
      // wrap. With 10 units, a line from 8 to 12 yields the last two.
      const std::size_t end = std::min<std::size_t>(line.end, units.size());
      const std::size_t start = std::min<std::size_t>(line.start, end);
      line.text = qel_util::utf::utf16_to_utf8_lossy(std::u16string_view(units).substr(start, end - start));
    }
    // The payload has to be built before lines is moved into the pending entry below.
    core.script_events.push_back({records::ElementEvent{records::Json{text_lines_payload(lines)}, published.node,
                                                        records::EventKind::TextLayout}});
    // The delivery of that event finds the layout here (an entry of an
    // earlier layout not yet delivered is replaced).
    std::vector<std::uint32_t> ids = params ? params->attachment_ids : std::vector<std::uint32_t>{};
    // Sorting comes first because unique drops only adjacent repeats: 7, 3, 7 becomes 3, 7.
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
    core.pending_text_layouts.insert_or_assign(
        published.node, std::make_shared<const state::TextLayoutEntry>(state::TextLayoutEntry{
                            std::make_shared<const layout::TextLines>(std::move(lines)), params, layout,
                            std::make_shared<const std::vector<std::uint32_t>>(std::move(ids))}));
  }
  std::shared_ptr<const records::TextPaint> paint;
  // Default paint is sent as a null pointer.
  if (published.paint != records::TextPaint{}) paint = std::make_shared<const records::TextPaint>(published.paint);
  core.view_updates().emplace_back(records::SetTextLayout{published.node, params, layout, box, std::move(paint)});
}

}  // namespace qel_core::frame
