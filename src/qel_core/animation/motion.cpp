/*
 * Turns keyframe motions into trees of animation descriptions: sequences, loops, delays and timed
 * steps that a composite run can play. The `read_` functions turn loosely typed options into a
 * config and fall back to defaults rather than fail. `build` first gives every keyframe an offset,
 * then lets `pass` lay out one iteration as steps, and repeats or pairs passes according to count
 * and direction. `build_composite` does this for each property track of a motion and runs the
 * tracks in parallel, with the delay placed once in front of the group.
 */
#include "qel_core/animation/motion.h"

#include <algorithm>
#include <cmath>

namespace qel_core::animation {

namespace {

using animation::Easing;
using animation::Kind;

constexpr std::string_view kInfinite = "infinite";
// The order must match the enumerators of `Direction`, because `read_direction` casts the index
// found here.
constexpr std::string_view kDirectionNames[] = {"normal", "reverse", "alternate", "alternate-reverse"};

AnimationDescription sequence(std::vector<AnimationDescription> children) {
  AnimationDescription d;
  d.kind = DescriptionKind::Sequence;
  d.children = std::move(children);
  return d;
}

// No count means an endless loop.
AnimationDescription loop(AnimationDescription inner, std::optional<uint32_t> count) {
  AnimationDescription d;
  d.kind = DescriptionKind::Loop;
  d.children.push_back(std::move(inner));
  d.loop_count = count;
  return d;
}

AnimationDescription delay(float ms) {
  AnimationDescription d;
  d.kind = DescriptionKind::Delay;
  d.duration_ms = ms;
  return d;
}

AnimationDescription step(uint32_t value_id, float target, float ms, const Easing& e, std::optional<float> rate) {
  AnimationDescription d;
  d.kind = DescriptionKind::TimedTiming;
  d.value_id = value_id;
  d.target = target;
  d.duration_ms = ms;
  d.easing = e;
  d.frame_rate = rate;
  return d;
}

// Iterations count from 0, so Alternate runs backwards on 1, 3, 5 and AlternateReverse on 0, 2, 4.
bool runs_backwards(Direction direction, uint32_t iteration) {
  switch (direction) {
    case Direction::Normal: return false;
    case Direction::Reverse: return true;
    case Direction::Alternate: return iteration % 2 == 1;
    case Direction::AlternateReverse: return iteration % 2 == 0;
  }
  return false;
}

bool alternates(Direction d) { return d == Direction::Alternate || d == Direction::AlternateReverse; }

}  // namespace

// Whatever cannot be read, such as NaN, negative infinity or other text, means one iteration.
// Numbers are rounded and clamped before the cast, since casting a value outside the range of
// `uint32_t` is undefined: 2.5 gives 3 and -4 gives 0. For an endless run `iterations` stays 1, so
// `finite` must be tested first.
void read_iterations(const OptionValue& v, MotionConfig& config) {
  config.finite = true;
  config.iterations = 1;
  if (v.type == OptionValue::Type::Text && v.text == kInfinite) {
    config.finite = false;
  } else if (v.type == OptionValue::Type::Number) {
    if (v.number == INFINITY) {
      config.finite = false;
    } else if (std::isfinite(v.number)) {
      config.iterations = uint32_t(std::clamp(std::round(v.number), 0.0, 4294967295.0));
    }
  }
}

std::optional<float> read_frame_rate(const OptionValue& v) {
  if (v.type != OptionValue::Type::Number) return std::nullopt;
  float rate = float(v.number);
  // Tested after narrowing to float, so that a number too small for a float, which becomes 0, is
  // refused too. The negated comparison also catches NaN.
  if (!(rate > 0.0f) || !std::isfinite(rate)) return std::nullopt;
  return rate;
}

float read_duration(const OptionValue& v) {
  if (v.type != OptionValue::Type::Number || !std::isfinite(v.number)) return kDefaultDurationMs;
  return std::max(float(v.number), 0.0f);
}

float read_delay(const OptionValue& v) {
  if (v.type != OptionValue::Type::Number || !std::isfinite(v.number) || !(v.number > 0)) return 0.0f;
  return float(v.number);
}

Direction read_direction(const OptionValue& v) {
  if (v.type != OptionValue::Type::Text) return Direction::Normal;
  for (size_t i = 0; i < std::size(kDirectionNames); ++i) {
    if (v.text == kDirectionNames[i]) return Direction(i);
  }
  return Direction::Normal;
}

// Gives every keyframe an offset from 0 to 1, in an order that never goes back. The result has as
// many keyframes as the input, in the same order, and an empty input gives an empty result.
std::vector<NormalisedKeyframe> normalise_keyframes(std::span<const MotionKeyframe> keyframes) {
  const size_t n = keyframes.size();
  std::vector<NormalisedKeyframe> out(n);
  std::vector<bool> known(n, false);
  for (size_t i = 0; i < n; ++i) {
    out[i].value = keyframes[i].value;
    out[i].easing = keyframes[i].easing;
    if (keyframes[i].has_offset && std::isfinite(keyframes[i].offset)) {
      out[i].offset = std::clamp(keyframes[i].offset, 0.0f, 1.0f);
      known[i] = true;
    }
  }
  if (n == 0) return out;
  // A single keyframe without an offset skips this and gets 1 below: it is an end to move to, not
  // a start.
  if (n > 1 && !known[0]) {
    out[0].offset = 0.0f;
    known[0] = true;
  }
  if (!known[n - 1]) {
    out[n - 1].offset = 1.0f;
    known[n - 1] = true;
  }
  // Runs without offsets spread evenly between their neighbours.
  for (size_t i = 0; i < n;) {
    if (known[i]) {
      ++i;
      continue;
    }
    // `i - 1` cannot wrap and the search below cannot run off the end, because the first and last
    // offsets are known by now.
    size_t before = i - 1, after = i;
    while (!known[after]) ++after;
    float p = out[before].offset, q = out[after].offset;
    size_t k = after - before - 1;
    // With offsets 0, none, none, 0.9 there are k = 2 gaps to fill, which get 0.3 and 0.6.
    for (size_t j = 1; j <= k; ++j) out[before + j].offset = p + (q - p) * float(j) / float(k + 1);
    i = after;
  }
  // An offset smaller than the one before it is raised to it, so 0, 0.6, 0.4, 1 becomes 0, 0.6,
  // 0.6, 1. `pass` relies on this: its step durations are differences of neighbouring offsets and
  // must not be negative.
  for (size_t i = 1; i < n; ++i) out[i].offset = std::max(out[i].offset, out[i - 1].offset);
  return out;
}

// The easing that plays the same curve backwards in time. Kinds not listed, and modes other than
// the swapped pairs, are returned unchanged.
Easing reversed(const Easing& e) {
  Easing r = e;
  switch (e.kind) {
    case Kind::EaseIn: r.kind = Kind::EaseOut; break;
    case Kind::EaseOut: r.kind = Kind::EaseIn; break;
    case Kind::CubicBezier:
      // Turns the curve by half a turn: the control points swap places and each coordinate x
      // becomes 1 - x. So (0.42, 0, 1, 1) becomes (0, 0, 0.58, 1).
      r = Easing::cubic_bezier(1.0f - e.f32(2), 1.0f - e.f32(3), 1.0f - e.f32(0), 1.0f - e.f32(1));
      break;
    case Kind::NamedCurve:
      if (e.mode == uint8_t(animation::CurveMode::In))
        r.mode = uint8_t(animation::CurveMode::Out);
      else if (e.mode == uint8_t(animation::CurveMode::Out))
        r.mode = uint8_t(animation::CurveMode::In);
      break;
    case Kind::Steps:
      if (e.mode == uint8_t(animation::StepPosition::JumpStart))
        r.mode = uint8_t(animation::StepPosition::JumpEnd);
      else if (e.mode == uint8_t(animation::StepPosition::JumpEnd))
        r.mode = uint8_t(animation::StepPosition::JumpStart);
      break;
    default:
      break;
  }
  return r;
}

// Lays out one iteration as a sequence lasting `duration_ms` in all. `forward` must come from
// `normalise_keyframes`; the direction and the iteration's parity decide whether it is mirrored.
AnimationDescription pass(uint32_t value_id, std::span<const NormalisedKeyframe> forward, const MotionConfig& config,
                          uint32_t iteration) {
  // Inherit has to be resolved before `reversed` sees it, which would return it unchanged and
  // leave a backward pass with the forward curve.
  auto own = [&](const Easing& e) { return e.kind == Kind::Inherit ? config.easing : e; };
  std::vector<NormalisedKeyframe> frames;
  frames.reserve(forward.size());
  if (runs_backwards(config.direction, iteration)) {
    for (size_t j = forward.size(); j-- > 1;) {
      // A keyframe's easing belongs to the segment that starts at it. Played backwards, the
      // segment from j to j - 1 starts at j, so j takes the reversed easing of j - 1. Offsets 0,
      // 0.25, 1 become 0, 0.75, 1.
      frames.push_back({1.0f - forward[j].offset, forward[j].value, reversed(own(forward[j - 1].easing))});
    }
    if (!forward.empty()) frames.push_back({1.0f - forward[0].offset, forward[0].value, config.easing});
  } else {
    for (const NormalisedKeyframe& k : forward) frames.push_back({k.offset, k.value, own(k.easing)});
  }
  std::vector<AnimationDescription> steps;
  const float d = config.duration_ms;
  for (size_t i = 0; i < frames.size(); ++i) {
    if (i == 0) {
      // With a first offset of 0 this step lasts 0 ms and puts the value on the first keyframe,
      // which a repeated pass needs after ending elsewhere. With a later offset it moves there
      // from the current value.
      steps.push_back(step(value_id, frames[0].value, frames[0].offset * d, config.easing, config.frame_rate));
    } else {
      steps.push_back(step(value_id, frames[i].value, (frames[i].offset - frames[i - 1].offset) * d,
                           frames[i - 1].easing, config.frame_rate));
    }
  }
  // Fills the rest of the iteration, so that repeated passes keep their length: a last offset of
  // 0.8 with 300 ms adds a delay of about 60 ms.
  if (!frames.empty() && frames.back().offset < 1.0f) steps.push_back(delay((1.0f - frames.back().offset) * d));
  return sequence(std::move(steps));
}

AnimationDescription build(uint32_t value_id, std::span<const MotionKeyframe> keyframes, const MotionConfig& config) {
  std::vector<NormalisedKeyframe> frames = normalise_keyframes(keyframes);
  const uint32_t c = config.iterations;
  AnimationDescription animation;
  if (config.finite && c == 0) {
    animation = sequence({});
  } else if (config.finite && c == 1) {
    animation = pass(value_id, frames, config, 0);
  } else if (!alternates(config.direction)) {
    // Without alternation every iteration is the same, so pass 0 stands for all of them, also for
    // Reverse.
    animation = loop(pass(value_id, frames, config, 0), config.finite ? std::optional(c) : std::nullopt);
  } else {
    // Alternating directions repeat every two iterations, so the loop's body is a pair of passes.
    // A count of 5 gives two pairs and one more pass; that is iteration 4, even like 0, so pass 0
    // fits.
    AnimationDescription pair = sequence({pass(value_id, frames, config, 0), pass(value_id, frames, config, 1)});
    if (!config.finite) {
      animation = loop(std::move(pair), std::nullopt);
    } else {
      std::vector<AnimationDescription> parts;
      parts.push_back(loop(std::move(pair), c / 2));
      if (c % 2 == 1) parts.push_back(pass(value_id, frames, config, 0));
      animation = sequence(std::move(parts));
    }
  }
  if (!(config.delay_ms > 0.0f)) return animation;

  std::vector<AnimationDescription> parts;
  bool reverse_start = config.direction == Direction::Reverse || config.direction == Direction::AlternateReverse;
  if (!frames.empty()) {
    const NormalisedKeyframe& pinned = reverse_start ? frames.back() : frames.front();
    // Holds the first value shown during the delay, by a step of 0 ms. It is added just when a
    // keyframe lies exactly on the edge where the first pass starts; otherwise the value stays as
    // it is until the pass begins.
    if (pinned.offset == (reverse_start ? 1.0f : 0.0f)) {
      parts.push_back(step(value_id, pinned.value, 0.0f, Easing::linear(), config.frame_rate));
    }
  }
  parts.push_back(delay(config.delay_ms));
  parts.push_back(std::move(animation));
  return sequence(std::move(parts));
}

}  // namespace qel_core::animation

