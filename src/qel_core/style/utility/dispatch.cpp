/*
 * Turns the text of one utility class into its declarations, or into nothing when no step
 * recognises it. compile_utility is the way in: it takes the bracketed font-feature form first,
 * then rewrites rem lengths, then tries the fixed names, the prefix rows and last the bare names.
 * lookup_prefix finds candidate rows by the first two bytes and lets their handlers accept or
 * refuse the rest of the text. Two steps, the rem rewriting and the bare rounded sides, build a
 * new text and start compile_utility again. The prefix map is the only state kept between calls.
 */
#include "qel_core/style/utility/dispatch.h"

#include <array>
#include <cmath>
#include <mutex>
#include <unordered_map>

#include "qel_core/css/values.h"
#include "qel_core/style/parse_declaration.h"
#include "qel_core/style/utility/builders.h"
#include "qel_core/style/utility/declaration_items.h"
#include "qel_core/style/utility/handlers.h"
#include "qel_core/style/utility/values.h"

namespace qel_core::style::utility {

namespace {

namespace h = style::utility;

// The rows in lookup order: within a family a longer prefix comes before
// the prefixes it extends, except that "inset" comes before "inset-s" and
// "inset-e".
constexpr PrefixEntry kRows[] = {
    {"px", h::px},
    {"py", h::py},
    {"pt", h::pt},
    {"pr", h::pr},
    {"pb", h::pb},
    {"pl", h::pl},
    {"ps", h::ps},
    {"pe", h::pe},
    {"p", h::p},
    {"mx", h::mx},
    {"my", h::my},
    {"mt", h::mt},
    {"mr", h::mr},
    {"mb", h::mb},
    {"ml", h::ml},
    {"ms", h::ms},
    {"me", h::me},
    {"m", h::m},
    {"gap-x", h::gap_x},
    {"gap-y", h::gap_y},
    {"gap", h::gap},
    {"space-x", h::space_x},
    {"space-y", h::space_y},
    {"inset-x", h::inset_x},
    {"inset-y", h::inset_y},
    {"inset", h::inset},
    {"top", h::top},
    {"right", h::right},
    {"bottom", h::bottom},
    {"left", h::left},
    {"inset-s", h::start},
    {"inset-e", h::end},
    {"start", h::start},
    {"end", h::end},
    {"z", h::z},
    {"min-w", h::min_w},
    {"max-w", h::max_w},
    {"min-h", h::min_h},
    {"max-h", h::max_h},
    {"size", h::size},
    {"w", h::w},
    {"h", h::h},
    {"basis", h::basis},
    {"aspect", h::aspect},
    {"flex", h::flex},
    {"grow", h::grow},
    {"shrink", h::shrink},
    {"grid-cols", h::grid_cols},
    {"grid-rows", h::grid_rows},
    {"col-span", h::col_span},
    {"row-span", h::row_span},
    {"col-start", h::col_start},
    {"col-end", h::col_end},
    {"row-start", h::row_start},
    {"row-end", h::row_end},
    {"col", h::col},
    {"row", h::row},
    {"auto-cols", h::auto_cols},
    {"auto-rows", h::auto_rows},
    {"font-features", h::font_features},
    {"font", h::font},
    {"text-shadow", h::text_shadow},
    {"text", h::text},
    {"tracking", h::tracking},
    {"leading", h::leading},
    {"indent", h::indent},
    {"line-clamp", h::line_clamp},
    {"decoration", h::decoration},
    {"underline-offset", h::underline_offset},
    {"fill", h::fill},
    {"stroke", h::stroke},
    {"caret", h::caret},
    {"bg-linear", h::bg_linear},
    {"bg-conic", h::bg_conic},
    {"bg", h::bg},
    {"from", h::gradient_from},
    {"via", h::gradient_via},
    {"to", h::gradient_to},
    {"rounded-tl", h::rounded_tl},
    {"rounded-tr", h::rounded_tr},
    {"rounded-br", h::rounded_br},
    {"rounded-bl", h::rounded_bl},
    {"rounded-ss", h::rounded_ss},
    {"rounded-se", h::rounded_se},
    {"rounded-ee", h::rounded_ee},
    {"rounded-es", h::rounded_es},
    {"rounded-t", h::rounded_t},
    {"rounded-r", h::rounded_r},
    {"rounded-b", h::rounded_b},
    {"rounded-l", h::rounded_l},
    {"rounded-s", h::rounded_s},
    {"rounded-e", h::rounded_e},
    {"rounded", h::rounded},
    {"border-x", h::border_x},
    {"border-y", h::border_y},
    {"border-t", h::border_t},
    {"border-r", h::border_r},
    {"border-b", h::border_b},
    {"border-l", h::border_l},
    {"border-s", h::border_s},
    {"border-e", h::border_e},
    {"border", h::border},
    {"outline-offset", h::outline_offset},
    {"outline", h::outline},
    {"inset-ring", h::inset_ring},
    {"ring-offset", h::ring_offset},
    {"ring", h::ring},
    {"inset-shadow", h::inset_shadow},
    {"shadow", h::shadow},
    {"opacity", h::opacity},
    {"mix-blend", h::mix_blend},
    {"backdrop-blur", h::backdrop_blur},
    {"backdrop-brightness", h::backdrop_brightness},
    {"backdrop-contrast", h::backdrop_contrast},
    {"backdrop-grayscale", h::backdrop_grayscale},
    {"backdrop-hue-rotate", h::backdrop_hue_rotate},
    {"backdrop-invert", h::backdrop_invert},
    {"backdrop-opacity", h::backdrop_opacity},
    {"backdrop-saturate", h::backdrop_saturate},
    {"backdrop-sepia", h::backdrop_sepia},
    {"blur", h::blur},
    {"brightness", h::brightness},
    {"contrast", h::contrast},
    {"grayscale", h::grayscale},
    {"hue-rotate", h::hue_rotate},
    {"invert", h::invert},
    {"saturate", h::saturate},
    {"sepia", h::sepia},
    {"drop-shadow", h::drop_shadow},
    {"translate-x", h::translate_x},
    {"translate-y", h::translate_y},
    {"translate", h::translate},
    {"rotate-x", h::rotate_x},
    {"rotate-y", h::rotate_y},
    {"rotate-z", h::rotate_z},
    {"rotate", h::rotate},
    {"scale-x", h::scale_x},
    {"scale-y", h::scale_y},
    {"scale", h::scale},
    {"skew-x", h::skew_x},
    {"skew-y", h::skew_y},
    {"skew", h::skew},
    {"perspective", h::perspective},
    {"origin", h::origin},
    {"duration", h::duration},
    {"delay", h::delay},
    {"ease", h::ease},
    {"cursor", h::cursor},
    {"object", h::object},
    {"tint", h::tint},
    {"accent", h::accent},
};
static_assert(std::size(kRows) == 151);

// The prefixes that may follow a leading minus, matched whole. "p" is not among them, so
// lookup_prefix passes over its row for "p-4" with negative set, while "m" is tried for "m-4".
constexpr std::string_view kNegative[] = {
    "mx",
    "my",
    "mt",
    "mr",
    "mb",
    "ml",
    "ms",
    "me",
    "m",
    "space-x",
    "space-y",
    "inset-s",
    "inset-e",
    "inset-x",
    "inset-y",
    "inset",
    "top",
    "right",
    "bottom",
    "left",
    "start",
    "end",
    "z",
    "col-start",
    "col-end",
    "row-start",
    "row-end",
    "col",
    "row",
    "tracking",
    "indent",
    "underline-offset",
    "outline-offset",
    "bg-linear",
    "bg-conic",
    "hue-rotate",
    "backdrop-hue-rotate",
    "translate-x",
    "translate-y",
    "translate",
    "rotate-x",
    "rotate-y",
    "rotate-z",
    "rotate",
    "scale-x",
    "scale-y",
    "scale",
    "skew-x",
    "skew-y",
    "skew",
};
static_assert(std::size(kNegative) == 50);

// The entry points into kRows, which lives as long as the program. The flag holds the
// accepts_negative answer, so the list above is searched only while the map is built.
struct Row {
  const PrefixEntry* entry;
  bool negative;
};

// Packs two bytes into one key: "px" gives 0x7078. The casts to uint8_t come first because a plain
// char may be signed, and a negative second byte would then overwrite the upper half with ones.
uint16_t bucket_key(char first, char second) {
  return uint16_t((uint8_t(first) << 8) | uint8_t(second));
}

using PrefixMap = std::unordered_map<uint16_t, std::vector<Row>>;

// Built once for the life of the program and read-only afterwards.
const PrefixMap& prefix_table() {
  // Initialisation of a function-local static runs once even when several threads arrive together,
  // so later readers need no lock.
  static const PrefixMap map = [] {
    PrefixMap m;
    for (const PrefixEntry& e : kRows) {
      // A one-letter prefix is filed under its letter and the dash that must follow it in the
      // text: "p" shares the key of "p-4", and "px-4" never visits that row.
      char second = e.prefix.size() > 1 ? e.prefix[1] : '-';
      // Appending keeps the order of kRows within a bucket, and lookup_prefix relies on that order
      // to try longer prefixes first.
      m[bucket_key(e.prefix[0], second)].push_back(Row{&e, accepts_negative(e.prefix)});
    }
    return m;
  }();
  return map;
}

// ---- bare utilities ------------------------------------------------------------

constexpr PropertyId kBorderWidth[] = {PropertyId::BorderWidth};
constexpr PropertyId kBorderX[] = {PropertyId::BorderLeftWidth, PropertyId::BorderRightWidth};
constexpr PropertyId kBorderY[] = {PropertyId::BorderTopWidth, PropertyId::BorderBottomWidth};
constexpr PropertyId kBorderT[] = {PropertyId::BorderTopWidth};
constexpr PropertyId kBorderR[] = {PropertyId::BorderRightWidth};
constexpr PropertyId kBorderB[] = {PropertyId::BorderBottomWidth};
constexpr PropertyId kBorderL[] = {PropertyId::BorderLeftWidth};
constexpr PropertyId kBorderS[] = {PropertyId::BorderStartWidth};
constexpr PropertyId kBorderE[] = {PropertyId::BorderEndWidth};

// Handles names that stand without a value, compared whole. Most get a fixed 1, as "border" does;
// the shadows, blurs and radii take theirs from the theme, and a shadow or radius that the theme
// lacks makes the name unrecognised.
std::optional<Declarations> bare_utility(const UtilityTheme& theme, std::string_view text) {
  if (text == "ring") return h::ring(theme, "1", false);
  if (text == "inset-ring") return h::inset_ring(theme, "1", false);
  if (text == "blur") return blur_declaration(theme, "", false);
  if (text == "backdrop-blur") return blur_declaration(theme, "", true);
  if (text == "grow") return single_item(property_declaration(PropertyId::FlexGrow, 1.0f));
  if (text == "shrink") return single_item(property_declaration(PropertyId::FlexShrink, 1.0f));
  if (text == "shadow") {
    const ShadowLayers* l = find_key(theme.shadow, "");
    if (!l) return std::nullopt;
    return visual_declaration(VisualKind::BoxShadowList, share_layers(*l));
  }
  if (text == "inset-shadow") {
    const ShadowLayers* l = find_key(theme.inset_shadow, "");
    if (!l) return std::nullopt;
    return visual_declaration(VisualKind::InsetShadowList, share_layers(*l));
  }
  if (text == "drop-shadow") {
    const ShadowLayers* l = find_key(theme.drop_shadow, "");
    if (!l) return std::nullopt;
    return visual_declaration(VisualKind::DropShadowList, drop_shadow_filters(*l));
  }
  if (text == "border") return border_width_declarations(kBorderWidth, 1.0f);
  if (text == "border-x") return border_width_declarations(kBorderX, 1.0f);
  if (text == "border-y") return border_width_declarations(kBorderY, 1.0f);
  if (text == "border-t") return border_width_declarations(kBorderT, 1.0f);
  if (text == "border-r") return border_width_declarations(kBorderR, 1.0f);
  if (text == "border-b") return border_width_declarations(kBorderB, 1.0f);
  if (text == "border-l") return border_width_declarations(kBorderL, 1.0f);
  if (text == "border-s") return border_width_declarations(kBorderS, 1.0f);
  if (text == "border-e") return border_width_declarations(kBorderE, 1.0f);
  if (text == "outline") return outline_declarations(1.0f);
  if (text == "rounded") {
    const float* r = find_key(theme.radius, "sm");
    if (!r) return std::nullopt;
    return single_item(property_declaration(PropertyId::BorderRadius, *r));
  }
  // Ten bytes are "rounded-" and a side of at most two letters. "rounded-tl" is compiled again as
  // "rounded-tl-sm", which at 13 bytes fits the buffer and is too long to enter this branch a
  // second time, so the recursion ends.
  if (text.starts_with("rounded-") && text.size() <= 10) {
    std::string_view side = text.substr(8);
    constexpr std::string_view kSides[] = {"t",  "r",  "b",  "l",  "s",  "e",  "tl",
                                           "tr", "br", "bl", "ss", "se", "ee", "es"};
    for (std::string_view s : kSides) {
      if (s == side) {
        char buf[16];
        std::string_view full(buf, text.size() + 3);
        std::copy(text.begin(), text.end(), buf);
        std::copy_n("-sm", 3, buf + text.size());
        return compile_utility(theme, full);
      }
    }
  }
  return std::nullopt;
}

bool is_ascii_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

constexpr std::string_view kFontFeaturePrefix = "[font-feature-settings:";

}  // namespace

std::span<const PrefixEntry> prefix_rows() { return kRows; }

bool accepts_negative(std::string_view prefix) {
  for (std::string_view n : kNegative) {
    if (n == prefix) return true;
  }
  return false;
}

// Expects the text without its leading minus, which negative stands for. The shortest match is a
// letter, a dash and one byte, as in "p-4"; the length test also makes reading the first two bytes
// valid.
PrefixMatch lookup_prefix(const UtilityTheme& theme, std::string_view text, bool negative) {
  if (text.size() < 3) return {};
  const PrefixMap& map = prefix_table();
  auto it = map.find(bucket_key(text[0], text[1]));
  if (it == map.end()) return {};
  for (const Row& row : it->second) {
    std::string_view prefix = row.entry->prefix;
    if (negative && !row.negative) continue;
    // At least one byte must follow the dash, so "ring-" does not match "ring". This test also
    // keeps the index in the next check within the text.
    if (!text.starts_with(prefix) || text.size() <= prefix.size() + 1) continue;
    // Without the dash test "gapx-2" would be taken for "gap", which it starts with.
    if (text[prefix.size()] != '-') continue;
    std::optional<Declarations> d =
        row.entry->handler(theme, text.substr(prefix.size() + 1), negative);
    // A refusal only passes the text on to the next row. For "inset-s-4" the "inset" row comes
    // first and is offered "s-4"; if it refuses, "inset-s" is offered "4".
    if (!d) continue;
    // The first handler that returns a list ends the search, whatever reject_negative then makes
    // of that list.
    return {true, reject_negative(std::move(*d))};
  }
  return {};
}

// Copies the text in one pass and changes only numbers with the unit rem: at a rem of 20,
// "w-[1.5rem]" becomes "w-[30px]". A leading minus is copied as an ordinary byte, so "-2rem"
// becomes "-40px".
std::string rewrite_rem(std::string_view text, float rem) {
  std::string out;
  out.reserve(text.size() + 8);
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    // An escape is copied with the byte after it, so an escaped quote does not open a string. A
    // backslash at the very end is copied alone, since substr stops at the end.
    if (c == '\\') {
      out.append(text.substr(i, 2));
      i += 2;
      continue;
    }
    // Quoted text is copied unchanged up to the next quote of the same sort, or to the end when
    // there is none.
    if (c == '\'' || c == '"') {
      size_t close = text.find(c, i + 1);
      size_t end = close == std::string_view::npos ? text.size() : close + 1;
      out.append(text.substr(i, end - i));
      i = end;
      continue;
    }
    if ((c >= '0' && c <= '9') || c == '.') {
      size_t j = i;
      // The run takes in signs and exponents so that "1e2rem" is read as one number. It may take
      // too much, as "2e" from "2em", which does no harm because a run without rem behind it is
      // copied as it stands.
      while (j < text.size() &&
             ((text[j] >= '0' && text[j] <= '9') || text[j] == '.' || text[j] == '+' ||
              text[j] == '-' || text[j] == 'e' || text[j] == 'E')) {
        ++j;
      }
      std::string_view number = text.substr(i, j - i);
      // A letter after the unit means another word, so "2remx" is left alone. The length is tested
      // first to keep the index within the text.
      bool rem_follows =
          text.substr(j, 3) == "rem" && (j + 3 == text.size() || !is_ascii_letter(text[j + 3]));
      std::optional<float> n = rem_follows ? css::parse_finite(number) : std::nullopt;
      if (n) {
        append_shortest_decimal(*n * rem, out);
        out.append("px");
        i = j + 3;
      } else {
        out.append(number);
        i = j;
      }
      continue;
    }
    out.push_back(c);
    ++i;
  }
  return out;
}

