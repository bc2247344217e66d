/*
 * Parses small documents and compares the warnings as whole lists, so their texts, number and
 * order all count. `parse_empty` works over an empty base and leaves the record in `out`;
 * `light_hex` and `dark_hex` then read one appearance of a colour as hex text. The application
 * theme cases parse over copies of the default theme instead, which is one record shared by the
 * whole process and is only read here. Table and provider tests compare their results with that
 * shared record.
 */
#include "qel_base/theme/theme.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qel_base::theme {
namespace {

namespace tk = qel_core::tokens;
using Warnings = std::vector<std::string>;

// Parses over empty records; the record is left in `out`.
Warnings parse_empty(std::string_view text, Tokens& out) {
  const Tokens base;
  auto warnings = parse(out, base, text);
  EXPECT_TRUE(warnings) << text;
  return warnings ? *warnings : Warnings{"<failed>"};
}
Warnings parse_empty(std::string_view text) {
  Tokens out;
  return parse_empty(text, out);
}

std::string light_hex(const Tokens& tokens, const std::string& name) {
  auto it = tokens.colors.find(name);
  // Slot 0 is the light colour and slot 1, read by `dark_hex`, the dark one. "none" cannot be
  // mistaken for a colour, as those begin with "#".
  return it == tokens.colors.end() ? "none" : tk::color_text(it->second[0]);
}
std::string dark_hex(const Tokens& tokens, const std::string& name) {
  auto it = tokens.colors.find(name);
  return it == tokens.colors.end() ? "none" : tk::color_text(it->second[1]);
}

TEST(DefaultTheme, ThirtyOneColoursAndTheRadiusWithoutWarnings) {
  // Any edit of the built-in text changes this size, blanks and line ends included.
  EXPECT_EQ(default_document().size(), 2717u);
  Tokens parsed;
  EXPECT_EQ(parse_empty(default_document(), parsed), Warnings{});
  const std::shared_ptr<const Tokens> theme = default_theme();
  EXPECT_EQ(theme, default_theme());  // one record for every call
  EXPECT_EQ(theme->colors.size(), 31u);
  for (std::string_view name : kColorTokens) EXPECT_TRUE(theme->colors.contains(name)) << name;
  EXPECT_EQ(theme->numbers.size(), 1u);
  EXPECT_FLOAT_EQ(theme->numbers.at("radius"), 10.0f);
  EXPECT_TRUE(theme->fonts.empty());
  // The built-in document has no var( reference, so no colour keeps its source texts.
  EXPECT_TRUE(theme->sources.empty());
  // oklch(1 0 0) is opaque white. The dark border adds an alpha of 10%: 0.1 * 255 is 25.5, written
  // as 1a, which is 26.
  EXPECT_EQ(light_hex(*theme, "background"), "#ffffffff");
  // 10% white over the dark appearance's border.
  EXPECT_EQ(dark_hex(*theme, "border"), "#ffffff1a");
}

TEST(ThemeParser, ShapeErrorsWarnOnceAndWriteNothing) {
  const std::string shape(kShapeWarning);
  EXPECT_EQ(shape.size(), 34u);
  struct Case {
    const char* text;
    Warnings expected;
  };
  // A wrong outer shape ends the parse with a single warning, whereas a wrong section does not:
  // `light` as 3 warns and `dark` is still read entry by entry. A null entry and a section with an
  // unknown name pass without a warning.
  const Case cases[] = {
      {"[1, 2]", {shape}},
      {"{}", {shape}},
      {R"J({"name": "x"})J", {shape}},
      {R"J({"cssVars": [1]})J", {"cssVars: expected an object"}},
      {R"J({"cssVars": {"light": 3, "dark": {"x": true, "y": [1,2], "z": {"a":1}}}})J",
       {"cssVars.light: expected an object", "cssVars.dark.x: expected a CSS value, got true",
        "cssVars.dark.y: expected a CSS value, got [1,2]", "cssVars.dark.z: expected a CSS value, got {\"a\":1}"}},
      {R"J({"cssVars": {"light": {"x": null}, "other": 1}})J", {}},
  };
  for (const Case& c : cases) {
    // A new record for each case, so anything found in it afterwards was written by that case.
    Tokens out;
    EXPECT_EQ(parse_empty(c.text, out), c.expected) << c.text;
    EXPECT_TRUE(out.colors.empty() && out.numbers.empty() && out.fonts.empty()) << c.text;
  }
}

TEST(ThemeParser, TextThatIsNotJsonFailsWithTheReadersError) {
  Tokens out;
  // An entry set beforehand shows, after the loop, that failed parses neither clear the record nor
  // add to it.
  out.numbers["kept"] = 1.0f;
  const Tokens base;
  // The first two are complete documents with more text behind them, the third is cut off; all
  // must fail rather than give warnings.
  for (const char* text : {R"J({"cssVars": {}} {})J", R"J({"cssVars": {}} x)J", "{"}) {
    auto result = parse(out, base, text);
    ASSERT_FALSE(result) << text;
    EXPECT_TRUE(result.error().message.starts_with("not JSON: ")) << result.error().message;
    // Checks that the reader's position is passed on, without tying the test to a column.
    EXPECT_NE(result.error().message.find("line 1 column"), std::string::npos) << result.error().message;
  }
  EXPECT_EQ(out.numbers.size(), 1u);
  EXPECT_EQ(ThemeError{"not JSON: x"}.debug(), "ThemeError(\"not JSON: x\")");
}

TEST(ThemeParser, ColoursNumbersAndTheirAppearances) {
  Tokens out;
  const Warnings warnings = parse_empty(R"J({"cssVars": {
      "theme": {"radius": 12, "gap": "calc(1rem + 2px)", "half": 0.5},
      "light": {"x": "red", "only-light": "#00ff00"},
      "dark": {"x": "4px", "only-dark": "blue", "gap": "3px"}}})J",
                                        out);
  // `x` is red in light and 4px in dark. One colour settles it as a colour, so red fills both
  // appearances and the dark text is complained about.
  EXPECT_EQ(warnings, Warnings{"`x`: 4px is no color in the dark appearance"});
  EXPECT_EQ(light_hex(out, "x"), "#ff0000ff");
  EXPECT_EQ(dark_hex(out, "x"), "#ff0000ff");
  EXPECT_EQ(dark_hex(out, "only-light"), "#00ff00ff");  // a light token is also a dark one
  EXPECT_EQ(light_hex(out, "only-dark"), "#0000ffff");  // no light text, no base colour: no warning
  // A JSON number without a unit is read as px.
  EXPECT_FLOAT_EQ(out.numbers.at("radius"), 12.0f);
  EXPECT_FLOAT_EQ(out.numbers.at("half"), 0.5f);
  // One number for both appearances: the dark one.
  EXPECT_FLOAT_EQ(out.numbers.at("gap"), 3.0f);
  // A bare number does not pass for a colour, so the name is stored among the numbers only.
  EXPECT_FALSE(out.colors.contains("radius"));
}

