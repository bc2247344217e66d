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
// and three functions: `bezier` and `steps` build descriptions unchecked,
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
inline constexpr uint32_t kMaxSteps = 10000;

std::optional<qel_core::animation::Easing> read_easing(JSContext* ctx, JSValueConst description);

// The number of samples `sample` takes for a converted count.
uint32_t sample_count(double n);

JSValue js_bezier(JSContext* ctx, JSValueConst this_val, int argc, JSValueConst* argv) noexcept;
JSValue js_steps(JSContext* ctx, JSValueConst this_val, int argc, JSValueConst* argv) noexcept;
JSValue js_sample(JSContext* ctx, JSValueConst this_val, int argc, JSValueConst* argv) noexcept;

// A new `Easing` object (the module caches one per context).
JSValue easing_object(JSContext* ctx);

}  // namespace qel_js::ui::easing
