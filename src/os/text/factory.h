// The text service's factory: one per process, thread-safe, the way in to
// collections, formats, layouts, the ellipsis sign and typography.
#pragma once

#include <string>
#include <string_view>

#include "os/ref.h"
#include "os/status.h"
#include "os/text/color.h"
#include "os/text/font.h"
#include "os/text/format.h"
#include "os/text/layout.h"
#include "os/text/rendering_params.h"

namespace os::text {

// The family of the system's message font (what the window system's
// non-client metrics name): the face fontconfig gives for "sans-serif";
// empty when none matches.
std::u16string message_font_family();

// Starts loading the process's font configuration (fontconfig's files and
// caches, a few milliseconds of parsing) on a thread of its own, which ends
// once it is loaded; a first use on another thread meanwhile waits for that
// one load. A process that will draw text calls it as early as it can once
// its environment is final (the load reads it: a change made meanwhile
// would race with that thread), so that the load runs beside the rest of
// its start.
void load_font_configuration_ahead();

class Factory : public RefCounted {
 public:
  // The same factory on every call, made on the first.
  static HrResult<Ref<Factory>> shared();

  HrResult<Ref<FontCollection>> system_font_collection(bool check_for_updates);
  HrResult<Ref<FontCollectionBuilder>> create_font_set_builder();
  HrResult<Ref<FontFallbackBuilder>> create_font_fallback_builder();
  // The mappings-free fallback that searches the system collection.
  HrResult<Ref<FontFallback>> system_font_fallback();
  // A null collection is the system collection. Fails with E_INVALIDARG for
  // a size not above 0 or an empty family name.
  HrResult<Ref<TextFormat>> create_text_format(std::u16string_view family, FontCollection* collection,
                                               FontWeight weight, FontStyle style, FontStretch stretch, float size,
                                               std::u16string_view locale);
  HrResult<Ref<TextLayout>> create_text_layout(std::u16string_view text, TextFormat& format, float max_width,
                                               float max_height);
  // An inline object that draws U+2026 in the format's font (through the
  // renderer it is drawn with) and measures as that glyph.
  HrResult<Ref<InlineObject>> create_ellipsis_trimming_sign(TextFormat& format);
  HrResult<Ref<Typography>> create_typography();
  // Rendering parameters as values (fault point kFaultCreateRenderingParams).
  // E_INVALIDARG for a gamma not above 0 or
  // above 256, a negative enhanced contrast, a ClearType level outside
  // 0 ... 1, or an unknown pixel geometry or rendering mode.
  HrResult<RenderingParams> create_rendering_params(float gamma, float enhanced_contrast, float cleartype_level,
                                                    PixelGeometry geometry, RenderingMode mode) const;
  // The colour layers of a run (color.h); DWRITE_E_NOCOLOR without colour glyphs.
  HrResult<Ref<ColorGlyphRunEnumerator>> translate_color_glyph_run(float baseline_x, float baseline_y,
                                                                   const GlyphRun& run, MeasuringMode mode,
                                                                   uint32_t palette);
};

}  // namespace os::text
