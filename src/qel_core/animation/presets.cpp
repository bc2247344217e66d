/*
 * Holds the tables of named motion presets and layout-animation presets, and turns them into
 * motion specs and JSON. Keyframe lists feed track lists, which feed the preset table; a preset is
 * then copied into a MotionSpec, and the motion JSON is written from that spec, so both describe
 * the same motion. The JSON document is put together entry by entry, and each entry can also be
 * asked for alone. Separately, a spring configuration is read from a JSON property value, with
 * defaults for members that are missing or not numbers.
 */
#include "qel_core/animation/presets.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace qel_core::animation {

namespace {

using qel_util::json::JsonArray;
using qel_util::json::JsonObject;
using qel_util::JsonValue;
using P = MotionProperty;
using D = Direction;

// These constants have to stay above the preset table that copies them: objects in one source file
// that need initialising at run time are initialised in the order they are defined.
const Easing kEaseOut = Easing::preset(Kind::EaseOut);
const Easing kEaseIn = Easing::preset(Kind::EaseIn);
const Easing kEaseInOut = Easing::preset(Kind::EaseInOut);
const Easing kLinear = Easing::linear();
// The shared curves of the preset table: entering, leaving, and the gentle
// back-and-forth of the loops.
const Easing kEnter = Easing::cubic_bezier(0.16f, 1.0f, 0.3f, 1.0f);
// Both control points have y = 0, so the curve starts slowly and is fastest at its end.
const Easing kLeave = Easing::cubic_bezier(0.5f, 0.0f, 0.75f, 0.0f);
// The control points mirror each other (0.37 + 0.63 = 1 and 0 + 1 = 1), so the curve reversed is
// the same curve. An alternating loop therefore moves alike in both directions.
const Easing kSwing = Easing::cubic_bezier(0.37f, 0.0f, 0.63f, 1.0f);

using K = PresetKeyframe;
// Each pair is an offset and the value reached there.
constexpr K kFadeUp[] = {{0, 0}, {1, 1}};
constexpr K kFadeDown[] = {{0, 1}, {1, 0}};

// The arguments are variadic because the preprocessor splits at commas inside braces: `{0, 24},
// {1, 0}` arrives as four pieces, and __VA_ARGS__ puts them back together with their commas.
#define KEYS(name, ...) constexpr K name[] = {__VA_ARGS__};
// Every list rises from offset 0 to offset 1. One that started later would spend time moving to
// its first value, and one that ended earlier would finish with a delay. Many lists are shared,
// also across axes: kUp24 moves translateY in fadeInUp and translateX in fadeInRight, so changing
// a list changes each preset that uses it.
KEYS(kUp24, {0, 24}, {1, 0})
KEYS(kDown24, {0, -24}, {1, 0})
KEYS(kZoomInScale, {0, 0.9f}, {1, 1})
KEYS(kPopInOpacity, {0, 0}, {0.4f, 1}, {1, 1})
KEYS(kPopInScale, {0, 0.5f}, {1, 1})
KEYS(kBounceInOpacity, {0, 0}, {0.6f, 1}, {1, 1})
KEYS(kBounceInScale, {0, 0.3f}, {0.2f, 1.1f}, {0.4f, 0.9f}, {0.6f, 1.03f}, {0.8f, 0.97f}, {1, 1})
KEYS(kSlideUp64, {0, 64}, {1, 0})
KEYS(kSlideDown64, {0, -64}, {1, 0})
KEYS(kFlipOpacity, {0, 0}, {0.6f, 1}, {1, 1})
KEYS(kFlipAngle, {0, 90}, {0.4f, -20}, {0.6f, 10}, {0.8f, -5}, {1, 0})
KEYS(kTo24Up, {0, 0}, {1, -24})
KEYS(kTo24, {0, 0}, {1, 24})
KEYS(kZoomOutScale, {0, 1}, {1, 0.9f})
KEYS(kPopOutOpacity, {0, 1}, {0.3f, 1}, {1, 0})
KEYS(kPopOutScale, {0, 1}, {0.3f, 1.08f}, {1, 0.5f})
KEYS(kTo64, {0, 0}, {1, 64})
KEYS(kTo64Up, {0, 0}, {1, -64})
KEYS(kShake, {0, 0}, {0.1f, -8}, {0.3f, 8}, {0.5f, -8}, {0.7f, 8}, {0.9f, -4}, {1, 0})
KEYS(kHeadShakeX, {0, 0}, {0.065f, -6}, {0.185f, 5}, {0.315f, -3}, {0.435f, 2}, {0.5f, 0}, {1, 0})
KEYS(kHeadShakeY, {0, 0}, {0.065f, -9}, {0.185f, 7}, {0.315f, -5}, {0.435f, 3}, {0.5f, 0}, {1, 0})
KEYS(kWiggle, {0, 0}, {0.15f, -6}, {0.3f, 6}, {0.45f, -4}, {0.6f, 4}, {0.75f, -2}, {1, 0})
KEYS(kSwingRotate, {0, 0}, {0.2f, 15}, {0.4f, -10}, {0.6f, 5}, {0.8f, -5}, {1, 0})
KEYS(kPulse, {0, 1}, {0.5f, 1.06f}, {1, 1})
KEYS(kHeartbeat, {0, 1}, {0.14f, 1.25f}, {0.28f, 1}, {0.42f, 1.25f}, {0.7f, 1}, {1, 1})
KEYS(kRubberX, {0, 1}, {0.3f, 1.25f}, {0.4f, 0.75f}, {0.5f, 1.15f}, {0.65f, 0.95f}, {0.75f, 1.05f}, {1, 1})
KEYS(kRubberY, {0, 1}, {0.3f, 0.75f}, {0.4f, 1.25f}, {0.5f, 0.85f}, {0.65f, 1.05f}, {0.75f, 0.95f}, {1, 1})
KEYS(kJelloX, {0, 1}, {0.2f, 1.12f}, {0.4f, 0.92f}, {0.6f, 1.05f}, {0.8f, 0.98f}, {1, 1})
KEYS(kJelloY, {0, 1}, {0.2f, 0.88f}, {0.4f, 1.08f}, {0.6f, 0.95f}, {0.8f, 1.02f}, {1, 1})
KEYS(kTadaScale, {0, 1}, {0.1f, 0.9f}, {0.2f, 0.9f}, {0.3f, 1.1f}, {0.9f, 1.1f}, {1, 1})
KEYS(kTadaRotate, {0, 0}, {0.1f, -3}, {0.2f, -3}, {0.3f, 3}, {0.4f, -3}, {0.5f, 3}, {0.6f, -3}, {0.7f, 3},
     {0.8f, -3}, {0.9f, 3}, {1, 0})
KEYS(kJumpY, {0, 0}, {0.4f, -18}, {0.55f, -18}, {0.8f, 0}, {1, 0})
KEYS(kJumpScaleY, {0, 1}, {0.15f, 0.9f}, {0.4f, 1.05f}, {0.8f, 0.92f}, {1, 1})
KEYS(kFlash, {0, 1}, {0.25f, 0}, {0.5f, 1}, {0.75f, 0}, {1, 1})
KEYS(kSpin, {0, 0}, {1, 360})
KEYS(kFloat, {0, 0}, {1, -8})
KEYS(kBreatheScale, {0, 1}, {1, 1.05f})
KEYS(kBreatheOpacity, {0, 1}, {1, 0.8f})
KEYS(kSway, {0, -4}, {1, 4})
KEYS(kBob, {0, 0}, {0.5f, -12}, {1, 0})
KEYS(kGlow, {0, 1}, {0.5f, 0.5f}, {1, 1})
#undef KEYS

using T = PresetTrack;
#define TRACKS(name, ...) const T name[] = {__VA_ARGS__};
// A property appears at most once in a track list. This has to stay so, because the tracks are
// appended to the spec without merging, and in the JSON a second track would overwrite the first
// under the same property name.
TRACKS(tFadeIn, {P::Opacity, kFadeUp})
TRACKS(tFadeInUp, {P::Opacity, kFadeUp}, {P::TranslateY, kUp24})
TRACKS(tFadeInDown, {P::Opacity, kFadeUp}, {P::TranslateY, kDown24})
TRACKS(tFadeInLeft, {P::Opacity, kFadeUp}, {P::TranslateX, kDown24})
TRACKS(tFadeInRight, {P::Opacity, kFadeUp}, {P::TranslateX, kUp24})
TRACKS(tZoomIn, {P::Opacity, kFadeUp}, {P::Scale, kZoomInScale})
TRACKS(tPopIn, {P::Opacity, kPopInOpacity}, {P::Scale, kPopInScale})
TRACKS(tBounceIn, {P::Opacity, kBounceInOpacity}, {P::Scale, kBounceInScale})
TRACKS(tSlideInUp, {P::TranslateY, kSlideUp64})
TRACKS(tSlideInDown, {P::TranslateY, kSlideDown64})
TRACKS(tFlipInX, {P::Opacity, kFlipOpacity}, {P::RotateX, kFlipAngle})
TRACKS(tFlipInY, {P::Opacity, kFlipOpacity}, {P::RotateY, kFlipAngle})
TRACKS(tFadeOut, {P::Opacity, kFadeDown})
TRACKS(tFadeOutUp, {P::Opacity, kFadeDown}, {P::TranslateY, kTo24Up})
TRACKS(tFadeOutDown, {P::Opacity, kFadeDown}, {P::TranslateY, kTo24})
TRACKS(tFadeOutLeft, {P::Opacity, kFadeDown}, {P::TranslateX, kTo24Up})
TRACKS(tFadeOutRight, {P::Opacity, kFadeDown}, {P::TranslateX, kTo24})
TRACKS(tZoomOut, {P::Opacity, kFadeDown}, {P::Scale, kZoomOutScale})
TRACKS(tPopOut, {P::Opacity, kPopOutOpacity}, {P::Scale, kPopOutScale})
TRACKS(tSlideOutDown, {P::TranslateY, kTo64})
TRACKS(tSlideOutUp, {P::TranslateY, kTo64Up})
TRACKS(tShake, {P::TranslateX, kShake})
TRACKS(tHeadShake, {P::TranslateX, kHeadShakeX}, {P::RotateY, kHeadShakeY})
TRACKS(tWiggle, {P::Rotate, kWiggle})
TRACKS(tSwing, {P::Rotate, kSwingRotate})
TRACKS(tPulse, {P::Scale, kPulse})
TRACKS(tHeartbeat, {P::Scale, kHeartbeat})
TRACKS(tRubberBand, {P::ScaleX, kRubberX}, {P::ScaleY, kRubberY})
TRACKS(tJello, {P::ScaleX, kJelloX}, {P::ScaleY, kJelloY})
TRACKS(tTada, {P::Scale, kTadaScale}, {P::Rotate, kTadaRotate})
TRACKS(tJump, {P::TranslateY, kJumpY}, {P::ScaleY, kJumpScaleY})
TRACKS(tFlash, {P::Opacity, kFlash})
TRACKS(tSpin, {P::Rotate, kSpin})
TRACKS(tFloat, {P::TranslateY, kFloat})
TRACKS(tBreathe, {P::Scale, kBreatheScale}, {P::Opacity, kBreatheOpacity})
TRACKS(tSway, {P::Rotate, kSway})
TRACKS(tBob, {P::TranslateY, kBob})
TRACKS(tGlow, {P::Opacity, kGlow})
#undef TRACKS

using M = MotionKind;
// The columns are name, kind, duration in milliseconds, easing, whether it repeats forever,
// direction and tracks. Names must be unique, since the lookup returns the first match and the
// JSON uses them as keys. The endless rows with the Normal direction end where they look the same
// as at the start (spin turns from 0 to 360, bob returns to 0), while those ending on another
// value, such as float from 0 to -8, use Alternate so that no cycle jumps back.
const MotionPreset kPresets[] = {
    {"fadeIn", M::Enter, 300, kEaseOut, false, D::Normal, tFadeIn},
    {"fadeInUp", M::Enter, 450, kEnter, false, D::Normal, tFadeInUp},
    {"fadeInDown", M::Enter, 450, kEnter, false, D::Normal, tFadeInDown},
    {"fadeInLeft", M::Enter, 450, kEnter, false, D::Normal, tFadeInLeft},
    {"fadeInRight", M::Enter, 450, kEnter, false, D::Normal, tFadeInRight},
    {"zoomIn", M::Enter, 350, kEnter, false, D::Normal, tZoomIn},
    {"popIn", M::Enter, 450, Easing::cubic_bezier(0.34f, 1.56f, 0.64f, 1.0f), false, D::Normal, tPopIn},
    {"bounceIn", M::Enter, 650, Easing::cubic_bezier(0.215f, 0.61f, 0.355f, 1.0f), false, D::Normal, tBounceIn},
    {"slideInUp", M::Enter, 400, kEnter, false, D::Normal, tSlideInUp},
    {"slideInDown", M::Enter, 400, kEnter, false, D::Normal, tSlideInDown},
    {"flipInX", M::Enter, 600, kEaseOut, false, D::Normal, tFlipInX},
    {"flipInY", M::Enter, 600, kEaseOut, false, D::Normal, tFlipInY},
    {"fadeOut", M::Exit, 250, kEaseIn, false, D::Normal, tFadeOut},
    {"fadeOutUp", M::Exit, 300, kLeave, false, D::Normal, tFadeOutUp},
    {"fadeOutDown", M::Exit, 300, kLeave, false, D::Normal, tFadeOutDown},
    {"fadeOutLeft", M::Exit, 300, kLeave, false, D::Normal, tFadeOutLeft},
    {"fadeOutRight", M::Exit, 300, kLeave, false, D::Normal, tFadeOutRight},
    {"zoomOut", M::Exit, 250, kLeave, false, D::Normal, tZoomOut},
    {"popOut", M::Exit, 300, kEaseIn, false, D::Normal, tPopOut},
    {"slideOutDown", M::Exit, 300, kLeave, false, D::Normal, tSlideOutDown},
    {"slideOutUp", M::Exit, 300, kLeave, false, D::Normal, tSlideOutUp},
    {"shake", M::Attention, 500, kEaseInOut, false, D::Normal, tShake},
    {"headShake", M::Attention, 800, kEaseInOut, false, D::Normal, tHeadShake},
    {"wiggle", M::Attention, 600, kEaseInOut, false, D::Normal, tWiggle},
    {"swing", M::Attention, 900, kEaseInOut, false, D::Normal, tSwing},
    {"pulse", M::Attention, 500, kEaseInOut, false, D::Normal, tPulse},
    {"heartbeat", M::Attention, 900, kEaseInOut, false, D::Normal, tHeartbeat},
    {"rubberBand", M::Attention, 800, kEaseInOut, false, D::Normal, tRubberBand},
    {"jello", M::Attention, 800, kEaseInOut, false, D::Normal, tJello},
    {"tada", M::Attention, 900, kEaseInOut, false, D::Normal, tTada},
    {"jump", M::Attention, 700, kEaseInOut, false, D::Normal, tJump},
    {"flash", M::Attention, 800, kLinear, false, D::Normal, tFlash},
    {"spin", M::Loop, 1000, kLinear, true, D::Normal, tSpin},
    {"float", M::Loop, 1500, kSwing, true, D::Alternate, tFloat},
    {"breathe", M::Loop, 1800, kSwing, true, D::Alternate, tBreathe},
    {"sway", M::Loop, 1600, kSwing, true, D::Alternate, tSway},
    {"bob", M::Loop, 1000, kLinear, true, D::Normal, tBob},
    {"glow", M::Loop, 2000, Easing::cubic_bezier(0.4f, 0.0f, 0.6f, 1.0f), true, D::Normal, tGlow},
};

// --- The document --------------------------------------------------------------

constexpr std::string_view kMotionKindNames[] = {"enter", "exit", "attention", "loop"};
// Indexed by the Direction code, so the order must follow the enum: 2 is "alternate".
constexpr std::string_view kDirectionJsonNames[] = {"normal", "reverse", "alternate", "alternate-reverse"};
// Indexed by the mode of a steps easing, so a reordering here changes the meaning of the JSON.
constexpr std::string_view kStepPositionNames[] = {"jump-start", "jump-end", "jump-none", "jump-both"};
// Indexed by the mode of a named curve.
constexpr std::string_view kCurveModeNames[] = {"in", "out", "inOut"};
constexpr std::string_view kLayoutTypes[] = {"easeInEaseOut", "spring", "linear", "easeIn",
                                             "easeOut",       "keyboard", "bezier"};
constexpr std::string_view kLayoutProperties[] = {"opacity", "scaleXY"};

// JSON has no NaN or infinity, so those become null. Widening to double keeps the float's exact
// value, so 0.9f is written as about 0.89999998 and not as 0.9.
JsonValue number(float f) { return std::isfinite(f) ? JsonValue(double(f)) : JsonValue(nullptr); }

// The shape of the result depends on the kind: a plain name for the simple easings, an array of
// four numbers for a cubic Bézier, and an object for named curves and steps.
JsonValue easing_json(const Easing& e) {
  switch (e.kind) {
    case Kind::Linear: return "linear";
    case Kind::EaseIn: return "easeIn";
    case Kind::EaseOut: return "easeOut";
    case Kind::EaseInOut: return "easeInOut";
    case Kind::CubicBezier: return JsonArray{number(e.f32(0)), number(e.f32(1)), number(e.f32(2)), number(e.f32(3))};
    case Kind::NamedCurve: {
      const auto names = easing_names();
      // For a named curve the first parameter slot holds an integer, the index into
      // easing_names(), and the second a float. An index past the end of the names gives a null
      // curve, and an unknown mode is written as "in".
      const uint32_t curve = e.p[0];
      JsonObject o;
      o["curve"] = curve < names.size() ? JsonValue(names[curve].name) : JsonValue(nullptr);
      o["param"] = number(e.f32(1));
      o["mode"] = e.mode < std::size(kCurveModeNames) ? JsonValue(kCurveModeNames[e.mode]) : JsonValue("in");
      return o;
    }
    case Kind::Steps: {
      JsonObject o;
      // The same first slot holds the number of steps for this kind.
      o["steps"] = JsonValue(uint64_t{e.p[0]});
      o["position"] = e.mode < std::size(kStepPositionNames) ? JsonValue(kStepPositionNames[e.mode])
                                                            : JsonValue("jump-end");
      return o;
    }
    // A kind without a case above is written as linear, so a new easing kind needs its own case to
    // show up in the JSON.
    default: return "linear";
  }
}

// Goes through the instantiated spec instead of reading the table directly, so the JSON follows
// whatever instantiate_preset sets.
JsonValue motion_json(const MotionPreset& preset) {
  const MotionSpec spec = instantiate_preset(preset);
  JsonObject keyframes;
  for (const MotionTrack& track : spec.tracks) {
    JsonArray frames;
    for (const MotionKeyframe& k : track.keyframes) {
      JsonObject frame;
      // The offset can be written without looking at has_offset, because instantiate_preset sets
      // it on each keyframe. The keyframe easings are left out for a similar reason: all of them
      // inherit the motion's easing, which is written once below.
      frame["offset"] = number(k.offset);
      frame["value"] = number(k.value);
      frames.emplace_back(std::move(frame));
    }
    keyframes[std::string(kMotionPropertyNames[size_t(track.property)])] = std::move(frames);
  }
  JsonObject o;
  o["kind"] = kMotionKindNames[size_t(preset.kind)];
  o["keyframes"] = std::move(keyframes);
  o["duration"] = number(spec.timing.duration_ms);
  o["easing"] = easing_json(spec.timing.easing);
  // An endless preset still carries an iteration count of 1, so `finite` has to decide what is
  // written.
  o["iterations"] = spec.timing.finite ? JsonValue(uint64_t{spec.timing.iterations}) : JsonValue("infinite");
  o["direction"] = kDirectionJsonNames[size_t(spec.timing.direction)];
  return o;
}

// One phase of a layout-animation preset: its type, duration and delay;
// the spring phase carries its damping. Every phase animates opacity.
struct LayoutPhase {
  std::string_view type;
  float duration_ms;
  // Left empty for phases that are not springs; the key is then absent from the JSON, not null.
  std::optional<float> spring_damping;
};
struct LayoutPreset {
  std::string_view name;
  // The last phase is written under the key "delete", which is a reserved word in C++ and cannot
  // name a field.
  LayoutPhase create, update, remove;
};
// The spring preset uses its spring for updates alone; creating and removing stay linear over the
// same 700 ms.
constexpr LayoutPreset kLayoutPresets[] = {
    {"easeInEaseOut", {"easeInEaseOut", 300, {}}, {"easeInEaseOut", 300, {}}, {"easeInEaseOut", 300, {}}},
    {"linear", {"linear", 500, {}}, {"linear", 500, {}}, {"linear", 500, {}}},
    {"spring", {"linear", 700, {}}, {"spring", 700, 0.4f}, {"linear", 700, {}}},
};

JsonValue phase_json(const LayoutPhase& phase) {
  JsonObject o;
  o["type"] = phase.type;
  o["property"] = "opacity";
  o["duration"] = number(phase.duration_ms);
  o["delay"] = number(0.0f);
  if (phase.spring_damping) o["springDamping"] = number(*phase.spring_damping);
  return o;
}

JsonValue layout_preset_json(const LayoutPreset& preset) {
  JsonObject o;
  o["create"] = phase_json(preset.create);
  o["update"] = phase_json(preset.update);
  o["delete"] = phase_json(preset.remove);
  // The preset's duration is that of its longest phase. If the phases lasted 300, 500 and 400 ms,
  // it would be 500, not their sum.
  float longest = 0;
  for (const LayoutPhase* p : {&preset.create, &preset.update, &preset.remove}) {
    const float total = p->duration_ms + 0.0f;  // every phase's delay is 0
    if (!std::isnan(total)) longest = std::max(longest, total);
  }
  o["duration"] = number(longest);
  return o;
}

JsonArray names_json(std::span<const std::string_view> names) {
  JsonArray out;
  for (std::string_view n : names) out.emplace_back(n);
  return out;
}

}  // namespace

