// Radius and border utilities: thin entries that hand the value to the
// radius builder or the border builder with their property lists.
#include "qel_core/style/utility/builders.h"
#include "qel_core/style/utility/handlers.h"
#include "qel_core/style/utility/values.h"

namespace qel_core::style::utility {

namespace {

using P = PropertyId;

constexpr P kTL[] = {P::BorderTopLeftRadius};
constexpr P kTR[] = {P::BorderTopRightRadius};
constexpr P kBR[] = {P::BorderBottomRightRadius};
constexpr P kBL[] = {P::BorderBottomLeftRadius};
constexpr P kSS[] = {P::BorderTopStartRadius};
constexpr P kSE[] = {P::BorderTopEndRadius};
constexpr P kEE[] = {P::BorderBottomEndRadius};
constexpr P kES[] = {P::BorderBottomStartRadius};
constexpr P kT[] = {P::BorderTopLeftRadius, P::BorderTopRightRadius};
constexpr P kR[] = {P::BorderTopRightRadius, P::BorderBottomRightRadius};
constexpr P kB[] = {P::BorderBottomRightRadius, P::BorderBottomLeftRadius};
constexpr P kL[] = {P::BorderTopLeftRadius, P::BorderBottomLeftRadius};
constexpr P kS[] = {P::BorderTopStartRadius, P::BorderBottomStartRadius};
constexpr P kE[] = {P::BorderTopEndRadius, P::BorderBottomEndRadius};
constexpr P kAll[] = {P::BorderRadius};

constexpr P kWidthX[] = {P::BorderLeftWidth, P::BorderRightWidth};
constexpr P kColorX[] = {P::BorderLeftColor, P::BorderRightColor};
constexpr P kWidthY[] = {P::BorderTopWidth, P::BorderBottomWidth};
constexpr P kColorY[] = {P::BorderTopColor, P::BorderBottomColor};
constexpr P kWidthT[] = {P::BorderTopWidth};
constexpr P kColorT[] = {P::BorderTopColor};
constexpr P kWidthR[] = {P::BorderRightWidth};
constexpr P kColorR[] = {P::BorderRightColor};
constexpr P kWidthB[] = {P::BorderBottomWidth};
constexpr P kColorB[] = {P::BorderBottomColor};
constexpr P kWidthL[] = {P::BorderLeftWidth};
constexpr P kColorL[] = {P::BorderLeftColor};
constexpr P kWidthS[] = {P::BorderStartWidth};
constexpr P kColorS[] = {P::BorderStartColor};
constexpr P kWidthE[] = {P::BorderEndWidth};
constexpr P kColorE[] = {P::BorderEndColor};
constexpr P kWidthAll[] = {P::BorderWidth};
constexpr P kColorAll[] = {P::BorderColor};

}  // namespace

QEL_UTILITY_HANDLER(rounded_tl) { return radius_declarations(theme, value, kTL); }
QEL_UTILITY_HANDLER(rounded_tr) { return radius_declarations(theme, value, kTR); }
QEL_UTILITY_HANDLER(rounded_br) { return radius_declarations(theme, value, kBR); }
QEL_UTILITY_HANDLER(rounded_bl) { return radius_declarations(theme, value, kBL); }
QEL_UTILITY_HANDLER(rounded_ss) { return radius_declarations(theme, value, kSS); }
QEL_UTILITY_HANDLER(rounded_se) { return radius_declarations(theme, value, kSE); }
QEL_UTILITY_HANDLER(rounded_ee) { return radius_declarations(theme, value, kEE); }
QEL_UTILITY_HANDLER(rounded_es) { return radius_declarations(theme, value, kES); }
QEL_UTILITY_HANDLER(rounded_t) { return radius_declarations(theme, value, kT); }
QEL_UTILITY_HANDLER(rounded_r) { return radius_declarations(theme, value, kR); }
QEL_UTILITY_HANDLER(rounded_b) { return radius_declarations(theme, value, kB); }
QEL_UTILITY_HANDLER(rounded_l) { return radius_declarations(theme, value, kL); }
QEL_UTILITY_HANDLER(rounded_s) { return radius_declarations(theme, value, kS); }
QEL_UTILITY_HANDLER(rounded_e) { return radius_declarations(theme, value, kE); }
QEL_UTILITY_HANDLER(rounded) { return radius_declarations(theme, value, kAll); }

QEL_UTILITY_HANDLER(border_x) { return border_declarations(theme, value, kWidthX, kColorX); }
QEL_UTILITY_HANDLER(border_y) { return border_declarations(theme, value, kWidthY, kColorY); }
QEL_UTILITY_HANDLER(border_t) { return border_declarations(theme, value, kWidthT, kColorT); }
QEL_UTILITY_HANDLER(border_r) { return border_declarations(theme, value, kWidthR, kColorR); }
QEL_UTILITY_HANDLER(border_b) { return border_declarations(theme, value, kWidthB, kColorB); }
QEL_UTILITY_HANDLER(border_l) { return border_declarations(theme, value, kWidthL, kColorL); }
QEL_UTILITY_HANDLER(border_s) { return border_declarations(theme, value, kWidthS, kColorS); }
QEL_UTILITY_HANDLER(border_e) { return border_declarations(theme, value, kWidthE, kColorE); }
QEL_UTILITY_HANDLER(border) { return border_declarations(theme, value, kWidthAll, kColorAll); }

}  // namespace qel_core::style::utility
