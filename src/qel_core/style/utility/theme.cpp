/*
 * Builds the theme that utility classes are compiled against and lets JSON sections override it.
 * The constant tables are turned into the scales of a UtilityTheme by default_utility_theme;
 * apply_theme_section then picks a reader by section name and hands it each member, collecting
 * messages for bad entries instead of stopping. A second part works on ThemeTokens:
 * lookup_theme_class rewrites a class name that refers to a token into one with the literal value
 * in brackets. Nothing here keeps mutable state between calls, so results depend on the theme or
 * tokens passed in.
 */
#include "qel_core/style/utility/theme.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>

#include "qel_core/css/color.h"
#include "qel_core/style/paint_values.h"

namespace qel_core::style::utility {

namespace {

using qel_util::json::JsonValue;

// The shades are matched to kShadeNames by position alone: index 5 of "red" is 0xfb2c36ff and
// becomes the key "red-500". A row with too few values would still compile and be filled up with
// zeros, so new rows need all eleven.
struct PaletteFamily {
  std::string_view name;
  std::array<uint32_t, 11> shades;
};

constexpr std::array<std::string_view, 11> kShadeNames = {"50",  "100", "200", "300", "400", "500",
                                                          "600", "700", "800", "900", "950"};

// 26 families of 11 shades, 0xRRGGBBAA.
constexpr PaletteFamily kPalette[] = {
    {"red",
     {0xfef2f2ffu, 0xffe2e2ffu, 0xffc9c9ffu, 0xffa2a2ffu, 0xff6467ffu, 0xfb2c36ffu, 0xe7000bffu,
      0xc10007ffu, 0x9f0712ffu, 0x82181affu, 0x460809ffu}},
    {"orange",
     {0xfff7edffu, 0xffedd4ffu, 0xffd6a7ffu, 0xffb86affu, 0xff8904ffu, 0xff6900ffu, 0xf54900ffu,
      0xca3500ffu, 0x9f2d00ffu, 0x7e2a0cffu, 0x441306ffu}},
    {"amber",
     {0xfffbebffu, 0xfef3c6ffu, 0xfee685ffu, 0xffd230ffu, 0xffb900ffu, 0xfe9a00ffu, 0xe17100ffu,
      0xbb4d00ffu, 0x973c00ffu, 0x7b3306ffu, 0x461901ffu}},
    {"yellow",
     {0xfefce8ffu, 0xfef9c2ffu, 0xfff085ffu, 0xffdf20ffu, 0xfdc700ffu, 0xf0b100ffu, 0xd08700ffu,
      0xa65f00ffu, 0x894b00ffu, 0x733e0affu, 0x432004ffu}},
    {"lime",
     {0xf7fee7ffu, 0xecfccaffu, 0xd8f999ffu, 0xbbf451ffu, 0x9ae600ffu, 0x7ccf00ffu, 0x5ea500ffu,
      0x497d00ffu, 0x3c6300ffu, 0x35530effu, 0x192e03ffu}},
    {"green",
     {0xf0fdf4ffu, 0xdcfce7ffu, 0xb9f8cfffu, 0x7bf1a8ffu, 0x05df72ffu, 0x00c950ffu, 0x00a63effu,
      0x008236ffu, 0x016630ffu, 0x0d542bffu, 0x032e15ffu}},
    {"emerald",
     {0xecfdf5ffu, 0xd0fae5ffu, 0xa4f4cfffu, 0x5ee9b5ffu, 0x00d492ffu, 0x00bc7dffu, 0x009966ffu,
      0x007a55ffu, 0x006045ffu, 0x004f3bffu, 0x002c22ffu}},
    {"teal",
     {0xf0fdfaffu, 0xcbfbf1ffu, 0x96f7e4ffu, 0x46ecd5ffu, 0x00d5beffu, 0x00bba7ffu, 0x009689ffu,
      0x00786fffu, 0x005f5affu, 0x0b4f4affu, 0x022f2effu}},
    {"cyan",
     {0xecfeffffu, 0xcefafeffu, 0xa2f4fdffu, 0x53eafdffu, 0x00d3f2ffu, 0x00b8dbffu, 0x0092b8ffu,
      0x007595ffu, 0x005f78ffu, 0x104e64ffu, 0x053345ffu}},
    {"sky",
     {0xf0f9ffffu, 0xdff2feffu, 0xb8e6feffu, 0x74d4ffffu, 0x00bcffffu, 0x00a6f4ffu, 0x0084d1ffu,
      0x0069a8ffu, 0x00598affu, 0x024a70ffu, 0x052f4affu}},
    {"blue",
     {0xeff6ffffu, 0xdbeafeffu, 0xbedbffffu, 0x8ec5ffffu, 0x51a2ffffu, 0x2b7fffffu, 0x155dfcffu,
      0x1447e6ffu, 0x193cb8ffu, 0x1c398effu, 0x162456ffu}},
    {"indigo",
     {0xeef2ffffu, 0xe0e7ffffu, 0xc6d2ffffu, 0xa3b3ffffu, 0x7c86ffffu, 0x615fffffu, 0x4f39f6ffu,
      0x432dd7ffu, 0x372aacffu, 0x312c85ffu, 0x1e1a4dffu}},
    {"violet",
     {0xf5f3ffffu, 0xede9feffu, 0xddd6ffffu, 0xc4b4ffffu, 0xa684ffffu, 0x8e51ffffu, 0x7f22feffu,
      0x7008e7ffu, 0x5d0ec0ffu, 0x4d179affu, 0x2f0d68ffu}},
    {"purple",
     {0xfaf5ffffu, 0xf3e8ffffu, 0xe9d4ffffu, 0xdab2ffffu, 0xc27affffu, 0xad46ffffu, 0x9810faffu,
      0x8200dbffu, 0x6e11b0ffu, 0x59168bffu, 0x3c0366ffu}},
    {"fuchsia",
     {0xfdf4ffffu, 0xfae8ffffu, 0xf6cfffffu, 0xf4a8ffffu, 0xed6affffu, 0xe12afbffu, 0xc800deffu,
      0xa800b7ffu, 0x8a0194ffu, 0x721378ffu, 0x4b004fffu}},
    {"pink",
     {0xfdf2f8ffu, 0xfce7f3ffu, 0xfccee8ffu, 0xfda5d5ffu, 0xfb64b6ffu, 0xf6339affu, 0xe60076ffu,
      0xc6005cffu, 0xa3004cffu, 0x861043ffu, 0x510424ffu}},
    {"rose",
     {0xfff1f2ffu, 0xffe4e6ffu, 0xffccd3ffu, 0xffa1adffu, 0xff637effu, 0xff2056ffu, 0xec003fffu,
      0xc70036ffu, 0xa50036ffu, 0x8b0836ffu, 0x4d0218ffu}},
    {"slate",
     {0xf8fafcffu, 0xf1f5f9ffu, 0xe2e8f0ffu, 0xcad5e2ffu, 0x90a1b9ffu, 0x62748effu, 0x45556cffu,
      0x314158ffu, 0x1d293dffu, 0x0f172bffu, 0x020618ffu}},
    {"gray",
     {0xf9fafbffu, 0xf3f4f6ffu, 0xe5e7ebffu, 0xd1d5dcffu, 0x99a1afffu, 0x6a7282ffu, 0x4a5565ffu,
      0x364153ffu, 0x1e2939ffu, 0x101828ffu, 0x030712ffu}},
    {"zinc",
     {0xfafafaffu, 0xf4f4f5ffu, 0xe4e4e7ffu, 0xd4d4d8ffu, 0x9f9fa9ffu, 0x71717bffu, 0x52525cffu,
      0x3f3f46ffu, 0x27272affu, 0x18181bffu, 0x09090bffu}},
    {"neutral",
     {0xfafafaffu, 0xf5f5f5ffu, 0xe5e5e5ffu, 0xd4d4d4ffu, 0xa1a1a1ffu, 0x737373ffu, 0x525252ffu,
      0x404040ffu, 0x262626ffu, 0x171717ffu, 0x0a0a0affu}},
    {"stone",
     {0xfafaf9ffu, 0xf5f5f4ffu, 0xe7e5e4ffu, 0xd6d3d1ffu, 0xa6a09bffu, 0x79716bffu, 0x57534dffu,
      0x44403bffu, 0x292524ffu, 0x1c1917ffu, 0x0c0a09ffu}},
    {"mauve",
     {0xfafafaffu, 0xf3f1f3ffu, 0xe7e4e7ffu, 0xd7d0d7ffu, 0xa89ea9ffu, 0x79697bffu, 0x594c5bffu,
      0x463947ffu, 0x2a212cffu, 0x1d161effu, 0x0c090cffu}},
    {"olive",
     {0xfbfbf9ffu, 0xf4f4f0ffu, 0xe8e8e3ffu, 0xd8d8d0ffu, 0xabab9cffu, 0x7c7c67ffu, 0x5b5b4bffu,
      0x474739ffu, 0x2b2b22ffu, 0x1d1d16ffu, 0x0c0c09ffu}},
    {"mist",
     {0xf9fbfbffu, 0xf1f3f3ffu, 0xe3e7e8ffu, 0xd0d6d8ffu, 0x9ca8abffu, 0x67787cffu, 0x4b585bffu,
      0x394447ffu, 0x22292bffu, 0x161b1dffu, 0x090b0cffu}},
    {"taupe",
     {0xfbfaf9ffu, 0xf3f1f1ffu, 0xe8e4e3ffu, 0xd8d2d0ffu, 0xaba09cffu, 0x7c6d67ffu, 0x5b4f4bffu,
      0x473c39ffu, 0x2b2422ffu, 0x1d1816ffu, 0x0c0a09ffu}},
};

// Both views point at string literals, which lets the tables be constexpr; the shadow text stays
// unparsed until fill_shadows reads it.
struct NamedText {
  std::string_view name;
  std::string_view text;
};

// Shared by the "sm" step and the unnamed step of kShadows, so the two cannot drift apart.
constexpr std::string_view kShadowSm =
    "0 1px 3px 0 rgb(0 0 0 / 0.1), 0 1px 2px -1px rgb(0 0 0 / 0.1)";

// The empty name is a real key: default_shadow_text("") finds it and returns the same text as
// "sm".
constexpr NamedText kShadows[] = {
    {"2xs", "0 1px rgb(0 0 0 / 0.05)"},
    {"xs", "0 1px 2px 0 rgb(0 0 0 / 0.05)"},
    {"sm", kShadowSm},
    {"md", "0 4px 6px -1px rgb(0 0 0 / 0.1), 0 2px 4px -2px rgb(0 0 0 / 0.1)"},
    {"lg", "0 10px 15px -3px rgb(0 0 0 / 0.1), 0 4px 6px -4px rgb(0 0 0 / 0.1)"},
    {"xl", "0 20px 25px -5px rgb(0 0 0 / 0.1), 0 8px 10px -6px rgb(0 0 0 / 0.1)"},
    {"2xl", "0 25px 50px -12px rgb(0 0 0 / 0.25)"},
    {"", kShadowSm},
};
constexpr NamedText kInsetShadows[] = {
    {"2xs", "inset 0 1px rgb(0 0 0 / 0.05)"},
    {"xs", "inset 0 1px 1px rgb(0 0 0 / 0.05)"},
    {"sm", "inset 0 2px 4px rgb(0 0 0 / 0.05)"},
};
// Here the unnamed step has a two-layer text of its own, unlike kShadows, where it repeats "sm".
constexpr NamedText kDropShadows[] = {
    {"xs", "0 1px 1px rgb(0 0 0 / 0.05)"},
    {"sm", "0 1px 2px rgb(0 0 0 / 0.15)"},
    {"md", "0 3px 3px rgb(0 0 0 / 0.12)"},
    {"lg", "0 4px 4px rgb(0 0 0 / 0.15)"},
    {"xl", "0 9px 7px rgb(0 0 0 / 0.1)"},
    {"2xl", "0 25px 25px rgb(0 0 0 / 0.15)"},
    {"", "0 1px 2px rgb(0 0 0 / 0.1), 0 1px 1px rgb(0 0 0 / 0.06)"},
};
constexpr NamedText kTextShadows[] = {
    {"2xs", "0px 1px 0px rgb(0 0 0 / 0.15)"},
    {"xs", "0px 1px 1px rgb(0 0 0 / 0.2)"},
    {"sm",
     "0px 1px 0px rgb(0 0 0 / 0.075), 0px 1px 1px rgb(0 0 0 / 0.075), 0px 2px 2px rgb(0 0 0 / "
     "0.075)"},
    {"md",
     "0px 1px 1px rgb(0 0 0 / 0.1), 0px 1px 2px rgb(0 0 0 / 0.1), 0px 2px 4px rgb(0 0 0 / 0.1)"},
    {"lg",
     "0px 1px 2px rgb(0 0 0 / 0.1), 0px 3px 2px rgb(0 0 0 / 0.1), 0px 4px 8px rgb(0 0 0 / 0.1)"},
};

// A table row for values that are usable as they stand, unlike NamedText, whose text has to be
// parsed first.
template <class V>
struct Named {
  std::string_view name;
  V value;
};

// Taking the table by reference to an array lets the compiler deduce N, so the reserve follows the
// table when rows are added or removed.
template <class V, size_t N>
void fill(Scale<V>& scale, const Named<V> (&entries)[N]) {
  scale.reserve(N);
  for (const auto& e : entries) scale.emplace(std::string(e.name), e.value);
}

// Does for shadow tables what fill does for plain values, parsing each text on the way. The
// parsing is repeated for every default theme that is built, so callers should keep the theme
// rather than rebuild it.
template <size_t N>
void fill_shadows(Scale<ShadowLayers>& scale, const NamedText (&entries)[N]) {
  scale.reserve(N);
  for (const auto& e : entries) {
    // Every default text parses; an unparsable one would give no layers.
    scale.emplace(std::string(e.name), parse_shadow_list(e.text).value_or(ShadowLayers{}));
  }
}

constexpr Named<float> kContainer[] = {{"3xs", 256}, {"2xs", 288}, {"xs", 320},   {"sm", 384},
                                       {"md", 448},  {"lg", 512},  {"xl", 576},   {"2xl", 672},
                                       {"3xl", 768}, {"4xl", 896}, {"5xl", 1024}, {"6xl", 1152},
                                       {"7xl", 1280}};
// The second number is the line height as a multiple of the size. Fractions keep the product
// whole: "sm" gives 14 * 10/7 = 20 and "xs" gives 12 * 4/3 = 16.
constexpr Named<FontSizeEntry> kFontSizes[] = {
    {"xs", {12, 4.0f / 3.0f}},  {"sm", {14, 10.0f / 7.0f}},  {"base", {16, 1.5f}},
    {"lg", {18, 14.0f / 9.0f}}, {"xl", {20, 1.4f}},          {"2xl", {24, 4.0f / 3.0f}},
    {"3xl", {30, 1.2f}},        {"4xl", {36, 10.0f / 9.0f}}, {"5xl", {48, 1.0f}},
    {"6xl", {60, 1.0f}},        {"7xl", {72, 1.0f}},         {"8xl", {96, 1.0f}},
    {"9xl", {128, 1.0f}}};
constexpr Named<uint16_t> kFontWeights[] = {{"thin", 100},   {"extralight", 200}, {"light", 300},
                                            {"normal", 400}, {"medium", 500},     {"semibold", 600},
                                            {"bold", 700},   {"extrabold", 800},  {"black", 900}};
constexpr Named<float> kTracking[] = {{"tighter", -0.05f}, {"tight", -0.025f}, {"normal", 0.0f},
                                      {"wide", 0.025f},    {"wider", 0.05f},   {"widest", 0.1f}};
constexpr Named<float> kLeading[] = {{"none", 1.0f},   {"tight", 1.25f},    {"snug", 1.375f},
                                     {"normal", 1.5f}, {"relaxed", 1.625f}, {"loose", 2.0f}};
constexpr Named<float> kRadius[] = {{"xs", 2},  {"sm", 4},   {"md", 6},   {"lg", 8},
                                    {"xl", 12}, {"2xl", 16}, {"3xl", 24}, {"4xl", 32}};
constexpr Named<float> kBlur[] = {{"xs", 4},  {"sm", 8},   {"md", 12},  {"lg", 16},
                                  {"xl", 24}, {"2xl", 40}, {"3xl", 64}, {"", 8}};
constexpr Named<float> kPerspective[] = {
    {"dramatic", 100}, {"near", 300}, {"normal", 500}, {"midrange", 800}, {"distant", 1200}};
// Width divided by height, so "video" is 16/9, about 1.78.
constexpr Named<float> kAspect[] = {{"square", 1.0f}, {"video", 16.0f / 9.0f}};
constexpr Named<CubicCurve> kEase[] = {{"linear", {0, 0, 1, 1}},
                                       {"in", {0.4f, 0, 1, 1}},
                                       {"out", {0, 0, 0.2f, 1}},
                                       {"in-out", {0.4f, 0, 0.2f, 1}}};

}  // namespace

// Returns the source text of a default shadow, not its parsed layers, and takes no account of
// theme overrides. The view refers to a literal and stays valid for the whole run; an unknown step
// gives an empty view.
std::string_view default_shadow_text(std::string_view step) {
  for (const NamedText& named : kShadows)
    if (named.name == step) return named.text;
  return {};
}

// Builds a fresh theme by value from the tables above. Sections from JSON are meant to be applied
// on top, so every scale has to be filled here before apply_theme_section runs on it.
UtilityTheme default_utility_theme() {
  UtilityTheme t;
  for (auto [name, width] : {std::pair<std::string_view, float>{"sm", 640},
                             {"md", 768},
                             {"lg", 1024},
                             {"xl", 1280},
                             {"2xl", 1536}}) {
    // The list is written in ascending width, the order that sort_breakpoints restores after an
    // override. The flag is true for these defaults and false for breakpoints read from JSON.
    t.breakpoints.push_back(Breakpoint{std::string(name), width, true});
  }
  // Room for 26 * 11 = 286 palette colours plus the three named ones below, 289 in all, so the
  // table need not grow while it is filled.
  t.colors.reserve(std::size(kPalette) * kShadeNames.size() + 3);
  for (const PaletteFamily& family : kPalette) {
    for (size_t i = 0; i < kShadeNames.size(); ++i) {
      std::string key;
      key.reserve(family.name.size() + 1 + kShadeNames[i].size());
      key.append(family.name).push_back('-');
      key.append(kShadeNames[i]);
      t.colors.emplace(std::move(key), family.shades[i]);
    }
  }
  t.colors.emplace("black", 0x000000FFu);
  t.colors.emplace("white", 0xFFFFFFFFu);
  t.colors.emplace("transparent", 0x00000000u);
  fill(t.container, kContainer);
  fill(t.font_size, kFontSizes);
  fill(t.font_weight, kFontWeights);
  // The key "sans" exists but holds no family name, so a reader of this scale must tell an empty
  // value from a missing key.
  t.font_family.emplace("sans", std::nullopt);
  t.font_family.emplace("serif", "serif");
  t.font_family.emplace("mono", "monospace");
  fill(t.tracking, kTracking);
  fill(t.leading, kLeading);
  fill(t.radius, kRadius);
  fill_shadows(t.shadow, kShadows);
  fill_shadows(t.inset_shadow, kInsetShadows);
  fill_shadows(t.drop_shadow, kDropShadows);
  fill_shadows(t.text_shadow, kTextShadows);
  fill(t.blur, kBlur);
  fill(t.perspective, kPerspective);
  fill(t.aspect, kAspect);
  fill(t.ease, kEase);
  return t;
}

// One empty table is made on first use and lives until the program ends, so the returned reference
// stays valid and no allocation is repeated.
const ThemeTokensRef& empty_tokens() {
  static const ThemeTokensRef empty = std::make_shared<const ThemeTokens>();
  return empty;
}

// Lets callers read tokens without a null check: a theme that has none yields the shared empty
// table. Otherwise the reference points into the theme's own table and must not outlive it.
const ThemeTokens& theme_tokens(const UtilityTheme& theme) {
  return theme.tokens ? *theme.tokens : *empty_tokens();
}

// Takes over the colours, numbers and fonts of the source into a new table. The table can be
// written only here; the returned reference is to const, so it can be shared by several themes.
ThemeTokensRef token_table(const tokens::Tokens& source) {
  auto t = std::make_shared<ThemeTokens>();
  t->colors = source.colors;
  t->numbers = source.numbers;
  t->fonts = source.fonts;
  return t;
}

// Used both for the default tables and for JSON entries, so the two get the same treatment. Text
// that cannot be read gives nullopt, before any layer is touched.
std::optional<ShadowLayers> parse_shadow_list(std::string_view text) {
  std::optional<std::vector<css::Shadow>> layers = read_box_shadows(text);
  if (!layers) return std::nullopt;
  // Theme shadows keep their own colours: they never follow the text colour.
  for (css::Shadow& s : *layers) s.has_color = 1;
  return layers;
}

// ---- theme sections -------------------------------------------------------

namespace {

// Gives nullopt for a value that is not a number, which the readers turn into a message. The
// double is narrowed to float, the type the scales store.
std::optional<float> number_of(const JsonValue& v) {
  std::optional<double> d = v.as_f64();
  if (!d) return std::nullopt;
  return float(*d);
}

// Names the entry in a message: "breakpoint" and "sm" give breakpoint `sm`, with the key in
// backquotes.
std::string described(std::string_view what, std::string_view key) {
  return fmt::format("{} `{}`", what, key);
}

// The format string is a named constant rather than a literal, hence fmt::runtime. That skips the
// compile-time check, so a placeholder that does not fit the arguments shows up only when the
// message is made.
std::string must_be_number(std::string_view description) {
  return fmt::format(fmt::runtime(kMustBeNumber), description);
}

std::string must_be_color(std::string_view description) {
  return fmt::format(fmt::runtime(kMustBeColor), description);
}

// Accepts a JSON string alone; a number is refused even if it could stand for a packed colour. A
// string that is not a colour fails in the same way.
std::optional<uint32_t> color_of(const JsonValue& v) {
  const std::string* s = v.as_string();
  if (!s) return std::nullopt;
  return css::parse_color(*s);
}

// Maps a section name to its member of the theme, or null. A plain number section has to be named
// both here and in entry_reader: if it is missing here, read_number_entry rejects each of its
// entries.
Scale<float>* number_scale(UtilityTheme& t, std::string_view section) {
  if (section == "blur") return &t.blur;
  if (section == "radius") return &t.radius;
  if (section == "leading") return &t.leading;
  if (section == "tracking") return &t.tracking;
  if (section == "perspective") return &t.perspective;
  if (section == "aspect") return &t.aspect;
  if (section == "container") return &t.container;
  return nullptr;
}

// The counterpart of number_scale for shadows, with the same need to agree with entry_reader.
Scale<ShadowLayers>* shadow_scale(UtilityTheme& t, std::string_view section) {
  if (section == "shadow") return &t.shadow;
  if (section == "insetShadow") return &t.inset_shadow;
  if (section == "dropShadow") return &t.drop_shadow;
  return nullptr;
}

// Replaces an existing value, which is how a theme entry overrides a default of the same name
// while the other steps of the scale stay.
template <class V>
void insert(Scale<V>& scale, std::string_view key, V value) {
  scale.insert_or_assign(std::string(key), std::move(value));
}

}  // namespace

// Accepts one colour or an object of shades. Given "brand" with DEFAULT and "500", it stores
// "brand" and "brand-500". Shades are added one by one to those already there, so overriding
// "red-500" leaves "red-600" as it was. The unnamed parameter is the section name, present because
// all readers share one signature.
std::optional<std::string> read_color_entry(UtilityTheme& t, std::string_view, std::string_view key,
                                            const JsonValue& value) {
  if (const auto* shades = value.as_object()) {
    std::optional<std::string> message;
    for (const auto& [shade, v] : *shades) {
      std::optional<uint32_t> c = color_of(v);
      if (!c) {
        message = must_be_color(fmt::format("color `{}-{}`", key, shade));
        // A bad shade does not stop the loop, so the good shades of the same colour still take
        // effect.
        continue;
      }
      // DEFAULT is the colour used without a shade, so it is stored under the bare key and gets no
      // suffix.
      if (shade == "DEFAULT") {
        insert(t.colors, key, *c);
      } else {
        insert(t.colors, fmt::format("{}-{}", key, shade), *c);
      }
    }
    return message;
  }
  std::optional<uint32_t> c = color_of(value);
  if (!c) return must_be_color(described("color", key));
  insert(t.colors, key, *c);
  return std::nullopt;
}

// Leaves the list unsorted: the new entry goes to the end whatever its width. apply_theme_section
// sorts once after the whole section, so a direct caller must call sort_breakpoints itself.
std::optional<std::string> read_breakpoint_entry(UtilityTheme& t, std::string_view,
                                                 std::string_view key, const JsonValue& value) {
  std::optional<float> n = number_of(value);
  if (!n) return must_be_number(described("breakpoint", key));
  // Breakpoints are a vector, not a keyed scale, so the old entry of that name has to be removed
  // first or the name would appear twice. This comes after the number check, so a bad value leaves
  // the old breakpoint in place.
  std::erase_if(t.breakpoints, [&](const Breakpoint& b) { return b.name == key; });
  t.breakpoints.push_back(Breakpoint{std::string(key), *n, false});
  return std::nullopt;
}

std::optional<std::string> read_container_entry(UtilityTheme& t, std::string_view,
                                                std::string_view key, const JsonValue& value) {
  std::optional<float> n = number_of(value);
  if (!n) return must_be_number(described("container", key));
  insert(t.container, key, *n);
  return std::nullopt;
}

// Accepts a size alone or a pair of size and line height: 18 stores no line height, [18, 1.5]
// stores both. An override with a size alone also drops the default's line height, since the whole
// entry is replaced.
std::optional<std::string> read_font_size_entry(UtilityTheme& t, std::string_view,
                                                std::string_view key, const JsonValue& value) {
  if (std::optional<float> n = number_of(value)) {
    insert(t.font_size, key, FontSizeEntry{*n, std::nullopt});
    return std::nullopt;
  }
  // The size test comes before the indexing below. An array of another length, or a pair with a
  // member that is not a number, falls through to the message.
  if (const auto* a = value.as_array(); a && a->size() == 2) {
    std::optional<float> size = number_of((*a)[0]);
    std::optional<float> line = number_of((*a)[1]);
    if (size && line) {
      insert(t.font_size, key, FontSizeEntry{*size, *line});
      return std::nullopt;
    }
  }
  return must_be_number(described("font size", key));
}

std::optional<std::string> read_font_weight_entry(UtilityTheme& t, std::string_view,
                                                  std::string_view key, const JsonValue& value) {
  std::optional<double> d = value.as_f64();
  if (!d) return must_be_number(described("font weight", key));
  // NaN cannot come out of the JSON reader; clamp, then truncate.
  double w = std::clamp(*d, 1.0, 1000.0);
  // Converting a double outside the range of uint16_t is undefined, so the clamp has to come
  // before the cast. 450.9 is stored as 450, 0 as 1 and 5000 as 1000.
  insert(t.font_weight, key, uint16_t(w));
  return std::nullopt;
}

// The string is kept as it stands, spaces included, and wrapped in an optional because the scale
// also holds entries without a family.
std::optional<std::string> read_font_family_entry(UtilityTheme& t, std::string_view,
                                                  std::string_view key, const JsonValue& value) {
  const std::string* s = value.as_string();
  if (!s) return fmt::format(fmt::runtime(kFontFamilyMustBeString), key);
  insert(t.font_family, key, std::optional<std::string>(*s));
  return std::nullopt;
}

// One reader serves several sections, so it uses the section name both to choose the scale and to
// word the message.
std::optional<std::string> read_shadow_entry(UtilityTheme& t, std::string_view section,
                                             std::string_view key, const JsonValue& value) {
  Scale<ShadowLayers>* scale = shadow_scale(t, section);
  const std::string* s = value.as_string();
  std::optional<ShadowLayers> layers;
  if (s) layers = parse_shadow_list(*s);
  // One test covers an unknown section, a value that is not a string and a text that does not
  // parse; the scale is left untouched in each case.
  if (!scale || !layers) return fmt::format(fmt::runtime(kMustBeShadow), section, key);
  insert(*scale, key, std::move(*layers));
  return std::nullopt;
}

// Reads the four numbers of a cubic curve. Members that are not numbers are skipped and not
// counted, and a value that is not an array leaves the count at 0, so it fails the same test as a
// list of the wrong length.
std::optional<std::string> read_ease_entry(UtilityTheme& t, std::string_view, std::string_view key,
                                           const JsonValue& value) {
  const auto* a = value.as_array();
  std::array<float, 4> n{};
  size_t count = 0;
  if (a) {
    for (const JsonValue& m : *a) {
      std::optional<float> f = number_of(m);
      if (!f) continue;
      // The count goes on past four while the writes stop, so a fifth number cannot overrun the
      // array but still makes the list fail.
      if (count < 4) n[count] = *f;
      ++count;
    }
  }
  if (count != 4) return fmt::format(fmt::runtime(kEaseMustBeCurve), key);
  insert(t.ease, key, CubicCurve{n[0], n[1], n[2], n[3]});
  return std::nullopt;
}

// Handles the sections whose entries are a bare number. The section name doubles as the
// description, so a bad "radius" entry named "lg" is reported as radius `lg`.
std::optional<std::string> read_number_entry(UtilityTheme& t, std::string_view section,
                                             std::string_view key, const JsonValue& value) {
  Scale<float>* scale = number_scale(t, section);
  std::optional<float> n = number_of(value);
  if (!scale || !n) return must_be_number(described(section, key));
  insert(*scale, key, *n);
  return std::nullopt;
}

// Chooses the reader for a section, or null for a name it does not know. Names are matched
// exactly, including case. The readers are plain functions, so the pointer can be kept.
EntryReader entry_reader(std::string_view section) {
  if (section == "colors") return read_color_entry;
  if (section == "breakpoints") return read_breakpoint_entry;
  if (section == "container") return read_container_entry;
  if (section == "fontSize") return read_font_size_entry;
  if (section == "fontWeight") return read_font_weight_entry;
  if (section == "fontFamily") return read_font_family_entry;
  if (section == "shadow" || section == "insetShadow" || section == "dropShadow") {
    return read_shadow_entry;
  }
  if (section == "ease") return read_ease_entry;
  if (section == "blur" || section == "radius" || section == "leading" || section == "tracking" ||
      section == "perspective" || section == "aspect") {
    return read_number_entry;
  }
  return nullptr;
}

// Applies one JSON section to the theme and appends a message for each entry its reader refuses.
// Good entries take effect even when others in the section fail, and messages already in the list
// are kept.
void apply_theme_section(UtilityTheme& theme, const JsonValue& section, std::string_view name,
                         std::vector<std::string>& messages) {
  const auto* members = section.as_object();
  if (!members) {
    messages.push_back(fmt::format(fmt::runtime(kMustBeObject), name));
    return;
  }
  EntryReader reader = entry_reader(name);
  // An unknown section is ignored without a message. The object check comes first, so an unknown
  // section that is not an object is still reported.
  if (!reader) return;
  for (const auto& [key, value] : *members) {
    if (std::optional<std::string> m = reader(theme, name, key, value)) {
      messages.push_back(std::move(*m));
    }
  }
  // Sorting waits until all entries are in, because an entry may replace a default with a
  // different width. Setting "sm" to 800 gives the order "md" 768, "sm" 800, "lg" 1024.
  if (name == "breakpoints" && theme.breakpoints.size() > 1) sort_breakpoints(theme.breakpoints);
}

// Orders by ascending width. The sort is stable, so breakpoints of equal width keep the order in
// which they were added.
void sort_breakpoints(std::vector<Breakpoint>& breakpoints) {
  std::stable_sort(breakpoints.begin(), breakpoints.end(),
                   [](const Breakpoint& a, const Breakpoint& b) {
                     // strong_order gives a total order over floats, NaN included, where a plain <
                     // would break the ordering that the sort requires.
                     return std::strong_order(a.width, b.width) < 0;
                   });
}

// ---- theme classes --------------------------------------------------------

void append_shortest_decimal(float value, std::string& out) {
  // Without a precision, to_chars writes the fewest digits that read back as the same float: 16
  // gives "16" and 0.1f gives "0.1". The fixed format rules out exponents, and 64 characters are
  // enough for any finite float written this way.
  char buf[64];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed);
  if (ec != std::errc()) return;
  out.append(buf, end);
}

