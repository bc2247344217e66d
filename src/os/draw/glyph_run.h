// Glyph runs: the record through which text reaches drawing.
//
// os/text lays text out into runs of glyphs of one font face; os/draw paints
// them. The face is a GlyphFace: what drawing needs to rasterise glyphs, the
// font file (a path, or the bytes of a font loaded from memory) and the face
// index in it (with the file's bytes as shaping mapped them, when it did). Drawing opens its own FreeType face for it on the drawing
// thread and keeps it, keyed by `key`, which is unique per face for the
// process (take one from `new_glyph_face_key`).
//
// A run's glyphs are in logical order. For an even bidi level the baseline
// origin is the run's left edge and advances go rightwards; for an odd level
// the origin is its right edge and advances go leftwards. Offsets move a
// glyph along the reading direction (advance_offset) and up (ascender_offset).
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "os/ref.h"
#include "os/status.h"

namespace os::draw {

struct FontFileSource {
  uint64_t key = 0;
  std::string path;                                    // empty when `data` holds the file
  std::shared_ptr<const std::vector<uint8_t>> data;    // a font loaded from memory
  uint32_t face_index = 0;
  // The file's bytes as the text system mapped them for shaping, when it
  // did, and what keeps them mapped: drawing reads its face from them
  // rather than mapping the file a second time.
  std::span<const uint8_t> mapped;
  std::shared_ptr<const void> mapped_owner;
};

class GlyphFace : public RefCounted {
 public:
  virtual const FontFileSource& font_file() const = 0;
};

uint64_t new_glyph_face_key();

struct GlyphOffset {
  float advance_offset = 0;
  float ascender_offset = 0;
  friend bool operator==(const GlyphOffset&, const GlyphOffset&) = default;
};

struct GlyphRun {
  const GlyphFace* face = nullptr;
  float em_size = 0;                        // DIPs
  std::span<const uint16_t> glyph_indices;
  std::span<const float> advances;          // DIPs; as many as glyphs
  std::span<const GlyphOffset> offsets;     // empty, or as many as glyphs
  bool sideways = false;
  uint32_t bidi_level = 0;
};

class GeometrySink;

// Feeds the run's glyph outlines into the sink: each glyph's contours (the
// font's outline decomposed into lines and quadratic or cubic Béziers,
// scaled to the em size, y flipped into y-down space) as filled, closed
// figures under the winding rule, placed as draw_glyph_run places them
// from a baseline origin at (0, 0). Sideways glyphs are turned 90 degrees
// to the left about their origin. Glyphs without outlines add nothing; a
// face without a font file (the fixed-advance test face) has none. E_FAIL
// when the font cannot be opened. The sink is not closed.
HrResult<void> glyph_run_outline(const GlyphRun& run, GeometrySink& sink);

}  // namespace os::draw

namespace os::draw {

// A face read from a font file on disk.
class FileGlyphFace final : public GlyphFace {
 public:
  FileGlyphFace(std::string path, uint32_t face_index)
      : source_{new_glyph_face_key(), std::move(path), nullptr, face_index} {}
  const FontFileSource& font_file() const override { return source_; }

 private:
  FontFileSource source_;
};

}  // namespace os::draw

namespace os::draw::testing {

// The glyphs and natural advances (DIPs at `em_size`) of `text` in `face`,
// one glyph per code point with no shaping: enough for tests that draw text
// without the text engine. Empty when the face cannot be opened.
struct SimpleGlyphs {
  std::vector<uint16_t> glyph_indices;
  std::vector<float> advances;
};
SimpleGlyphs simple_glyphs(const GlyphFace& face, std::u32string_view text, float em_size);

}  // namespace os::draw::testing
