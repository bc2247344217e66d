// The colours of the dialogs the runner draws, for the light and the dark
// theme (0xRRGGBBAA), and the shading rules of their buttons and shadows.
#pragma once

#include <cstdint>
#include <optional>

#include "qel_platform_windows/surface/visibility.h"

namespace qel_platform_windows::dialogs {

struct Palette {
  std::uint32_t backdrop;
  float shadow_strength;
  std::uint32_t card_fill;
  std::uint32_t card_border;
  std::uint32_t footer;
  std::uint32_t separator;
  std::uint32_t primary_text;
  std::uint32_t secondary_text;
  std::uint32_t destructive;
  std::uint32_t accent;
  std::uint32_t on_accent;
  std::uint32_t on_destructive;
  std::uint32_t button_rest, button_hovered, button_pressed;
  std::uint32_t button_border;
  std::uint32_t sheet_highlight;
  std::uint32_t focus_ring;
};

// The theme's palette; the accent is the system's (its light shade in the
// dark theme) when known, else the theme's own.
Palette palette_for(bool dark, const std::optional<surface::AccentColours>& accent);

// The alpha of shadow ring k (1 to 14) at the theme's strength.
std::uint32_t shadow_alpha(float strength, int k);
// A filled button under the pointer: its red, green and blue moved `share`
// of the way toward the card's, its alpha the same share toward opaque.
std::uint32_t toward(std::uint32_t rgba, std::uint32_t card, float share);
// The colour with its alpha doubled (at most 255).
std::uint32_t doubled_alpha(std::uint32_t rgba);

}  // namespace qel_platform_windows::dialogs
