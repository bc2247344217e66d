// Fonts: faces, fonts, families and collections.
//
// A FontFace is one face of a font file (or of bytes in memory) ready for
// shaping and metrics; it is immutable and shared by every thread, and the
// same Font always answers the same face, so a face's address identifies it
// (callers key caches by it). A Font is one member of a family (weight,
// style, stretch); a FontFamily groups the fonts of one family name; a
// FontCollection is the set of families that a lookup searches, made from
// fontconfig's font list, from files, or from memory.
//
// Family lookup is exact: `find_family_name` compares ASCII case-
// insensitively and never substitutes. `first_matching_font` picks by
// style, then stretch, then weight (the CSS font-matching order) and
// reports the simulations the face needs: bold when the best weight is at
// least 150 below a requested weight of 600 or more, oblique when a slanted
// style is asked of a family that has none.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "os/draw/glyph_run.h"
#include "os/ref.h"
#include "os/status.h"
#include "os/text/text_values.h"
#include "os/text/types.h"

namespace os::text {

namespace detail {
struct FaceData;
struct FontSource;
}  // namespace detail

// A face is also what drawing rasterises glyphs of (a GlyphFace).
class FontFace : public os::draw::GlyphFace {
 public:
  FontMetrics metrics() const;
  bool is_color_font() const;
  FontSimulations simulations() const;
  // 0 for characters the face lacks.
  std::vector<uint16_t> glyph_indices(std::span<const char32_t> characters) const;
  bool has_character(char32_t c) const;
  // The advance of a glyph in design units.
  int32_t glyph_advance(uint16_t glyph) const;

  // The outlines of glyphs at `em_size` DIPs into a geometry sink (filled,
  // closed figures under the winding rule, y-down, from a baseline origin
  // at (0, 0)), placed by `advances` (the design advances when empty) and
  // `offsets` (none when empty), right to left from the origin when asked;
  // sideways glyphs turn 90 degrees to the left. E_INVALIDARG when the
  // advances or offsets are neither empty nor one per glyph; E_FAIL when
  // the font file cannot be read. The fixed-advance fake face has no
  // outlines. The sink is not closed.
  HrResult<void> glyph_run_outline(float em_size, std::span<const uint16_t> glyphs, std::span<const float> advances,
                                   std::span<const GlyphOffset> offsets, bool sideways, bool right_to_left,
                                   os::draw::GeometrySink& sink) const;

  // Where the face's bytes are, for code that rasterises them: the whole
  // font file and the face's index in it. Empty for the fixed-advance fake
  // face, which has no outlines.
  std::span<const uint8_t> file_data() const;
  uint32_t face_index() const;
  const os::draw::FontFileSource& font_file() const override;

  // The shaping engine's font object, for os/text's own layout code.
  void* shaping_font_for_layout() const;

  explicit FontFace(std::shared_ptr<const detail::FaceData> data, FontSimulations simulations);
  ~FontFace() override;

 private:
  std::shared_ptr<const detail::FaceData> data_;
  FontSimulations simulations_;
};

class Font : public RefCounted {
 public:
  FontWeight weight() const { return weight_; }
  FontStyle style() const { return style_; }
  FontStretch stretch() const { return stretch_; }
  FontSimulations simulations() const { return simulations_; }
  std::u16string_view family_name() const;
  // WIN32_FAMILY_NAMES: the family name as the font file gives it.
  std::optional<std::vector<LocalizedName>> informational_strings(InformationalString which) const;
  // The same face on every call (made on the first).
  HrResult<Ref<FontFace>> create_face() const;
  bool has_character(char32_t c) const;

  Font(std::shared_ptr<detail::FontSource> source, FontSimulations simulations);
  ~Font() override;

 private:
  std::shared_ptr<detail::FontSource> source_;
  FontWeight weight_;
  FontStyle style_;
  FontStretch stretch_;
  FontSimulations simulations_;
};

class FontFamily : public RefCounted {
 public:
  HrResult<Ref<Font>> first_matching_font(FontWeight weight, FontStretch stretch, FontStyle style) const;
  std::vector<LocalizedName> family_names() const;
  uint32_t font_count() const { return static_cast<uint32_t>(fonts_.size()); }
  HrResult<Ref<Font>> font(uint32_t index) const;

