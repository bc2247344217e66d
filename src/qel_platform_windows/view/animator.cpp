/*
 * Steps a view's running animations. layout_timing and spec_timing turn transition records into a
 * ChannelTiming, step_animator stamps each channel's start at its first step, and channel_progress
 * turns the time since then into a progress value. Frame and paint values are written straight
 * into the view, while exit, entry and preset are folded into the animator's shared factors by
 * refresh_exit_factors. The step ends by choosing between a repaint and a plain move, using
 * translation_offset as it stood before and after. Clock times are in seconds, delays and
 * durations in milliseconds.
 */
#include "qel_platform_windows/view/animator.h"

#include <algorithm>
#include <cmath>
#include <variant>

#include "qel_core/animation/easing.h"
#include "qel_core/css/color.h"
#include "qel_core/frame/transitions/timing.h"
#include "qel_core/frame/transitions/track_timing.h"
#include "qel_core/transition/interpolate.h"
#include "qel_core/transition/timing.h"
#include "qel_platform_windows/view/animated_values.h"
#include "qel_platform_windows/view/dirty.h"
#include "qel_platform_windows/view/motion_cache_link.h"
#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::view {
namespace {

namespace vu = qel_core::records;
using qel_core::frame::transitions::spring_progress;
using qel_core::frame::transitions::spring_settling_ms;

float at_least_zero(float v) { return v > 0 ? v : 0; }  // NaN gives 0

// The delay stays 0 and the start unset. Callers that assign the result over a whole timing must
// therefore set the delay afterwards.
ChannelTiming bezier(float x1, float y1, float x2, float y2, float duration_ms) {
  ChannelTiming t;
  t.curve = 3;
  t.data = {x1, y1, x2, y2};
  t.duration_ms = duration_ms;
  return t;
}

// `t` is not clamped, so an overshooting curve goes past the target: lerp(100, 200, 1.1) is 210.
// Callers that need a bound apply it themselves.
float lerp(float a, float b, float t) { return a + (b - a) * t; }

// The earliest end of what still runs, 1 ms after it (seconds); none when
// only an endless preset runs.
std::optional<double> next_wake(const ViewAnimator& a, double now) {
  std::optional<double> earliest;
  const auto consider = [&](double end) {
    // A NaN end is skipped because, once taken as the earliest, no later end would compare below
    // it and replace it.
    if (!std::isnan(end) && (!earliest || end < *earliest)) earliest = end;
  };
  const auto channel = [&](const auto& c) {
    // A channel started at 10 s with a 100 ms delay and a 300 ms duration ends at 10.4 s. One that
    // has not started yet counts as due now, so that its first step comes soon.
    if (c) consider(c->timing.start ? *c->timing.start + total_ms(c->timing) / 1000.0 : now);
  };
  channel(a.frame);
  channel(a.paint);
  channel(a.text_color);
  channel(a.exit);
  channel(a.enter);
  // Without a repeat count a preset has no end to wait for. With a delay of 200 ms, cycles of 500
  // ms and 3 repeats it ends 1.7 s after its start.
  if (a.preset && a.preset->spec.repeat) {
    const vu::MotionPreset& m = a.preset->spec;
    consider(a.preset->start ? *a.preset->start + (std::max(m.delay_ms, 0.0f) +
                                                   static_cast<double>(std::max(m.duration_ms, 0.0f)) * *m.repeat) /
                                                      1000.0
                             : now);
  }
  if (!earliest) return std::nullopt;
  return *earliest + 0.001;
}

}  // namespace

ChannelTiming layout_timing(const vu::LayoutTransition& transition) {
  namespace ft = qel_core::frame::transitions;
  const ft::TrackTiming track = ft::track_timing(transition);
  ChannelTiming t;
  std::visit(
      [&](const auto& curve) {
        using C = std::decay_t<decltype(curve)>;
        if constexpr (std::is_same_v<C, vu::SpringCurve>) {
          t.curve = 0;
          t.spring = {curve.stiffness, curve.damping, curve.mass};
          // A missing velocity becomes 0, which sends the spring down the timed path in
          // channel_progress.
          t.data = {curve.velocity.value_or(0), 0, 0, 0};
        } else if constexpr (std::is_same_v<C, vu::FittedSpringCurve>) {
          t.curve = 4;
          t.data = {curve.damping_ratio, 0, 0, 0};
        } else if constexpr (std::is_same_v<C, vu::BezierCurve>) {
          t = bezier(curve.x1, curve.y1, curve.x2, curve.y2, 0);
        } else {
          t.curve = 2;
        }
      },
      track.curve);
  // Duration and delay are set after the visit, since the Bezier branch replaces the whole timing.
  t.duration_ms = track.duration_ms;
  t.delay_ms = track.delay_ms;
  return t;
}

