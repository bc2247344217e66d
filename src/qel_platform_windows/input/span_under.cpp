/*
 * Finds the text span under a window point by mapping the point into the view, then into its text
 * box, then to a glyph index that is looked up among the spans. It also unpacks the handler flags
 * stored in a span's identity bytes.
 */
#include "qel_platform_windows/input/span_under.h"

#include <cstring>
#include <string>

#include "qel_core/text/selection.h"
#include "qel_platform_windows/input/map_point.h"
#include "qel_platform_windows/text/hit_index.h"
#include "qel_platform_windows/text/lines.h"
#include "qel_platform_windows/view/text_content.h"
#include "qel_util/utf.h"

namespace qel_platform_windows::input {

const qel_core::text::TextSpan* span_under(const view::View& view, float x, float y) {
  if (!view.text || !view.text->params || !view.text->layout || view.text->params->styled.spans.empty()) {
    return nullptr;
  }
  // This check makes the cast below valid; other layout kinds have no lines to hit-test.
  if (view.text->layout->kind() != qel_core::text::LaidOutKind::LineLayout) return nullptr;
  const auto& lines = static_cast<const text::TextLines&>(*view.text->layout);
  const LocalPoint local = local_point(view, x, y);
  const std::u16string units = qel_util::utf::utf8_to_utf16_lossy(view.text->params->styled.text);
  // Layout coordinates start at the text box, not the view: local x 30 with the box at x 12 is
  // tested at 18.
  const text::TextHit at = text::hit_index(lines, units, local.x - view.text->box.x, local.y - view.text->box.y);
  if (!at.inside) return nullptr;
  return qel_core::text::find_range(view.text->params->styled.spans, at.glyph);
}

view::EventFlags span_handlers(const qel_core::text::TextSpan& span) {
  view::EventFlags flags;
  // The bytes hold `low` first and `high` right after it; whatever writes the identity must keep
  // this order and these sizes.
  std::memcpy(&flags.low, span.identity, sizeof flags.low);
  std::memcpy(&flags.high, span.identity + sizeof flags.low, sizeof flags.high);
  return flags;
}

}  // namespace qel_platform_windows::input
