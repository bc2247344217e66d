// The handlers of the functional-utility prefix rows, by family. Each takes
// the theme, the value after the prefix and its "-" (never empty), and the
// negative flag, and answers its declarations or nothing (no match: the
// prefix lookup goes on with the next row).
#pragma once

#include "qel_core/style/utility/dispatch.h"

namespace qel_core::style::utility {

// Gives the signature that every handler shares, so declarations here and definitions in the
// family files cannot drift apart: follow it with a semicolon to declare, or with a body to
// define. The parameter names are part of the contract, as the bodies use theme, value and
// negative without declaring them. Theme and negative may go unused, since many handlers need
// neither; value is not marked so, because every handler is expected to read it. A change to the
// parameters has to be matched by the handlers' callers.
#define QEL_UTILITY_HANDLER(name)                                              \
  std::optional<Declarations> name([[maybe_unused]] const UtilityTheme& theme, \
                                   std::string_view value, [[maybe_unused]] bool negative)

// Spacing and inset.
QEL_UTILITY_HANDLER(px);
QEL_UTILITY_HANDLER(py);
QEL_UTILITY_HANDLER(pt);
QEL_UTILITY_HANDLER(pr);
QEL_UTILITY_HANDLER(pb);
QEL_UTILITY_HANDLER(pl);
QEL_UTILITY_HANDLER(ps);
QEL_UTILITY_HANDLER(pe);
QEL_UTILITY_HANDLER(p);
QEL_UTILITY_HANDLER(mx);
QEL_UTILITY_HANDLER(my);
QEL_UTILITY_HANDLER(mt);
QEL_UTILITY_HANDLER(mr);
QEL_UTILITY_HANDLER(mb);
QEL_UTILITY_HANDLER(ml);
QEL_UTILITY_HANDLER(ms);
QEL_UTILITY_HANDLER(me);
QEL_UTILITY_HANDLER(m);
QEL_UTILITY_HANDLER(gap_x);
QEL_UTILITY_HANDLER(gap_y);
QEL_UTILITY_HANDLER(gap);
QEL_UTILITY_HANDLER(space_x);
QEL_UTILITY_HANDLER(space_y);
QEL_UTILITY_HANDLER(inset_x);
QEL_UTILITY_HANDLER(inset_y);
QEL_UTILITY_HANDLER(inset);
QEL_UTILITY_HANDLER(top);
QEL_UTILITY_HANDLER(right);
QEL_UTILITY_HANDLER(bottom);
QEL_UTILITY_HANDLER(left);
QEL_UTILITY_HANDLER(start);
QEL_UTILITY_HANDLER(end);
// Sizing, z-index and flex.
QEL_UTILITY_HANDLER(z);
QEL_UTILITY_HANDLER(min_w);
QEL_UTILITY_HANDLER(max_w);
QEL_UTILITY_HANDLER(min_h);
QEL_UTILITY_HANDLER(max_h);
QEL_UTILITY_HANDLER(size);
QEL_UTILITY_HANDLER(w);
QEL_UTILITY_HANDLER(h);
QEL_UTILITY_HANDLER(basis);
QEL_UTILITY_HANDLER(aspect);
QEL_UTILITY_HANDLER(flex);
QEL_UTILITY_HANDLER(grow);
QEL_UTILITY_HANDLER(shrink);
// Grid.
QEL_UTILITY_HANDLER(grid_cols);
// Like grid_cols, takes the negative flag into the template resolver, which decides whether a
// negated value is acceptable.
QEL_UTILITY_HANDLER(grid_rows);
// Declares the same property as col, so the two compete for one value; row_span and row are paired
// in the same way.
QEL_UTILITY_HANDLER(col_span);
QEL_UTILITY_HANDLER(row_span);
// The four edge handlers each set one line of a placement and leave the opposite edge undeclared.
QEL_UTILITY_HANDLER(col_start);
QEL_UTILITY_HANDLER(col_end);
QEL_UTILITY_HANDLER(row_start);
QEL_UTILITY_HANDLER(row_end);
// May answer an engaged but empty Declarations for a bracketed value that does not parse. Callers
// must test the optional itself and not the number of declarations, because an empty result still
// counts as a match.
QEL_UTILITY_HANDLER(col);
// Follows the same rule as col on empty results.
QEL_UTILITY_HANDLER(row);
QEL_UTILITY_HANDLER(auto_cols);
QEL_UTILITY_HANDLER(auto_rows);
// Typography.
QEL_UTILITY_HANDLER(font_features);
QEL_UTILITY_HANDLER(font);
QEL_UTILITY_HANDLER(text_shadow);
QEL_UTILITY_HANDLER(text);
QEL_UTILITY_HANDLER(tracking);
QEL_UTILITY_HANDLER(leading);
QEL_UTILITY_HANDLER(indent);
QEL_UTILITY_HANDLER(line_clamp);
QEL_UTILITY_HANDLER(decoration);
QEL_UTILITY_HANDLER(underline_offset);
QEL_UTILITY_HANDLER(fill);
QEL_UTILITY_HANDLER(stroke);
QEL_UTILITY_HANDLER(caret);
// Backgrounds and gradients.
QEL_UTILITY_HANDLER(bg_linear);
QEL_UTILITY_HANDLER(bg_conic);
QEL_UTILITY_HANDLER(bg);
QEL_UTILITY_HANDLER(gradient_from);
QEL_UTILITY_HANDLER(gradient_via);
QEL_UTILITY_HANDLER(gradient_to);
// Radius and border.
QEL_UTILITY_HANDLER(rounded_tl);
QEL_UTILITY_HANDLER(rounded_tr);
QEL_UTILITY_HANDLER(rounded_br);
QEL_UTILITY_HANDLER(rounded_bl);
QEL_UTILITY_HANDLER(rounded_ss);
QEL_UTILITY_HANDLER(rounded_se);
QEL_UTILITY_HANDLER(rounded_ee);
QEL_UTILITY_HANDLER(rounded_es);
QEL_UTILITY_HANDLER(rounded_t);
QEL_UTILITY_HANDLER(rounded_r);
QEL_UTILITY_HANDLER(rounded_b);
QEL_UTILITY_HANDLER(rounded_l);
QEL_UTILITY_HANDLER(rounded_s);
QEL_UTILITY_HANDLER(rounded_e);
QEL_UTILITY_HANDLER(rounded);
QEL_UTILITY_HANDLER(border_x);
QEL_UTILITY_HANDLER(border_y);
QEL_UTILITY_HANDLER(border_t);
QEL_UTILITY_HANDLER(border_r);
QEL_UTILITY_HANDLER(border_b);
QEL_UTILITY_HANDLER(border_l);
QEL_UTILITY_HANDLER(border_s);
QEL_UTILITY_HANDLER(border_e);
QEL_UTILITY_HANDLER(border);
// Outline, ring, shadow, opacity and blending.
QEL_UTILITY_HANDLER(outline_offset);
QEL_UTILITY_HANDLER(outline);
QEL_UTILITY_HANDLER(inset_ring);
QEL_UTILITY_HANDLER(ring_offset);
QEL_UTILITY_HANDLER(ring);
QEL_UTILITY_HANDLER(inset_shadow);
QEL_UTILITY_HANDLER(shadow);
QEL_UTILITY_HANDLER(opacity);
QEL_UTILITY_HANDLER(mix_blend);
// Filters and transforms.
QEL_UTILITY_HANDLER(backdrop_blur);
// The backdrop handlers mirror the element filters further down but write to a separate target, so
// an element can have both, for instance brightness and backdrop_brightness, without one replacing
// the other.
QEL_UTILITY_HANDLER(backdrop_brightness);
QEL_UTILITY_HANDLER(backdrop_contrast);
QEL_UTILITY_HANDLER(backdrop_grayscale);
// One of the two filter handlers, with hue_rotate, that honour the negative flag; the amount
// filters take no notice of it.
QEL_UTILITY_HANDLER(backdrop_hue_rotate);
QEL_UTILITY_HANDLER(backdrop_invert);
// Has no element counterpart among the filter handlers: the plain opacity handler is declared with
// outline, ring and shadow.
QEL_UTILITY_HANDLER(backdrop_opacity);
QEL_UTILITY_HANDLER(backdrop_saturate);
QEL_UTILITY_HANDLER(backdrop_sepia);
QEL_UTILITY_HANDLER(blur);
QEL_UTILITY_HANDLER(brightness);
QEL_UTILITY_HANDLER(contrast);
QEL_UTILITY_HANDLER(grayscale);
QEL_UTILITY_HANDLER(hue_rotate);
QEL_UTILITY_HANDLER(invert);
QEL_UTILITY_HANDLER(saturate);
QEL_UTILITY_HANDLER(sepia);
// Can answer two declarations, the shadow list and its opacity, or a single one for a colour.
QEL_UTILITY_HANDLER(drop_shadow);
// From here to skew, the negative flag changes the sign of the result, so the same handler serves
// both forms of a class.
QEL_UTILITY_HANDLER(translate_x);
QEL_UTILITY_HANDLER(translate_y);
// The handlers without an axis suffix for translate, scale and skew give both axes the same value;
// rotate is the exception, with one declaration of its own.
QEL_UTILITY_HANDLER(translate);
QEL_UTILITY_HANDLER(rotate_x);
QEL_UTILITY_HANDLER(rotate_y);
QEL_UTILITY_HANDLER(rotate_z);
QEL_UTILITY_HANDLER(rotate);
// Takes a factor and not an angle, so its value is read by a different resolver from the rotate
// and skew handlers around it.
QEL_UTILITY_HANDLER(scale_x);
QEL_UTILITY_HANDLER(scale_y);
QEL_UTILITY_HANDLER(scale);
QEL_UTILITY_HANDLER(skew_x);
QEL_UTILITY_HANDLER(skew_y);
QEL_UTILITY_HANDLER(skew);
// Perspective, origin, transition timing, cursor, object, tint and accent.
QEL_UTILITY_HANDLER(perspective);
QEL_UTILITY_HANDLER(origin);
QEL_UTILITY_HANDLER(duration);
QEL_UTILITY_HANDLER(delay);
QEL_UTILITY_HANDLER(ease);
QEL_UTILITY_HANDLER(cursor);
QEL_UTILITY_HANDLER(object);
QEL_UTILITY_HANDLER(tint);
QEL_UTILITY_HANDLER(accent);

}  // namespace qel_core::style::utility