ChannelTiming spec_timing(const vu::TransitionSpec& spec) {
  ChannelTiming t;
  if (spec.curve == 2) {
    t = bezier(spec.bezier[0], spec.bezier[1], spec.bezier[2], spec.bezier[3], at_least_zero(spec.duration_ms));
  } else {
    // Any curve value other than 1 and 2 is treated as spring 0.
    t.curve = static_cast<std::uint8_t>(spec.curve == 1 ? 1 : 0);
    t.spring = spec.spring;
    t.data = {0, 0, 0, 0};
    // A spring's length comes from its parameters alone; the spec's own duration is not used here.
    t.duration_ms = at_least_zero(spring_settling_ms(spec.spring[0], spec.spring[1], spec.spring[2]));
  }
  t.delay_ms = at_least_zero(spec.delay_ms);
  return t;
}

ChannelProgress channel_progress(const ChannelTiming& timing, double now) {
  const double start = timing.start.value_or(now);
  // A spring released with a velocity runs its physical course in real
  // time; every other channel is sampled as a timed transition.
  if ((timing.curve == 0 || timing.curve == 1) && timing.data[0] != 0) {
    // With a start at 2.0 s, `now` at 2.25 s and a 50 ms delay, 200 ms have elapsed.
    const float elapsed = static_cast<float>((now - start) * 1000.0) - timing.delay_ms;
    if (elapsed < 0) return {0, false};
    // Written as a negation so that a NaN time or duration ends the channel instead of keeping it
    // running.
    if (!(elapsed < timing.duration_ms)) return {1, true};
    return {spring_progress(timing.spring[0], timing.spring[1], timing.spring[2], timing.data[0], elapsed), false};
  }
  namespace tr = qel_core::transition;
  tr::TransitionTiming sampled{.started = true,
                               .start = start,
                               .delay = timing.delay_ms / 1000.0f,
                               .duration = timing.duration_ms / 1000.0f};
  switch (timing.curve) {
    case 0:
    case 1: sampled.curve = tr::SpringCurve{timing.spring[0], timing.spring[1], timing.spring[2]}; break;
    case 3: sampled.curve = tr::BezierCurve{timing.data[0], timing.data[1], timing.data[2], timing.data[3]}; break;
    case 4: sampled.curve = tr::DampedEase{timing.data[0]}; break;
    default: sampled.curve = tr::LinearCurve{}; break;
  }
  const tr::Sample at = tr::sample(sampled, now);
  return {at.value, at.phase == tr::Phase::Finished};
}

// The outputs are reset to neutral first, so a preset that is waiting or has ended leaves no trace
// of its previous step.
bool step_preset(PresetChannel& preset, double now) {
  preset.opacity = 1;
  preset.scale = 1;
  preset.rotation = 0;
  preset.lift = 0;
  if (!preset.start) preset.start = now;
  const vu::MotionPreset& m = preset.spec;
  const double elapsed = (now - *preset.start) * 1000.0 - m.delay_ms;
  if (elapsed < 0) return true;  // waiting for its delay
  // This also catches a NaN duration, and keeps the division and fmod below from seeing zero.
  if (!(m.duration_ms > 0)) return false;
  if (m.repeat && elapsed >= static_cast<double>(*m.repeat) * m.duration_ms) return false;
  const auto curve = [](const std::array<float, 4>& c, float x) {
    return qel_core::animation::cubic_bezier(c[0], c[1], c[2], c[3], std::clamp(x, 0.0f, 1.0f));
  };
  const auto eased = [&](float x) { return curve(m.curve, x); };
  // The position within the current cycle, from 0 up to 1: 1250 ms into cycles of 500 ms leaves
  // 250 ms, so `q` is 0.5.
  const float q = static_cast<float>(std::fmod(elapsed, static_cast<double>(m.duration_ms)) / m.duration_ms);
  switch (m.kind) {
    case 0:
      preset.rotation = eased(q) * 360.0f * 0.017453292f;
      break;
    case 1: {
      // The view grows to twice its size and fades out over the first three quarters of the cycle,
      // then stays invisible for the rest.
      const float e = q < 0.75f ? eased(q / 0.75f) : 1.0f;
      preset.scale = 1 + e;
      preset.opacity = 1 - e;
      break;
    }
    case 2: {
      // Opacity dips from 1 to 0.5 at mid-cycle and returns to 1, so consecutive cycles join
      // without a jump.
      const float e = q < 0.5f ? eased(2 * q) : 1 - eased(2 * q - 1);
      preset.opacity = 1 - 0.5f * e;
      break;
    }
    case 3: {
      static constexpr std::array<float, 4> kFall{0.8f, 0, 1, 1};
      static constexpr std::array<float, 4> kRise{0, 0, 0.2f, 1};
      // `u` runs from 1 to 0 and back to 1: the view is lifted by a quarter of its height at both
      // ends of the cycle and rests at its middle.
      const float u = q < 0.5f ? 1 - curve(kFall, 2 * q) : curve(kRise, 2 * q - 1);
      preset.lift = -0.25f * u;
      break;
    }
    // An unknown kind keeps running with neutral outputs until its repeats are used up.
    default:
      break;
  }
  return true;
}

