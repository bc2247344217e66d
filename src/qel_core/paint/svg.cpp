#include "qel_core/paint/svg.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <charconv>
#include <cmath>
#include <optional>
#include <cstdlib>
#include <vector>
#include <string_view>

#include <fmt/format.h>

#include "os/codec/codec.h"
#include "os/env/env.h"
#include "os/text/font.h"
#include "os/codec/xml_tree.h"
#include "qel_core/paint/svg_cost.h"
#include "qel_core/paint/svg_images.h"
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


std::string_view trim(std::string_view s) {
  while (!s.empty() && ascii_space(static_cast<uint8_t>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && ascii_space(static_cast<uint8_t>(s.back()))) s.remove_suffix(1);
  return s;
}

// The first "[" in s[from, to) (to the end when `to` is npos); npos when
// there is none.
size_t bracket_before(std::string_view s, size_t from, size_t to) {
  const std::string_view part = s.substr(from, to == std::string_view::npos ? std::string_view::npos : to - from);
  const size_t at = part.find('[');
  return at == std::string_view::npos ? at : from + at;
}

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
    case Kind::over_budget: return fmt::format("the SVG cannot be read within the decode budget: {}", text);
  }
  return {};
}

// Where the root element's "<" is: after an optional byte order mark,
// white space, processing instructions, comments and declarations; none
// when the prolog does not end, or one byte or none follows it.
std::optional<size_t> root_start(std::string_view s) {
  size_t at = s.starts_with("\xEF\xBB\xBF") ? 3 : 0;
  for (;;) {
    while (at < s.size() && ascii_space(static_cast<uint8_t>(s[at]))) ++at;
    if (s.size() - at <= 1) return std::nullopt;
    const std::string_view rest = s.substr(at);
    if (rest.starts_with("<?")) {
      const size_t end = find(s, "?>", at);
      if (end == std::string_view::npos) return std::nullopt;
      at = end + 2;
    } else if (rest.size() >= 4 && rest.starts_with("<!--")) {
      const size_t end = find(s, "-->", at);
      if (end == std::string_view::npos) return std::nullopt;
      at = end + 3;
    } else if (rest.starts_with("<!")) {
      const size_t close = s.find('>', at);
      const size_t bracket = bracket_before(s, at, close);
      if (bracket != std::string_view::npos) {
        const size_t subset_end = s.find(']', bracket);
        if (subset_end == std::string_view::npos || subset_end + 1 >= s.size()) return std::nullopt;
        const size_t after = s.find('>', subset_end);
        if (after == std::string_view::npos) return std::nullopt;
        at = after + 1;
      } else {
        if (close == std::string_view::npos) return std::nullopt;
        at = close + 1;
      }
    } else {
      return at;
    }
  }
}

bool looks_like_svg(std::span<const uint8_t> bytes) {
  const std::string_view s(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const std::optional<size_t> at = root_start(s);
  if (!at) return false;
  const std::string_view rest = s.substr(*at);
  if (rest.size() < 5 || !rest.starts_with("<svg")) return false;
  const char next = rest[4];
  return next == ' ' || next == '\t' || next == '\n' || next == '\r' || next == '/' || next == '>';
}

bool is_svg(std::span<const uint8_t> bytes) {
  if (!gzip(bytes)) return looks_like_svg(bytes);
  auto head = os::codec::inflate_gzip(bytes, kSniffInflateBytes, /*partial_ok=*/true);
  return head && looks_like_svg(*head);
}

namespace {

std::string_view text_of(const std::vector<uint8_t>& t) { return {reinterpret_cast<const char*>(t.data()), t.size()}; }

// A number as the size fix-up reads one: single precision, an optional
// sign, digits with an optional fraction and exponent, or inf, infinity
// or nan in any case. `used` (when given) receives how many bytes it took;
// without it the whole text must be the number.
std::optional<float> read_number(std::string_view s, size_t* used = nullptr) {
  const size_t plus = s.starts_with('+') ? 1 : 0;
  const std::string_view body = s.substr(plus);
  if (body.starts_with('+') || (plus == 1 && body.starts_with('-'))) return std::nullopt;
  float value = 0;
  const auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), value, std::chars_format::general);
  if (ec != std::errc()) return std::nullopt;
  const size_t n = static_cast<size_t>(ptr - s.data());
  if (used) *used = n;
  else if (n != s.size()) return std::nullopt;
  return value;
}

// The viewBox's width and height when it gives four numbers, both sides
// above 0.
std::optional<std::pair<float, float>> view_box_size(std::string_view v) {
  std::vector<float> numbers;
  size_t at = 0;
  while (at <= v.size()) {
    size_t end = at;
    while (end < v.size() && !ascii_space(static_cast<uint8_t>(v[end])) && v[end] != ',') ++end;
    if (end > at) {
      if (auto n = read_number(v.substr(at, end - at))) numbers.push_back(*n);
    }
    at = end + 1;
  }
  if (numbers.size() != 4 || !(numbers[2] > 0) || !(numbers[3] > 0)) return std::nullopt;
  return std::pair{numbers[2], numbers[3]};
}

