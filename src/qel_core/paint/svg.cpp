#include "qel_core/paint/svg.h"

#include <algorithm>
#include <cstdlib>
#include <vector>
#include <string_view>

#include <fmt/format.h>

#include "os/codec/codec.h"
#include "qel_util/utf.h"

namespace qel_core::paint {
namespace {

constexpr uint64_t kMaxNodes = 1'000'000;
constexpr uint32_t kMaxDepth = 1024;
constexpr size_t kMaxTextChars = 65536;

bool gzip(std::span<const uint8_t> b) { return b.size() >= 2 && b[0] == 0x1F && b[1] == 0x8B; }

bool ascii_space(uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

// The first position of `needle` at or after `from`; npos when none.
size_t find(std::string_view s, std::string_view needle, size_t from) { return s.find(needle, from); }

bool name_char(char c) { return !ascii_space(static_cast<uint8_t>(c)) && c != '>' && c != '/' && c != '='; }

// The UTF-8 characters of `s` (continuation bytes not counted).
size_t utf8_chars(std::string_view s) {
  return static_cast<size_t>(std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<uint8_t>(c) & 0xC0) != 0x80; }));
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && ascii_space(static_cast<uint8_t>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && ascii_space(static_cast<uint8_t>(s.back()))) s.remove_suffix(1);
  return s;
}

// Whether a property (an attribute, or a declaration of the style) puts
// its element in a layer.
bool makes_layer(std::string_view name, std::string_view value) {
  value = trim(value);
  if (name == "opacity") {
    double v = 1;
    const std::string text(value);
    char* end = nullptr;
    v = std::strtod(text.c_str(), &end);
    if (end != text.c_str() && end != nullptr && *end == '%') v /= 100;
    return end != text.c_str() && v < 1;
  }
  if (name == "filter" || name == "mask" || name == "clip-path") return !value.empty() && value != "none";
  return false;
}

bool style_makes_layer(std::string_view style) {
  while (!style.empty()) {
    const size_t semi = style.find(';');
    const std::string_view decl = style.substr(0, semi);
    const size_t colon = decl.find(':');
    if (colon != std::string_view::npos && makes_layer(trim(decl.substr(0, colon)), decl.substr(colon + 1))) return true;
    if (semi == std::string_view::npos) break;
    style.remove_prefix(semi + 1);
  }
  return false;
}

// The first "[" in s[from, to) (to the end when `to` is npos); npos when
// there is none.
size_t bracket_before(std::string_view s, size_t from, size_t to) {
  const std::string_view part = s.substr(from, to == std::string_view::npos ? std::string_view::npos : to - from);
  const size_t at = part.find('[');
  return at == std::string_view::npos ? at : from + at;
}

bool text_element(std::string_view name) { return name == "text" || name == "tspan" || name == "textPath"; }

}  // namespace

