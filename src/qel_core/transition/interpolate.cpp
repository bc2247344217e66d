/*
 * Blends two visual records into a live one, a property group at a time, as the flag bits ask.
 * Numbers go through lerp, or lerp_positive where the result must not fall below 0, and colours
 * through mix. Style blocks are held by pointer to const, so a changed block is built as a new
 * object and swapped into the slot. Order matters: the shadow group may replace the whole block
 * with one copied from `to`, so blur and mask gradients are written after it, or their result
 * would be lost.
 */
#include "qel_core/transition/interpolate.h"

#include <algorithm>
#include <cmath>

#include "qel_core/css/color.h"
#include "qel_util/panic.h"

namespace qel_core::transition {

namespace {

// Progress outside [0, 1] extrapolates, which lets a curve that overshoots pass its end: 0 to 10
// at 1.2 gives 12.
float lerp(float a, float b, float t) { return a + (b - a) * t; }
float lerp_positive(float a, float b, float t) { return std::max(0.0f, lerp(a, b, t)); }

std::uint32_t mix(std::uint32_t a, std::uint32_t b, float t) {
  if (a == b) return a;
  return css::mix_packed_rgba(a, b, std::clamp(t, 0.0f, 1.0f));
}

// Scale steps (kinds 2, 3 and 4) are neutral at 1, the others at 0.
float identity_of(std::uint8_t kind) { return kind >= 2 && kind <= 4 ? 1.0f : 0.0f; }

// Steps pair by index. The result is built aside and moved in last, so an early return on a
// mismatch leaves the live steps whole.
void blend_transform(std::vector<records::NodeTransform::Step>& live, const std::vector<records::NodeTransform::Step>& a,
                     const std::vector<records::NodeTransform::Step>& b, float t) {
  if (a.size() > kMaxSteps || b.size() > kMaxSteps) qel_util::invariant_stop("transform steps");
  if (a.empty() && b.empty()) {
    live.clear();
    return;
  }
  if (!a.empty() && !b.empty()) {
    if (a.size() != b.size()) return;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (a[i].kind != b[i].kind) return;
    }
  }
  // With one end empty, the other gives the count and kinds, and the missing values are neutral:
  // nothing to a scale of 2 at 0.5 is 1 + (2 - 1) * 0.5 = 1.5.
  const auto& walk = a.empty() ? b : a;
  std::vector<records::NodeTransform::Step> out;
  out.reserve(walk.size());
  for (std::size_t i = 0; i < walk.size(); ++i) {
    const std::uint8_t kind = walk[i].kind;
    const float x = a.empty() ? identity_of(kind) : a[i].value;
    const float y = b.empty() ? identity_of(kind) : b[i].value;
    out.push_back({kind, lerp(x, y, t)});
  }
  live = std::move(out);
}

const std::vector<style::StoredShadow>& shadows_of(const records::NodePaint& p) {
  // Static because the function returns a reference, which must outlive the call.
  static const std::vector<style::StoredShadow> kNone;
  return p.decorations ? p.decorations->box_shadows : kNone;
}

// The amount of a single-blur filter list; none for any other list.
std::optional<float> blur_of(const records::NodePaint& p) {
  // No filter counts as a blur of 0, not as none, so a blur can fade in from nothing or out to it.
  if (!p.decorations || p.decorations->filters.empty()) return 0.0f;
  const auto& f = p.decorations->filters;
  if (f.size() == 1 && f[0].kind == css::FilterKind::Blur) return f[0].amount;
  return std::nullopt;
}

void release_if_empty(std::shared_ptr<const style::SharedStyle>& slot) {
  if (slot && slot->empty()) slot.reset();
}

}  // namespace

style::SharedStyle& shared_style_make_mut(std::shared_ptr<const style::SharedStyle>& slot,
                                          std::shared_ptr<style::SharedStyle>& scratch) {
  // Copies even for a sole owner, so other holders of the old block don't see the write. Slot and
  // scratch then own the same new block, scratch being the non-const handle.
  scratch = slot ? std::make_shared<style::SharedStyle>(*slot) : std::make_shared<style::SharedStyle>();
  slot = scratch;
  return *scratch;
}

