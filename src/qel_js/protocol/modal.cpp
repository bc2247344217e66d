/*
 * Decodes modal props into detent records, an animation code and an orientation mask. A malformed
 * detent adds a warning and is left out, while unknown orientations are passed over silently. The
 * list readers take their length through the caller's ErrorSlot, so the caller has to check that
 * slot afterwards.
 */
#include "qel_js/protocol/modal.h"

#include <cmath>

#include "qel_js/protocol/style.h"
#include "qel_js/protocol/values.h"

namespace qel_js::protocol {

std::optional<SheetDetent> decode_sheet_detent(JSContext* ctx, JSValueConst value, std::vector<std::string>& warnings) {
  // Undefined and null mean that no detent was given, so they add no warning.
  if (JS_IsUndefined(value) || JS_IsNull(value)) return std::nullopt;
  auto bad = [&]() -> std::optional<SheetDetent> {
    warnings.emplace_back(kBadDetent);
    return std::nullopt;
  };
  if (JS_IsString(value)) {
    const uint8_t kind = keyword_code(ctx, value, {{"medium", 0}, {"large", 1}});
    if (kind == 255) return bad();
    return SheetDetent{kind, 0};
  }
  if (!JS_IsObject(value)) return bad();
  // A numeric height wins over fraction, and a bad one isn't rescued by it: {height: -5, fraction:
  // 0.5} warns. A height that isn't a number is ignored and fraction is tried.
  if (auto height = get_opt_property(ctx, value, "height"); height && number_of(height->get())) {
    const double h = *number_of(height->get());
    if (!std::isfinite(h) || h < 0) return bad();
    // Negative zero passes the check above and compares equal to 0, so this stores it as plain 0.
    return SheetDetent{2, static_cast<float>(h == 0 ? 0.0 : h)};
  }
  auto fraction = get_opt_property(ctx, value, "fraction");
  std::optional<double> f = fraction ? number_of(fraction->get()) : std::nullopt;
  // The range test is negated as a whole so that NaN, which fails both comparisons, is rejected
  // too.
  if (!f || !(*f >= 0 && *f <= 1)) return bad();
  return SheetDetent{3, static_cast<float>(*f)};
}

std::vector<SheetDetent> decode_sheet_detents(JSContext* ctx, JSValueConst value, std::vector<std::string>& warnings,
                                              image_sources::ErrorSlot& slot) {
  std::vector<SheetDetent> out;
  if (!is_array(ctx, value)) return out;
  const uint32_t n = array_length(ctx, value, slot);
  for (uint32_t i = 0; i < n; ++i) {
    auto element = array_element(ctx, value, i);
    if (!element) continue;
    // Accepted detents keep the script's order, and duplicates are kept as well.
    if (auto detent = decode_sheet_detent(ctx, element->get(), warnings)) out.push_back(*detent);
  }
  return out;
}

uint8_t decode_modal_animation(JSContext* ctx, JSValueConst value) {
  return keyword_code(ctx, value, {{"slide", 0}, {"default", 0}, {"fade", 1}, {"none", 2}});
}

uint8_t decode_orientations(JSContext* ctx, JSValueConst value, image_sources::ErrorSlot& slot) {
  if (!is_array(ctx, value)) return 0;
  uint8_t mask = 0;
  const uint32_t n = array_length(ctx, value, slot);
  for (uint32_t i = 0; i < n; ++i) {
    auto element = array_element(ctx, value, i);
    if (!element) continue;
    // Each keyword adds its bits, so repeats change nothing: ["portrait", "landscape-left"] gives
    // 1 | 4 = 5, and "landscape" sets both landscape bits, 4 | 8 = 12. The explicit fallback of 0
    // keeps an unknown keyword from setting bits.
    mask |= keyword_code(ctx, element->get(),
                         {{"portrait", 1}, {"portrait-upside-down", 2}, {"landscape-left", 4},
                          {"landscape-right", 8}, {"landscape", 12}},
                         0);
  }
  return mask;
}

}  // namespace qel_js::protocol
