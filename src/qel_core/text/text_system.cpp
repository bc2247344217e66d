#include "qel_core/text/text_system.h"

namespace qel_core::text {

namespace {

bool runs_equal(const std::vector<TextRun>& a, const std::vector<TextRun>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].start != b[i].start || a[i].end != b[i].end || a[i].excluded != b[i].excluded ||
        !style_equal(a[i].style, b[i].style)) {
      return false;
    }
  }
  return true;
}

bool base_styles_equal(const std::optional<TextStyle>& a, const std::optional<TextStyle>& b) {
  if (a.has_value() != b.has_value()) return false;
  return !a || style_equal(*a, *b);
}

}  // namespace

bool same_params(const TextParams& a, const TextParams& b) {
  return a.text == b.text && a.max_lines == b.max_lines && a.single_line == b.single_line &&
         a.base_direction == b.base_direction && a.direction == b.direction &&
         a.ellipsis_mode == b.ellipsis_mode && a.align == b.align && a.rtl == b.rtl &&
         a.locale == b.locale && a.selectable == b.selectable &&
         a.attachment_ids == b.attachment_ids && boxes_equal(a.placeholders, b.placeholders) &&
         base_styles_equal(a.base_style, b.base_style) &&
         runs_equal(a.runs, b.runs);
}

}  // namespace qel_core::text
