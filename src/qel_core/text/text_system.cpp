/*
 * Keeps a short list of line heights by style, compares whole paragraph records, and hands out one
 * shared empty record per thread. The comparison asks for equal layout inputs first and then for
 * the painted and interactive parts.
 */
#include "qel_core/text/text_system.h"

namespace qel_core::text {

std::optional<float> ProbeLineHeights::find(const TextRunStyle& style) const {
  for (const auto& [kept, height] : entries_) {
    if (layout_params_equal(kept, style)) return height;
  }
  return std::nullopt;
}

// Does not look for an equal style, so call it only after find came back empty; once the list is
// full the height is dropped.
void ProbeLineHeights::remember(const TextRunStyle& style, float height) {
  if (entries_.size() < kLimit) entries_.emplace_back(style, height);
}

namespace {

// Positions and the texts that stand for the attachments, by content.
bool attachments_equal(const std::vector<TextAttachment>& a, const std::vector<TextAttachment>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].position != b[i].position || bool(a[i].text) != bool(b[i].text)) return false;
    if (a[i].text && *a[i].text != *b[i].text) return false;
  }
  return true;
}

}  // namespace

bool same_params(const TextParams& a, const TextParams& b) {
  const StyledText& x = a.styled;
  const StyledText& y = b.styled;
  if (a.attachment_ids != b.attachment_ids || a.selectable != b.selectable) return false;
  if (!layout_inputs_equal(x, y) || !run_styles_equal(x.runs, y.runs) || !spans_equal(x.spans, y.spans) ||
      !links_equal(x.links, y.links) ||
      !attachments_equal(x.attachments, y.attachments)) {
    return false;
  }
  // layout_inputs_equal may treat an unset base style like the defaults; here the two differ.
  if (x.base_style.has_value() != y.base_style.has_value()) return false;
  return !x.base_style || layout_params_equal(*x.base_style, *y.base_style);
}

namespace {

// Trivially destructible, so that it still reads true after the slot went.
thread_local bool t_empty_run_gone = false;

// The destructor body runs before the record is released, so the flag is already set by then.
struct EmptyRunSlot {
  SharedTextParams record = std::make_shared<const TextParams>();
  ~EmptyRunSlot() { t_empty_run_gone = true; }
};

}  // namespace

std::expected<SharedTextParams, std::string_view> empty_run_slot() {
  // Has to come before the slot is touched, as using a destroyed thread_local is undefined.
  if (t_empty_run_gone) return std::unexpected(std::string_view(kEmptyRunGone));
  thread_local EmptyRunSlot slot;
  return slot.record;
}

}  // namespace qel_core::text
