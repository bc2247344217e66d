// The mount handlers: how each element change is carried into a view and
// into the window's side tables, and what it marks for repaint.
//
// `mount::apply_update` finds the views and calls these in the order each
// change needs. All of them run on the UI thread inside the surface's frame
// update.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "qel_core/records/view_update.h"
#include "qel_platform_windows/mount/mount_state.h"
#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::mount {

// Takes a view out of its parent for good or until it is inserted again:
// keyboard and text-field focus held in its subtree is dropped, a screen's
// page translation returns to (0, 0), and the view is listed for the input
// state of its subtree to be forgotten after the batch.
void unmount_view(WindowTables& tables, view::View& view);

// Drops the keyboard focus (per window) and the text-field focus held by
// the view or a view of its subtree. A view that held the keyboard focus
// is left for the keyboard focus to blur after the batch; a field gets no
// Blur.
void drop_focus_in_subtree(WindowTables& tables, const view::View& view);

// Forgets a destroyed node in the window's tables: pointer interest, the
// drop target (a drag over it is told it left once the batch is applied),
// the motion cache's entries of its view; the view is listed for the input
// state of its subtree to be forgotten after the batch.
void release_node(WindowTables& tables, view::View& view);

// The layout frame. Nothing for a window's root or an unchanged frame; a
// navigation stack takes only the size. A move keeps the view's content
// stamp (`view::mark_moved`), a resize marks it dirty; an image view's
// running request is checked against the new size. Under the batch's
// `update` transition the view glides there; the frame a glide is heading
// for counts as the current one.
void set_frame(WindowTables& tables, view::View& view, view::RectF frame,
               const std::optional<qel_core::records::LayoutTransition>& update = std::nullopt);

// The interaction states the script wants reported (bit 0 pressed, bit 1
// hovered); states outside the mask are cleared except focused.
void set_reported_states(WindowTables& tables, view::View& view, std::uint16_t mask);

void set_event_flags(WindowTables& tables, view::View& view, view::EventFlags flags);

// Holds the paint record in `paint_props` (none: the default record). A
// change that only affects
// composition (compositing filters, the transition spec) is a
// `view::mark_moved`; anything else marks the view dirty. The block's own
// transition may blend the change in.
void set_paint(WindowTables& tables, view::View& view, std::shared_ptr<const view::NodePaint> paint);

// The view's transform: a change moves the view's picture without changing
// it, so it is a `view::mark_moved`.
void set_transform(view::View& view, std::shared_ptr<const view::NodeTransform> transform);

// Replaces the text content, keeping, resetting or dropping the selection
// record by whether the new text is selectable and differs; a change of the
// text's one colour may blend in.
void set_text(WindowTables& tables, view::View& view, const qel_core::records::SetTextLayout& text);

// Whether changing paint block `a` into `b` needs only recompositing: `b`
// equals `a` but for the filter list and the transition spec, and every
// filter of either block other than the compositing kinds (blur and
// brightness) sits at its identity amount.
bool is_compositing_only(const view::NodePaint& a, const view::NodePaint& b);

void update_pointer_interest(WindowTables& tables, view::View& view);
void update_drop_target(WindowTables& tables, view::View& view);
void note_accessibility_change(WindowTables& tables, view::View& view);

// Every hosted entry of the view fills the view's frame.
void fit_hosted_to_frame(view::View& view);

}  // namespace qel_platform_windows::mount
