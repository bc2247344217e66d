// SVG documents among image bytes: the sniff that tells SVG (plain or
// gzip-compressed) from other images, and the load that refuses oversized
// or malformed documents before the renderer sees them.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <variant>
#include <vector>

namespace qel_core::svg {

inline constexpr size_t kMaxDocumentBytes = 16'777'216;  // 16 MiB, an SVGZ once inflated
inline constexpr size_t kSniffInflateBytes = 4096;
inline constexpr uint64_t kMaxLayerPixels = 67'108'864;

// Why a document was refused or cannot be drawn; `message` gives its text.
struct SvgError {
  enum class Kind { invalid, too_large, too_much_text, no_area, no_pixels, too_many_layer_pixels, too_complex,
                    renderer_panicked };
  Kind kind = Kind::invalid;
  std::string text;         // invalid: the parser's text
  uint64_t layer_pixels = 0;  // too_many_layer_pixels
  std::string message() const;
  friend bool operator==(const SvgError&, const SvgError&) = default;
};

// A loaded document: its (inflated) text and its size in CSS pixels.
struct SvgDocument {
  std::vector<uint8_t> text;
  float width = 0, height = 0;
};

// True when the (already inflated) bytes begin like an SVG document: after
// an optional byte order mark, white space, processing instructions,
// comments and declarations, a root "<svg" followed by space, TAB, LF, CR,
// "/" or ">".
bool looks_like_svg(std::span<const uint8_t> bytes);
// SVG or SVGZ (of which at most the first 4,096 inflated bytes are looked at).
bool is_svg(std::span<const uint8_t> bytes);
// The document of SVG or SVGZ bytes; does not sniff.
std::expected<SvgDocument, SvgError> load_svg(std::span<const uint8_t> bytes);

}  // namespace qel_core::svg
