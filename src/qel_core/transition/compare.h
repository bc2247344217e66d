// Comparisons of a view's look that decide whether a transition starts and
// whether a moving view may be drawn from a captured picture of it.
//
// `groups_differ` answers whether two visual records differ, in a way a
// transition can animate, in any property group a mask selects; a props
// transition starts only when it does. `pure_translation` and `lists_equal`
// read transform step lists. All of them are pure, run per view per frame
// on the UI thread and allocate nothing, but for the gradient check, which
// frees what it made before it returns; they stop at the first difference.
//
// Float equality is IEEE equality: NaN differs from everything, itself
// included, and +0 equals -0. Colours compare as packed integers.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "qel_core/css/gradient.h"
#include "qel_core/records/view_update.h"

namespace qel_core::transition {

// A view's visual record: its paint and its transform.
struct VisualRecord {
  records::NodePaint paint;
  records::NodeTransform transform;
};

// Property groups of a transition's mask, one bit each.
inline constexpr std::uint8_t kColors = 0x01;
inline constexpr std::uint8_t kOpacity = 0x02;
inline constexpr std::uint8_t kTransform = 0x04;
inline constexpr std::uint8_t kShadows = 0x08;
inline constexpr std::uint8_t kRadiiAndWidths = 0x10;
inline constexpr std::uint8_t kClipInset = 0x20;
inline constexpr std::uint8_t kGradients = 0x40;  // the mask image gradients
inline constexpr std::uint8_t kBlur = 0x80;

// Transform steps a record holds at most; a longer list is a broken
// invariant and stops the thread where it is read.
inline constexpr std::size_t kMaxSteps = 16;

using TransformSteps = std::span<const records::NodeTransform::Step>;

// Step kinds: 0 and 1 translate along x and y in pixels, 2 to 4 scale
// (neutral at 1), 11 and 12 translate in percent of the box; every other
// kind is neutral at 0.
inline constexpr std::uint8_t kTranslateX = 0;
inline constexpr std::uint8_t kTranslateY = 1;

// The summed translation (x, y) when every step only translates in pixels
// (scales exactly 1, other steps exactly 0); none at the first step that
// does anything else. An empty list gives (0, 0).
std::optional<std::array<float, 2>> pure_translation(TransformSteps steps);

// Equal lengths and equal steps, kind by byte and value by float equality.
bool lists_equal(TransformSteps a, TransformSteps b);

// The four corner radii, pairwise.
bool corner_radii_equal(const records::NodePaint& a, const records::NodePaint& b);

// The layers blended pair by pair at progress `t`; none when `a` is empty,
// the lengths differ or a pair cannot blend.
std::optional<std::vector<css::Gradient>> interpolate_gradient_lists(const std::vector<css::Gradient>& a,
                                                                     const std::vector<css::Gradient>& b, float t);

// Whether `from` and `to` differ in a group that `mask` selects, checked in
// this order: colours, opacity, transform, shadows, blur, clip inset,
// gradients, radii and widths. Mask 0 is always false. The blur group
// compares only lists that are empty or a single blur (a list of anything
// else reports nothing), the clip inset only when both sides carry one,
// and the mask gradients only when they can blend: a change no transition
// can animate never starts one.
bool groups_differ(const VisualRecord& from, const VisualRecord& to, std::uint8_t mask);
// The same for paint blocks alone: the transform group has nothing to
// compare there and reports nothing.
bool groups_differ(const records::NodePaint& from, const records::NodePaint& to, std::uint8_t mask);

}  // namespace qel_core::transition