  FontFamily(std::u16string name, std::vector<std::shared_ptr<detail::FontSource>> fonts);
  ~FontFamily() override;

 private:
  std::u16string name_;
  std::vector<std::shared_ptr<detail::FontSource>> fonts_;
};

class FontCollection : public RefCounted {
 public:
  uint32_t family_count() const { return static_cast<uint32_t>(families_.size()); }
  // Exact, ASCII case ignored.
  std::optional<uint32_t> find_family_name(std::u16string_view name) const;
  HrResult<Ref<FontFamily>> family(uint32_t index) const;

  // The font of this collection that a face came from would draw `c`
  // (whatever family): the first family, in collection order, whose best
  // match for the description has the character. For fallback.
  Ref<Font> first_font_with_character(char32_t c, FontWeight weight, FontStretch stretch, FontStyle style) const;

  explicit FontCollection(std::vector<Ref<FontFamily>> families);
  ~FontCollection() override;

 private:
  std::vector<Ref<FontFamily>> families_;
};

// Builds a collection from font files or bytes (custom fonts).
class FontCollectionBuilder : public RefCounted {
 public:
  // TrueType, OpenType or a collection; answers the family names found.
  HrResult<std::vector<std::u16string>> add_font_file(std::span<const uint8_t> bytes);
  HrResult<void> add_font_path(const std::string& path);
  HrResult<Ref<FontCollection>> build();

 private:
  std::vector<std::shared_ptr<detail::FontSource>> sources_;
};

// A fallback: ordered mappings of Unicode ranges to families, then the
// collection-wide search of the system fallback.
class FontFallback : public RefCounted {
 public:
  struct Mapping {
    std::vector<UnicodeRange> ranges;
    std::vector<std::u16string> families;
    Ref<FontCollection> collection;  // none: the system collection
    float scale = 1.0f;
  };
  // The font that draws `c` under this fallback, or none.
  Ref<Font> map_character(char32_t c, FontWeight weight, FontStretch stretch, FontStyle style) const;
  std::span<const Mapping> mappings() const { return mappings_; }
  bool ends_with_system_fallback() const { return system_; }

  FontFallback(std::vector<Mapping> mappings, bool system) : mappings_(std::move(mappings)), system_(system) {}

 private:
  std::vector<Mapping> mappings_;
  bool system_;
};

class FontFallbackBuilder : public RefCounted {
 public:
  HrResult<void> add_mapping(std::span<const UnicodeRange> ranges, std::span<const std::u16string_view> families,
                             FontCollection* collection, std::u16string_view locale, std::u16string_view base_family,
                             float scale);
  HrResult<void> add_mappings(const FontFallback& other);
  HrResult<Ref<FontFallback>> build();

 private:
  std::vector<FontFallback::Mapping> mappings_;
  bool system_ = false;
};

// Drawing's view of a run of a layout (the face, glyphs, advances and
// offsets stay where the run points).
os::draw::GlyphRun as_draw_run(const GlyphRun& run);

// The system collection as the layer's own code sees it (the factory hands
// it out): fontconfig's fonts, the pinned test fonts, or none.
HrResult<Ref<FontCollection>> system_collection();

// Adds a folder's fonts to fontconfig's process-wide configuration, the one
// that text drawn by the SVG renderer finds its fonts in; false when the
// folder does not exist or holds nothing fontconfig reads.
bool add_font_folder(const std::string& folder);

// Whether fontconfig's configuration holds a face of exactly this family
// (no alias followed) of normal weight, width and slant: a family of only
// light, condensed or slanted faces does not count.
bool has_font_family(std::string_view family);
// The family fontconfig's configuration gives for a family name, after its
// substitution rules (aliases, generic families); empty when none.
std::string matched_font_family(std::string_view family);
// A generic family name ("serif", "monospace", ...) and the family that a
// request for it asks for first.
struct FamilyBinding {
  std::string generic;
  std::string family;
};
// Replaces fontconfig's process-wide configuration with one that binds each
// generic family, ahead of the system's own rules for it, and holds the
// folders added so far. A request naming a family keeps that family even
// when the system's rules give it one of these generic families. False,
// the configuration unchanged, when the new one cannot be built.
bool bind_generic_families(std::span<const FamilyBinding> bindings);

}  // namespace os::text
