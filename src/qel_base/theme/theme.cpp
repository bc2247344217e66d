/*
 * Turns a theme document into a token record, and a record into the table that components read.
 * `parse` reads three sections into maps, lays light over theme and dark over light, then walks
 * the dark map once, writing font families itself and leaving other names to `read_token`;
 * problems with single entries collect as warnings on the way. `default_theme` runs the same parse
 * over the built-in document with an empty base and keeps the record for the life of the process.
 * `build_tokens` and `provide_theme` both start from that record, so the first call of either may
 * be the one that parses it.
 */
#include "qel_base/theme/theme.h"

#include <algorithm>
#include <map>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "qel_base/theme/resolve.h"
#include "qel_util/json_depth.h"
#include "qel_util/panic.h"

namespace qel_base::theme {
namespace {

namespace tk = qel_core::tokens;
namespace json = qel_util::json;

// The theme document's nesting limit.
constexpr size_t kMaxNesting = 128;

// The radius stands in `theme`, which feeds both appearances. The text must stay readable as JSON,
// since `default_theme` treats a failed parse as a broken invariant, and a test fixes its size in
// bytes, so even a changed blank shows there.
constexpr std::string_view kDocument = R"THEME({
  "name": "Default",
  "cssVars": {
    "theme": {
      "radius": "0.625rem"
    },
    "light": {
      "background": "oklch(1 0 0)",
      "foreground": "oklch(0.145 0 0)",
      "card": "oklch(1 0 0)",
      "card-foreground": "oklch(0.145 0 0)",
      "popover": "oklch(1 0 0)",
      "popover-foreground": "oklch(0.145 0 0)",
      "primary": "oklch(0.205 0 0)",
      "primary-foreground": "oklch(0.985 0 0)",
      "secondary": "oklch(0.97 0 0)",
      "secondary-foreground": "oklch(0.205 0 0)",
      "muted": "oklch(0.97 0 0)",
      "muted-foreground": "oklch(0.556 0 0)",
      "accent": "oklch(0.97 0 0)",
      "accent-foreground": "oklch(0.205 0 0)",
      "destructive": "oklch(0.577 0.245 27.325)",
      "border": "oklch(0.922 0 0)",
      "input": "oklch(0.922 0 0)",
      "ring": "oklch(0.708 0 0)",
      "chart-1": "oklch(0.87 0 0)",
      "chart-2": "oklch(0.556 0 0)",
      "chart-3": "oklch(0.439 0 0)",
      "chart-4": "oklch(0.371 0 0)",
      "chart-5": "oklch(0.269 0 0)",
      "sidebar": "oklch(0.985 0 0)",
      "sidebar-foreground": "oklch(0.145 0 0)",
      "sidebar-primary": "oklch(0.205 0 0)",
      "sidebar-primary-foreground": "oklch(0.985 0 0)",
      "sidebar-accent": "oklch(0.97 0 0)",
      "sidebar-accent-foreground": "oklch(0.205 0 0)",
      "sidebar-border": "oklch(0.922 0 0)",
      "sidebar-ring": "oklch(0.708 0 0)"
    },
    "dark": {
      "background": "oklch(0.145 0 0)",
      "foreground": "oklch(0.985 0 0)",
      "card": "oklch(0.205 0 0)",
      "card-foreground": "oklch(0.985 0 0)",
      "popover": "oklch(0.205 0 0)",
      "popover-foreground": "oklch(0.985 0 0)",
      "primary": "oklch(0.922 0 0)",
      "primary-foreground": "oklch(0.205 0 0)",
      "secondary": "oklch(0.269 0 0)",
      "secondary-foreground": "oklch(0.985 0 0)",
      "muted": "oklch(0.269 0 0)",
      "muted-foreground": "oklch(0.708 0 0)",
      "accent": "oklch(0.269 0 0)",
      "accent-foreground": "oklch(0.985 0 0)",
      "destructive": "oklch(0.704 0.191 22.216)",
      "border": "oklch(1 0 0 / 10%)",
      "input": "oklch(1 0 0 / 15%)",
      "ring": "oklch(0.556 0 0)",
      "chart-1": "oklch(0.87 0 0)",
      "chart-2": "oklch(0.556 0 0)",
      "chart-3": "oklch(0.439 0 0)",
      "chart-4": "oklch(0.371 0 0)",
      "chart-5": "oklch(0.269 0 0)",
      "sidebar": "oklch(0.205 0 0)",
      "sidebar-foreground": "oklch(0.985 0 0)",
      "sidebar-primary": "oklch(0.488 0.243 264.376)",
      "sidebar-primary-foreground": "oklch(0.985 0 0)",
      "sidebar-accent": "oklch(0.269 0 0)",
      "sidebar-accent-foreground": "oklch(0.985 0 0)",
      "sidebar-border": "oklch(1 0 0 / 10%)",
      "sidebar-ring": "oklch(0.556 0 0)"
    }
  }
}
)THEME";

