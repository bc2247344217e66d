// Keyboard focus of views other than text fields.
//
// Each window of a surface (1 the main window, else the node id of a
// further window's root view) has at most one focused view, its entry in
// `WindowTables::focused_views`. Text fields keep their own focus record
// (text_input/focus.h) and take precedence in their window: a view that
// takes the focus takes it from the window's field, and a field that takes
// it takes it from the window's view. The focused bit of a view's state
// flags (kStateFocused) follows its entry, and every change of the bit is
// reported to the engine (InteractionState); the script hears Focus and
// Blur for the views that handle them.
//
// An entry is a claim that every read checks (`focused_view`): a view that
// can no longer take the focus, moved to another window or lost its window
// to a focused field is dropped, with its Blur, when next read.
//
// No table borrow is held across a call that sends events, moves the text
// focus or raises automation events.
#pragma once

#include <optional>

#include "qel_core/records/node_id.h"
#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::surface {
class Surface;
}

namespace qel_platform_windows::keyboard {

using qel_core::records::NodeId;

// Whether the view can take the keyboard focus: not an input view (fields
// take it through their own record); `focusable` set, or not given and the
// view handles Press; a positive size with neither it nor an ancestor
// hidden or disabled; nothing on its path suppressed, with pointer events
// none or leaving with an exit animation; and its tree shown by a window.
bool can_take_focus(view::View& view);

// Gives the view the keyboard focus of its window: the window's focused
// field and then its focused view lose it, the window takes the system
// focus, the view's focused bit is set and reported, it hears Focus, the
// focus is announced to automation clients, and, when asked, the scroll
// views around it bring it into sight. Focusing the view that has the
// focus does nothing.
void focus_view(surface::Surface& surface, view::View& view, bool scroll_into_view);

// The window's focused view, after checking its claim (see the file
// comment): a stale entry is removed with its Blur and none answered.
view::ViewRef focused_view(surface::Surface& surface, NodeId window);

// The view loses the focused bit (reported when it had it), then hears
// Blur and is marked dirty.
void clear_focused_flag(surface::Surface& surface, view::View& view);

// Removes the window's entry and clears its view's focused bit; nothing
// without an entry.
void remove_focused_view(surface::Surface& surface, NodeId window);

// After a batch (or navigation outside one): the batch's Focus and Blur
// commands, the focused views that left their window or lost it to a
// layer, and the focus a layer gives back, in order. A view that cannot
// take the focus ignores Focus and a return; Blur takes the focus from the
// view only when it has it; a view that left loses its focused bit and
// hears Blur. A script's focus brings the view into sight, a return does
// not.
void serve_focus_requests(surface::Surface& surface);

// The script's Blur of a view that is no text field: when the view has the
// focus of the window that shows it, the entry goes and the view loses its
// focused bit and hears Blur; a view without the focus is left as it is.
// Answers the window's id.
NodeId blur_view(surface::Surface& surface, view::View& view);

// After a batch: drops the entries whose view is still in a window but can
// no longer take the focus.
void drop_unfocusable_views(surface::Surface& surface);

// Moves the text focus away when the view's field has it.
void blur_text_field(surface::Surface& surface, view::View& view);

// Scrolls each scroll view around the view, innermost first, so that the
// view stands inside it with a margin (a quarter of the viewport, at most
// 16): an animation of 300 ms ending with onScrollEnd. A view larger than
// the viewport that overlaps it is left where it is; a change under half a
// unit is not made.
void scroll_into_view(surface::Surface& surface, view::View& view);

// After every keyboard focus change: the surface's accessibility-only
// focus ends, and while a client listens the element standing for the view
// raises the focus-changed event.
void announce_focus(surface::Surface& surface, view::View& view);

// Focus that automation places on an element that takes no keyboard focus:
// recorded for the surface (`Surface::accessibility_focus`, replacing an
// earlier one) and raised while a client listens; no focused bit, no
// script event.
void set_accessibility_focus(surface::Surface& surface, view::View& view);

// Opens the context menu of the view from the keyboard or automation: the
// nearest view from it up that handles ContextMenu hears it, with its
// bottom-left corner (bottom-right in a right-to-left environment) as the
// point. An input view on the way ends the walk with no menu (fields open
// their own edit menu); so does a selectable text or a context-menu scope
// when the view lies in no scope with a handler (`context_menu_scope`).
// Answers whether a view took the menu. The surface's pending target is
// released first; the scope becomes the new one when a view takes the menu.
bool show_context_menu(surface::Surface& surface, view::View& view);

// The context-menu scope a menu of the view belongs to: the outermost
// scope around it (view::outermost_flagged_ancestor), when a view that
// handles ContextMenu lies between the view and that scope (both
// included) with no input view before it; else null.
view::View* context_menu_scope(view::View& view);

}  // namespace qel_platform_windows::keyboard
