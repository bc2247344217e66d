// The UI thread's window reports: the main window's size and the other
// windows' sizes and insets (a burst of them is a live resize), the anchors
// the windows describe by id, the area an anchored overlay's window may
// take, a window root's inset value, interaction states (some held back for
// a while), text and full relayouts, and the system palette.
//
// Reports arrive more often than frames: each handler only records what the
// next frame update needs and raises the flags that make it lay out. The
// engine turn calls `end_expired_holds` to end a live resize and the
// interaction holds whose deadline passed. Engine thread only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "qel_core/state/core_state.h"
#include "qel_core/events/reports/log.h"
#include "qel_core/messages/engine_event.h"
#include "qel_core/records/time.h"

namespace qel_core::events::reports {

// How long after a resize the next one still belongs to the same burst.
inline constexpr records::Duration kResizeBurst{0, 120'000'000};
// An area edge closer than this to the window's edge limits nothing.
inline constexpr float kAreaEdgeSlack = 0.5f;
// The interaction state bit that a held report keeps until its deadline.
inline constexpr std::uint16_t kHeldStateBit = 0x1;

// The clock a report is handled at: now, and whether the thread's clock is
// under manual control (then no live resize starts: a driven clock jumps,
// and a test sees each frame laid out in full).
struct ReportClock {
  records::Instant now;
  bool manual = false;
};
// The thread's clock as the engine message handling reads it.
ReportClock thread_clock();

// A resize report's effect on the burst: a second report before the burst
// deadline starts a live resize (a new layout generation); every report
// moves the deadline to now plus kResizeBurst.
void note_resize(state::CoreState& core, const ReportClock& clock);

// The main window's content size. A new size (NaN always differs) is
// stored, the root is laid out at it (the scroll anchors are captured
// first), and the environment's window size follows; the reported size is
// kept whatever it is.
void window_resized(state::CoreState& core, const ReportClock& clock, messages::SizeF size);

// A window's size and insets. A known window root stores a changed size or
// changed insets (its env() insets follow them) and asks for layout; the
// window's entry in `window_sizes` is updated, or appended for a window of
// the window table.
void window_size_report(state::CoreState& core, const ReportClock& clock, const messages::ViewFrame& report);

// The anchor rectangle or point a window reported (none: it is gone).
void anchor_report(state::CoreState& core, std::int32_t window, std::optional<tree::ExternalAnchor> anchor);

// The area an overlay anchored to a reported point may take: stored as the
// room on each side of the point; a side whose area edge lies within
// kAreaEdgeSlack of the window's edge has no limit. A change asks for
// layout.
void overlay_area_report(state::CoreState& core, const messages::OverlaySpaceReport& report);

// A window root's insets (top, right, bottom, left) alone: stored as the
// size report stores them. Another node changes nothing.
void insets_report(state::CoreState& core, records::NodeId window, const std::array<float, 4>& insets);

// A window root's inset value: kept when the flag is set and the value is
// zero or positive and finite; none otherwise.
void inset_report(state::CoreState& core, const messages::NodeValue& report);

// The interaction state of a known element.
void focus_report(state::CoreState& core, const messages::InteractionState& report);

// An interaction state whose loss of the pressed bit waits for `hold`: a
// zero hold, reduced motion, a report that keeps the bit itself or a
// manual clock apply the state at once; otherwise the element keeps the bit
// until the hold passes. A new report for the element replaces its hold.
void timed_focus_report(state::CoreState& core, const ReportClock& clock,
                        const messages::InteractionStateWithHold& report);

// Ends, at `now`, a live resize whose burst is over (the text blocks it
// left stale are laid out again) and the interaction holds that are due.
// Answers whether anything ended.
bool end_expired_holds(state::CoreState& core, records::Instant now);
// The earliest deadline `end_expired_holds` waits for, if any.
std::optional<records::Instant> next_hold_deadline(const state::CoreState& core);

// Every text block is laid out again.
void text_relayout(state::CoreState& core);

// Every text block, and every mounted element: each is invalidated and laid
// out again, each scroll view sends its content size again and each sticky
// list is sent again.
void full_relayout(state::CoreState& core);

// The system palette: its tokens lay over the application's (none clears
// them); while a palette is in force the root's text takes its foreground.
void palette_report(state::CoreState& core, const messages::ThemeTokensReport& report);

}  // namespace qel_core::events::reports