// Families that leave the platform's default face in force when written
// first.
constexpr std::array<std::string_view, 7> kGenericFamilies = {
    "serif", "ui-serif", "system-ui", "sans-serif", "ui-sans-serif", "-apple-system", "BlinkMacSystemFont"};

// White space at both ends of a font token's text.
std::string_view trim_family(std::string_view text) {
  constexpr std::string_view kBlank = " \t\n\r\f";
  const size_t first = text.find_first_not_of(kBlank);
  // A blank text has no character to keep; returning here also keeps npos out of the arithmetic
  // below.
  if (first == std::string_view::npos) return {};
  // Both ends are inclusive, hence the + 1: in " Menlo " the first kept index is 1 and the last is
  // 5, giving 5 - 1 + 1 = 5 characters.
  return text.substr(first, text.find_last_not_of(kBlank) - first + 1);
}

// Copies the characters into a string of its own, so the result may outlive the text that the view
// points into.
tk::SharedText shared(std::string_view text) { return std::make_shared<const std::string>(text); }

// The record's storage operations: a colour drops the name's source texts.
void set_color(Tokens& tokens, const std::string& name, const AdaptiveColor& color) {
  // Source texts left by an earlier parse would describe a colour that is no longer stored.
  // Because of this erase, `read_token` has to call `set_sources` after `set_color`, not before.
  tokens.sources.erase(name);
  tokens.colors.insert_or_assign(name, color);
}
void set_sources(Tokens& tokens, const std::string& name, std::optional<std::string_view> light,
                 std::optional<std::string_view> dark) {
  // Replaces both slots together, light first; an absent text becomes a null pointer, so whoever
  // reads a slot has to test it.
  tokens.sources.insert_or_assign(
      name, tk::SchemeTexts{light ? shared(*light) : nullptr, dark ? shared(*dark) : nullptr});
}

// One section's entries as value texts; refused entries warn.
MergedMap read_section(const json::JsonObject& css_vars, std::string_view section, std::vector<std::string>& warnings) {
  MergedMap out;
  const auto it = css_vars.find(section);
  // A section that is absent is simply empty, without a warning; one that is there but is no
  // object warns below.
  if (it == css_vars.end()) return out;
  const json::JsonObject* entries = it->second.as_object();
  if (entries == nullptr) {
    warnings.push_back(fmt::format("cssVars.{}: expected an object", section));
    return out;
  }
  for (const auto& [name, value] : *entries) {
    // A null counts as not written: the name stays out of the map, so a null in the dark section
    // leaves the light text in force.
    if (value.is_null()) continue;
    if (const std::string* text = value.as_string()) {
      out.insert_or_assign(name, *text);
    } else if (value.is_number()) {
      // A JSON number is kept as its text, so 12 becomes "12", which the resolver reads as 12 px.
      out.insert_or_assign(name, json::to_string(value));
    } else {
      // Drops only this entry; the loop goes on with the rest of the section.
      warnings.push_back(
          fmt::format("cssVars.{}.{}: expected a CSS value, got {}", section, name, json::to_string(value)));
    }
  }
  return out;
}

// The pointer leads into the map and holds as long as that entry does; null means the map has no
// text for the name, which callers use to tell an unwritten token from a bad one.
const std::string* text_in(const MergedMap& map, const std::string& name) {
  auto it = map.find(name);
  return it == map.end() ? nullptr : &it->second;
}

