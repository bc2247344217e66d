// A view's own animations: the changes that mounting animates instead of
// applying at once.
//
// `ViewAnimator` is a view's `animator`, made when the first animation
// starts and dropped when none is left. It has five channels besides the
// appearance progress (`enter`, `start_progress`): `frame` (a
// move or resize glides from the old frame to the new one), `paint` (a
// paint block transitions between two owned blocks), `text_color` (a
// single-coloured text changes colour) and `exit` (a removed view fades or
// shrinks out before it leaves its parent). Mounting fills the channels
// (mount/view_animations.h); `step_animator` advances them at each frame
// and writes the animated values into the view.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "qel_core/records/view_update.h"
#include "qel_util/rc.h"

namespace qel_platform_windows::view {

class View;

// How a channel moves over time. Curve types: 0 and 1 springs (`spring`:
// stiffness, damping, mass; `data[0]` the release velocity), 2 linear, 3 a
// cubic Bezier (`data`: x1, y1, x2, y2), 4 a spring fitted to the duration
// (`data[0]`: its damping ratio).
struct ChannelTiming {
  std::uint8_t curve = 2;
  std::array<float, 4> data{0, 0, 1, 1};
  std::array<float, 3> spring{0, 0, 1};
  float delay_ms = 0;     // never negative
  float duration_ms = 0;  // never negative
  // When the channel started, in seconds on the surface's clock: set by the
  // first step that sees the channel, so a change shows its first frame
  // where it starts.
  std::optional<double> start;
  friend bool operator==(const ChannelTiming&, const ChannelTiming&) = default;
};

// A layout transition's timing (springs settle in their settling time).
ChannelTiming layout_timing(const qel_core::records::LayoutTransition& transition);
// A paint transition spec's timing: curve 2 is the spec's Bezier over its
// duration, the others springs with the spec's parameters.
ChannelTiming spec_timing(const qel_core::records::TransitionSpec& spec);
// Delay plus duration, in ms.
inline float total_ms(const ChannelTiming& t) { return t.delay_ms + t.duration_ms; }

// The eased progress at `now` (seconds) of a started channel, and whether
// its time is over. Before its delay has passed a channel stands at 0.
struct ChannelProgress {
  float value = 0;
  bool done = false;
};
ChannelProgress channel_progress(const ChannelTiming& timing, double now);

struct FrameChannel {
  ChannelTiming timing;
  qel_core::records::RectF from;
  qel_core::records::RectF to;
};

struct PaintChannel {
  ChannelTiming timing;
  qel_core::records::NodePaint from;
  qel_core::records::NodePaint to;
  std::uint8_t groups = 0;  // the property groups that blend
};

struct TextColorChannel {
  ChannelTiming timing;
  std::uint32_t from = 0;
  std::uint32_t to = 0;
  std::uint32_t current = 0;
};

struct ExitChannel {
  ChannelTiming timing;
  float from = 1;
  float current = 1;  // runs from `from` to 0
  qel_core::records::LayoutProperty property = qel_core::records::LayoutProperty::Opacity;
};

// A view that appears fades or grows in: `current` runs from 0 to 1.
struct EnterChannel {
  ChannelTiming timing;
  float current = 0;
  qel_core::records::LayoutProperty property = qel_core::records::LayoutProperty::Opacity;
};

// A looping motion preset and what its last step made of the view: the
// factors drawing multiplies in, the turn (radians, clockwise) and the
// lift (a fraction of the view's height, negative upwards).
struct PresetChannel {
  qel_core::records::MotionPreset spec;
  // When its first cycle was due to start counting, in seconds on the
  // surface's clock; set by the first step that sees it.
  std::optional<double> start;
  float opacity = 1;
  float scale = 1;
  float rotation = 0;
  float lift = 0;
};

// One step of a preset at `now` (seconds): its outputs, and false once
// its cycles are done (a cycle of no length is done at once).
bool step_preset(PresetChannel& preset, double now);

struct ViewAnimator {
  std::optional<FrameChannel> frame;
  std::optional<PaintChannel> paint;
  std::optional<TextColorChannel> text_color;
  std::optional<ExitChannel> exit;
  std::optional<EnterChannel> enter;
  std::optional<PresetChannel> preset;
  // What drawing multiplies in: the exit's, the entry's and the preset's
  // opacity and scale about the view's centre, and the preset's turn
  // about the centre and lift.
  float opacity = 1;
  float scale = 1;
  float rotation = 0;
  float lift = 0;
  // The view has a frame callback running its step.
  bool registered = false;
  // The view's removal waits for its exit to finish.
  bool exiting = false;
  // Views removed inside this exiting view that do not fade on their own:
  // this view's exit takes them away, and they go at once should it be
  // cancelled.
  std::vector<qel_util::WeakRc<View>> carried;

  bool idle() const { return !frame && !paint && !text_color && !exit && !enter && !preset; }
};

// Starts the view's appearance progress: the entry channel's timing is
// the transition's curve resolved as for every layout track
// (`layout_timing`: a spring lasts its settling time), and its value runs
// from 0 to 1, starting at 0 again when an entry was already running. The
// transition's property is kept: the view grows from scale 0.01 (opacity
// 1) under `Scale`, else fades in from opacity 0 (scale 1).
void start_progress(ViewAnimator& animator, const qel_core::records::LayoutTransition& transition);

// The animator's opacity and scale factors from its exit and entry
// channels and its preset (both 1 without them; a shrinking or growing
// view never stands at scale 0), and the preset's turn and lift.
void refresh_exit_factors(ViewAnimator& animator);

// The text colour drawing uses instead of the runs' own while a colour
// change runs.
std::optional<std::uint32_t> animated_text_color(const View& view);

// What one step did.
struct StepResult {
  bool running = false;       // a channel is still active
  bool exit_finished = false;  // the exit ended: the caller removes the view
  // When the step should run again at the latest (seconds): the earliest
  // end of a running channel or counted preset, 1 ms after it; none while
  // only an endless preset runs.
  std::optional<double> wake;
};

// Advances every channel of the view's animator to `now`, writes the
// animated frame, paint block and factors into the view (marking what they
// change for repaint) and drops finished channels. A view without an
// animator steps nothing.
StepResult step_animator(View& view, double now);

}  // namespace qel_platform_windows::view

namespace qel_platform_windows::motion {

// The motion preset that only lifts the view (a bounce).
inline constexpr std::uint8_t kBouncePreset = 3;

// How far the view's own animations move it beyond its frame (DIPs), when
// all they do to its picture is move it: a frame glide that keeps the
// size, a bounce, or a paint blend that changes nothing it selects, while
// the view stands unfaded, unturned and unscaled and its transform only
// translates. None while it fades in or out, changes its text colour,
// resizes, scales or turns, or when nothing animates. The frame channel
// writes the view's frame itself and a preset's lift is part of the view's
// placement, so a pure move is (0, 0) here.
std::optional<std::array<float, 2>> translation_offset(const view::ViewAnimator& animator, const view::View& view);

}  // namespace qel_platform_windows::motion
