// What the UI thread reports about single views: where a native scroll view
// is scrolled to, whether a list reached its end, which nodes it shows, its
// pacing switch, a native text input's scroll metrics and value, a scroll
// view's reported value, and sizes that native views measured.
//
// Reports arrive more often than frames. Each handler only records what the
// next frame update needs (offsets, flags, queued keys) in the element's
// records and in `CoreState`; none allocates per report once the element's
// records exist. An unknown NodeId is ignored.
#pragma once

#include "qel_core/state/core_state.h"
#include "qel_core/events/reports/log.h"
#include "qel_core/messages/engine_event.h"

namespace qel_core::core::reports {


// The scroll view takes the reported offset; the programmatic scroll and
// the pending scroll steps the report confirms (sequence not above the
// report's) are done. A list takes the offset along its axis; a culling
// view asks for a frame, the lists it windows for a window update; a
// moved view re-places the overlays anchored inside it and wakes the
// followers. The view's velocity takes a sample.
void scroll_report(CoreState& core, const engine_event::ScrollOffset& report);

// A list reached its end (state 3): a ScrollToEnd request goes out once
// per reached end; any other state withdraws the requests it queued.
void end_report(CoreState& core, const engine_event::ViewValue& report);

// The visible nodes replace `reported_ids` (none: the list empties).
void visible_nodes_report(CoreState& core, engine_event::NodeList& report);

// The pacing switch of paced attaching; a change asks for a frame while
// views cull. The script learns the byte.
void pacing_report(ScriptDelivery* host, CoreState& core, const engine_event::SettingsByte& report);

// A text input's scroll offset, content size and viewport size, for the
// scroll watches.
void input_scroll_report(CoreState& core, const engine_event::TextFieldMetrics& report);

// A text input's value: a mounted input's text block is refreshed; an
// unmounted one waits in `text_input_queue` (once) until it is mounted.
void input_value_report(CoreState& core, engine_event::TextInputValue& report);

// A scroll view's reported value (its zoom scale).
void input_metric_report(CoreState& core, const engine_event::ScrollValue& report);

// A view measured by the UI side took a size: its layout leaf is laid out
// again with it.
void measured_size_report(CoreState& core, const engine_event::MeasuredSize& report);

// The queued text inputs that are mounted now get their text block
// refreshed and leave the queue; gone ones leave it too. Run by the frame
// update after paced attaching.
void refresh_mounted_inputs(CoreState& core);

}  // namespace qel_core::core::reports