// A length in CSS pixels for the units the fix-up reads itself; none for
// every other unit (em, ex, upper case) and for what does not read.
std::optional<float> absolute_length(std::string_view v) {
  v = trim(v);
  if (v.empty() || v.size() > 32) return std::nullopt;
  size_t used = 0;
  const std::optional<float> number = read_number(v, &used);
  if (!number) return std::nullopt;
  const std::string_view unit = v.substr(used);
  float factor = 0;
  if (unit.empty() || unit == "px") factor = 1;
  else if (unit == "in") factor = 96;
  else if (unit == "cm") factor = 37.795277f;
  else if (unit == "mm") factor = 3.7795277f;
  else if (unit == "pt") factor = 1.3333334f;
  else if (unit == "pc") factor = 16;
  else return std::nullopt;
  const float value = *number * factor;
  return std::isfinite(value) ? std::optional<float>(value) : std::nullopt;
}

// The fewest digits that read back to the same single-precision value, in
// plain decimal notation.
std::string plain_number(float v) {
  if (std::isnan(v)) return "NaN";
  if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
  char buf[64];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  return ec == std::errc() ? std::string(buf, end) : fmt::format("{}", v);
}

const std::string* first_local(const os::codec::XmlNode& e, std::string_view name) {
  for (const auto& a : e.attributes) {
    if (a.name == name) return &a.value;
  }
  return nullptr;
}

SvgError renderer_error(std::string text) {
  // The renderer's text carries its "SVG: " prefix.
  if (text.starts_with("SVG: ")) text.erase(0, 5);
  return SvgError{SvgError::Kind::invalid, std::move(text)};
}

// The parsed tree of a document's text, or why it is refused.
std::expected<os::codec::XmlTree, SvgError> parse(std::string_view text) {
  auto tree = os::codec::parse_xml_tree(text, kMaxDocumentBytes);
  if (tree) return std::move(*tree);
  if (tree.error().kind == os::codec::XmlError::Kind::too_large) return std::unexpected(SvgError{SvgError::Kind::too_large});
  return std::unexpected(SvgError{SvgError::Kind::invalid, std::move(tree.error().text)});
}

// The text with the root's missing side inserted when the root gives a
// viewBox and only one of width and height; none when nothing changes.
std::expected<std::optional<std::string>, SvgError> fix_size(std::string_view text, const os::codec::XmlTree& tree) {
  const uint32_t root = tree.root();
  if (root == os::codec::XmlNode::kNone) return std::nullopt;
  const os::codec::XmlNode& e = tree.nodes[root];
  const std::string* view_box = first_local(e, "viewBox");
  const std::string* width = first_local(e, "width");
  const std::string* height = first_local(e, "height");
  if (view_box == nullptr || (width == nullptr) == (height == nullptr)) return std::nullopt;
  const auto box = view_box_size(*view_box);
  if (!box) return std::nullopt;
  std::string_view present = width != nullptr ? *width : *height;
  while (!present.empty() && ascii_space(static_cast<uint8_t>(present.back()))) present.remove_suffix(1);
  if (present.ends_with('%')) return std::nullopt;
  std::optional<float> v = absolute_length(present);
  if (!v) {
    // A unit read only in context (em, ex): the renderer's own size.
    auto size = os::codec::svg_document_size({reinterpret_cast<const uint8_t*>(text.data()), text.size()});
    if (!size) return std::unexpected(renderer_error(size.error()));
    v = width != nullptr ? size->width : size->height;
  }
  const float missing = width != nullptr ? box->second * *v / box->first : box->first * *v / box->second;
  const std::optional<size_t> lt = root_start(text);
  if (!lt) return std::nullopt;
  size_t at = *lt + 1;
  while (at < text.size() && !ascii_space(static_cast<uint8_t>(text[at])) && text[at] != '/' && text[at] != '>') ++at;
  std::string fixed(text.substr(0, at));
  fixed += fmt::format(" {}=\"{}\"", width != nullptr ? "height" : "width", plain_number(missing));
  fixed += text.substr(at);
  return fixed;
}

}  // namespace