TEST(ThemeParser, ComplaintsAndErrorsFollowTheNamesInByteOrder) {
  const Warnings warnings = parse_empty(R"J({"cssVars": {
      "light": {"a": "var(--a)", "B": "oklch(bad)", "c": "calc(1px+2px)", "d": "0 1px 2px rgb(0 0 0)"},
      "dark": {"e": "var(--nowhere)"}}})J");
  // Byte order puts `B` (0x42) before `a` (0x61). The four light tokens hold in dark too, yet each
  // bad one warns once. `d` has no warning, because a shadow text has no failure kind.
  EXPECT_EQ(warnings, (Warnings{"`B`: oklch(bad) is no color", "`a` names itself", "`c`: calc(1px+2px) is no number",
                                "`e`: var(--nowhere) is no color or number"}));
  // A number in one appearance only.
  EXPECT_EQ(parse_empty(R"J({"cssVars": {"light": {"n": "4px"}, "dark": {"n": "calc(1px+2px)"}}})J"),
            Warnings{"`n`: calc(1px+2px) is no number"});
}

TEST(ThemeParser, FontTokensStoreTheirFirstNamedFamily) {
  struct Case {
    const char* value;
    const char* family;  // null: nothing stored
  };
  // Generic first families and empty texts store nothing. Quotes are removed after the cut at the
  // comma and the trim, which the `Menlo` case needs both of.
  const Case cases[] = {
      {"Inter, system-ui", "Inter"},
      {"ui-sans-serif, system-ui", nullptr},
      {"\"Fira Code\"", "Fira Code"},
      {" 'Menlo' , monospace", "Menlo"},
      {"", nullptr},
  };
  for (const Case& c : cases) {
    Tokens out;
    // An earlier family shows the difference between storing nothing and removing what was there.
    out.fonts["font-sans"] = std::make_shared<const std::string>("Before");
    // Builds the document around the value, escaping double quotes only, so a case must not
    // contain a backslash or a control character.
    const std::string doc =
        std::string(R"J({"cssVars": {"theme": {"font-sans": )J") + "\"" + [&] {
          std::string escaped;
          for (char ch : std::string_view(c.value)) {
            if (ch == '"') escaped += '\\';
            escaped += ch;
          }
          return escaped;
        }() + "\"}}}";
    EXPECT_EQ(parse_empty(doc, out), Warnings{}) << c.value;
    // Without a family of its own the token must still hold "Before".
    EXPECT_EQ(*out.fonts.at("font-sans"), c.family ? c.family : "Before") << c.value;
    EXPECT_TRUE(out.colors.empty()) << c.value;
  }
}

