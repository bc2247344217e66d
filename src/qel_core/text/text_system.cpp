#include "qel_core/text/text_system.h"

namespace qel_core::text {

bool same_params(const TextParams& a, const TextParams& b) {
  const StyledText& x = a.styled;
  const StyledText& y = b.styled;
  if (a.attachment_ids != b.attachment_ids || a.selectable != b.selectable) return false;
  if (!layout_inputs_equal(x, y) || !run_styles_equal(x.runs, y.runs) || !spans_equal(x.spans, y.spans)) return false;
  if (x.base_style.has_value() != y.base_style.has_value()) return false;
  return !x.base_style || layout_params_equal(*x.base_style, *y.base_style);
}

}  // namespace qel_core::text
