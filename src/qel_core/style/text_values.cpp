/*
 * Turns typographic style input into DeclaredValue records. The property readers settle null and
 * unsuitable input kinds, then pass text to a parser; a parser that refuses returns nullopt, which
 * the reader turns into invalid(). Font families and feature lists take one more step: the parsed
 * form is interned in a process-wide table and the style holds its index. Family indices start at
 * 0, while feature indices start at 1 because 0 stands for the empty set.
 */
#include "qel_core/style/text_values.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>
#include <mutex>

#include "qel_core/css/keyword.h"
#include "qel_core/css/values.h"
#include "qel_core/style/readers.h"
#include "qel_util/panic.h"

namespace qel_core::style {

namespace {

constexpr size_t kMaxFeatureText = 1024;

// A name's position is its index, so names must not be removed or reordered. The shared pointers
// let a caller keep a name after the lock is released, even if the vector reallocates meanwhile.
struct FamilyTable {
  std::mutex lock;
  std::vector<std::shared_ptr<const std::string>> names;
};

FamilyTable& families() {
  // A function-local static is built on first use, and the language makes that construction safe
  // when several threads arrive together.
  static FamilyTable table;
  return table;
}

struct FeatureEntry {
  std::vector<FeaturePair> pairs;
  std::string text;
};

// FNV-1a over the sorted pairs.
struct PairsHash {
  size_t operator()(const std::vector<FeaturePair>& pairs) const {
    // The result depends on the order of the pairs, so equal sets meet in the map only because
    // they are sorted and freed of duplicates beforehand.
    uint64_t h = 0xcbf29ce484222325u;
    auto mix = [&](uint32_t v) {
      for (int i = 0; i < 4; ++i) {
        h ^= (v >> (8 * i)) & 0xFF;
        h *= 0x100000001b3u;
      }
    };
    for (const FeaturePair& p : pairs) {
      mix(p.first);
      mix(p.second);
    }
    return size_t(h);
  }
};

// Both containers describe the same sets and must grow together under the lock: entries answers by
// index, by_pairs finds the index of a known set.
struct FeatureTable {
  std::mutex lock;
  std::vector<FeatureEntry> entries;  // entry i is index i + 1
  std::unordered_map<std::vector<FeaturePair>, uint32_t, PairsHash> by_pairs;
};

FeatureTable& features() {
  static FeatureTable table;
  return table;
}

constexpr auto kVerticalAlign = css::keywords({
    {"baseline", 0}, {"text-top", 1}, {"text-bottom", 2}, {"middle", 3}});

constexpr auto kVariantWords = css::keywords({
    {"normal", 0}, {"small-caps", kSmallCaps}, {"oldstyle-nums", kOldstyleNums},
    {"lining-nums", kLiningNums}, {"tabular-nums", kTabularNums},
    {"proportional-nums", kProportionalNums}});

constexpr auto kDecorationWords = css::keywords({
    {"none", 0}, {"underline", 1}, {"line-through", 2}});

bool ends_with_em(std::string_view t) {
  // "2rem" also ends with "em" but is an absolute length, so it has to be ruled out here.
  return css::ends_with(t, "em") && !css::ends_with(t, "rem");
}

// The fields are two flag and value pairs, pixels first and factor second; these helpers set
// exactly one of them.
RelativeLength absolute(float px) { return {1, px, 0, 0.0f}; }
RelativeLength relative(float factor) { return {0, 0.0f, 1, factor}; }

// A quoted tag starting at text[i] (the quote), CSS string escapes read
// (https://www.w3.org/TR/css-syntax-3/#consume-string-token); the four tag
// bytes packed, or nothing. i moves past the closing quote.
std::optional<uint32_t> read_quoted_tag(std::string_view text, size_t& i) {
  const char quote = text[i++];
  uint32_t tag = 0;
  int count = 0;
  auto add = [&](char32_t c) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                    c == '_';
    if (!ok || count == 4) return false;
    // The first character ends up in the highest byte: "kern" becomes 0x6B65726E. Comparing tags
    // as integers therefore sorts them alphabetically by byte.
    tag = (tag << 8) | uint32_t(c);
    ++count;
    return true;
  };
  while (i < text.size()) {
    const char c = text[i];
    if (c == quote) {
      ++i;
      // A fifth character is refused by add, so this catches tags that are too short.
      if (count != 4) return std::nullopt;
      return tag;
    }
    if (c == '\n') return std::nullopt;
    if (c != '\\') {
      if (!add(static_cast<unsigned char>(c))) return std::nullopt;
      ++i;
      continue;
    }
    ++i;
    if (i >= text.size()) return std::nullopt;
    if (text[i] == '\n') {  // an escaped line break continues the string
      ++i;
      continue;
    }
    if (css::hex_digit_value(text[i]) >= 0) {
      char32_t cp = 0;
      int digits = 0;
      // At most six hex digits belong to an escape, which also keeps cp within 24 bits.
      while (i < text.size() && digits < 6 && css::hex_digit_value(text[i]) >= 0) {
        cp = cp * 16 + char32_t(css::hex_digit_value(text[i]));
        ++i;
        ++digits;
      }
      // One space after the digits ends the escape and is swallowed. In "\6c iga" the digits give
      // 0x6C, the letter l, and the tag reads "liga".
      if (i < text.size() && css::is_ascii_space(text[i])) ++i;
      if (!add(cp)) return std::nullopt;
      continue;
    }
    if (!add(static_cast<unsigned char>(text[i]))) return std::nullopt;
    ++i;
  }
  return std::nullopt;
}

std::optional<uint32_t> read_feature_value(std::string_view v) {
  // A tag with no value after it means the feature is on, so empty text counts as 1.
  if (v.empty() || css::equals_ignoring_ascii_case(v, "on")) return 1;
  if (css::equals_ignoring_ascii_case(v, "off")) return 0;
  size_t i = 0;
  bool negative = false;
  if (v[0] == '+' || v[0] == '-') {
    negative = v[0] == '-';
    i = 1;
  }
  if (i == v.size()) return std::nullopt;
  uint64_t n = 0;
  for (; i < v.size(); ++i) {
    if (v[i] < '0' || v[i] > '9') return std::nullopt;
    n = n * 10 + uint64_t(v[i] - '0');
    // Tested after each digit, so n cannot overflow however long the text is. The largest accepted
    // value is 2147483647.
    if (n > 2147483647u) return std::nullopt;
  }
  // "-0" is still zero and passes; other negative numbers are refused.
  if (negative && n != 0) return std::nullopt;
  return uint32_t(n);
}

}  // namespace

