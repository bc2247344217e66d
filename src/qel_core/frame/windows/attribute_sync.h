// The frame update's window attribute sync (phase 29). The window element
// and the desktop module record attribute changes as the window's pending
// attributes (`queue_window_attributes`); once a frame, windows in ascending
// id order, the pending changes are taken and compared with what the
// platform was told (`WindowRecord::sent`): the fields that are set and
// differ form one `SetAttributes` desktop request for the window, merged
// into `sent` (`style::window_value`). The request goes just before the
// first queued window request (`Request`: show, focus, resize ...) of the
// same window, so the attributes apply first; else at the end.
//
// Engine thread only.
#pragma once

#include "qel_core/records/node_id.h"
#include "qel_core/style/window_attributes.h"

namespace qel_core::state {
struct CoreState;
}

namespace qel_core::frame::windows {

// Lays `change` over the window's pending attributes; false when the core
// keeps no record of that window.
bool queue_window_attributes(state::CoreState& core, records::NodeId window, const style::WindowAttributes& change);

// The window's size-to-content mode from attributes that give one: the
// mode it opens with (`opening`), else a later change, its override. A
// change of the main window's mode lays its root out again. Nothing for a
// window the core keeps no record of.
void note_size_to_content(state::CoreState& core, records::NodeId window, const style::WindowAttributes& attributes,
                          bool opening);

// The fields of `pending` that are set and differ from `sent`; the others
// unset.
style::WindowAttributes changed_attributes(const style::WindowAttributes& pending,
                                           const style::WindowAttributes& sent);

// Whether any field is set.
bool any_attribute_set(const style::WindowAttributes& attributes);

// Takes the window commands that elements recorded in the dispatcher: the
// attribute forms are laid over their windows' pending attributes, the
// other forms go to the view commands; the sync below starts with it, and
// the frame update runs it alone when the core keeps no window.
void take_element_window_attributes(state::CoreState& core);

void sync_window_attributes(state::CoreState& core);

}  // namespace qel_core::frame::windows