namespace qel_core::animation {

std::optional<MotionProperty> find_motion_property(std::string_view name) {
  for (size_t i = 0; i < kMotionProperties; ++i) {
    if (kMotionPropertyNames[i] == name) return MotionProperty(i);
  }
  return std::nullopt;
}

// Keeps one track per property: a second call replaces the keyframes and leaves the track at its
// place in the order.
void set_track(MotionSpec& spec, MotionProperty property, std::vector<MotionKeyframe> keyframes) {
  for (MotionTrack& track : spec.tracks) {
    if (track.property == property) {
      track.keyframes = std::move(keyframes);
      return;
    }
  }
  spec.tracks.push_back({property, std::move(keyframes)});
}

AnimationDescription build_composite(const MotionSpec& motion, std::span<const uint32_t, kMotionProperties> targets,
                                     bool reduced) {
  AnimationDescription group;
  group.kind = DescriptionKind::Parallel;
  group.stop_together = true;
  // The delay is taken out of the tracks and put before the whole group below; left in, it would
  // be waited for twice.
  MotionConfig undelayed = motion.timing;
  undelayed.delay_ms = 0;
  for (const MotionTrack& track : motion.tracks) {
    // `targets` is indexed by property, so it must hold the value ids in the order of
    // `MotionProperty`.
    const uint32_t target = targets[size_t(track.property)];
    if (reduced || motion.spring) {
      // The end value: the keyframe that the track reaches last.
      const std::vector<NormalisedKeyframe> frames = normalise_keyframes(track.keyframes);
      const float end = frames.empty() ? 0.0f : frames.back().value;
      AnimationDescription d;
      d.value_id = target;
      d.target = end;
      // Reduced motion wins over a spring: the value goes to its end in 0 ms.
      if (reduced) {
        d.kind = DescriptionKind::Timing;
        d.easing = Easing::linear();
        d.duration_ms = 0;
      } else {
        d.kind = DescriptionKind::Spring;
        d.stiffness = motion.spring->stiffness;
        d.damping = motion.spring->damping;
        d.mass = motion.spring->mass;
      }
      group.children.push_back(std::move(d));
    } else {
      group.children.push_back(keyframes_composite(target, track.keyframes, undelayed));
    }
  }
  // Reduced and spring motions start at once; their delay is not used.
  if (reduced || motion.spring || !(motion.timing.delay_ms > 0.0f)) return group;
  std::vector<AnimationDescription> parts;
  parts.push_back(delay(motion.timing.delay_ms));
  parts.push_back(std::move(group));
  return sequence(std::move(parts));
}

}  // namespace qel_core::animation
