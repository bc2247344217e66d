// The animations that mounting starts on a view instead of applying a
// change at once: a removed view fades or shrinks out, a moved or resized
// view glides to its new frame, a paint change with a transition blends,
// a single-coloured text changes colour smoothly, and a paint block that
// names a motion preset loops it on the view.
//
// The layout animations come from the batch's `LayoutAnimation` (its
// `remove` transition for removals, `update` for frame changes); paint and
// text colour transitions from the transition spec of the view's new paint
// block. Nothing animates with the window's reduce-motion setting on, nor
// on the navigation views (navigator, its pages, stacks, screens, modals)
// and a navigator's children, which navigation moves itself.
//
// A view that starts an animation is listed once in the tables'
// `animating` list; after the batch the surface gives each listed view a
// frame callback that steps it (`run_view_animations`).
#pragma once

#include <optional>
#include <span>

#include "qel_core/records/view_update.h"
#include "qel_core/text/text_runs.h"
#include "qel_platform_windows/mount/mount_state.h"
#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::surface {
struct Surface;
}

namespace qel_platform_windows::mount {

// Starts the exit of a view being removed; true when its removal waits for
// the exit to end (a view already exiting answers true and starts nothing).
bool animate_removal(WindowTables& tables, view::View& view,
                     const std::optional<qel_core::records::LayoutTransition>& remove);

// After a frame change has been stored: glides from `old_frame` to the new
// frame, putting the old one back for now. A view's first frame (all zero)
// never glides.
void animate_frame(WindowTables& tables, view::View& view, const view::RectF& old_frame,
                   const std::optional<qel_core::records::LayoutTransition>& update);

// The frame a running glide ends at (so re-sending it restarts nothing),
// else the view's own. A reference: the frame compared to it is read in
// place, not stored in two halves and loaded whole.
const view::RectF& frame_heading_to(const view::View& view);

// After a new paint block has been stored: blends from `old` to it
// when the block's transition asks for it and the blocks differ in a group
// it names. A view's first paint block (the untouched default) never
// animates. The block a running blend is heading for, sent again, leaves
// the blend running.
void animate_paint(WindowTables& tables, view::View& view, const qel_util::SharedRecord<view::NodePaint>& old);

// After a new paint block has been stored: starts the looping preset the
// block names (a preset already running as named goes on), or stops the
// running one when it names none or reduce motion is on.
void animate_motion(WindowTables& tables, view::View& view);

// After new text has been stored: changes the text's one colour smoothly
// when both the old and the new text are plain and of one colour each.
void animate_text_color(WindowTables& tables, view::View& view,
                        std::span<const qel_core::text::TextRun> old_runs,
                        std::span<const qel_core::text::TextRun> new_runs);

// After an insertion: animations the view had running go on (a view whose
// animations all ended loses its animator), and under the batch's `create`
// transition a view not laid out yet (its frame all zero) fades or grows
// in, unless reduce motion is on or the view is one that layout animations
// leave alone.
void animate_appearance(WindowTables& tables, view::View& view,
                        const std::optional<qel_core::records::LayoutTransition>& create);

// A view inserted again stays: an exit of its own stops and it is drawn
// whole again; the views removed inside it that its exit was to take away
// are unmounted now.
void cancel_exit(WindowTables& tables, view::View& view);

// Drops the view's animator, and its motion-cache entries with it.
void drop_animator(view::View& view);

// Gives each view listed in the tables' `animating` list a frame callback
// that steps its animations; a finished exit takes the view out of its
// parent.
void run_view_animations(surface::Surface& surface);

}  // namespace qel_platform_windows::mount
