/*
 * Flattens a glyph run into a list of single-glyph layers, reading the font's colour layers and
 * palette through HarfBuzz, and hands that list to an enumerator. The enumerator then presents one
 * layer at a time as a one-glyph run, so move_next must succeed before current_run has anything to
 * give.
 */
#include "os/text/color.h"

#include <hb-ot.h>

#include "os/text/font.h"
#include "os/text/text_values.h"

namespace os::text {

ColorGlyphRunEnumerator::ColorGlyphRunEnumerator(const FontFace* face, float em_size, uint32_t bidi_level,
                                                 std::vector<Layer> layers)
    : face_(face), em_size_(em_size), bidi_level_(bidi_level), layers_(std::move(layers)) {}

HrResult<bool> ColorGlyphRunEnumerator::move_next() {
  if (next_ >= layers_.size()) return false;
  const Layer& layer = layers_[next_++];
  // The run points at fields inside layers_, which must therefore not grow or shrink after
  // construction. current_ is overwritten by each move, so a pointer from current_run then shows
  // the new run.
  current_.glyph_run = GlyphRun{face_, em_size_, 1, &layer.glyph, &layer.advance, &layer.offset, false, bidi_level_};
  current_.baseline_origin_x = layer.x;
  current_.baseline_origin_y = layer.y;
  current_.palette_index = layer.palette_index;
  current_.run_color = layer.color;
  return true;
}

HrResult<const ColorGlyphRun*> ColorGlyphRunEnumerator::current_run() const {
  if (next_ == 0) return std::unexpected(Error{E_FAIL, {}});
  return &current_;
}

HrResult<Ref<ColorGlyphRunEnumerator>> translate_color_glyph_run(float baseline_x, float baseline_y,
                                                                 const GlyphRun& run, uint32_t palette) {
  if (!run.font_face || !run.font_face->is_color_font()) return std::unexpected(Error{DWRITE_E_NOCOLOR, {}});
  auto* font = static_cast<hb_font_t*>(run.font_face->shaping_font_for_layout());
  hb_face_t* face = hb_font_get_face(font);
  // Without an output array the call only answers the number of colours. A palette the font lacks
  // gives 0, and its layers then fall back to the text colour.
  unsigned palette_size = hb_ot_color_palette_get_colors(face, palette, 0, nullptr, nullptr);
  std::vector<hb_color_t> colors(palette_size);
  if (palette_size) hb_ot_color_palette_get_colors(face, palette, 0, &palette_size, colors.data());
  std::vector<ColorGlyphRunEnumerator::Layer> layers;
  bool any_color = false;
  float pen = 0;
  bool rtl = (run.bidi_level & 1) != 0;
  std::vector<hb_ot_color_layer_t> found;
  for (uint32_t g = 0; g < run.glyph_count; ++g) {
    uint16_t glyph = run.glyph_indices[g];
    float advance = run.glyph_advances ? run.glyph_advances[g] : 0;
    GlyphOffset offset = run.glyph_offsets ? run.glyph_offsets[g] : GlyphOffset{};
    // With baseline x 100 and advances 10 and 8, the glyphs start at 100, 110 and 118, or at an
    // odd level at 100, 90 and 82.
    float x = rtl ? baseline_x - pen : baseline_x + pen;
    unsigned count = hb_ot_color_glyph_get_layers(face, glyph, 0, nullptr, nullptr);
    if (count == 0) {
      layers.push_back({glyph, advance, offset, x, baseline_y, kTextColorPaletteIndex, {}});
    } else {
      any_color = true;
      found.resize(count);
      hb_ot_color_glyph_get_layers(face, glyph, 0, &count, found.data());
      for (unsigned i = 0; i < count; ++i) {
        // Clamped before narrowing, since 0x10000 would otherwise become palette entry 0.
        uint16_t index = static_cast<uint16_t>(std::min<unsigned>(found[i].color_index, kTextColorPaletteIndex));
        ColorF color{};
        if (index != kTextColorPaletteIndex && index < colors.size()) {
          hb_color_t c = colors[index];
          color = {hb_color_get_red(c) / 255.0f, hb_color_get_green(c) / 255.0f, hb_color_get_blue(c) / 255.0f,
                   hb_color_get_alpha(c) / 255.0f};
        } else {
          index = kTextColorPaletteIndex;
        }
        // Layers of one glyph share its x and advance, so they stack; the pen moves once, after
        // all of them.
        layers.push_back({static_cast<uint16_t>(found[i].glyph), advance, offset, x, baseline_y, index, color});
      }
    }
    pen += advance;
  }
  if (!any_color) return std::unexpected(Error{DWRITE_E_NOCOLOR, {}});
  return make_ref<ColorGlyphRunEnumerator>(run.font_face, run.font_em_size, run.bidi_level, std::move(layers));
}

}  // namespace os::text