std::optional<float> read_em_number(std::string_view text) { return css::parse_finite(css::trim(text)); }

uint32_t intern_family_name(std::string_view name) {
  FamilyTable& t = families();
  // Held across the search and the append. If it were released between them, two threads could
  // both miss a new name and give it two indices.
  std::lock_guard guard(t.lock);
  for (size_t i = 0; i < t.names.size(); ++i) {
    const std::string& n = *t.names[i];
    if (n.size() == name.size() && n == name) return uint32_t(i);
  }
  t.names.push_back(std::make_shared<const std::string>(name));
  return uint32_t(t.names.size() - 1);
}

std::shared_ptr<const std::string> family_name_by_id(uint32_t index) {
  FamilyTable& t = families();
  std::lock_guard guard(t.lock);
  // An unknown index yields a fresh empty string rather than a null pointer, so the result can be
  // dereferenced without a check.
  if (index >= t.names.size()) return std::make_shared<const std::string>();
  return t.names[index];
}

std::optional<uint32_t> intern_feature_settings(std::vector<FeaturePair> pairs) {
  // Sorted by tag; for a tag given more than once the last value wins. The
  // lists are short (the text is at most 1024 bytes), so an insertion keeps
  // them sorted without a temporary buffer.
  std::vector<FeaturePair> unique;
  unique.reserve(pairs.size());
  for (const FeaturePair& p : pairs) {
    // Finds the first tag not below this one. For kern 1, liga 5, liga 0 the third pair lands on
    // the existing liga and overwrites 5 with 0.
    auto at = std::lower_bound(unique.begin(), unique.end(), p.first,
                               [](const FeaturePair& e, uint32_t tag) { return e.first < tag; });
    if (at != unique.end() && at->first == p.first) at->second = p.second;
    else unique.insert(at, p);
  }
  // The empty set is answered without touching the table, which keeps index 0 reserved for it.
  if (unique.empty()) return 0;
  std::string text;
  for (const FeaturePair& p : unique) {
    if (!text.empty()) text += ", ";
    text += '"';
    // Unpacks the tag from the highest byte down, the reverse of read_quoted_tag, so 0x6B65726E is
    // written as kern.
    for (int shift = 24; shift >= 0; shift -= 8) text += char((p.first >> shift) & 0xFF);
    text += "\" ";
    text += std::to_string(p.second);
    // Refusal comes before the table is locked, so an oversized set leaves no entry behind.
    if (text.size() > kMaxFeatureText) return std::nullopt;
  }
  FeatureTable& t = features();
  std::lock_guard guard(t.lock);
  if (auto it = t.by_pairs.find(unique); it != t.by_pairs.end()) return it->second;
  t.entries.push_back({unique, std::move(text)});
  // Taken after the push, so the first set gets index 1. The text accessors subtract 1 again.
  const uint32_t index = uint32_t(t.entries.size());
  t.by_pairs.emplace(std::move(unique), index);
  return index;
}