void start_progress(ViewAnimator& animator, const vu::LayoutTransition& transition) {
  animator.enter = EnterChannel{layout_timing(transition), 0.0f, transition.property};
  // Refreshed at once, so that a draw before the first step already uses the entry's starting
  // factor.
  refresh_exit_factors(animator);
}

// Everything is rebuilt from neutral, so repeated calls do not compound. Factors of channels
// running together multiply: an exit at 0.5 and a preset at 0.8 give an opacity of 0.4.
void refresh_exit_factors(ViewAnimator& animator) {
  animator.opacity = 1;
  animator.scale = 1;
  animator.rotation = 0;
  animator.lift = 0;
  const auto apply = [&](vu::LayoutProperty property, float current) {
    if (property == vu::LayoutProperty::Scale) {
      // There is a floor but no ceiling, so a spring's overshoot shows in the scale, whereas
      // opacity is held between 0 and 1.
      animator.scale *= std::max(current, 0.01f);
    } else {
      animator.opacity *= std::clamp(current, 0.0f, 1.0f);
    }
  };
  if (animator.exit) apply(animator.exit->property, animator.exit->current);
  if (animator.enter) apply(animator.enter->property, animator.enter->current);
  if (const auto& p = animator.preset) {
    animator.opacity *= p->opacity;
    animator.scale *= p->scale;
    animator.rotation = p->rotation;
    animator.lift = p->lift;
  }
}

std::optional<std::uint32_t> animated_text_color(const View& view) {
  if (view.side->animator && view.side->animator->text_color) return view.side->animator->text_color->current;
  // Else the colour the animation graph drives, when it drives one.
  return view.side->animated ? view.side->animated->text : std::nullopt;
}

