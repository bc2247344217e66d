#include "qel_platform_windows/text_input/text_field.h"

#include <algorithm>

#include "qel_core/text/text_runs.h"
#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::text_input {

bool set_value(view::View& view, std::string value, std::uint32_t revision) {
  TextField* field = view.text_field.get();
  if (field == nullptr) return false;
  if (revision < field->revision) return true;
  field->value = std::move(value);
  field->revision = revision;
  const std::uint32_t length = qel_core::text::utf16_len(field->value);
  field->selection = {std::min(field->selection.first, length), std::min(field->selection.second, length)};
  return false;
}

void set_selection(view::View& view, std::uint32_t start, std::uint32_t end) {
  TextField* field = view.text_field.get();
  if (field == nullptr) return;
  const std::uint32_t length = qel_core::text::utf16_len(field->value);
  start = std::min(start, length);
  end = std::min(end, length);
  field->selection = {std::min(start, end), std::max(start, end)};
}

}  // namespace qel_platform_windows::text_input
