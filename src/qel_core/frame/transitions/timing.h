// Transition timings: how a shared-element transition or a layout change
// is animated (the curve code with its parameters, the duration and the
// delay, all in milliseconds), and the forms the UI thread takes them in.
//
// One settling-time function serves every spring the core times: the end
// timer of a shared transition, the transition of a view's transform and
// the durations the script asks about.
#pragma once

#include <cstdint>

#include "qel_core/messages/prop_value.h"
#include "qel_core/records/view_update.h"

namespace qel_core::frame::transitions {

// Curve codes 0 and 1 are physical springs (stiffness, damping and mass in
// the first three parameters), 2 linear, 3 ease in, 4 ease out, 5 ease in
// and out, 6 the transform's own spring curve, 7 a spring by damping ratio,
// 8 the keyboard's curve, 9 a cubic Bézier (x1, y1, x2, y2).
using Timing = messages::TransitionSpec;

inline constexpr float kDefaultDurationMs = 300;
// The end timer of a shared transition: its time is capped, a time that is
// not positive and finite counts as one second, and the delay added after
// the cap is capped on its own.
inline constexpr float kEndTimerCapMs = 10'000;
inline constexpr float kInvalidTimeMs = 1'000;
// The property a transform transition animates, as the UI thread reads it.
inline constexpr std::uint8_t kTransformProperty = 18;

// Ease in and out over 300 ms without delay.
Timing default_timing();

bool is_spring(const Timing& timing);

// The time a spring takes to settle within a thousandth of its travel, in
// ms: 0 unless all three values are finite and positive; critical damping
// (within 0.001) settles in 9.233/ω seconds.
float spring_settling_ms(float stiffness, float damping, float mass);

// How far a spring released at rest from 0 towards 1 (with `velocity` in
// units of the travel per second) has come after `elapsed_ms`: the damped
// oscillator's closed form, with the same critical band as
// `spring_settling_ms`. Values that settle nothing give 1.
float spring_progress(float stiffness, float damping, float mass, float velocity, float elapsed_ms);

// How long a shared transition's end timer waits, in ms: the spring's
// settling time or the duration, capped and made valid as above, plus the
// delay (counted only when positive, and capped at the same 10 s).
// Never above 20,000 ms, so the timer's deadline cannot overflow.
float transition_total_ms(const Timing& timing);

// The animated group a timing opens: a `Transaction` without id whose
// layout animation's `update` transition is the timing.
records::Transaction timed_transaction(const Timing& timing);
// A `Transaction` without id or animation: it closes an open group.
records::Transaction plain_transaction();

// The transition of a view's transform under a timing: Bézier curves for
// the easing codes, the springs with their parameters and settling time.
records::TransitionSpec transform_transition(const Timing& timing);

}  // namespace qel_core::frame::transitions
