// Scroll views on the UI thread: offsets and their reports, programmatic
// scroll requests, gestures with the per-frame step, and zoom.
//
// Every offset change passes `set_offset`, which marks the view changed
// and registers its frame callback; the callback (`frame_step`) runs at the
// surface's next frame, moves momentum and animations along, fades the
// indicator and sends one position report (EngineEvent 32, preceded by a
// zoom report, 38, when the zoom changed) however many changes the frame
// had. A view that is not shown by a window reports at once. The animated
// values bound to the view (its offset less the leading inset, and for a
// vertical view how far its content is pulled below its start) take each
// change at once; at the scroll's end the snapping values that follow the
// offset glide to a bound.
//
// Offsets are logical pixels of the zoomed content with the leading content
// inset included (an offset equal to the leading inset shows the content at
// its laid-out place); the engine hears the offset less that inset. Times
// are milliseconds of surface time, velocities pixels per millisecond.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "qel_core/records/event_kind.h"
#include "qel_core/records/view_update.h"
#include "qel_platform_windows/surface/surface.h"
#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::scroll {

inline constexpr std::string_view kLogTarget = "qel_core::scroll";

using qel_core::records::NodeId;
using view::Vec2;
using view::View;
using view::ViewRef;

// How long requested animations, bounce-backs and zoom animations run.
inline constexpr double kAnimationMs = 300;
// The indicator stays for this long after the last activity, then fades
// over kIndicatorFadeMs.
inline constexpr double kIndicatorRestMs = 700;
inline constexpr double kIndicatorFadeMs = 300;

// The scroll range per axis.
struct Range {
  float min_x = 0, max_x = 0, min_y = 0, max_y = 0;
};

// The surface's clock in milliseconds.
double now_ms(const surface::Surface& surface);

// How far the zoomed content reaches beyond the viewport, per axis.
Vec2 extent(const View& view);
Range scroll_range(const View& view);
// The offset the engine hears: clamped into [0, extent], less the leading
// inset (NaN counts as 0).
Vec2 reported_offset(const View& view);
// The deceleration rate of momentum (its `deceleration_rate` when strictly
// between 0 and 1, else 0.99 for a view that snaps, else 0.998).
double deceleration(const View& view);
// 2 without scroll state; 1 with a snap interval or snap offsets; else
// whether the view pages.
std::uint8_t snaps(const View& view);
// The unzoomed content point under a viewport point at `zoom`.
Vec2 content_point_under(const View& view, float zoom, Vec2 point);
// The offset that puts a point of the unzoomed content under a viewport
// point at the current zoom, clamped into the range.
Vec2 offset_for_focus(const View& view, Vec2 content_point, Vec2 anchor);

// Whether a wheel delta would move the view (with scroll state) by more
// than half a pixel within its range at its size.
bool can_scroll_by(const View& view, float dx, float dy);

// --- Offsets, reports and requests ---

// The single writer of the offset after mounting. A NaN coordinate keeps
// the current one.
void set_offset(surface::Surface& surface, View& view, float x, float y);
// Scrolls by a delta within the range (the wheel step): at once, or along
// a short eased curve that the frame step samples and that a new step
// while it runs re-aims from where it is at its speed. A horizontal view
// moves by dx (reversed when mirrored), any other by dy, a zooming one by
// both. Nothing for a view whose scrolling is off.
void scroll_by(surface::Surface& surface, View& view, float dx, float dy, bool animated);
// Registers the view's frame callback and keeps the ticker running.
void schedule_tick(surface::Surface& surface, View& view);
// Sends the pending zoom and position reports.
void report(surface::Surface& surface, View& view);
// Sends a scroll element event (onScrollEnd, onMomentumStart ...) with the
// reported offset when the script listens for it.
void emit_event(surface::Surface& surface, View& view, qel_core::records::EventKind kind);
// Ends momentum and animations (onMomentumEnd for those that promise it).
void settle_scroll(surface::Surface& surface, View& view);
// An eased animation to (x, y) over `duration_ms`, begun `started_ms_ago`
// (a wheel notch's starts a frame back, so that its first tick moves it).
void animate_to(surface::Surface& surface, View& view, float x, float y, double duration_ms, bool momentum_end,
                bool scroll_end, double started_ms_ago = 0);