std::string feature_settings_text(uint32_t index) {
  FeatureTable& t = features();
  std::lock_guard guard(t.lock);
  if (index == 0 || index > t.entries.size()) return {};
  return t.entries[index - 1].text;
}

std::vector<FeaturePair> feature_settings_pairs(uint32_t index) {
  if (index == 0) return {};
  FeatureTable& t = features();
  std::lock_guard guard(t.lock);
  // Unlike feature_settings_text, which answers an unknown index with an empty string, this treats
  // one as a programming error.
  if (index > t.entries.size()) qel_util::invariant_stop("a feature-set index that was handed out");
  return t.entries[index - 1].pairs;
}

std::optional<uint32_t> read_font_feature_settings(std::string_view text) {
  // Measured before trimming, so surrounding spaces count towards the limit.
  if (text.size() > kMaxFeatureText) return std::nullopt;
  text = css::trim_ascii(text);
  if (css::equals_ignoring_ascii_case(text, "normal")) return 0;
  std::vector<FeaturePair> pairs;
  size_t i = 0;
  while (true) {
    while (i < text.size() && css::is_ascii_space(text[i])) ++i;
    // Reached at the start and after a comma, so empty text and a trailing comma are both refused
    // here.
    if (i >= text.size() || (text[i] != '"' && text[i] != '\'')) return std::nullopt;
    std::optional<uint32_t> tag = read_quoted_tag(text, i);
    if (!tag) return std::nullopt;
    // Everything up to the next comma is the value. For 'kern' at the end of the text that is
    // empty, which read_feature_value takes as 1.
    const size_t value_start = i;
    while (i < text.size() && text[i] != ',') ++i;
    std::optional<uint32_t> value =
        read_feature_value(css::trim_ascii(text.substr(value_start, i - value_start)));
    if (!value) return std::nullopt;
    pairs.emplace_back(*tag, *value);
    if (i >= text.size()) break;
    ++i;  // the comma
  }
  return intern_feature_settings(std::move(pairs));
}

std::optional<uint8_t> read_font_variant(std::string_view text) {
  uint8_t bits = 0;
  // Words are combined as bits. normal contributes 0, so it neither clears nor blocks the others,
  // and text without words gives 0.
  bool ok = css::for_each_top_level_token(text, [&](std::string_view w) {
    std::optional<uint8_t> b = kVariantWords.find(w);
    if (!b) return false;
    bits |= *b;
    return true;
  });
  if (!ok) return std::nullopt;
  return bits;
}

std::optional<std::vector<css::Shadow>> read_text_shadow_layers(std::string_view text) {
  text = css::trim(text);
  std::vector<css::Shadow> layers;
  // No layers is a valid result, distinct from nullopt; pick_text_shadow turns it into the default
  // value.
  if (text.empty() || text == "none") return layers;
  for (std::string_view piece : css::split_top_level_commas(text)) {
    std::optional<css::Shadow> s = css::parse_shadow(piece);
    // The stored text shadow has no place for inset or spread, so a layer using either refuses the
    // whole list.
    if (!s || s->inset || s->spread != 0.0f) return std::nullopt;
    layers.push_back(*s);
  }
  return layers;
}

TextShadowValue pick_text_shadow(const std::vector<css::Shadow>& layers) {
  const css::Shadow* best = nullptr;
  // The comparison includes equality, so of several layers with the same largest blur the last one
  // is taken.
  for (const css::Shadow& s : layers)
    if (!best || s.blur >= best->blur) best = &s;
  if (!best) return {};
  // has_color is carried along so that a shadow written without a colour can still be told from
  // one that names it.
  return {1, best->has_color, best->color, best->x, best->y, best->blur};
}

