/*
 * Both forms of groups_differ end in one helper that tests the selected groups in turn and returns
 * at the first difference; the form for paint alone passes null step lists, which switches the
 * transform test off. Shadows, filters, masks and the clip path sit behind a decorations pointer
 * that may be null. Small accessors turn a missing one into an empty list or a blur of 0, while
 * the clip test checks the pointers itself.
 */
#include "qel_core/transition/compare.h"

#include "qel_core/paint/gradient_interpolation.h"
#include "qel_core/style/shared_style.h"
#include "qel_core/style/style_equality.h"
#include <algorithm>

#include "qel_util/panic.h"

namespace qel_core::transition {

namespace {

using records::NodePaint;

// Sixteen steps pass, seventeen stop the thread.
void check_step_count(TransformSteps steps) {
  if (steps.size() > kMaxSteps) qel_util::invariant_stop("transform steps");
}

// The static empty list gives the returned reference something to bind to when there are no
// decorations. Otherwise it points into the paint's decorations and must not outlive them.
const std::vector<style::StoredShadow>& shadow_list(const NodePaint& p) {
  static const std::vector<style::StoredShadow> kNone;
  return p.decorations ? p.decorations->box_shadows : kNone;
}

const std::vector<css::Gradient>& gradient_list(const NodePaint& p) {
  static const std::vector<css::Gradient> kNone;
  return p.decorations ? p.decorations->mask_images : kNone;
}

// The blur radius of a filter list that is empty (0) or a single blur;
// none for any other list.
std::optional<float> single_blur_radius(const NodePaint& p) {
  // No filters count as radius 0, so a blur of 0 against no filters is no difference, while a blur
  // of 4 is.
  if (!p.decorations || p.decorations->filters.empty()) return 0.0f;
  const auto& f = p.decorations->filters;
  if (f.size() == 1 && f[0].kind == css::FilterKind::Blur) return f[0].amount;
  return std::nullopt;
}

bool four_equal(const std::array<float, 4>& a, const std::array<float, 4>& b) {
  for (std::size_t i = 0; i < 4; ++i) {
    if (!(a[i] == b[i])) return false;
  }
  return true;
}

// `ta` and `tb` are null when the records carry no transforms.
bool groups_differ_in(const NodePaint& a, const NodePaint& b, const TransformSteps* ta, const TransformSteps* tb,
            std::uint8_t mask) {
  if (mask == 0) return false;
  if ((mask & kColors) && (a.background_color != b.background_color || a.border_colors != b.border_colors ||
                           a.outline_color != b.outline_color)) {
    return true;
  }
  if ((mask & kOpacity) && !(a.opacity == b.opacity)) return true;
  if ((mask & kTransform) && ta && tb) {
    // Both counts are checked before the lists are compared, so an overlong list stops the thread
    // even where unequal lengths would already settle the answer.
    check_step_count(*ta);
    check_step_count(*tb);
    if (!lists_equal(*ta, *tb)) return true;
  }
  if ((mask & kShadows) && shadow_list(a) != shadow_list(b)) return true;
  if (mask & kBlur) {
    const std::optional<float> x = single_blur_radius(a), y = single_blur_radius(b);
    if (x && y && !(*x == *y)) return true;
  }
  if ((mask & kClipInset) && a.decorations && b.decorations && a.decorations->clip_path &&
      b.decorations->clip_path && !(*a.decorations->clip_path == *b.decorations->clip_path)) {
    return true;
  }
  if (mask & kGradients) {
    const auto& x = gradient_list(a);
    const auto& y = gradient_list(b);
    // Equality goes first so that equal lists are never blended. The blend at progress 0 is thrown
    // away; only whether every pair could blend matters.
    if (!style::value_lists_equal(x, y) && interpolate_gradient_lists(x, y, 0).has_value()) return true;
  }
  if (mask & kRadiiAndWidths) {
    if (!corner_radii_equal(a, b) || !four_equal(a.border_widths, b.border_widths) ||
        !(a.outline_width == b.outline_width)) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::optional<std::array<float, 2>> pure_translation(TransformSteps steps) {
  check_step_count(steps);
  std::array<float, 2> sum{0, 0};
  for (const auto& step : steps) {
    switch (step.kind) {
      case kTranslateX:
        sum[0] += step.value;
        break;
      case kTranslateY:
        sum[1] += step.value;
        break;
      case 2:
      case 3:
      case 4:
        // A NaN scale fails this equality as well and so refuses, like a scale of 1.01.
        if (!(step.value == 1.0f)) return std::nullopt;
        break;
      default:
        // Percent translations land here too: 0 percent is neutral, but 50 percent refuses, since
        // its length in pixels depends on a box this function does not get.
        if (!(step.value == 0.0f)) return std::nullopt;
        break;
    }
  }
  return sum;
}

bool lists_equal(TransformSteps a, TransformSteps b) {
  // Equal lengths also keep the index into `b` in range below.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].kind != b[i].kind || !(a[i].value == b[i].value)) return false;
  }
  return true;
}

bool corner_radii_equal(const NodePaint& a, const NodePaint& b) { return four_equal(a.radii, b.radii); }

std::optional<std::vector<css::Gradient>> interpolate_gradient_lists(const std::vector<css::Gradient>& a,
                                                                     const std::vector<css::Gradient>& b, float t) {
  if (a.empty() || a.size() != b.size()) return std::nullopt;
  std::vector<css::Gradient> out;
  for (std::size_t i = 0; i < a.size(); ++i) {
    std::optional<css::Gradient> layer = paint::interpolate(a[i], b[i], t);
    // One pair that cannot blend drops the layers already made; a partial list is never returned.
    if (!layer) return std::nullopt;
    // Room is reserved only once the first pair has blended, so a refusal there costs no list
    // allocation.
    if (out.empty()) out.reserve(std::max<std::size_t>(4, a.size()));
    out.push_back(std::move(*layer));
  }
  return out;
}

bool groups_differ(const VisualRecord& from, const VisualRecord& to, std::uint8_t mask) {
  // The spans only view the records' steps, so the records must stay unchanged during the call.
  const TransformSteps ta(from.transform.steps), tb(to.transform.steps);
  return groups_differ_in(from.paint, to.paint, &ta, &tb, mask);
}

bool groups_differ(const NodePaint& from, const NodePaint& to, std::uint8_t mask) {
  return groups_differ_in(from, to, nullptr, nullptr, mask);
}

}  // namespace qel_core::transition
