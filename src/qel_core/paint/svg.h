// SVG documents among image bytes: the sniff that tells SVG (plain or
// gzip-compressed) from other images, and the load that refuses oversized
// or malformed documents before the renderer sees them.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <utility>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace os::codec {
struct XmlTree;
}

namespace qel_core::paint {

inline constexpr size_t kMaxDocumentBytes = 16'777'216;  // 16 MiB, an SVGZ once inflated
inline constexpr size_t kSniffInflateBytes = 4096;
inline constexpr uint64_t kMaxLayerPixels = 67'108'864;
// What reading a document may take a byte of its text, at its peak: the
// XML library's tree and ours beside it, then the renderer's own reading.
// Measured over 16 MiB texts: 60 bytes a byte for small shapes, 90 for
// empty elements, about 140 for empty elements between characters; 128
// keeps a document of kMaxDocumentBytes within the default decode budget.
// Charged to the decode budget before the text is parsed.
inline constexpr uint64_t kParseBytesPerTextByte = 128;

// Why a document was refused or cannot be drawn; `message` gives its text.
struct SvgError {
  enum class Kind { invalid, too_large, too_much_text, no_area, no_pixels, too_many_layer_pixels, too_complex,
                    renderer_panicked, over_budget };
  Kind kind = Kind::invalid;
  std::string text;         // invalid: the parser's text; over_budget: the budget's refusal
  uint64_t layer_pixels = 0;  // too_many_layer_pixels
  std::string message() const;
  friend bool operator==(const SvgError&, const SvgError&) = default;
};

// A loaded document: its (inflated, size-fixed) text, the tree parsed from
// that text (for the layer check, which need not parse it again), its size
// in CSS pixels, and whether it holds text to lay out.
struct SvgDocument {
  std::vector<uint8_t> text;
  std::shared_ptr<const os::codec::XmlTree> tree;
  float width = 0, height = 0;
  bool has_text = false;
  // The document as loaded held an SVG document as an image (left out of
  // `text` and `tree` with the other images it may not draw), which the
  // layer estimate refuses it for.
  bool holds_svg_image = false;
};

// True when the (already inflated) bytes begin like an SVG document: after
// an optional byte order mark, white space, processing instructions,
// comments and declarations, a root "<svg" followed by space, TAB, LF, CR,
// "/" or ">".
bool looks_like_svg(std::span<const uint8_t> bytes);
// SVG or SVGZ (of which at most the first 4,096 inflated bytes are looked at).
bool is_svg(std::span<const uint8_t> bytes);
// The document of SVG or SVGZ bytes; does not sniff. The text (an SVGZ's
// once inflated) is charged to the decode budget for its reading
// (kParseBytesPerTextByte a byte) and refused when that passes it, then
// parsed (internal entities only, their expansion counted against the
// 16 MiB), its cost checked, and a root that gives one of width and height
// with a viewBox gets the other, so that its size keeps the viewBox's
// ratio.
std::expected<SvgDocument, SvgError> load_svg(std::span<const uint8_t> bytes);

// The intrinsic size of image bytes: an SVG document's size in CSS pixels,
// a raster's pixels (both sides non-zero), or none.
struct ImageDimensions {
  enum class Kind { none, raster, svg };
  Kind kind = Kind::none;
  uint32_t raster_width = 0, raster_height = 0;
  float svg_width = 0, svg_height = 0;
  friend bool operator==(const ImageDimensions&, const ImageDimensions&) = default;
};

// A raster's width and height read from its header (no pixels decoded).
using RasterSize = std::optional<std::pair<uint32_t, uint32_t>>;
RasterSize probe_raster_size(std::span<const uint8_t> bytes);

// The raster size probe of the calling thread; it starts as
// probe_raster_size, and an empty slot tells no raster size.
using RasterSizeProbe = RasterSize (*)(std::span<const uint8_t>);
RasterSizeProbe& raster_size_slot();

// The folders the fonts of SVG text come from besides fontconfig's own:
// "Fonts" in SYSTEMROOT, and the per-user font folders under
// USERPROFILE ("AppData/Local/Microsoft/Windows/Fonts", then
// "AppData/Roaming/Microsoft/Windows/Fonts"), each when its variable is set.
std::vector<std::string> svg_font_folders(const std::optional<std::string>& system_root,
                                          const std::optional<std::string>& user_profile);
// Adds those folders to the font database once per process, read from the
// environment then. Only documents with text call it before they draw, so
// one without text never loads a font; threads that ask while it runs wait.
// Then each generic family of SVG text is bound to the family
// svg_generic_families names for it; text naming a family of its own keeps
// it.
void prepare_svg_fonts();
bool svg_fonts_prepared();

// The five generic families of SVG text and the family each draws with:
// serif "Times New Roman", sans-serif "Arial", cursive "Comic Sans MS",
// fantasy "Impact", monospace "Courier New". One whose family has no face
// takes the fallback, the first of "Segoe UI", "Helvetica Neue",
// "Helvetica", "Roboto", "Noto Sans", "DejaVu Sans", "Liberation Sans",
// "Arial", "Noto Sans CJK JP" and "Times New Roman" that has one; with no
// fallback the table stays as it is.
struct GenericFamily {
  std::string_view generic;
  std::string_view family;
  friend bool operator==(const GenericFamily&, const GenericFamily&) = default;
};
using HasFace = bool (*)(std::string_view family);
std::vector<GenericFamily> svg_generic_families(HasFace has_face);

// An SVG or SVGZ document's size when it loads, else the thread's raster
// probe; none when neither answers with two non-zero sides.
ImageDimensions decode_svg_or_raster(std::span<const uint8_t> bytes);

}  // namespace qel_core::paint