// A font token's family: its dark text up to the first ",", trimmed and
// unquoted; none for an empty or generic family.
std::optional<std::string> font_family(std::string_view text) {
  // Without a comma find gives npos and substr takes the whole text. " 'Menlo' , monospace" is cut
  // to " 'Menlo' ", trimmed to "'Menlo'" and then loses its quotes.
  std::string_view family = trim_family(text.substr(0, text.find(',')));
  while (!family.empty() && (family.front() == '\'' || family.front() == '"')) family.remove_prefix(1);
  while (!family.empty() && (family.back() == '\'' || family.back() == '"')) family.remove_suffix(1);
  if (family.empty()) return std::nullopt;
  // Only the first family is examined, so "ui-sans-serif, Inter" gives none although a named
  // family follows.
  if (std::find(kGenericFamilies.begin(), kGenericFamilies.end(), family) != kGenericFamilies.end()) {
    return std::nullopt;
  }
  return std::string(family);
}

// A text keeps its source when it refers to other tokens and reads as a
// colour function.
bool keeps_source(const std::string* text) {
  // Tests for null first, so callers can pass the answer of `text_in` as it is.
  if (text == nullptr || !find_var(*text)) return false;
  const std::optional<std::string_view> kind = failure_kind(*text);
  // `failure_kind` serves here to classify the leading function of a text that may well have
  // resolved. "var(--ring)" gives the combined kind and counts; a text that opens with calc( does
  // not. An empty optional equals neither constant, so a text without a kind is not kept.
  return kind == kNoColor || kind == kNoColorOrNumber;
}

// `error_of` and `value_of` answer pointers into `r`, or null, so the result must outlive them;
// `read_token` holds its results in locals for that long.
template <class T>
const std::string* error_of(const Resolved<T>& r) {
  return std::get_if<std::string>(&r);
}
template <class T>
const T* value_of(const Resolved<T>& r) {
  return std::get_if<T>(&r);
}