std::expected<SvgDocument, SvgError> load_svg(std::span<const uint8_t> bytes) {
  // Inside a caller's decode its budget; this load's own otherwise.
  os::codec::DecodeScope budget;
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
  // Reading the text costs a multiple of its size, held until the decode
  // ends (a caller's render reads it again): an SVGZ that inflates to more
  // than the budget can read is refused before it is parsed.
  if (auto refused = budget.charge(uint64_t{doc.text.size()} * kParseBytesPerTextByte)) {
    return std::unexpected(SvgError{SvgError::Kind::over_budget, std::move(*refused)});
  }
  if (!qel_util::utf::is_valid_utf8(text_of(doc.text))) return std::unexpected(SvgError{SvgError::Kind::invalid, "not UTF-8"});
  auto tree = parse(text_of(doc.text));
  if (!tree) return std::unexpected(tree.error());
  auto has_text = check_cost(*tree);
  if (!has_text) return std::unexpected(has_text.error());
  doc.has_text = *has_text;
  // Images the document may not draw are left out of the text the renderer
  // reads; the tree read from that text has nothing more to cost.
  if (std::optional<std::string> drawable = without_foreign_images(*tree)) {
    // A nested document is never drawable, so only a document with images
    // left out can hold one.
    doc.holds_svg_image = holds_svg_image(*tree);
    doc.text.assign(drawable->begin(), drawable->end());
    tree = parse(text_of(doc.text));
    if (!tree) return std::unexpected(tree.error());
  }
  auto fixed = fix_size(text_of(doc.text), *tree);
  if (!fixed) return std::unexpected(fixed.error());
  if (*fixed) {
    auto again = parse(**fixed);
    if (!again) return std::unexpected(again.error());
    if (auto cost = check_cost(*again); !cost) return std::unexpected(cost.error());
    doc.text.assign(reinterpret_cast<const uint8_t*>((*fixed)->data()),
                    reinterpret_cast<const uint8_t*>((*fixed)->data()) + (*fixed)->size());
    tree = std::move(again);
  }
  doc.tree = std::make_shared<const os::codec::XmlTree>(std::move(*tree));
  auto size = os::codec::svg_document_size(doc.text);
  if (!size) return std::unexpected(renderer_error(size.error()));
  doc.width = size->width;
  doc.height = size->height;
  return doc;
}

std::vector<std::string> svg_font_folders(const std::optional<std::string>& system_root,
                                          const std::optional<std::string>& user_profile) {
  namespace fs = std::filesystem;
  std::vector<std::string> folders;
  if (system_root) folders.push_back((fs::path(*system_root) / "Fonts").string());
  if (user_profile) {
    for (const char* kind : {"Local", "Roaming"}) {
      folders.push_back((fs::path(*user_profile) / "AppData" / kind / "Microsoft" / "Windows" / "Fonts").string());
    }
  }
  return folders;
}

std::vector<GenericFamily> svg_generic_families(HasFace has_face) {
  std::vector<GenericFamily> table{{"serif", "Times New Roman"},
                                   {"sans-serif", "Arial"},
                                   {"cursive", "Comic Sans MS"},
                                   {"fantasy", "Impact"},
                                   {"monospace", "Courier New"}};
  static constexpr std::string_view fallbacks[] = {
      "Segoe UI", "Helvetica Neue", "Helvetica",        "Roboto",           "Noto Sans",
      "DejaVu Sans", "Liberation Sans", "Arial", "Noto Sans CJK JP", "Times New Roman"};
  const auto fallback = std::ranges::find_if(fallbacks, has_face);
  if (fallback == std::end(fallbacks)) return table;
  for (GenericFamily& entry : table) {
    if (!has_face(entry.family)) entry.family = *fallback;
  }
  return table;
}

namespace {
std::once_flag svg_fonts_once;
std::atomic<bool> svg_fonts_ready{false};
}  // namespace

void prepare_svg_fonts() {
  std::call_once(svg_fonts_once, [] {
    const auto value = [](std::string_view name) -> std::optional<std::string> {
      os::env::Read read = os::env::get(name);
      return read.has_value() ? std::optional(std::move(read.value)) : std::nullopt;
    };
    for (const std::string& folder : svg_font_folders(value("SYSTEMROOT"), value("USERPROFILE"))) {
      (void)os::text::add_font_folder(folder);
    }
    std::vector<os::text::FamilyBinding> bindings;
    for (const GenericFamily& entry : svg_generic_families(os::text::has_font_family)) {
      bindings.push_back({std::string(entry.generic), std::string(entry.family)});
    }
    (void)os::text::bind_generic_families(bindings);
    svg_fonts_ready.store(true, std::memory_order_release);
  });
}

bool svg_fonts_prepared() { return svg_fonts_ready.load(std::memory_order_acquire); }

RasterSize probe_raster_size(std::span<const uint8_t> bytes) {
  const std::optional<os::draw::SizeU> size = os::codec::probe_size(bytes);
  if (!size) return std::nullopt;
  return std::pair{size->width, size->height};
}

RasterSizeProbe& raster_size_slot() {
  thread_local RasterSizeProbe slot = probe_raster_size;
  return slot;
}

ImageDimensions decode_svg_or_raster(std::span<const uint8_t> bytes) {
  ImageDimensions out;
  if (is_svg(bytes)) {
    auto doc = load_svg(bytes);
    if (!doc) return out;
    out.kind = ImageDimensions::Kind::svg;
    out.svg_width = doc->width;
    out.svg_height = doc->height;
    return out;
  }
  const RasterSizeProbe probe = raster_size_slot();
  const RasterSize size = probe != nullptr ? probe(bytes) : std::nullopt;
  if (!size || size->first == 0 || size->second == 0) return out;
  out.kind = ImageDimensions::Kind::raster;
  out.raster_width = size->first;
  out.raster_height = size->second;
  return out;
}

}  // namespace qel_core::paint
