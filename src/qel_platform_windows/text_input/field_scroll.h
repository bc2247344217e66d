// The script's scrollTo on a text field: the field's editable-text service
// scrolls its text to a vertical offset given in DIPs.
#pragma once

#include <cstdint>

namespace qel_platform_windows::view {
class View;
}

namespace qel_platform_windows::text_input {

// The service's scroll offset for `y` DIPs: the service lays its text out
// in DIPs whatever the window's scale, so the offset is `y` rounded;
// negative values and NaN are 0, values past 2,147,483,647 that value.
std::int32_t scroll_offset(float y);

// Scrolls the view's text field to `y` DIPs: EM_SETSCROLLPOS with {0,
// scroll_offset(y)} (the service keeps it within its text),
// then the view is repainted, the service's client rectangle made for the
// view's box again and the field's changes reported (its caret's new place
// to a view that listens for CaretMove). A view without a text field, a
// field without a service and one not hosted yet (its view never had a
// size) ignore it.
void scroll_to(view::View& view, float y);

}  // namespace qel_platform_windows::text_input