// Appends the token's colour as "#" and eight hex digits, alpha last. Mode 1 selects the second
// colour of the pair and any other mode the first. Pure red, with hue 0, saturation 1 and
// lightness 0.5, has a = 0.5, so channel(0) is 0.5 + 0.5 = 1 while channel(8) and channel(4) are
// 0.5 - 0.5 = 0.
void hsl_to_rgb(int mode, const tokens::SchemeColors& token, std::string& out) {
  const tokens::Hsla& c = token[mode == 1 ? 1 : 0];
  // Hue is counted in turns, so only the fraction matters: 1.25 and -0.75 both become 0.25.
  float h = c[0] - std::floor(c[0]);
  if (!std::isfinite(h)) h = c[0];
  float h12 = 12.0f * h;
  float s = c[1], l = c[2];
  float m = 1.0f - l;
  float a = s * (std::isnan(m) ? l : std::fmin(l, m));
  auto channel = [&](float n) {
    // The offset n selects the channel: 0 for red, 8 for green, 4 for blue. k is the position on a
    // twelve-part hue circle, and the clamp to -1..1 sets how far the channel lies from the
    // lightness. If the hue is not finite, k is NaN, fmin and fmax pass over it, and each channel
    // becomes l - a, a grey.
    float k = std::fmod(n + h12, 12.0f);
    if (k < 0) k += 12.0f;
    return l - a * std::fmax(-1.0f, std::fmin(std::fmin(k - 3.0f, 9.0f - k), 1.0f));
  };
  uint32_t packed = (uint32_t(css::channel_byte(channel(0))) << 24) |
                    (uint32_t(css::channel_byte(channel(8))) << 16) |
                    (uint32_t(css::channel_byte(channel(4))) << 8) | css::channel_byte(c[3]);
  // The zero padding matters: without it a colour with a small red part would come out with fewer
  // than eight digits.
  fmt::format_to(std::back_inserter(out), "#{:08x}", packed);
}