void interpolate_visual(VisualRecord& live, const VisualRecord& from, const VisualRecord& to, std::uint8_t flags,
                        float t) {
  records::NodePaint& p = live.paint;
  const records::NodePaint& a = from.paint;
  const records::NodePaint& b = to.paint;
  if (flags & kColors) {
    p.background_color = mix(a.background_color, b.background_color, t);
    for (std::size_t i = 0; i < 4; ++i) p.border_colors[i] = mix(a.border_colors[i], b.border_colors[i], t);
    p.outline_color = mix(a.outline_color, b.outline_color, t);
  }
  if (flags & kOpacity) p.opacity = std::clamp(lerp(a.opacity, b.opacity, t), 0.0f, 1.0f);
  if (flags & kTransform) blend_transform(live.transform.steps, from.transform.steps, to.transform.steps, t);
  if (flags & kShadows) {
    const auto& x = shadows_of(a);
    const auto& y = shadows_of(b);
    if (x != y) {
      std::vector<style::StoredShadow> out(std::max(x.size(), y.size()));
      bool ok = true;
      for (std::size_t i = 0; i < out.size() && ok; ++i) {
        if (i < x.size() && i < y.size() && x[i].inset != y[i].inset) ok = false;
        const std::uint8_t kind = i < x.size() ? x[i].inset : y[i].inset;
        // A shadow missing at one end is a transparent one of size 0 with its partner's kind, so
        // it grows or shrinks as it fades.
        const style::StoredShadow none{0, 0, 0, 0, 0, kind};
        const style::StoredShadow& s = i < x.size() ? x[i] : none;
        const style::StoredShadow& e = i < y.size() ? y[i] : none;
        out[i] = {lerp(s.x, e.x, t), lerp(s.y, e.y, t), lerp_positive(s.blur, e.blur, t), lerp(s.spread, e.spread, t),
                  mix(s.color, e.color, t), kind};
      }
      if (ok) {
        // Starts from the `to` style, not the live one, so the other lists are that record's until
        // the groups below write theirs.
        auto fresh = b.decorations ? std::make_shared<style::SharedStyle>(*b.decorations)
                                   : std::make_shared<style::SharedStyle>();
        fresh->box_shadows = std::move(out);
        p.decorations = std::move(fresh);
        release_if_empty(p.decorations);
      }
    }
  }
  if (flags & kBlur) {
    const std::optional<float> x = blur_of(a), y = blur_of(b);
    if (x && y && !(*x == *y)) {
      const float amount = lerp_positive(*x, *y, t);
      std::shared_ptr<style::SharedStyle> scratch;
      style::SharedStyle& s = shared_style_make_mut(p.decorations, scratch);
      s.filters.clear();
      // An amount of 0 adds no filter, which lets a block with nothing else in it be released.
      if (amount > 0) s.filters.push_back({css::FilterKind::Blur, amount, 0});
      release_if_empty(p.decorations);
    }
  }
  if (flags & kGradients) {
    const std::vector<css::Gradient>* x = a.decorations ? &a.decorations->mask_images : nullptr;
    const std::vector<css::Gradient>* y = b.decorations ? &b.decorations->mask_images : nullptr;
    if (x && y) {
      if (auto blended = interpolate_gradient_lists(*x, *y, t)) {
        std::shared_ptr<style::SharedStyle> scratch;
        shared_style_make_mut(p.decorations, scratch).mask_images = std::move(*blended);
      }
    }
  }
  if (flags & kRadiiAndWidths) {
    for (std::size_t i = 0; i < 4; ++i) {
      p.radii[i] = lerp_positive(a.radii[i], b.radii[i], t);
      p.border_widths[i] = lerp_positive(a.border_widths[i], b.border_widths[i], t);
    }
    p.outline_width = lerp_positive(a.outline_width, b.outline_width, t);
  }
}

}  // namespace qel_core::transition