StepResult step_animator(View& view, double now) {
  StepResult result;
  if (!view.side->animator) return result;
  ViewAnimator& a = *view.side->animator;
  const auto begin = [now](ChannelTiming& t) {
    if (!t.start) t.start = now;
    return channel_progress(t, now);
  };
  // Whether the view is drawn as it is, only moved, before and after the
  // step: a capture of it stays good only then.
  const bool translated_before = motion::translation_offset(a, view).has_value();
  bool dirty = false;
  bool moved = false;
  if (a.frame) {
    const ChannelProgress p = begin(a.frame->timing);
    const RectF& f = a.frame->from;
    const RectF& to = a.frame->to;
    // The finished frame is the target itself, free of rounding. Before that the size is floored
    // at 0: a width going from 10 to 0 at progress 1.2 would otherwise be -2.
    const RectF next = p.done ? to
                              : RectF{lerp(f.x, to.x, p.value), lerp(f.y, to.y, p.value),
                                      std::max(lerp(f.width, to.width, p.value), 0.0f),
                                      std::max(lerp(f.height, to.height, p.value), 0.0f)};
    if (!(next == view.frame)) {
      // A change of size alters the picture and needs a repaint; a change of position alone may
      // reuse it.
      const bool resized = next.width != view.frame.width || next.height != view.frame.height;
      view.frame = next;
      (resized ? dirty : moved) = true;
    }
    // `to` refers into the channel, so the channel may be dropped only after its last use.
    if (p.done) a.frame.reset();
  }
  if (a.paint) {
    const ChannelProgress p = begin(a.paint->timing);
    // The blend starts from a copy of the target, so what it leaves untouched already has its
    // final value.
    vu::NodePaint next = a.paint->to;
    if (!p.done) {
      qel_core::transition::VisualRecord live{next, {}};
      qel_core::transition::interpolate_visual(live, {a.paint->from, {}}, {a.paint->to, {}}, a.paint->groups,
                                               p.value);
      next = std::move(live.paint);
    }
    if (!(next == *view.paint_props)) {
      view.paint_props = std::move(next);
      dirty = true;
    }
    if (p.done) a.paint.reset();
  }
  if (a.text_color) {
    const ChannelProgress p = begin(a.text_color->timing);
    const std::uint32_t next =
        p.done ? a.text_color->to
               : qel_core::css::mix_packed_rgba(a.text_color->from, a.text_color->to, std::clamp(p.value, 0.0f, 1.0f));
    if (next != a.text_color->current) {
      a.text_color->current = next;
      dirty = true;
    }
    if (p.done) {
      a.text_color.reset();
      // Marked even when the last colour was already reached, because animated_text_color falls
      // back to another source once the channel is gone.
      dirty = true;
    }
  }
  if (a.exit) {
    const ChannelProgress p = begin(a.exit->timing);
    a.exit->current = p.done ? 0.0f : lerp(a.exit->from, 0.0f, p.value);
    refresh_exit_factors(a);
    moved = true;
    // The exit channel is kept at 0 rather than dropped, so the view does not reappear at full
    // strength before the caller removes it.
    if (p.done) result.exit_finished = true;
  }
  if (a.enter) {
    const ChannelProgress p = begin(a.enter->timing);
    a.enter->current = p.done ? 1.0f : p.value;
    // Dropped before the refresh, so the entry's factor is gone from the product in this very
    // step.
    if (p.done) a.enter.reset();
    refresh_exit_factors(a);
    moved = true;
  }
  if (a.preset) {
    // The preset's own factors are tested, not the combined ones, so a concurrent fade does not
    // count as preset motion. A preset waiting for its delay thus marks nothing.
    const bool was_still = a.rotation == 0 && a.lift == 0 && a.preset->opacity == 1 && a.preset->scale == 1;
    if (!step_preset(*a.preset, now)) a.preset.reset();
    refresh_exit_factors(a);
    const bool still = a.rotation == 0 && a.lift == 0 && (!a.preset || (a.preset->opacity == 1 && a.preset->scale == 1));
    if (!(was_still && still)) moved = true;
  }
  // A finished exit stops the stepping even if other channels are still active.
  result.running = !a.idle() && !result.exit_finished;
  if (result.running) result.wake = next_wake(a, now);
  // A turned or scaled view is drawn anew: what it shows is no longer a
  // moved picture of what it showed.
  // A move that ends with nothing left running leaves the moved picture.
  const bool translated_after = a.idle() || motion::translation_offset(a, view).has_value();
  // A fade or a scaling only sets `moved`, but translation_offset gives none for it, so it becomes
  // a repaint here.
  if (moved && !(translated_before && translated_after)) dirty = true;
  if (dirty) {
    // The picture changed: a capture of the moving view is of no use.
    if (view.in_motion_cache) {
      if (auto* cache = thread_motion_cache()) cache->forget_view(view);
    }
    mark_dirty(view);
  } else if (moved) {
    mark_moved(view);
  }
  return result;
}

}  // namespace qel_platform_windows::view

namespace qel_platform_windows::motion {

std::optional<std::array<float, 2>> translation_offset(const view::ViewAnimator& a, const view::View& view) {
  namespace tr = qel_core::transition;
  // A text colour change or an exit redraws the view, as does an entry.
  if (a.text_color || a.exit || a.enter) return std::nullopt;
  // An idle animator gives none too, which is why step_animator tests for idleness separately
  // after its step.
  if (!a.frame && !a.paint && !a.preset) return std::nullopt;
  if (!(a.opacity == 1.0f) || !(a.rotation == 0.0f) || !(a.scale == 1.0f)) return std::nullopt;
  // Of the looping presets only the bounce, which lifts the view, moves it.
  if (a.preset && a.preset->spec.kind != kBouncePreset) return std::nullopt;
  // The end sizes are compared rather than the current one, so the answer holds for the whole
  // glide.
  if (a.frame && (!(a.frame->from.width == a.frame->to.width) || !(a.frame->from.height == a.frame->to.height))) {
    return std::nullopt;
  }
  // A view without a transform is treated as having an empty list of steps.
  const tr::TransformSteps steps = view.side->transform ? tr::TransformSteps(view.side->transform->steps) : tr::TransformSteps();
  const std::optional<std::array<float, 2>> current = tr::pure_translation(steps);
  if (!current) return std::nullopt;
  if (!a.paint) return std::array<float, 2>{0, 0};
  // A paint blend that changes nothing its groups select leaves a moved
  // picture. The blend carries no transform of its own: the view's stays,
  // so nothing is left to move.
  if (tr::groups_differ(a.paint->from, a.paint->to, a.paint->groups & ~tr::kTransform)) return std::nullopt;
  return std::array<float, 2>{0, 0};
}

}  // namespace qel_platform_windows::motion