namespace {

bool is_ascii_alnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// A class name cannot contain spaces, so "My Font" is written as "My_Font".
void append_family(std::string_view family, std::string& out) {
  for (char c : family) out.push_back(c == ' ' ? '_' : c);
}

// The value of a token reference of the given type, appended to out;
// false when the tokens give none. scale_number: the reference stands in a
// scale class, whose numbers take no unit.
bool append_token_value(const ThemeTokens& tokens, std::string_view type, bool typed,
                        std::string_view name, int mode, bool scale_number, std::string& out) {
  // An untyped reference tries colours before numbers, so a name present in both yields the
  // colour. With a type other than "color" the colours are not consulted at all.
  if (!typed || type == "color") {
    if (auto it = tokens.colors.find(name); it != tokens.colors.end()) {
      hsl_to_rgb(mode, it->second, out);
      return true;
    }
  }
  // Fonts are reached only through the explicit type "family-name". A missing font, or one without
  // a name, fails here rather than falling through to the numbers.
  if (typed && type == "family-name") {
    auto it = tokens.fonts.find(name);
    if (it == tokens.fonts.end() || !it->second) return false;
    append_family(*it->second, out);
    return true;
  }
  // A reference typed as a colour must not fall back to a number of the same name.
  if (typed && type == "color") return false;
  auto it = tokens.numbers.find(name);
  if (it == tokens.numbers.end()) return false;
  append_shortest_decimal(it->second, out);
  // A number gets "px" unless it is typed "number" or stands untyped in a scale class. For a token
  // of 1.5, "scale-(--zoom)" gives 1.5, while "w-(--zoom)" gives 1.5px.
  bool unitless = (typed && type == "number") || (!typed && scale_number);
  if (!unitless) out.append("px");
  return true;
}

// Copies the class name to out, replacing token references on the way. With gap = 8, "w-(--gap)"
// becomes "w-[8px]" and "w-[calc(var(--gap)+4px)]" becomes "w-[calc(8px+4px)]". One reference that
// cannot be resolved gives nullopt for the whole name, so no half-replaced class is returned.
std::optional<std::string> lookup_references(const ThemeTokens& tokens, std::string_view name,
                                             int mode) {
  std::string_view before_paren = name.substr(0, name.find('('));
  bool scale_number =
      before_paren == "scale-" || before_paren == "scale-x-" || before_paren == "scale-y-";
  std::string out;
  out.reserve(name.size() + 16);
  bool replaced = false;
  size_t open_bracket = std::string_view::npos;  // position in out of the open "["
  size_t i = 0;
  while (i < name.size()) {
    char c = name[i];
    if (c == '[') {
      open_bracket = out.size();
      out.push_back(c);
      ++i;
      continue;
    }
    if (c == ']') {
      open_bracket = std::string_view::npos;
      out.push_back(c);
      ++i;
      continue;
    }
    if (c != '(') {
      out.push_back(c);
      ++i;
      continue;
    }
    size_t close = name.find(')', i);
    // Inside brackets only a parenthesis that follows "var" is a reference; others, such as the
    // one of "calc(", are copied. Outside brackets every parenthesis must hold a reference.
    if (open_bracket != std::string_view::npos) {
      // The character before "var" must not be a letter or digit, so a longer word that merely
      // ends in "var" is not taken for the function.
      bool is_var = out.size() >= 3 && std::string_view(out).substr(out.size() - 3) == "var" &&
                    (out.size() == 3 || !is_ascii_alnum(out[out.size() - 4]));
      if (!is_var) {
        out.push_back(c);
        ++i;
        continue;
      }
      if (close == std::string_view::npos) return std::nullopt;
      std::string_view inner = name.substr(i + 1, close - i - 1);
      if (!inner.starts_with("--")) return std::nullopt;
      // The letters "var" were already copied before the parenthesis showed what they were, so
      // they are removed to let the value take their place.
      out.resize(out.size() - 3);
      // The value type is the text between the "[" and "var", when it is a
      // run of a-z and "-" followed by ":".
      std::string_view between = std::string_view(out).substr(open_bracket + 1);
      std::string_view type;
      bool typed = false;
      if (between.size() >= 2 && between.back() == ':') {
        std::string_view word = between.substr(0, between.size() - 1);
        typed = std::all_of(word.begin(), word.end(),
                            [](char ch) { return (ch >= 'a' && ch <= 'z') || ch == '-'; });
        if (typed) type = word;
      }
      // The type is a view into out, and appending the value may move its buffer. The branch for
      // parentheses outside brackets needs no copy, as its type points into name.
      std::string type_copy(type);  // out grows below
      if (!append_token_value(tokens, type_copy, typed, inner.substr(2), mode, scale_number, out)) {
        return std::nullopt;
      }
      replaced = true;
      i = close + 1;
      continue;
    }
    if (close == std::string_view::npos) return std::nullopt;
    std::string_view inner = name.substr(i + 1, close - i - 1);
    std::string_view type;
    bool typed = false;
    // Here the type stands inside the parentheses: "bg-(color:--accent)" splits into the type
    // "color" and the reference "--accent". The type is written again after the bracket, giving
    // "bg-[color:#...]".
    if (size_t colon = inner.find(':'); colon != std::string_view::npos) {
      type = inner.substr(0, colon);
      typed = true;
      inner = inner.substr(colon + 1);
    }
    if (!inner.starts_with("--")) return std::nullopt;
    out.push_back('[');
    if (typed) {
      out.append(type);
      out.push_back(':');
    }
    if (!append_token_value(tokens, type, typed, inner.substr(2), mode, scale_number, out)) {
      return std::nullopt;
    }
    out.push_back(']');
    replaced = true;
    i = close + 1;
  }
  // A name whose parentheses held no reference, such as "w-[calc(1px+2px)]", needs no rewriting
  // and is reported as not found.
  if (!replaced) return std::nullopt;
  return out;
}

}  // namespace