// A scroll request for the view: ScrollTo, ScrollToEnd, ZoomTo; an index
// scroll is only logged. A text field's ScrollTo scrolls its text
// (text_input/field_scroll.h).
void apply_command(surface::Surface& surface, View& view, const qel_core::records::ViewCommand& command);

// After a batch of view updates, with the view tree free: the scroll
// requests of the batch, then the animations and settles that the
// appliers asked for.
void apply_batch_work(surface::Surface& surface);

// --- Sticky views ---

// The sticky view's offset along the axis: how far the content scrolled past
// `start` (plus the animated `extra`), kept within [min(span, 0),
// max(span, 0)] with span = end - start (0 for a NaN span).
float sticky_offset(float position, float start, float end, float extra);
// Moves every sticky view of the scroll view by its offset at the current
// scroll position (the offset along the axis less the leading inset),
// marking the views whose translation changed. With no graph, animated
// extras count 0; with no view table, the views are searched in the scroll
// view's subtree.
void apply_sticky_offsets(const graph::AnimationGraph* graph, const mount::ViewTable* views, View& scroll_view);
// The same with the surface's graph and view table, each when it is not
// being changed.
void apply_sticky_offsets(surface::Surface& surface, View& scroll_view);

// --- Gestures and the frame step ---

// The pointer moved by (dx, dy) during a drag (phase 1): the content
// follows, rubber-banded beyond the range when the view bounces.
void drag_move(surface::Surface& surface, View& view, float dx, float dy);
// A mouse press at `local` (view coordinates) on the shown indicator's
// thumb (its 12-DIP band, 4 DIPs longer than the thumb at each end) starts
// an indicator drag: momentum and animations end, the indicator shows at
// full opacity, onScrollDragStart is sent. Answers whether it did.
bool begin_thumb_drag(surface::Surface& surface, View& view, Vec2 local);
// The pointer moved during an indicator drag (phase 2).
void drag_indicator(surface::Surface& surface, View& view, float dx, float dy);
// A drag or wheel gesture ended with the pointer velocity; `hint`, when not
// zero, is the direction speed used instead: bounce back, snap, glide or
// stop.
void release(surface::Surface& surface, View& view, float vx, float vy, float hint);
// The view's frame callback (`now` in seconds of surface time).
surface::FrameAnswer frame_step(View& view, surface::Surface& surface, double now_seconds);
// Arms the one-shot timer that wakes the indicator fade; false (after the
// warning) when no timer could be set.
bool arm_fade_timer(surface::Surface& surface, View& view, std::uint64_t ms);

// --- Zoom ---

// ZoomTo: the scale clamped into the zoom range about `center` (a point of
// the unzoomed content; none: the point under the viewport's centre).
void zoom_to(surface::Surface& surface, View& view, float scale, std::optional<Vec2> center, bool animated);
void start_zoom_animation(surface::Surface& surface, View& view, float from_zoom, float to_zoom, Vec2 from_point,
                          Vec2 to_point, Vec2 anchor);

// A pinch step from the pointer code. With `zoom_view` the scroll view
// zooms about the focus point (window coordinates); otherwise the pinch
// drives the values bound to the view, which this window does not keep yet.
struct PinchUpdate {
  float focus_x = 0;
  float focus_y = 0;
  ViewRef view;
  float scale = 1;  // relative to the pinch start
  float rotation = 0;
  bool has_scale = false;
  bool has_rotation = false;
  bool zoom_view = false;
};
void pinch(surface::Surface& surface, const PinchUpdate& update);

}  // namespace qel_platform_windows::scroll