std::optional<Declarations> compile_utility(const UtilityTheme& theme, std::string_view text) {
  // A text with this start is settled inside this block: a failure returns nothing and does not
  // fall through to the later steps.
  if (text.size() >= kFontFeaturePrefix.size() && text.starts_with(kFontFeaturePrefix)) {
    if (text.size() == kFontFeaturePrefix.size() || !text.ends_with(']')) return std::nullopt;
    // The bytes between the colon and the final "]", bracketed again.
    std::string_view rebracketed = text.substr(kFontFeaturePrefix.size() - 1);
    // The slice starts at the colon, whose place the bracket takes: ":'ss01']" becomes "['ss01']".
    // The text is a read-only view, so this needs a copy, on the stack up to 256 bytes and on the
    // heap beyond. Both buffers are declared outside the branches because value points into one of
    // them afterwards.
    char buf[256];
    std::string heap;
    std::string_view value;
    if (rebracketed.size() <= sizeof buf) {
      std::copy(rebracketed.begin(), rebracketed.end(), buf);
      buf[0] = '[';
      value = std::string_view(buf, rebracketed.size());
    } else {
      heap = std::string(rebracketed);
      heap[0] = '[';
      value = heap;
    }
    DecodeBuffer decoded;
    std::optional<std::string_view> inner = arbitrary_value(value, decoded);
    if (!inner) return std::nullopt;
    DeclaredValue v = parse_declaration(PropertyId::FontFeatureSettings, StyleInput::str(*inner));
    if (!v.ok()) return std::nullopt;
    return single_item(DeclarationItem::property(PropertyId::FontFeatureSettings, std::move(v)));
  }
  // The two searches spare texts without a bracket or without "rem" the cost of building a new
  // string.
  if (theme.rem != 16.0f && text.find('[') != std::string_view::npos &&
      text.find("rem") != std::string_view::npos) {
    std::string rewritten = rewrite_rem(text, theme.rem);
    // Only a changed text is compiled again. Without this test, a rem that stands inside quotes,
    // and so is never rewritten, would make the function call itself without end.
    if (rewritten != text) return compile_utility(theme, rewritten);
  }
  // The fixed names see the whole text, with any leading minus still on it, and win over the
  // prefix rows.
  if (std::optional<Declarations> d = static_utility(text)) return d;
  bool negative = false;
  std::string_view rest = text;
  if (rest.starts_with('-')) {
    negative = true;
    rest.remove_prefix(1);
  }
  PrefixMatch match = lookup_prefix(theme, rest, negative);
  if (match.accepted) return std::move(match.declarations);
  // Bare names have no negative form, so "-ring" ends here.
  if (negative) return std::nullopt;
  return bare_utility(theme, text);
}

}  // namespace qel_core::style::utility