// Rewrites a class that uses theme tokens, trying three forms in turn: the whole name as a font
// token, references in parentheses, and a colour name after a dash. nullopt means that the tokens
// have nothing for this name.
std::optional<std::string> lookup_theme_class(const ThemeTokens& tokens, std::string_view name,
                                              int mode) {
  if (auto it = tokens.fonts.find(name); it != tokens.fonts.end() && it->second) {
    std::string out = "font-[family-name:";
    append_family(*it->second, out);
    out.push_back(']');
    return out;
  }
  // A name with a parenthesis is settled by its references alone; the colour search below is not
  // tried when they fail.
  if (name.find('(') != std::string_view::npos) return lookup_references(tokens, name, mode);
  // Trying dashes from the left tests the longest colour name first. For "border-t-accent/50" it
  // tries "t-accent", then "accent", and gives "border-t-[color:#...]/50". Starting at index 1
  // passes over the leading dash of a negative class.
  for (size_t dash = name.find('-', 1); dash != std::string_view::npos;
       dash = name.find('-', dash + 1)) {
    size_t end = name.find('/', dash + 1);
    std::string_view candidate = name.substr(
        dash + 1, end == std::string_view::npos ? std::string_view::npos : end - dash - 1);
    auto it = tokens.colors.find(candidate);
    if (it == tokens.colors.end()) continue;
    std::string out(name.substr(0, dash + 1));
    out.append("[color:");
    hsl_to_rgb(mode, it->second, out);
    out.push_back(']');
    // The part from the slash on was left out of the lookup and is put back unchanged behind the
    // bracket.
    if (end != std::string_view::npos) out.append(name.substr(end));
    return out;
  }
  return std::nullopt;
}

}  // namespace qel_core::style::utility
