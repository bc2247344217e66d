// The `Easing` object of `qel/animated` and the reading of easing
// descriptions.
//
// An easing description is what the script hands to animations: a name
// ("linear", "easeIn", "easeOut", "easeInOut", "ease"), a cubic Bezier as an
// array [x1, y1, x2, y2], steps as {steps, position}, or a named curve as
// {curve, param, mode}. `read_easing` turns one into the core's `Easing`
// record; what it does not recognise is no easing (never an error), and a
// property read that throws counts as absent.
//
// The `Easing` object carries the curve members (an object per curve without
// a parameter, a function of the parameter otherwise), `linear` and `ease`,
// the mode functions `in`, `out` and `inOut`, and three functions: `bezier` and `steps` build descriptions unchecked,
// `sample(easing, n)` evaluates an easing at n evenly spaced points of 0..1
// (at most 3,600; a description it cannot read samples as linear). None of
// them throws.
//
// Engine thread only.
#pragma once

#include <cstdint>
#include <optional>

#include "qel_core/animation/easing.h"
#include "quickjs.h"

namespace qel_js::inline ui::easing {

inline constexpr uint32_t kMaxSamples = 3600;
inline constexpr uint32_t kMaxSteps = qel_core::animation::kMaxStepCount;

std::optional<qel_core::animation::Easing> read_easing(JSContext* ctx, JSValueConst description);

// The number of samples `sample` takes for a converted count.
uint32_t sample_count(double n);

JSValue js_bezier(JSContext* ctx, JSValueConst this_val, int argc, JSValueConst* argv) noexcept;
JSValue js_steps(JSContext* ctx, JSValueConst this_val, int argc, JSValueConst* argv) noexcept;
JSValue js_sample(JSContext* ctx, JSValueConst this_val, int argc, JSValueConst* argv) noexcept;

// A configuration copy: a new plain object with the own enumerable
// properties (string and symbol keys) of `first` and then `second` (either
// may be no object, which adds nothing), data properties as writable data
// properties, accessors as accessors (getters are not called); a later
// source overrides an earlier one. The exception marker when reading a
// descriptor throws.
JSValue copy_config(JSContext* ctx, JSValueConst first, JSValueConst second);

// `Easing.in`, `Easing.out`, `Easing.inOut` (magic 0, 1, 2): an object
// description is copied with its `mode` set; `out` mirrors a Bezier array
// through the centre of the unit square and swaps "easeIn" and "easeOut";
// anything else is answered unchanged.
JSValue js_mode(JSContext* ctx, JSValueConst this_val, int argc, JSValueConst* argv, int magic) noexcept;

// A new `Easing` object (the module caches one per context).
JSValue easing_object(JSContext* ctx);

}  // namespace qel_js::ui::easing