std::expected<SvgCost, SvgError> scan_document(std::string_view s) {
  SvgCost cost;
  struct Open {
    std::string_view name;
    bool layer;
  };
  std::vector<Open> open;
  uint32_t layers = 0;
  uint32_t in_text = 0;  // open text elements
  const auto too_complex = [] { return std::unexpected(SvgError{SvgError::Kind::too_complex}); };
  const auto add_text = [&](std::string_view run) -> bool {
    if (open.empty() || trim(run).empty()) return true;
    if (++cost.nodes > kMaxNodes) return false;
    if (in_text > 0) cost.text_chars += utf8_chars(run);
    return true;
  };
  size_t at = 0;
  while (at < s.size()) {
    const size_t lt = s.find('<', at);
    if (!add_text(s.substr(at, lt == std::string_view::npos ? std::string_view::npos : lt - at))) return too_complex();
    if (cost.text_chars > kMaxTextChars) return std::unexpected(SvgError{SvgError::Kind::too_much_text});
    if (lt == std::string_view::npos) break;
    const std::string_view rest = s.substr(lt);
    if (rest.starts_with("<!--")) {
      const size_t end = s.find("-->", lt + 4);
      at = end == std::string_view::npos ? s.size() : end + 3;
      continue;
    }
    if (rest.starts_with("<![CDATA[")) {
      const size_t end = s.find("]]>", lt + 9);
      if (!add_text(s.substr(lt + 9, end == std::string_view::npos ? std::string_view::npos : end - lt - 9))) {
        return too_complex();
      }
      if (cost.text_chars > kMaxTextChars) return std::unexpected(SvgError{SvgError::Kind::too_much_text});
      at = end == std::string_view::npos ? s.size() : end + 3;
      continue;
    }
    if (rest.starts_with("<?") || rest.starts_with("<!")) {
      size_t end = std::string_view::npos;
      if (rest.starts_with("<?")) {
        end = s.find("?>", lt);
        if (end != std::string_view::npos) ++end;
      } else {
        // A declaration ends at its ">", or after its internal subset
        // when a "[" opens one before that ">". The "[" is looked for
        // only up to the ">", so each declaration costs its own length.
        end = s.find('>', lt);
        const size_t bracket = bracket_before(s, lt, end);
        if (bracket != std::string_view::npos) {
          const size_t subset = s.find(']', bracket);
          end = subset == std::string_view::npos ? subset : s.find('>', subset);
        }
      }
      at = end == std::string_view::npos ? s.size() : end + 1;
      continue;
    }
    if (rest.starts_with("</")) {
      const size_t end = s.find('>', lt);
      if (!open.empty()) {
        if (open.back().layer) --layers;
        if (text_element(open.back().name)) --in_text;
        open.pop_back();
      }
      at = end == std::string_view::npos ? s.size() : end + 1;
      continue;
    }
    // A start tag: its name, then attributes up to ">" or "/>".
    size_t i = lt + 1;
    const size_t name_start = i;
    while (i < s.size() && name_char(s[i])) ++i;
    const std::string_view name = s.substr(name_start, i - name_start);
    bool layer = false;
    bool empty = false;
    for (;;) {
      while (i < s.size() && ascii_space(static_cast<uint8_t>(s[i]))) ++i;
      if (i >= s.size()) break;
      if (s[i] == '>') {
        ++i;
        break;
      }
      if (s[i] == '/') {
        empty = true;
        ++i;
        continue;
      }
      const size_t attr_start = i;
      while (i < s.size() && name_char(s[i])) ++i;
      const std::string_view attr = s.substr(attr_start, i - attr_start);
      if (attr.empty()) {
        ++i;
        continue;
      }
      while (i < s.size() && ascii_space(static_cast<uint8_t>(s[i]))) ++i;
      std::string_view value;
      if (i < s.size() && s[i] == '=') {
        ++i;
        while (i < s.size() && ascii_space(static_cast<uint8_t>(s[i]))) ++i;
        if (i < s.size() && (s[i] == '"' || s[i] == '\'')) {
          const char quote = s[i];
          const size_t close = s.find(quote, i + 1);
          value = s.substr(i + 1, close == std::string_view::npos ? std::string_view::npos : close - i - 1);
          i = close == std::string_view::npos ? s.size() : close + 1;
        } else {
          const size_t v = i;
          while (i < s.size() && name_char(s[i])) ++i;
          value = s.substr(v, i - v);
        }
      }
      if (attr == "style" ? style_makes_layer(value) : makes_layer(attr, value)) layer = true;
    }
    at = i;
    if (++cost.nodes > kMaxNodes) return too_complex();
    const uint32_t depth = static_cast<uint32_t>(open.size()) + 1;
    cost.depth = std::max(cost.depth, depth);
    if (depth > kMaxDepth) return too_complex();
    if (layer) cost.layers = std::max(cost.layers, layers + 1);
    if (empty) continue;
    open.push_back({name, layer});
    if (layer) ++layers;
    if (text_element(name)) ++in_text;
  }
  return cost;
}

double estimate_layer_pixels(const SvgCost& cost, uint32_t width, uint32_t height) {
  // A layer may reach 5 x width by 5 x height, but drawing clips it to the
  // raster: each open layer is taken as large as the raster.
  return static_cast<double>(width) * height * cost.layers;
}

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
  return {};
}

bool looks_like_svg(std::span<const uint8_t> bytes) {
  std::string_view s(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  size_t at = s.starts_with("\xEF\xBB\xBF") ? 3 : 0;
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
      const size_t close = s.find('>', at);
      const size_t bracket = bracket_before(s, at, close);
      if (bracket != std::string_view::npos) {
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
      if (rest.size() < 5 || !rest.starts_with("<svg")) return false;
      const char next = rest[4];
      return next == ' ' || next == '\t' || next == '\n' || next == '\r' || next == '/' || next == '>';
    }
  }
}

bool is_svg(std::span<const uint8_t> bytes) {
  if (!gzip(bytes)) return looks_like_svg(bytes);
  auto head = os::codec::inflate_gzip(bytes, kSniffInflateBytes, /*partial_ok=*/true);
  return head && looks_like_svg(*head);
}

std::expected<SvgDocument, SvgError> load_svg(std::span<const uint8_t> bytes) {
  SvgDocument doc;
  if (gzip(bytes)) {
    bool truncated = false;
    auto inflated = os::codec::inflate_gzip(bytes, kMaxDocumentBytes + 1, false, &truncated);
    if (!inflated) return std::unexpected(SvgError{SvgError::Kind::invalid, inflated.error()});
    if (truncated || inflated->size() > kMaxDocumentBytes) return std::unexpected(SvgError{SvgError::Kind::too_large});
    doc.text = std::move(*inflated);
  } else {
    if (bytes.size() > kMaxDocumentBytes) return std::unexpected(SvgError{SvgError::Kind::too_large});
    doc.text.assign(bytes.begin(), bytes.end());
  }
  if (!qel_util::utf::is_valid_utf8({reinterpret_cast<const char*>(doc.text.data()), doc.text.size()})) {
    return std::unexpected(SvgError{SvgError::Kind::invalid, "not UTF-8"});
  }
  auto cost = scan_document({reinterpret_cast<const char*>(doc.text.data()), doc.text.size()});
  if (!cost) return std::unexpected(cost.error());
  doc.cost = *cost;
  auto size = os::codec::svg_document_size(doc.text);
  if (!size) {
    // The renderer's text carries its "SVG: " prefix.
    std::string text = size.error();
    if (text.starts_with("SVG: ")) text.erase(0, 5);
    return std::unexpected(SvgError{SvgError::Kind::invalid, std::move(text)});
  }
  doc.width = size->width;
  doc.height = size->height;
  return doc;
}

}  // namespace qel_core::paint