// One name of the document (not a font token): a colour in both
// appearances, else a number, else the complaints about its texts.
void read_token(Tokens& tokens, const Tokens& base, const std::string& name, const MergedMap& light,
                const MergedMap& dark, bool dark_section_empty, std::vector<std::string>& warnings) {
  const std::string* l_text = text_in(light, name);
  const std::string* d_text = text_in(dark, name);

  // Both appearances are resolved before anything is written, so an error in either leaves the
  // record as it was. Each uses its own map: a name written only in the dark section has no light
  // text, and its light answer can then come only from `base`.
  const Resolved<Hsla> light_color = resolve_color(name, light, base, Appearance::Light);
  const Resolved<Hsla> dark_color = resolve_color(name, dark, base, Appearance::Dark);
  // Returning at the first error gives one warning for a token that is broken in both appearances,
  // such as `a` with the text var(--a).
  if (const std::string* error = error_of(light_color)) return warnings.push_back(*error);
  if (const std::string* error = error_of(dark_color)) return warnings.push_back(*error);
  const Hsla* lc = value_of(light_color);
  const Hsla* dc = value_of(dark_color);
  if (lc || dc) {
    if (lc && dc) {
      set_color(tokens, name, {*lc, *dc});
    } else if (lc) {
      if (d_text) warnings.push_back(fmt::format("`{}`: {} is no color in the dark appearance", name, *d_text));
      // With a colour in one appearance only, that colour fills both slots: `red` in light and
      // `4px` in dark are stored as red twice, with a warning about the dark text.
      set_color(tokens, name, {*lc, *lc});
    } else {
      // A missing light text is no mistake of the document, so a colour written only in the dark
      // section fills both slots without a warning.
      if (l_text) warnings.push_back(fmt::format("`{}`: {} is no color in the light appearance", name, *l_text));
      set_color(tokens, name, {*dc, *dc});
    }
    if (keeps_source(l_text) || keeps_source(d_text)) {
      const Hsla stored = lc ? *lc : *dc;
      // With no light text the light slot gets the stored colour as hex, so kept sources always
      // have a light text. The dark slot stays null when there is no dark text.
      const std::string light_source = l_text ? *l_text : tk::color_text(stored);
      set_sources(tokens, name, light_source,
                  d_text ? std::optional<std::string_view>(*d_text) : std::nullopt);
    }
    // One colour is enough to settle the name as a colour: the number pass below is not reached,
    // even if the other appearance's text is a number.
    return;
  }

  const Resolved<float> dark_number = resolve_number(name, dark, base);
  Resolved<float> light_number;
  // With nothing in the dark section the dark map equals the light one, and numbers do not depend
  // on the appearance, so the dark answer serves for both.
  if (dark_section_empty) {
    light_number = dark_number;
  } else if (l_text) {
    // Asked only when there is a light text. Otherwise `light_number` stays without a value, and
    // the base's number is not taken for a name the document gives only in dark.
    light_number = resolve_number(name, light, base);
  }
  if (const std::string* error = error_of(light_number)) return warnings.push_back(*error);
  if (const std::string* error = error_of(dark_number)) return warnings.push_back(*error);
  const float* ln = value_of(light_number);
  const float* dn = value_of(dark_number);
  // A record holds one number per name and the dark one wins: 18 in light and 3 in dark store 3.
  // The light number is used only when dark gave none.
  if (ln || dn) tokens.numbers.insert_or_assign(name, dn ? *dn : *ln);

  if (l_text && !ln) {
    // A text without a kind, such as the shadow "0 1px 2px rgb(0 0 0)", is passed over without a
    // warning.
    if (const std::optional<std::string_view> kind = failure_kind(*l_text)) {
      // The same text can resolve in one appearance only, because its references read different
      // maps. With `n` as var(--x) and `x` written only in the dark section as 4px, dark gives 4
      // and light gives nothing, so the warning has to say which appearance it means.
      if (d_text && *d_text == *l_text && dn) {
        warnings.push_back(fmt::format("`{}`: {} {} in the light appearance", name, *l_text, *kind));
      } else {
        warnings.push_back(fmt::format("`{}`: {} {}", name, *l_text, *kind));
      }
    }
  }
  if (d_text && !dn) {
    // A light text that dark inherited unchanged fails in both maps; the light branch has dealt
    // with it already, so calc(1px+2px) written once warns once.
    const bool judged = l_text && !ln && *d_text == *l_text;
    const std::optional<std::string_view> kind = failure_kind(*d_text);
    if (kind && !judged) {
      // The mirror of the light case: one text, resolved in light but not in dark.
      if (l_text && *l_text == *d_text && ln) {
        warnings.push_back(fmt::format("`{}`: {} {} in the dark appearance", name, *d_text, *kind));
      } else {
        warnings.push_back(fmt::format("`{}`: {} {}", name, *d_text, *kind));
      }
    }
  }
}

}  // namespace

std::string ThemeError::debug() const { return fmt::format("ThemeError(\"{}\")", message); }

std::expected<std::vector<std::string>, ThemeError> parse(Tokens& tokens, const Tokens& base, std::string_view text) {
  std::expected<json::JsonValue, json::JsonError> document = json::parse(text, kMaxNesting);
  // The only failing return; it comes before anything is written to `tokens`.
  if (!document) return std::unexpected(ThemeError{fmt::format("not JSON: {}", document.error().to_string())});
  std::vector<std::string> warnings;
  const json::JsonObject* top = document->as_object();
  const json::JsonValue* css_value = top ? document->get("cssVars") : nullptr;
  // An array, an empty object and an object without cssVars all get this one warning. `top` is
  // tested before `get` is asked, as only an object has members.
  if (top == nullptr || top->empty() || css_value == nullptr) return std::vector<std::string>{std::string(kShapeWarning)};
  const json::JsonObject* css_vars = css_value->as_object();
  if (css_vars == nullptr) return std::vector<std::string>{"cssVars: expected an object"};

  // The sections are read before any token is resolved, so warnings about refused entries come
  // first, in the order theme, light, dark.
  const MergedMap theme_section = read_section(*css_vars, "theme", warnings);
  const MergedMap light_section = read_section(*css_vars, "light", warnings);
  const MergedMap dark_section = read_section(*css_vars, "dark", warnings);
  // Later layers replace earlier ones: theme, then light, then dark. Dark starts as a copy of the
  // finished light map, so a token written only in light holds in dark as well.
  MergedMap light = theme_section;
  for (const auto& [name, value] : light_section) light.insert_or_assign(name, value);
  MergedMap dark = light;
  for (const auto& [name, value] : dark_section) dark.insert_or_assign(name, value);

  // Every light name is also a dark one, and the map keeps byte order.
  for (const auto& [name, dark_text] : dark) {
    if (name.starts_with("font-")) {
      // Only the dark map's text is read for a font. When it yields no family, a font already in
      // the record stays.
      if (std::optional<std::string> family = font_family(dark_text)) {
        tokens.fonts.insert_or_assign(name, shared(*family));
      }
      continue;
    }
    // The flag looks at the section as read, not at the merged map, so a dark section that is
    // missing, is no object or had every entry refused counts as empty.
    read_token(tokens, base, name, light, dark, dark_section.empty(), warnings);
  }
  return warnings;
}