std::optional<uint8_t> read_vertical_align(std::string_view text) { return kVerticalAlign.find(text); }

DeclaredValue read_font_size(const StyleInput& in) {
  if (in.is_null()) return {ValueKind::FontSize, RelativeLength{}};
  if (in.is_number()) return {ValueKind::FontSize, absolute(in.number)};
  const std::string_view t = in.text;
  if (t.empty()) return invalid();
  // Relative forms are tried before plain lengths. "150%" becomes the factor 1.5 and "2em" the
  // factor 2; negative factors are refused.
  if (t.back() == '%') {
    std::optional<float> p = css::parse_percentage(t);
    if (!p || *p < 0.0f) return invalid();
    return {ValueKind::FontSize, relative(*p)};
  }
  if (ends_with_em(t)) {
    const std::string_view number = t.substr(0, t.size() - 2);
    if (number.empty()) return invalid();
    std::optional<float> v = read_em_number(number);
    if (!v || *v < 0.0f) return invalid();
    return {ValueKind::FontSize, relative(*v)};
  }
  std::optional<float> px = css::parse_length_number(t);
  if (!px) return invalid();
  return {ValueKind::FontSize, absolute(*px)};
}

DeclaredValue read_font_weight(const StyleInput& in) {
  // Null stores 400 with the first field 0, which marks the weight as not declared; a real weight
  // sets that field to 1.
  if (in.is_null()) return {ValueKind::FontWeight, FontWeightValue{0, 400}};
  auto weight = [](uint32_t w) {
    return DeclaredValue(ValueKind::FontWeight,
                         FontWeightValue{1, uint16_t(std::clamp<uint32_t>(w, 100, 900))});
  };
  if (in.is_number()) {
    if (std::isnan(in.number)) return weight(0);
    // The value is limited before the cast because converting an out-of-range float to an integer
    // is undefined. 1e9 becomes 65535 and is then clamped to 900.
    return weight(uint32_t(std::fmin(std::fmax(in.number, 0.0f), 65535.0f)));
  }
  const std::string_view t = in.text;
  if (t == "bold") return weight(700);
  if (t == "normal") return weight(400);
  size_t i = !t.empty() && t[0] == '+' ? 1 : 0;
  if (i == t.size()) return invalid();
  uint32_t n = 0;
  for (; i < t.size(); ++i) {
    if (t[i] < '0' || t[i] > '9') return invalid();
    n = n * 10 + uint32_t(t[i] - '0');
    // Stops long before n could overflow. As a result "950" is clamped to 900, but "70000" is
    // refused, unlike the same value given as a number.
    if (n > 65535) return invalid();
  }
  return weight(n);
}

DeclaredValue read_line_height(const StyleInput& in) {
  using F = LineHeightForm;
  if (in.is_null()) return {ValueKind::LineHeight, LineHeightValue{}};
  // A number input means pixels, whereas the text "20" falls through to the end and becomes a
  // multiplier.
  if (in.is_number()) return {ValueKind::LineHeight, LineHeightValue{F::Pixels, in.number}};
  const std::string_view t = in.text;
  if (t == "normal") return {ValueKind::LineHeight, LineHeightValue{}};
  // rem has to be recognised before the em test further down, which "1rem" would also satisfy.
  if (css::ends_with(t, "px") || css::ends_with(t, "pt") ||
      (t.size() >= 3 && css::ends_with(t, "rem"))) {
    std::optional<float> px = css::parse_length_number(t);
    if (!px) return invalid();
    return {ValueKind::LineHeight, LineHeightValue{F::Pixels, *px}};
  }
  if (!t.empty() && t.back() == '%') {
    std::optional<float> p = css::parse_percentage(t);
    if (!p || *p < 0.0f) return invalid();
    // Percentages and em share the Factor form, kept apart from the bare-number Multiplier: "150%"
    // is Factor 1.5, "1.5" is Multiplier 1.5.
    return {ValueKind::LineHeight, LineHeightValue{F::Factor, *p}};
  }
  if (css::ends_with(t, "em")) {
    std::optional<float> v = read_em_number(t.substr(0, t.size() - 2));
    if (!v || *v < 0.0f) return invalid();
    return {ValueKind::LineHeight, LineHeightValue{F::Factor, *v}};
  }
  std::optional<float> v = css::parse_finite(css::trim(t));
  if (!v || *v < 0.0f) return invalid();
  return {ValueKind::LineHeight, LineHeightValue{F::Multiplier, *v}};
}

