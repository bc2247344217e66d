// Colour glyphs: the layers of COLR/CPAL fonts.
//
// `Factory::translate_color_glyph_run` splits a glyph run into runs of one
// colour each: every colour glyph gives one run per layer (in the font's
// layer order, in its palette colour, or palette index 0xFFFF for "the text
// colour"), every other glyph one run of its own with index 0xFFFF. Each
// run holds one glyph at its baseline origin (the run's origin moved by the
// advances before it, leftwards at an odd bidi level). A run without colour
// glyphs answers DWRITE_E_NOCOLOR. Fonts with colour bitmaps only give no
// layers (drawing shows their bitmaps itself).
#pragma once

#include <vector>

#include "os/ref.h"
#include "os/status.h"
#include "os/text/types.h"

namespace os::text {

struct ColorF {
  float r = 0, g = 0, b = 0, a = 0;
};

inline constexpr uint16_t kTextColorPaletteIndex = 0xFFFF;

struct ColorGlyphRun {
  GlyphRun glyph_run;  // points into the enumerator's storage
  float baseline_origin_x = 0;
  float baseline_origin_y = 0;
  ColorF run_color;
  uint16_t palette_index = kTextColorPaletteIndex;
};

class ColorGlyphRunEnumerator : public RefCounted {
 public:
  // False after the last run.
  HrResult<bool> move_next();
  HrResult<const ColorGlyphRun*> current_run() const;

  struct Layer {
    uint16_t glyph;
    float advance;
    GlyphOffset offset;
    float x, y;
    uint16_t palette_index;
    ColorF color;
  };
  ColorGlyphRunEnumerator(const FontFace* face, float em_size, uint32_t bidi_level, std::vector<Layer> layers);

 private:
  const FontFace* face_;
  float em_size_;
  uint32_t bidi_level_;
  std::vector<Layer> layers_;
  size_t next_ = 0;
  ColorGlyphRun current_;
};

// What the factory's translate_color_glyph_run does.
HrResult<Ref<ColorGlyphRunEnumerator>> translate_color_glyph_run(float baseline_x, float baseline_y,
                                                                 const GlyphRun& run, uint32_t palette);

}  // namespace os::text
