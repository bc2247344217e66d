#include "qel_core/style/font.h"

#include <array>
#include <cmath>

#include "qel_core/css/values.h"
#include "qel_core/style/text_values.h"
#include "qel_core/url/code_points.h"
#include "qel_util/white_space.h"

namespace qel_core::style {

namespace {

namespace ws = qel_util::white_space;

constexpr std::array<std::string_view, 15> kGenericFamilies = {
    "serif",        "sans-serif", "monospace",   "cursive",    "fantasy",
    "system-ui",    "ui-serif",   "ui-sans-serif", "ui-monospace", "ui-rounded",
    "math",         "emoji",      "fangsong",    "-apple-system", "BlinkMacSystemFont",
};

// The names of the default sans-serif family, compared exactly.
constexpr std::array<std::string_view, 5> kSansSerifNames = {
    "system-ui", "sans-serif", "ui-sans-serif", "-apple-system", "BlinkMacSystemFont",
};

struct SizeUnit {
  std::string_view suffix;
  float factor;
};
// Tested in this order, so that "rem" is seen before "em".
constexpr std::array<SizeUnit, 4> kSizeUnits = {{
    {"px", 1.0f},
    {"rem", 16.0f},
    {"em", 16.0f},
    {"pt", 4.0f / 3.0f},
}};

constexpr uint16_t kBoldWeight = 700;
constexpr uint16_t kLighterWeight = 300;
constexpr uint32_t kMaxWeight = 1000;

// Splits off the token before the first white-space character; `rest` is
// what follows, without its leading white space.
std::string_view next_token(std::string_view text, std::string_view& rest) {
  size_t i = 0;
  while (i < text.size() && ws::leading_length(text.substr(i)) == 0) ++i;
  rest = ws::trim_start(text.substr(i));
  return text.substr(0, i);
}

// The size in pixels when the token is a size (a line height after "/" is
// ignored); none otherwise. Only a finite size above 0 counts.
std::optional<float> read_size(std::string_view token) {
  std::string_view size = token.substr(0, token.find('/'));
  if (size.size() < 2) return std::nullopt;
  for (const SizeUnit& unit : kSizeUnits) {
    if (!css::ends_with(size, unit.suffix)) continue;
    std::optional<float> number = css::parse_finite(size.substr(0, size.size() - unit.suffix.size()));
    if (!number) return std::nullopt;
    float px = *number * unit.factor;
    if (!(px > 0.0f) || !std::isfinite(px)) return std::nullopt;
    return px;
  }
  return std::nullopt;
}

// A weight keyword: an optional "+" and ASCII digits, 1 to 1000.
std::optional<uint16_t> read_weight_number(std::string_view token) {
  if (!token.empty() && token.front() == '+') token.remove_prefix(1);
  if (token.empty()) return std::nullopt;
  uint32_t value = 0;
  for (char c : token) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + uint32_t(c - '0');
    if (value > 0xFFFF) return std::nullopt;
  }
  if (value < 1 || value > kMaxWeight) return std::nullopt;
  return uint16_t(value);
}

// Applies one keyword of the part before the size; false when the token is
// not a keyword.
bool apply_keyword(std::string_view token, FontDescription& out) {
  if (token.empty()) return false;
  if (token == "italic" || token == "oblique") {
    out.style = 1;
  } else if (token == "normal" || token == "expanded" || token == "condensed") {
  } else if (token == "bold" || token == "bolder") {
    out.weight = kBoldWeight;
  } else if (token == "lighter") {
    out.weight = kLighterWeight;
  } else if (std::optional<uint8_t> bit = read_font_variant(token)) {
    out.variant |= *bit;
  } else if (std::optional<uint16_t> weight = read_weight_number(token)) {
    out.weight = *weight;
  } else {
    return false;
  }
  return true;
}

struct FamilyEntry {
  std::string_view name;
  bool quoted = false;
};

// The next entry of the family list with a non-empty name, starting at
// `pos` and moving it past the entry. A quoted name runs to the same quote
// character (to the end of the list when it is not closed), whatever lies
// between; the text from the closing quote to the next "," is ignored.
std::optional<FamilyEntry> next_family(std::string_view list, size_t& pos) {
  while (pos < list.size()) {
    std::string_view entry = ws::trim_start(list.substr(pos));
    size_t start = list.size() - entry.size();
    FamilyEntry found;
    size_t after;  // where the entry's text ends
    if (!entry.empty() && (entry.front() == '"' || entry.front() == '\'')) {
      size_t close = list.find(entry.front(), start + 1);
      if (close == std::string_view::npos) close = list.size();
      found = {ws::trim(list.substr(start + 1, close - start - 1)), true};
      after = close;
    } else {
      size_t comma = list.find(',', start);
      if (comma == std::string_view::npos) comma = list.size();
      found = {ws::trim(list.substr(start, comma - start)), false};
      after = comma;
    }
    size_t comma = list.find(',', after);
    pos = comma == std::string_view::npos ? list.size() : comma + 1;
    if (!found.name.empty()) return found;
  }
  return std::nullopt;
}

bool is_sans_serif_name(std::string_view name) {
  for (std::string_view n : kSansSerifNames) {
    if (n == name) return true;
  }
  return false;
}

bool is_other_generic_name(std::string_view name) {
  return name == "serif" || name == "ui-serif" || name == "monospace" || name == "ui-monospace" ||
         name == "ui-rounded";
}

// The family field for the list: none for the default sans-serif family
// alone, the name alone for one plain named family, else the list as
// written.
std::optional<std::shared_ptr<const std::string>> choose_family(std::string_view list) {
  size_t pos = 0;
  std::optional<FamilyEntry> first = next_family(list, pos);
  if (!first) return std::nullopt;
  bool second = next_family(list, pos).has_value();
  bool sans = !first->quoted && is_sans_serif_name(first->name);
  bool named = first->quoted || (!sans && !is_other_generic_name(first->name));
  if (sans && !second) return std::shared_ptr<const std::string>{};
  if (named && !second && first->name.find_first_of("\"',\\") == std::string_view::npos &&
      !is_generic_family(first->name)) {
    return std::make_shared<const std::string>(first->name);
  }
  return std::make_shared<const std::string>(list);
}

}  // namespace

bool is_generic_family(std::string_view name) {
  for (std::string_view keyword : kGenericFamilies) {
    if (name.size() != keyword.size()) continue;
    bool equal = true;
    for (size_t i = 0; i < name.size() && equal; ++i) equal = url::ascii_lower(name[i]) == url::ascii_lower(keyword[i]);
    if (equal) return true;
  }
  return false;
}

std::optional<FontDescription> parse_font(std::string_view text) {
  FontDescription out;
  std::string_view rest = ws::trim(text);
  while (true) {
    std::string_view following;
    std::string_view token = next_token(rest, following);
    if (std::optional<float> size = read_size(token)) {
      out.size = *size;
      std::optional<std::shared_ptr<const std::string>> family = choose_family(following);
      if (!family) return std::nullopt;
      out.family = std::move(*family);
      return out;
    }
    if (!apply_keyword(token, out)) return std::nullopt;
    if (following.empty()) return std::nullopt;
    rest = following;
  }
}

}  // namespace qel_core::style
