// What the built-in menu of selected text acts on: the selection of one
// text view, or the selection gesture across the text views of a
// selectable container. Copying puts the selected text on the clipboard
// (a container's pieces laid out as a document); selecting all selects the
// whole text of the view, or of every piece of the container.
#pragma once

#include <cstdint>
#include <string>

#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::surface {
class Surface;
}
namespace qel_platform_windows::text_input {
struct TextField;
}

namespace qel_platform_windows::selectable_view {

// The text selected in `owner`: a container's gesture when it belongs to
// the surface and to that container, else the view's own selection; empty
// when nothing is selected. The gesture stays in its slot.
std::u16string selected_text(std::uint64_t surface_key, view::View& owner);

// Puts `selected_text` on the clipboard; nothing when it is empty or the
// clipboard cannot be opened. Answers whether it did.
bool copy_selection(std::uint64_t surface_key, view::View& owner);

// Whether Ctrl+C in the surface's focused text field copies the window's
// selected text instead of the field's: never while the field has a
// selection of its own; yes when a text view of the window owns the
// thread's single-view selection, or the window's container gesture
// selects something.
bool window_has_copyable_selection(surface::Surface& surface, const text_input::TextField& field);

// Selects the whole text of `owner`: a selectable container's pieces as one
// gesture of the surface (any other gesture and a single view's selection
// end; a container without pieces is left with no selection), else the
// view's own text.
void select_all(std::uint64_t surface_key, view::View& owner);

// The script's clearSelection on `view`: the thread's selection goes when
// it involves the view (the text view that owns the single-view selection,
// or the container of the selection gesture, is the view, lies inside it or
// holds it); a selection elsewhere stays.
void clear_for_view(view::View& view);

// The script's selectAll on `view`: the outermost selectable container
// from the view up selects all of its texts (`select_all`); without one, a
// selectable text view selects its own text, and any other view nothing.
void select_all_for_view(std::uint64_t surface_key, view::View& view);

}  // namespace qel_platform_windows::selectable_view
