/*
 * Supplies the dialogs' colours and the small calculations that shade them. palette_for picks one
 * of two fixed tables and replaces the accent when the system's is known. The other functions
 * derive shadow alphas and the hovered and pressed shades from colours already chosen. None of
 * them keeps any state, so each result depends on the arguments alone.
 */
#include "qel_platform_windows/dialogs/palette.h"

#include <algorithm>
#include <cmath>

namespace qel_platform_windows::dialogs {

namespace {

// Takes 0xRRGGBB and adds a full alpha: 0x2B2B2B becomes 0x2B2B2BFF.
constexpr std::uint32_t opaque(std::uint32_t rgb) { return rgb << 8 | 0xFF; }
// Black has zero colour bytes, so the alpha by itself is the whole value: 128 gives 0x00000080.
constexpr std::uint32_t black(std::uint32_t alpha) { return alpha; }
constexpr std::uint32_t white(std::uint32_t alpha) { return 0xFFFFFF00u | alpha; }

// A shift of 24 reads red, 16 green, 8 blue and 0 alpha.
std::uint32_t channel(std::uint32_t rgba, int shift) { return (rgba >> shift) & 0xFF; }

}  // namespace

Palette palette_for(bool dark, const std::optional<surface::AccentColours>& accent) {
  // Designated initialisers must follow the order in which Palette declares its fields, so a new
  // field goes at the same place in the struct and in both tables.
  Palette p = dark ? Palette{.backdrop = black(128),
                             .shadow_strength = 0.6f,
                             .card_fill = opaque(0x2B2B2B),
                             .card_border = black(102),
                             .footer = opaque(0x202020),
                             .separator = opaque(0x3D3D3D),
                             .primary_text = opaque(0xFFFFFF),
                             .secondary_text = opaque(0xC5C5C5),
                             .destructive = opaque(0xD13438),
                             .accent = opaque(0x60CDFF),
                             .on_accent = opaque(0x000000),
                             .on_destructive = opaque(0xFFFFFF),
                             .button_rest = opaque(0x373737),
                             .button_hovered = opaque(0x3D3D3D),
                             .button_pressed = opaque(0x303030),
                             .button_border = opaque(0x444444),
                             .sheet_highlight = white(15),
                             .focus_ring = white(255)}
                   : Palette{.backdrop = black(77),
                             .shadow_strength = 0.25f,
                             .card_fill = opaque(0xFFFFFF),
                             .card_border = black(36),
                             .footer = opaque(0xF3F3F3),
                             .separator = opaque(0xE5E5E5),
                             .primary_text = opaque(0x1A1A1A),
                             .secondary_text = opaque(0x5D5D5D),
                             .destructive = opaque(0xC42B1C),
                             .accent = opaque(0x005FB8),
                             .on_accent = opaque(0xFFFFFF),
                             .on_destructive = opaque(0xFFFFFF),
                             .button_rest = opaque(0xFBFBFB),
                             .button_hovered = opaque(0xF6F6F6),
                             .button_pressed = opaque(0xF0F0F0),
                             .button_border = opaque(0xE0E0E0),
                             .sheet_highlight = black(10),
                             .focus_ring = black(228)};
  // The alpha byte is forced to 255, so the accent is opaque whatever the system's value carries.
  // The text colour on it stays the theme's own.
  if (accent) p.accent = (dark ? accent->accent_light : accent->accent) | 0xFF;
  return p;
}

std::uint32_t shadow_alpha(float strength, int k) {
  // Falls evenly from 1 at ring 1 to 1/14 at ring 14; squaring it below makes the outer rings fade
  // faster.
  const double fall = 1.0 - (k - 1) / 14.0;
  // At strength 0.6, ring 1 gets alpha 27 and ring 8, where the fall is 0.5, gets 7. The cap keeps
  // a large strength from passing 255.
  const double share = std::min(1.0, strength * fall * fall / 14.0 * 2.5);
  return static_cast<std::uint32_t>(std::lround(255.0 * share));
}

std::uint32_t toward(std::uint32_t rgba, std::uint32_t card, float share) {
  const auto mix = [share](std::uint32_t from, std::uint32_t to) {
    // The difference is taken in double, since unsigned subtraction would wrap when the target is
    // lower: from 200 to 100 at share 0.1 gives 190.
    const double v = from + (static_cast<double>(to) - from) * share;
    return static_cast<std::uint32_t>(std::clamp(std::lround(v), 0L, 255L));
  };
  return mix(channel(rgba, 24), channel(card, 24)) << 24 | mix(channel(rgba, 16), channel(card, 16)) << 16 |
         mix(channel(rgba, 8), channel(card, 8)) << 8 | mix(channel(rgba, 0), 255);
}

std::uint32_t doubled_alpha(std::uint32_t rgba) {
  // Twice the alpha is capped and not left to wrap into the blue byte: 15 becomes 30, and 200
  // becomes 255.
  return (rgba & 0xFFFFFF00u) | std::min<std::uint32_t>(channel(rgba, 0) * 2, 255);
}

}  // namespace qel_platform_windows::dialogs
