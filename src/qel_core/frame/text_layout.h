// Helpers of the frame update's text measuring: whether an earlier text
// layout can serve again, tests of candidate layouts, and publishing a
// finished layout to the platform and the script. The text system (layout
// building, measuring, line breaking) does the work; these only call it and
// compare what it answers.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "qel_core/layout/text_lines.h"
#include "qel_core/records/element_event.h"
#include "qel_core/text/text_system.h"
#include "qel_core/records/view_update.h"

namespace qel_core::state {
struct CoreState;
}  // namespace qel_core::state

namespace qel_core::frame {

// The parts of a text element's text record that the helpers read and
// write.
struct TextLayoutRecord {
  text::SharedLaidOutText layout;
  // The parameters the layout was made from, and those that apply now.
  text::SharedTextParams params;
  text::SharedTextParams current_params;
  records::RectF box;
  // Set while `layout` is known to match `current_params`.
  bool valid = false;
};

// The lines of a laid-out text of the line-layout kind, with empty texts;
// none for any other kind.
layout::TextLines downcast_any(const text::SharedLaidOutText& layout);

// The record's layout when it can stand for the current parameters in
// `box`: only a valid layout made for exactly that box (a NaN never
// equals). The record then takes the current parameters (when their runs
// lay out alike) or the old ones with the current placeholders and
// attachments, and stops being valid. Answers (params, layout).
std::optional<std::pair<text::SharedTextParams, text::SharedLaidOutText>> reuse_text_layout(TextLayoutRecord& record,
                                                                                            records::RectF box);

// What a candidate layout is tested against: the text system, the layout
// built from the element's parameters, and a height limit.
struct TextLineContext {
  text::TextSystem* system = nullptr;
  text::TextLayout* layout = nullptr;
  float height_limit = 0;
};

// 2 when the text is taller than the limit at `width` or has no lines; 1
// when it breaks into lines whose last is shorter than a quarter of
// `width`; else 0.
std::uint8_t text_line_check(const TextLineContext& context, float width);

struct TextFitContext {
  text::TextSystem* system = nullptr;
  float width = 0;
  float height_limit = 0;
};

// Whether the candidate fits within half a point: its size without a line
// limit, against the limit height (or its own height with its line limit,
// when lower) and the width.
bool text_fits(const TextFitContext& context, const text::SharedTextParams& candidate);

// A cached single-box layout and a new request for it.
struct SingleBoxCache {
  bool measured = false;
  float min_width = 0;
  float max_width = 0;
  float height = 0;
  const void* text_record = nullptr;
};
struct SingleBoxRequest {
  float width = 0;
  float height = 0;
  const void* text_record = nullptr;
  // The text record's mode bytes and flag.
  std::uint8_t mode = 0;
  std::uint8_t second_mode = 0;
  bool flag = false;
  std::string_view text;
};

// Whether the cached layout serves the request at (width, height): the
// same text record, the height, both widths in the cache's range, a mode
// that allows reuse, and no right-to-left character in the text.
bool text_layout_reusable(const SingleBoxCache& cache, const SingleBoxRequest& request, float width, float height);

// Whether the text holds a character of a right-to-left script.
bool has_rtl_characters(std::string_view text);

struct PublishedText {
  records::NodeId node = 0;
  // The element's text, whose UTF-16 ranges the lines name.
  std::string_view text;
  // The element listens for `onTextLayout`.
  bool send_lines = false;
  // Its text shadow and selection colour.
  records::TextPaint paint = {};
};

// Stores the layout in the record (not valid afterwards), sends it to the
// platform (SetTextLayout), and with `send_lines` queues `onTextLayout`
// for the node with its lines, each line's text cut from the element's
// text, and keeps the layout for that delivery in
// `CoreState::pending_text_layouts`.
void publish_text_layout(state::CoreState& core, TextLayoutRecord& record, text::SharedLaidOutText layout,
                         text::SharedTextParams params, records::RectF box, const PublishedText& published);

// Whether two boxes are the same to the last bit of each field.
bool same_box(const records::RectF& a, const records::RectF& b);

// The `onTextLayout` payload: one object per line (text, start, end, x, y,
// width, height, baseline).
qel_util::JsonValue text_lines_payload(const layout::TextLines& lines);

}  // namespace qel_core::frame
