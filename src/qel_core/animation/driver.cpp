/*
 * Computes where an animated value is at a given time, for timing, spring and decay drives. A
 * configuration first goes through prepare, which replaces numbers the formulas can't use and
 * records the starting value and velocity; sample then evaluates the state in closed form, fixing
 * the start time at its first call. Timing and spring samples leave the starting point alone,
 * while a bouncing decay rewrites start, value and velocity at each impact, so its samples must
 * come in time order. The range check and its warning work on the configuration as given and don't
 * alter it.
 */
#include "qel_core/animation/driver.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "qel_core/animation/easing.h"
#include "qel_util/log.h"

namespace qel_core::animation::driver {

namespace {

bool finite(float x) { return std::isfinite(x); }
bool finite_or_absent(const std::optional<float>& x) { return !x || std::isfinite(*x); }

// Shortest decimals that read back as the same f32, always with a
// fraction or an exponent ("1.0", "0.5", "1e20", "NaN", "inf").
std::string number(float x) {
  if (std::isnan(x)) return "NaN";
  if (std::isinf(x)) return x > 0 ? "inf" : "-inf";
  std::string s = fmt::format("{}", x);
  // The formatter writes 1e+20, and dropping the plus gives 1e20. A whole number such as 300 has
  // neither point nor exponent and becomes 300.0 on the next line.
  if (auto e = s.find("e+"); e != std::string::npos) s.erase(e + 1, 1);
  if (s.find_first_of(".e") == std::string::npos) s += ".0";
  return s;
}

std::string optional_number(const std::optional<float>& x) { return x ? "Some(" + number(*x) + ")" : "None"; }

std::string curve_name(const Easing& e) {
  const float s = e.f32(1);
  switch (static_cast<Curve>(e.p[0])) {
    case Curve::Quadratic: return "Quad";
    case Curve::Cubic: return "Cubic";
    case Curve::Power: return "Poly(" + number(s) + ")";
    case Curve::Sine: return "Sin";
    case Curve::Circular: return "Circle";
    case Curve::Exponential: return "Exp";
    case Curve::Elastic: return "Elastic(" + number(s) + ")";
    case Curve::Back: return "Back(" + number(s) + ")";
    case Curve::Bounce: return "Bounce";
  }
  return "Quad";
}

std::string easing_name(const Easing& e) {
  static constexpr const char* kModes[] = {"In", "Out", "InOut"};
  static constexpr const char* kPositions[] = {"JumpStart", "JumpEnd", "JumpNone", "JumpBoth"};
  switch (e.kind) {
    case Kind::EaseIn: return "EaseIn";
    case Kind::EaseOut: return "EaseOut";
    case Kind::EaseInOut: return "EaseInOut";
    case Kind::CubicBezier:
      return fmt::format("Bezier({}, {}, {}, {})", number(e.f32(0)), number(e.f32(1)), number(e.f32(2)),
                         number(e.f32(3)));
    // The minimum keeps the index inside the name table, so a larger mode prints as the last
    // entry.
    case Kind::NamedCurve: return fmt::format("Curve({}, {})", curve_name(e), kModes[std::min<int>(e.mode, 2)]);
    case Kind::Steps: return fmt::format("Steps({}, {})", e.p[0], kPositions[std::min<int>(e.mode, 3)]);
    default: return "Linear";
  }
}

// Whether the easing's numbers can be evaluated: a Bezier's four points,
// the parameter of the curves that take one.
bool easing_runs(const Easing& e) {
  if (e.kind == Kind::CubicBezier) {
    return finite(e.f32(0)) && finite(e.f32(1)) && finite(e.f32(2)) && finite(e.f32(3));
  }
  if (e.kind == Kind::NamedCurve) {
    const auto c = static_cast<Curve>(e.p[0]);
    if (c == Curve::Power || c == Curve::Elastic || c == Curve::Back) return finite(e.f32(1));
  }
  return true;
}

// One NaN bound is accepted, because sampling reads it as an open side. Two NaN bounds, or both
// bounds at the same infinity, leave no usable interval.
bool clamp_runs(const std::optional<std::pair<float, float>>& clamp) {
  if (!clamp) return true;
  const auto [a, b] = *clamp;
  if (std::isnan(a) && std::isnan(b)) return false;
  return !(std::isinf(a) && a == b);
}

// The share of speed lost per millisecond, used as the decay rate: 0.998 gives about 0.002. The
// cap below 1 keeps the result above zero, as the glide formulas divide by it.
float unit_deceleration(float deceleration) { return 1.0f - std::clamp(deceleration, 0.0f, 0.999999f); }

constexpr double kDecayRest = 0.0005;  // units per ms under which a glide ends
constexpr int kMaxBounces = 16;

Sample sample_timing(const DriverState& s, const TimingDrive& t, double elapsed) {
  // Milliseconds since the wait ended, negative while it lasts: 0.05 s into a delay of 100 gives
  // -50. At exactly 0 a positive duration still shows the starting value, whereas a zero or
  // negative one arrives at once.
  const double f = elapsed * 1000.0 - t.delay_ms;
  if (f < 0 || (f == 0 && t.duration_ms > 0)) return {s.from, 0, false};
  if (f >= t.duration_ms) return {t.to, 0, true};
  const float p = static_cast<float>(f / t.duration_ms);
  float e = evaluate(t.easing, p);
  // A curve that yields no finite number falls back to linear progress for this sample.
  if (!std::isfinite(e)) e = p;
  return {s.from + (t.to - s.from) * e, 0, false};
}

// Solves the oscillator for x, the distance from the target, so the result is the target plus x.
// The damping ratio zeta picks the formula: stiffness 170, damping 26 and mass 1 give w0 of about
// 13.04 and zeta of about 0.997, just under critical.
Sample sample_spring(const DriverState& s, const SpringDrive& c, double t) {
  const double m = std::max<double>(c.mass, 0.000001);
  const double k = c.stiffness;
  const double w0 = std::sqrt(k / m);
  const double zeta = c.damping / (2.0 * std::sqrt(k * m));
  const double x0 = static_cast<double>(s.from) - c.to;
  const double vs = s.velocity;
  double x = 0, v = 0;
  if (zeta < 1) {
    const double wd = w0 * std::sqrt(1 - zeta * zeta);
    const double a = (vs + zeta * w0 * x0) / wd;
    const double envelope = std::exp(-zeta * w0 * t);
    x = envelope * (a * std::sin(wd * t) + x0 * std::cos(wd * t));
    v = envelope * ((a * wd - zeta * w0 * x0) * std::cos(wd * t) - (x0 * wd + zeta * w0 * a) * std::sin(wd * t));
  } else if (std::abs(zeta - 1) < 1e-9) {
    const double b = vs + w0 * x0;
    x = (x0 + b * t) * std::exp(-w0 * t);
    v = (b - (x0 + b * t) * w0) * std::exp(-w0 * t);
  } else {
    const double root = std::sqrt(zeta * zeta - 1);
    // Since (zeta - root) * (zeta + root) is 1, r1 equals -w0 * (zeta - root). Dividing avoids
    // subtracting two nearly equal numbers when the damping is heavy.
    const double r1 = -w0 / (zeta + root), r2 = -w0 * (zeta + root);
    const double c1 = (vs - r2 * x0) / (r1 - r2);
    x = (x0 - c1) * std::exp(r2 * t) + c1 * std::exp(r1 * t);
    v = (x0 - c1) * r2 * std::exp(r2 * t) + c1 * r1 * std::exp(r1 * t);
  }
  // Both distance and speed must be small: a spring crossing its target at speed has x near 0 but
  // isn't done. Finishing returns the exact target, not the approximation.
  if (std::abs(static_cast<float>(x)) < 0.001f && std::abs(static_cast<float>(v)) < 0.001f) return {c.to, 0, true};
  return {static_cast<float>(c.to + x), static_cast<float>(v), false};
}

// Here u is in units per ms and k per ms, so the whole glide covers u / k: 1 / 0.002 is 500 units.
// The returned velocity is converted back to units per second.
Sample plain_decay(float from, double u, double k, double elapsed_ms, float lo, float hi) {
  const double r = std::exp(-k * elapsed_ms);
  const double value = std::clamp(from + (1 - r) * u / k, static_cast<double>(lo), static_cast<double>(hi));
  return {static_cast<float>(value), static_cast<float>(u * r * 1000), std::abs(u * r) < kDecayRest};
}

Sample sample_decay(DriverState& s, const DecayDrive& c, double now) {
  const double k = unit_deceleration(c.deceleration);
  constexpr float kInf = std::numeric_limits<float>::infinity();
  if (!c.clamp) {
    const double elapsed = std::max(now - *s.start, 0.0) * 1000;
    return plain_decay(s.from, s.velocity / 1000.0, k, elapsed, -kInf, kInf);
  }
  // A NaN bound opens its side, and the minimum and maximum below accept bounds given in reverse
  // order.
  const float a = std::isnan(c.clamp->first) ? -kInf : c.clamp->first;
  const float b = std::isnan(c.clamp->second) ? kInf : c.clamp->second;
  const float lo = std::min(a, b), hi = std::max(a, b);
  const double bounce = std::clamp(c.bounce, 0.0f, 1.0f);
  float bound = s.from;
  for (int i = 0; i < kMaxBounces; ++i) {
    // A value that starts outside the interval doesn't glide back; it is put on the nearest bound
    // and the drive ends there.
    if (s.from < lo || s.from > hi) {
      s.from = std::clamp(s.from, lo, hi);
      s.velocity = 0;
      return {s.from, 0, true};
    }
    const double elapsed = std::max(now - *s.start, 0.0) * 1000;
    const double u = s.velocity / 1000.0;
    bound = u > 0 ? hi : lo;
    // The distance to the bound as a fraction of the glide's whole travel; at 1 or more the bound
    // is never reached. From 0 towards 100 with u = 2 and k = 0.002 the travel is 1000, so d is
    // 0.1 and tb is about 52.7 ms. Zero speed is handled apart to avoid dividing by it.
    const double d = u == 0 ? std::numeric_limits<double>::infinity() : (bound - s.from) * k / u;
    const double tb = d >= 1 ? std::numeric_limits<double>::infinity() : -std::log(1 - std::max(d, 0.0)) / k;
    if (d >= 1 || tb > elapsed) return plain_decay(s.from, u, k, elapsed, lo, hi);
    // The speed left at the impact, reversed and scaled: in the same example 2 * 0.9 with a bounce
    // of 0.5 gives -0.9 units per ms.
    const double next = -u * std::exp(-k * tb) * bounce;
    s.from = bound;
    if (std::abs(next) < kDecayRest) {
      s.velocity = 0;
      return {bound, 0, true};
    }
    // The impact becomes the start of a new segment, with start moved on by tb. The loop then
    // repeats, because one sample may span several bounces.
    s.velocity = static_cast<float>(next * 1000);
    *s.start += tb / 1000;
  }
  // The limit on bounces counts within one call; a sample that uses it up ends the drive on the
  // last bound hit.
  s.velocity = 0;
  return {bound, 0, true};
}

}  // namespace

// Negative durations pass, as sampling treats them as already over. Frame rates aren't checked for
// any kind of drive.
bool in_range(const DriveConfig& config) {
  if (const auto* t = std::get_if<TimingDrive>(&config)) {
    return finite(t->to) && !std::isnan(t->duration_ms) && t->duration_ms != std::numeric_limits<float>::infinity() &&
           !std::isnan(t->delay_ms) && easing_runs(t->easing);
  }
  if (const auto* s = std::get_if<SpringDrive>(&config)) {
    return finite(s->to) && finite(s->stiffness) && s->stiffness > 0 && finite(s->mass) && s->mass > 0 &&
           finite(s->damping) && s->damping >= 0 && finite_or_absent(s->velocity);
  }
  const auto& d = std::get<DecayDrive>(config);
  return finite_or_absent(d.velocity) && !std::isnan(d.deceleration) && !std::isnan(d.bounce) && clamp_runs(d.clamp);
}

std::string diagnostic(const DriveConfig& config) {
  if (const auto* t = std::get_if<TimingDrive>(&config)) {
    return fmt::format("Timing {{ to: {}, duration_ms: {}, easing: {}, delay_ms: {}, frame_rate: {} }}", number(t->to),
                       number(t->duration_ms), easing_name(t->easing), number(t->delay_ms),
                       optional_number(t->frame_rate));
  }
  if (const auto* s = std::get_if<SpringDrive>(&config)) {
    return fmt::format(
        "Spring {{ to: {}, stiffness: {}, damping: {}, mass: {}, velocity: {}, frame_rate: {} }}", number(s->to),
        number(s->stiffness), number(s->damping), number(s->mass), optional_number(s->velocity),
        optional_number(s->frame_rate));
  }
  const auto& d = std::get<DecayDrive>(config);
  const std::string clamp =
      d.clamp ? fmt::format("Some(({}, {}))", number(d.clamp->first), number(d.clamp->second)) : "None";
  return fmt::format("Decay {{ velocity: {}, deceleration: {}, clamp: {}, bounce: {}, frame_rate: {} }}",
                     optional_number(d.velocity), number(d.deceleration), clamp, number(d.bounce),
                     optional_number(d.frame_rate));
}

void check_config(const DriveConfig& config) {
  if (in_range(config)) return;
  QEL_WARN(kLogTarget, kOutOfRangeFormat, diagnostic(config));
}

DriverState prepare(const DriveConfig& config, std::int32_t request, float value, float velocity) {
  DriverState state;
  state.request = request;
  state.from = value;
  const float w = std::isfinite(velocity) ? velocity : 0.0f;
  // A target that isn't finite becomes the current value, so the drive has nowhere to go.
  const auto target = [value](float to) { return std::isfinite(to) ? to : value; };
  // An absent velocity inherits the node's current one, but a given one that isn't finite counts
  // as 0.
  const auto given = [w](const std::optional<float>& v) { return v ? (std::isfinite(*v) ? *v : 0.0f) : w; };
  if (const auto* t = std::get_if<TimingDrive>(&config)) {
    TimingDrive p = *t;
    p.to = target(t->to);
    if (std::isnan(p.duration_ms) || p.duration_ms == std::numeric_limits<float>::infinity()) p.duration_ms = 0;
    if (std::isnan(p.delay_ms)) p.delay_ms = 0;
    if (!easing_runs(p.easing)) p.easing = Easing::linear();
    state.config = p;
    state.velocity = w;
  } else if (const auto* s = std::get_if<SpringDrive>(&config)) {
    // Negative damping isn't tested here: it is raised to 0 below, so such a spring still runs,
    // undamped, although the range check reports it.
    if (finite(s->stiffness) && s->stiffness > 0 && finite(s->mass) && s->mass > 0 && finite(s->damping)) {
      SpringDrive p = *s;
      p.to = target(s->to);
      p.damping = std::max(p.damping, 0.0f);
      state.config = p;
      state.velocity = given(s->velocity);
    } else {
      // A spring that cannot move jumps to its target at its first sample.
      state.config = TimingDrive{target(s->to), 0, Easing::linear(), 0, s->frame_rate};
      state.velocity = w;
    }
  } else {
    DecayDrive p = std::get<DecayDrive>(config);
    if (std::isnan(p.deceleration)) p.deceleration = 0;
    if (std::isnan(p.bounce)) p.bounce = 0;
    // An unusable clamp is dropped whole, leaving a free glide.
    if (!clamp_runs(p.clamp)) p.clamp.reset();
    state.velocity = given(p.velocity);
    state.config = p;
  }
  return state;
}

Sample sample(DriverState& state, double now) {
  if (!state.start) {
    state.start = now;
    state.first_sample = true;
  }
  state.last_sample = now;
  // A time before the start counts as the start, so elapsed time is never negative.
  const double elapsed = std::max(now - *state.start, 0.0);
  Sample out;
  float rest = state.from;
  if (const auto* t = std::get_if<TimingDrive>(&state.config)) {
    out = sample_timing(state, *t, elapsed);
    rest = t->to;
  } else if (const auto* s = std::get_if<SpringDrive>(&state.config)) {
    out = sample_spring(state, *s, elapsed);
    rest = s->to;
  } else {
    out = sample_decay(state, std::get<DecayDrive>(state.config), now);
    // Read again after sampling, because a bounce may have moved the segment's starting value.
    rest = state.from;
  }
  // Overflow or NaN ends the drive at its resting value, so the caller never receives a number
  // that isn't finite.
  if (!std::isfinite(out.value) || !std::isfinite(out.velocity)) return {rest, 0, true};
  return out;
}

// A negative wait or duration counts as 0 here. A start of 1.0 with a wait of 100 and a duration
// of 300 ends at 1.4.
std::optional<double> timing_end(const DriverState& state) {
  const auto* t = std::get_if<TimingDrive>(&state.config);
  if (t == nullptr || !state.start) return std::nullopt;
  return *state.start + (std::max(t->duration_ms, 0.0f) + std::max(t->delay_ms, 0.0f)) / 1000.0;
}

std::pair<bool, double> deadline(const DriverState& state, double now) {
  if (!state.start) return {true, now};
  if (auto end = timing_end(state)) return {true, *end};
  // The end of a spring or of a clamped decay isn't computed; the answer is a moving estimate 0.1
  // s ahead of now.
  if (std::holds_alternative<SpringDrive>(state.config)) return {true, now + 0.1};
  const auto& d = std::get<DecayDrive>(state.config);
  if (d.clamp) return {true, now + 0.1};
  const double u = std::abs(state.velocity) / 1000.0;
  if (u < kDecayRest) return {true, *state.start};
  // Solves u * exp(-k * t) = kDecayRest for t, the same threshold that finishes a plain glide. At
  // 1000 units per second and k = 0.002 that is ln(2000) / 0.002, about 3800 ms.
  return {true, *state.start + std::log(u / kDecayRest) / unit_deceleration(d.deceleration) / 1000.0};
}

}  // namespace qel_core::animation::driver