// The table has static storage, so the span, and the pointers the lookup returns, stay valid while
// the program runs. The caller must not free them.
std::span<const MotionPreset> motion_presets() { return kPresets; }

// Matches the whole name, including case, by a linear scan. An unknown name gives null, which the
// caller has to check for.
const MotionPreset* find_motion_preset(std::string_view name) {
  // Iterates by reference: with a copy, the returned address would point to a local that is gone
  // after the return.
  for (const MotionPreset& p : kPresets) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

// Builds a new spec on each call, so a caller can change the result without touching the shared
// table. Delay, frame rate and spring are not set here and keep the defaults of MotionSpec: no
// delay, no frame rate and no spring.
MotionSpec instantiate_preset(const MotionPreset& preset) {
  MotionSpec spec;
  for (const PresetTrack& track : preset.tracks) {
    std::vector<MotionKeyframe> keyframes;
    keyframes.reserve(track.keyframes.size());
    for (const PresetKeyframe& k : track.keyframes) {
      // Marking the offset as given keeps normalisation from spacing the keyframes evenly. The
      // inherited easing lets one change of `timing.easing` reshape every segment of the motion.
      keyframes.push_back({.has_offset = true, .offset = k.offset, .easing = Easing::inherit(), .value = k.value});
    }
    spec.tracks.push_back({track.property, std::move(keyframes)});
  }
  spec.timing.easing = preset.easing;
  spec.timing.duration_ms = preset.duration_ms;
  spec.timing.finite = !preset.forever;
  // Read only when the motion is finite; for an endless preset the count has no effect.
  spec.timing.iterations = 1;
  spec.timing.direction = preset.direction;
  return spec;
}

// Makes the JSON writer, which is local to this source file, available to callers outside it.
JsonValue motion_preset_json(const MotionPreset& preset) { return motion_json(preset); }

// Builds just the entry asked for, so a caller that needs one part does not pay for the whole
// document. An unknown key gives null, not an error.
JsonValue presets_json_entry(std::string_view key) {
  if (key == "presets") {
    JsonObject layout;
    for (const LayoutPreset& p : kLayoutPresets) layout[std::string(p.name)] = layout_preset_json(p);
    return layout;
  }
  if (key == "types") return names_json(kLayoutTypes);
  if (key == "properties") return names_json(kLayoutProperties);
  if (key == "curves") {
    JsonArray curves;
    for (const EasingName& c : easing_names()) {
      // A curve without a parameter has an empty parameter name. Its array still has three
      // elements, with null for the parameter and its default, so readers can rely on the
      // positions.
      const bool takes = !c.parameter.empty();
      curves.emplace_back(JsonArray{JsonValue(c.name), takes ? JsonValue(c.parameter) : JsonValue(nullptr),
                                    takes ? number(c.default_value) : JsonValue(nullptr)});
    }
    return curves;
  }
  if (key == "motions") {
    JsonObject motions;
    for (const MotionPreset& p : kPresets) motions[std::string(p.name)] = motion_json(p);
    return motions;
  }
  return JsonValue(nullptr);
}

JsonValue presets_json() {
  JsonObject doc;
  // A new entry needs its key here as well as a branch in presets_json_entry: without the branch
  // it would be null in the document, and without the key it would be missing.
  for (const std::string_view key : {"presets", "types", "properties", "curves", "motions"}) {
    doc[std::string(key)] = presets_json_entry(key);
  }
  return doc;
}

// Fails in two cases only: the value cannot be read as JSON, or it is not an object. Problems with
// single members are not reported; they fall back to defaults, so `{"stiffness": "high", "mass":
// 2}` yields the default stiffness and a mass of 2.
std::expected<SpringConfig, std::string> spring_from_json(const PropValueReader& reader) {
  std::expected<JsonValue, std::string> value = reader.json_value();
  if (!value) return std::unexpected(std::move(value.error()));
  if (!value->is_object()) return std::unexpected(fmt::format(kExpectedShape, kSpringShape, reader.describe()));
  // Treats a missing member and one of another type alike, as no value. The type check comes first
  // because the conversion's result is dereferenced without a further test.
  auto member = [&](std::string_view key) -> std::optional<float> {
    const JsonValue* v = value->get(key);
    if (v == nullptr || !v->is_number()) return std::nullopt;
    return static_cast<float>(*v->as_f64());
  };
  SpringConfig out;
  out.stiffness = member("stiffness").value_or(out.stiffness);
  out.damping = member("damping").value_or(out.damping);
  out.mass = member("mass").value_or(out.mass);
  // Assigned without a fallback, unlike the three above, so an absent velocity stays distinct from
  // a velocity of 0.
  out.velocity = member("velocity");
  // A rate has to be finite and above 0 to be used: 60 is kept, while 0 or -5 leaves the default
  // in place.
  if (std::optional<float> rate = member("frameRate"); rate && std::isfinite(*rate) && *rate > 0) out.frame_rate = rate;
  return out;
}

}  // namespace qel_core::animation
