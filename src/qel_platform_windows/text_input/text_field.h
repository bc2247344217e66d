// The text field of an input view (view kind 4), as mounting keeps it.
//
// The engine sends the value the script gave the field together with the
// revision of the field's value that the script saw; the user's edits count
// the field's own revision up. A value made from an older revision than the
// field's own is stale: the user has typed since, and the value is not
// applied (nor, in the same batch, a selection made for it).
#pragma once

#include <cstdint>
#include <string>
#include <utility>

namespace qel_platform_windows::view {
class View;
}

namespace qel_platform_windows::text_input {

struct TextField {
  std::string value;
  std::uint32_t revision = 0;
  // UTF-16 offsets into `value`, start <= end.
  std::pair<std::uint32_t, std::uint32_t> selection{0, 0};
  bool active = false;  // the field has the keyboard focus
};

// Applies a value from the engine; answers true, and changes nothing, when
// `revision` is older than the field's own. A view without a text field
// answers false.
bool set_value(view::View& view, std::string value, std::uint32_t revision);
// Selects start..end, each clamped to the value's UTF-16 length.
void set_selection(view::View& view, std::uint32_t start, std::uint32_t end);

}  // namespace qel_platform_windows::text_input