TEST(ThemeParser, ReferencedColoursKeepTheirSourcesOverTheBase) {
  // An application theme: parsed over copies of the default theme.
  Tokens out = *default_theme();
  // A second copy, so that writes to `out` cannot change what references are looked up in.
  const Tokens base = *default_theme();
  // Stands for the source text of an earlier parse, which the plain #ff0000 below has to remove.
  out.sources["primary"] = {std::make_shared<const std::string>("old"), nullptr};
  auto warnings = parse(out, base, R"J({"cssVars": {
      "light": {"primary": "#ff0000", "soft": "color-mix(in srgb, var(--primary) 50%, transparent)"},
      "dark": {"soft": "var(--ring)"}}})J");
  ASSERT_TRUE(warnings);
  EXPECT_EQ(*warnings, Warnings{});
  EXPECT_EQ(light_hex(out, "primary"), "#ff0000ff");
  EXPECT_FALSE(out.sources.contains("primary"));  // a plain colour drops its sources
  ASSERT_TRUE(out.sources.contains("soft"));
  // Both appearances keep their text as written, not the colour it resolved to.
  EXPECT_EQ(*out.sources.at("soft")[0], "color-mix(in srgb, var(--primary) 50%, transparent)");
  EXPECT_EQ(*out.sources.at("soft")[1], "var(--ring)");
  // The reference finds the document's own red rather than the base's primary, and half opacity is
  // 0.5 * 255 = 127.5, written as 80, which is 128.
  EXPECT_EQ(light_hex(out, "soft"), "#ff000080");
  // The document does not define `ring`, so the reference is answered by the base, in its dark
  // appearance.
  EXPECT_EQ(dark_hex(out, "soft"), dark_hex(base, "ring"));
  // Names the document leaves out keep their default values.
  EXPECT_EQ(light_hex(out, "card"), light_hex(base, "card"));
}

TEST(ThemeTokens, TheTableFallsBackToTheDefaultTheme) {
  const std::shared_ptr<const Tokens> defaults = default_theme();
  // With nothing in the record, the colours and the radius come from the default theme, while the
  // fonts stay empty.
  const ThemeTokens from_empty = build_tokens(std::make_shared<const Tokens>());
  for (size_t i = 0; i < kColorTokens.size(); ++i) {
    EXPECT_EQ(from_empty.colors[i], defaults->colors.at(std::string(kColorTokens[i]))) << kColorTokens[i];
  }
  EXPECT_FLOAT_EQ(from_empty.radius, 10.0f);
  EXPECT_FALSE(from_empty.font_sans);
  EXPECT_FALSE(from_empty.font_mono);

  // A copy, so recolouring and erasing below does not touch the shared default record.
  auto theme = std::make_shared<Tokens>(*defaults);
  const AdaptiveColor red{tk::Hsla{0, 1, 0.5f, 1}, tk::Hsla{0, 1, 0.5f, 1}};
  // With the other colours red, a default colour in the table can only have come from the
  // fallback, which `ring` has to use once it is erased.
  for (auto& [name, color] : theme->colors) color = red;
  theme->colors.erase("ring");
  theme->colors["extra"] = red;
  theme->numbers.erase("radius");
  theme->fonts["font-mono"] = std::make_shared<const std::string>("Menlo");
  // Converting to a pointer to const keeps the same record, so the last check can compare pointers
  // and show that the table holds this record, not a copy.
  const std::shared_ptr<const Tokens> shared = theme;
  const ThemeTokens table = build_tokens(shared);
  EXPECT_EQ(table.color("ring"), defaults->colors.at("ring"));
  EXPECT_EQ(table.color("primary"), red);
  EXPECT_EQ(table.color("extra"), std::nullopt);  // reachable through the record only
  EXPECT_FLOAT_EQ(table.radius, 10.0f);
  EXPECT_FALSE(table.font_sans);
  // Stops the test here if the font is missing, since the next line reads through it.
  ASSERT_TRUE(table.font_mono);
  EXPECT_EQ(table.font_mono->view(), "Menlo");
  EXPECT_EQ(table.tokens, shared);
}

TEST(ThemeProvider, EachCallMakesItsOwnRecordOverTheDefault) {
  auto first = provide_theme(std::nullopt);
  auto second = provide_theme(std::nullopt);
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(first->warnings.empty());
  EXPECT_NE(&first->tokens, &second->tokens);
  EXPECT_EQ(first->tokens.colors.size(), 31u);

  auto rejected = provide_theme("{");
  ASSERT_FALSE(rejected);
  EXPECT_TRUE(rejected.error().message.starts_with("not JSON: "));

  auto themed = provide_theme(R"J({"cssVars": {"light": {"primary": "red"}, "dark": {"primary": 4}}})J");
  ASSERT_TRUE(themed);
  // The JSON number 4 appears in the warning as its text. It is no colour, so the light red serves
  // for both appearances.
  EXPECT_EQ(themed->warnings, Warnings{"`primary`: 4 is no color in the dark appearance"});
  EXPECT_EQ(light_hex(themed->tokens, "primary"), "#ff0000ff");
  // The default theme itself is unchanged.
  EXPECT_EQ(light_hex(*default_theme(), "primary"), light_hex(first->tokens, "primary"));
  // Makes the comparison above meaningful: the default primary is not red to begin with, so a
  // write into the shared record would show.
  EXPECT_NE(light_hex(*default_theme(), "primary"), "#ff0000ff");
}

}  // namespace
}  // namespace qel_base::theme