// ---- readers by property ------------------------------------------------------

DeclaredValue read_font_size_property(PropertyId, const StyleInput& in) { return read_font_size(in); }
DeclaredValue read_font_weight_property(PropertyId, const StyleInput& in) { return read_font_weight(in); }
DeclaredValue read_line_height_property(PropertyId, const StyleInput& in) { return read_line_height(in); }

// Serves two properties, and the id decides the kind of the result. Negative em values are allowed
// here, unlike for font size, so "-0.05em" gives the factor -0.05.
DeclaredValue read_spacing_property(PropertyId id, const StyleInput& in) {
  const ValueKind kind = id == PropertyId::TextIndent ? ValueKind::TextIndent : ValueKind::LetterSpacing;
  if (in.is_null()) return {kind, RelativeLength{}};
  if (in.is_number()) return {kind, absolute(in.number)};
  const std::string_view t = in.text;
  if (ends_with_em(t)) {
    std::optional<float> v = read_em_number(t.substr(0, t.size() - 2));
    if (!v) return invalid();
    return {kind, relative(*v)};
  }
  std::optional<float> px = css::parse_length_number(t);
  if (!px) return invalid();
  return {kind, absolute(*px)};
}

DeclaredValue read_font_family_property(PropertyId, const StyleInput& in) {
  if (in.is_null()) return {ValueKind::FontFamily, OptionalIndex{}};
  if (!in.is_str()) return invalid();
  // The whole trimmed text is one name. A list such as "A, serif" is not split at its commas, and
  // case is kept.
  return {ValueKind::FontFamily, OptionalIndex{1, intern_family_name(css::trim(in.text))}};
}

DeclaredValue read_font_feature_settings_property(PropertyId, const StyleInput& in) {
  if (in.is_null()) return {ValueKind::FontFeatureSettings, OptionalIndex{}};
  if (!in.is_str()) return invalid();
  std::optional<uint32_t> index = read_font_feature_settings(in.text);
  if (!index) return invalid();
  // "normal" gives a present value with index 0, while null above gives the default OptionalIndex.
  return {ValueKind::FontFeatureSettings, OptionalIndex{1, *index}};
}

DeclaredValue read_font_variant_property(PropertyId, const StyleInput& in) {
  if (in.is_null()) return {ValueKind::FontVariant, FontVariantValue{}};
  if (!in.is_str()) return invalid();
  std::optional<uint8_t> bits = read_font_variant(in.text);
  if (!bits) return invalid();
  return {ValueKind::FontVariant, FontVariantValue{1, *bits}};
}

DeclaredValue read_text_shadow_property(PropertyId, const StyleInput& in) {
  if (in.is_null()) return {ValueKind::TextShadow, TextShadowValue{}};
  if (!in.is_str()) return invalid();
  std::optional<std::vector<css::Shadow>> layers = read_text_shadow_layers(in.text);
  if (!layers) return invalid();
  return {ValueKind::TextShadow, pick_text_shadow(*layers)};
}

DeclaredValue read_text_decoration_line_property(PropertyId, const StyleInput& in) {
  if (in.is_null()) return {ValueKind::TextDecorationLine, TextDecorationLineValue{}};
  if (!in.is_str()) return invalid();
  // Starts from an explicit zero pair, so "none" and text without words both yield no lines; later
  // words can only switch lines on.
  TextDecorationLineValue v{0, 0};
  bool ok = css::for_each_top_level_token(in.text, [&](std::string_view w) {
    std::optional<uint8_t> k = kDecorationWords.find(w);
    if (!k) return false;
    if (*k == 1) v.underline = 1;
    if (*k == 2) v.line_through = 1;
    return true;
  });
  if (!ok) return invalid();
  return {ValueKind::TextDecorationLine, v};
}

DeclaredValue read_vertical_align_property(PropertyId, const StyleInput& in) {
  // Null takes code 0, the same as the word baseline.
  if (in.is_null()) return {ValueKind::VerticalAlign, Byte{0}};
  if (!in.is_str()) return invalid();
  std::optional<uint8_t> v = read_vertical_align(in.text);
  if (!v) return invalid();
  return {ValueKind::VerticalAlign, Byte{*v}};
}

}  // namespace qel_core::style