std::string_view default_document() { return kDocument; }

std::shared_ptr<const Tokens> default_theme() {
  // A function-local static: built once, a concurrent first caller waits.
  static const std::shared_ptr<const Tokens> kDefault = [] {
    auto tokens = std::make_shared<Tokens>();
    // The base is empty, so a reference in the built-in document could only find names that the
    // document defines itself.
    const Tokens base;
    auto parsed = parse(*tokens, base, kDocument);
    if (!parsed) qel_util::invariant_stop(fmt::format("{}: {}", kDefaultThemeParses, parsed.error().debug()));
    // Handed out as a pointer to const, since callers share this one record; `provide_theme`
    // copies it before changing anything.
    return std::shared_ptr<const Tokens>(std::move(tokens));
  }();
  return kDefault;
}

std::optional<AdaptiveColor> ThemeTokens::color(std::string_view name) const {
  for (size_t i = 0; i < kColorTokens.size(); ++i) {
    // The position in `kColorTokens` is the position in `colors`, because `build_tokens` fills the
    // table by the same index. Reordering the names moves both together.
    if (kColorTokens[i] == name) return colors[i];
  }
  return std::nullopt;
}

ThemeTokens build_tokens(std::shared_ptr<const Tokens> tokens) {
  // A null record stands for the default theme, which is then also what the table's `tokens`
  // points to.
  if (!tokens) tokens = default_theme();
  ThemeTokens table;
  const std::shared_ptr<const Tokens> fallback = default_theme();
  // A colour in neither record leaves its entry as the table was initialised, at zero.
  for (size_t i = 0; i < kColorTokens.size(); ++i) {
    if (auto it = tokens->colors.find(kColorTokens[i]); it != tokens->colors.end()) {
      table.colors[i] = it->second;
    } else if (auto d = fallback->colors.find(kColorTokens[i]); d != fallback->colors.end()) {
      table.colors[i] = d->second;
    }
  }
  if (auto it = tokens->numbers.find("radius"); it != tokens->numbers.end()) {
    table.radius = it->second;
  } else if (auto d = fallback->numbers.find("radius"); d != fallback->numbers.end()) {
    table.radius = d->second;
  }
  // A missing name and a null pointer both give no font, and the default theme is not asked.
  auto font = [&](std::string_view name) -> qel_core::messages::PropText {
    auto it = tokens->fonts.find(name);
    if (it == tokens->fonts.end() || !it->second) return std::nullopt;
    return qel_core::messages::ItemText(it->second);
  };
  table.font_sans = font("font-sans");
  table.font_mono = font("font-mono");
  // Moved last, because the lookups above and the `font` lambda, which captures `tokens` by
  // reference, would read a null pointer after it.
  table.tokens = std::move(tokens);
  return table;
}

std::expected<ProvidedTheme, ThemeError> provide_theme(std::optional<std::string_view> text) {
  const std::shared_ptr<const Tokens> defaults = default_theme();
  ProvidedTheme provided{*defaults, {}};
  if (!text) return provided;
  // `parse` writes into `provided.tokens` while it looks names up in `base`, so the two must be
  // separate records; with one for both, a reference could find a value that the same parse had
  // just changed.
  const Tokens base = *defaults;
  auto warnings = parse(provided.tokens, base, *text);
  // The half-built `provided` goes away with this return, so a caller gets either a complete theme
  // or the error.
  if (!warnings) return std::unexpected(std::move(warnings.error()));
  provided.warnings = std::move(*warnings);
  return provided;
}

}  // namespace qel_base::theme
