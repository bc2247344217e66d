/*
 * Recognises SVG data by its first markup and loads it into a checked document with a size. The
 * recogniser skips what may stand before the root element, for gzip data after inflating only a
 * head of it. Loading does not call the recogniser: it inflates or copies the bytes within a size
 * limit, requires UTF-8, and then has the codec work out the document's size. Failures come back
 * as an SvgError, whose message() words them for display.
 */
#include "qel_core/svg/svg.h"

#include <algorithm>
#include <string_view>

#include <fmt/format.h>

#include "os/codec/codec.h"
#include "qel_util/utf.h"

namespace qel_core::svg {
namespace {

constexpr uint64_t kMaxNodes = 1'000'000;
constexpr uint32_t kMaxDepth = 1024;
constexpr size_t kMaxTextChars = 65536;

// The two bytes are the gzip signature; the length test keeps shorter input from being read past
// its end.
bool gzip(std::span<const uint8_t> b) { return b.size() >= 2 && b[0] == 0x1F && b[1] == 0x8B; }

bool ascii_space(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// The first position of `needle` at or after `from`; npos when none.
size_t find(std::string_view s, std::string_view needle, size_t from) { return s.find(needle, from); }

}  // namespace

std::string SvgError::message() const {
  switch (kind) {
    case Kind::invalid: return fmt::format("invalid SVG: {}", text);
    case Kind::too_large: return fmt::format("the SVG document is larger than {} MiB (a .svgz once inflated)", 16);
    case Kind::too_much_text: return fmt::format("the SVG holds more than {} characters of text", kMaxTextChars);
    case Kind::no_area: return "the SVG has no area: a zero width or height, or nothing to size it by";
    case Kind::no_pixels: return "an SVG raster of no pixels was asked for";
    case Kind::too_many_layer_pixels:
      return fmt::format("drawing the SVG would hold about {} pixels of layers at once, over the {} allowed",
                         layer_pixels, kMaxLayerPixels);
    case Kind::too_complex:
      return fmt::format("walking or drawing the SVG would visit more than {} nodes, or nest more than {} elements deep",
                         kMaxNodes, kMaxDepth);
    case Kind::renderer_panicked: return "the SVG renderer panicked on this document";
  }
  // Reached only when the kind matches none of the cases above.
  return {};
}

bool looks_like_svg(std::span<const uint8_t> bytes) {
  std::string_view s(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  // A UTF-8 byte order mark may come before the markup and is stepped over.
  size_t at = s.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  // Each pass skips white space and one declaration, comment or doctype, then looks again; the
  // first other markup decides. Every skip moves `at` forward to at most the size, so the loop
  // ends and the subtraction below cannot wrap.
  for (;;) {
    while (at < s.size() && ascii_space(static_cast<uint8_t>(s[at]))) ++at;
    if (s.size() - at <= 1) return false;
    const std::string_view rest = s.substr(at);
    if (rest.starts_with("<?")) {
      const size_t end = find(s, "?>", at);
      if (end == std::string_view::npos) return false;
      at = end + 2;
    } else if (rest.size() >= 4 && rest.starts_with("<!--")) {
      const size_t end = find(s, "-->", at);
      if (end == std::string_view::npos) return false;
      at = end + 3;
    } else if (rest.starts_with("<!")) {
      const size_t bracket = s.find('[', at), close = s.find('>', at);
      // A `[` before the first `>` opens an internal subset, whose declarations hold `>`
      // themselves. In `<!DOCTYPE svg [<!ENTITY a "b">]>` the doctype therefore ends at the `>`
      // after the `]`, not at the one closing the entity.
      if (bracket != std::string_view::npos && (close == std::string_view::npos || bracket < close)) {
        const size_t subset_end = s.find(']', bracket);
        if (subset_end == std::string_view::npos || subset_end + 1 >= s.size()) return false;
        const size_t after = s.find('>', subset_end);
        if (after == std::string_view::npos) return false;
        at = after + 1;
      } else {
        if (close == std::string_view::npos) return false;
        at = close + 1;
      }
    } else {
      // A fifth character is required, so that `<svgfoo` is refused; input that stops right after
      // `<svg` is refused too.
      if (rest.size() < 5 || !rest.starts_with("<svg")) return false;
      const char next = rest[4];
      return next == ' ' || next == '\t' || next == '\n' || next == '\r' || next == '/' || next == '>';
    }
  }
}

bool is_svg(std::span<const uint8_t> bytes) {
  if (!gzip(bytes)) return looks_like_svg(bytes);
  // A head is enough to find the root element, so the whole document need not be inflated. Data
  // that fails to inflate counts as not SVG.
  auto head = os::codec::inflate_gzip(bytes, kSniffInflateBytes, /*partial_ok=*/true);
  return head && looks_like_svg(*head);
}

std::expected<SvgDocument, SvgError> load_svg(std::span<const uint8_t> bytes) {
  SvgDocument doc;
  if (gzip(bytes)) {
    bool truncated = false;
    // The limit passed is one byte above the allowed size, so a document of exactly
    // kMaxDocumentBytes can be told from a larger one.
    auto inflated = os::codec::inflate_gzip(bytes, kMaxDocumentBytes + 1, false, &truncated);
    if (!inflated) return std::unexpected(SvgError{SvgError::Kind::invalid, inflated.error()});
    if (truncated || inflated->size() > kMaxDocumentBytes) return std::unexpected(SvgError{SvgError::Kind::too_large});
    doc.text = std::move(*inflated);
  } else {
    // Checked before the copy, so an oversized input costs no allocation.
    if (bytes.size() > kMaxDocumentBytes) return std::unexpected(SvgError{SvgError::Kind::too_large});
    doc.text.assign(bytes.begin(), bytes.end());
  }
  // Runs on the inflated text, since compressed bytes would not pass as UTF-8.
  if (!qel_util::utf::is_valid_utf8({reinterpret_cast<const char*>(doc.text.data()), doc.text.size()})) {
    return std::unexpected(SvgError{SvgError::Kind::invalid, "not UTF-8"});
  }
  auto size = os::codec::svg_document_size(doc.text);
  if (!size) {
    // The renderer's text carries its "SVG: " prefix.
    std::string text = size.error();
    // message() puts "invalid SVG: " in front, so keeping the five-character prefix would name the
    // format twice.
    if (text.starts_with("SVG: ")) text.erase(0, 5);
    return std::unexpected(SvgError{SvgError::Kind::invalid, std::move(text)});
  }
  doc.width = size->width;
  doc.height = size->height;
  return doc;
}

}  // namespace qel_core::svg
