// Theme application through the core: what a token change compiles again,
// what it leaves, and what the default font family's change measures again.
#include "qel_core/state/theme_application.h"

#include <gtest/gtest.h>

#include "qel_core/commands/prop_test_values.h"
#include "qel_core/frame/frame_test_support.h"

namespace qel_core::state {
namespace {

using commands::testing::pv;
using commands::testing::shared;
using messages::PropKind;
namespace tk = tokens;

// Hue is a fraction of a turn: 0 is red and 2/3 (240 degrees) blue. At full saturation and half
// lightness they pack to 0xFF0000FF and 0x0000FFFF, the backgrounds expected below.
constexpr tk::Hsla kRed{0.0f, 1.0f, 0.5f, 1.0f};
constexpr tk::Hsla kBlue{2.0f / 3.0f, 1.0f, 0.5f, 1.0f};

// Each call makes a new record, so two calls with the same entries give sets that are equal in
// content but not in pointer.
TokensRef colors(std::initializer_list<std::pair<const char*, tk::Hsla>> entries,
                 std::optional<const char*> sans = std::nullopt) {
  auto t = std::make_shared<tk::Tokens>();
  // Both schemes get the same colour, so the expected backgrounds do not depend on the scheme in
  // force.
  for (const auto& [name, c] : entries) t->colors[name] = {c, c};
  if (sans) t->fonts[std::string(kDefaultFontRole)] = std::make_shared<const std::string>(*sans);
  return t;
}

// Two elements under the root: 2 uses a theme colour, 4 only padding. The recompile counts rest on
// this pair: a change of colour values compiles one of them, any other class change both.
struct ThemeApplication : frame::testing::CoreFixture, ::testing::Test {
  ThemeApplication() {
    for (records::NodeId id : {2, 4}) {
      create(id);
      insert(1, id);
    }
    apply({messages::SetNativeProp{2, pv(PropKind::Class, shared("bg-primary"))}});
    apply({messages::SetNativeProp{4, pv(PropKind::Class, shared("p-4"))}});
  }
  const tree::ElementNode& node(records::NodeId id) { return core.tree().element(key(id)); }
  css::PackedColor background(records::NodeId id) {
    return node(id).computed_style->background_color;
  }
  // Counts over all the view commands the dispatcher still holds, so the expected numbers are
  // running totals, not commands per step.
  std::size_t token_commands() {
    std::size_t n = 0;
    for (const messages::ViewCommand& c : core.dispatcher.view_commands()) {
      n += std::holds_alternative<messages::TokensCommand>(c.data) ? 1 : 0;
    }
    return n;
  }
};

TEST_F(ThemeApplication, AColourChangeCompilesOnlyWhatUsesThemeColours) {
  set_base_tokens(core, colors({{"primary", kRed}, {"muted", kBlue}}));
  EXPECT_EQ(background(2), 0xFF0000FFu);
  EXPECT_EQ(token_commands(), 1u);
  const std::uint64_t after_first = core.theme.recompiled;
  // Kept to compare addresses: the same pointer later means the classes of 4 were not compiled
  // again.
  const style::utility::CompiledClasses* layout_only = node(4).class_state.classes.get();

  // An equal set, as a new record: one comparison, nothing else.
  set_base_tokens(core, colors({{"primary", kRed}, {"muted", kBlue}}));
  EXPECT_EQ(core.theme.recompiled, after_first);
  EXPECT_EQ(token_commands(), 1u);

  set_base_tokens(core, colors({{"primary", kBlue}, {"muted", kBlue}}));
  EXPECT_EQ(core.theme.recompiled, after_first + 1) << "only the theme-colour classes";
  EXPECT_EQ(background(2), 0x0000FFFFu);
  EXPECT_EQ(node(4).class_state.classes.get(), layout_only) << "the layout-only classes stay as compiled";
  EXPECT_EQ(token_commands(), 2u);

  // A renamed colour changes the names: everything compiles again.
  set_base_tokens(core, colors({{"primary", kBlue}, {"accent", kRed}}));
  // One from the colour change before plus two for this step. Both sets hold two colours, so the
  // sizes agree and only the missing name "muted" reveals the change.
  EXPECT_EQ(core.theme.recompiled, after_first + 3);
  EXPECT_NE(node(4).class_state.classes.get(), layout_only);
  EXPECT_EQ(background(2), 0x0000FFFFu);
}

// The class list is part of what a colour change compiles again: a theme
// colour named only in the list follows the change, and the class string
// stays with it.
TEST_F(ThemeApplication, AColourNamedInTheClassListFollowsTheChange) {
  create(6);
  insert(1, 6);
  apply({messages::SetNativeProp{6, pv(PropKind::Class, shared("opacity-50"))}});
  // The only use of a theme colour on element 6 is in its list; the class string names none.
  apply({messages::SetNativeProp{
      6, pv(PropKind::ClassList, commands::testing::record(messages::TextList{shared("bg-primary")}))}});
  set_base_tokens(core, colors({{"primary", kRed}}));
  EXPECT_EQ(background(6), 0xFF0000FFu);
  set_base_tokens(core, colors({{"primary", kBlue}}));
  EXPECT_EQ(background(6), 0x0000FFFFu);
  EXPECT_EQ(node(6).computed_style->opacity, 0.5f);
}

// Components read the tokens in force from the ambient environment: the
// same record the classes compile against, written only when it changed.
TEST_F(ThemeApplication, TheAmbientTokensAreTheEffectiveRecordAndChangeOnlyWithIt) {
  // Reading the ambient tokens and creating the effect below happen in this runtime.
  reactive::RuntimeScope scope(runtime);
  set_base_tokens(core, colors({{"primary", kRed}}));
  ASSERT_TRUE(ambient::current_tokens());
  EXPECT_EQ(*ambient::current_tokens(), core.theme.tokens);
  int reads = 0;
  namespace r = reactive;
  (void)r::create_effect(r::NodeKind::Effect, r::make_compute([&](r::ValueRef) -> r::Computed {
                           (void)ambient::current_tokens();
                           // Goes up once when the effect is created and again whenever the tokens
                           // it read are written, which makes it a count of ambient writes.
                           ++reads;
                           return r::ValueRef();
                         }));
  ASSERT_EQ(reads, 1);
  set_base_tokens(core, colors({{"primary", kRed}}));
  EXPECT_EQ(reads, 1) << "equal tokens are not handed on";
  set_override_tokens(core, colors({{"primary", kBlue}}));
  // The effect has run again by the time the setter returns.
  EXPECT_EQ(reads, 2);
  const TokensRef now = *ambient::current_tokens();
  EXPECT_EQ(now, core.theme.tokens);
  EXPECT_EQ(now->colors.at("primary")[0], kBlue) << "the override laid over the base";
}

TEST_F(ThemeApplication, TheOverrideLaysOverTheBaseAndGoesWithIt) {
  set_base_tokens(core, colors({{"primary", kRed}}));
  set_override_tokens(core, colors({{"primary", kBlue}}));
  EXPECT_EQ(background(2), 0x0000FFFFu);
  // The base stayed stored while it was covered, so clearing the override brings red back without
  // setting the base again.
  set_override_tokens(core, nullptr);
  EXPECT_EQ(background(2), 0xFF0000FFu);
}

TEST_F(ThemeApplication, TheDefaultFontFamilyMeasuresEveryTextAgain) {
  paragraph(6, 7, "hello");
  insert(1, 6);
  set_base_tokens(core, colors({{"primary", kRed}}, "Inter"));
  ASSERT_TRUE(core.tree().class_context().default_font_family);
  // Drains the tree's list of dirty nodes and swaps the element's bits for 0, so each call reports
  // only what was marked since the one before. The mask keeps the bit for measuring a text block.
  auto take_text_dirty = [&] {
    (void)core.tree().take_dirty_nodes();
    return std::exchange(core.tree().element_mut(key(6)).dirty, 0) & 0x4u;
  };
  (void)take_text_dirty();
  // The colours are unchanged; only the font role goes, which turns the family from "Inter" to
  // none.
  set_base_tokens(core, colors({{"primary", kRed}}));
  EXPECT_FALSE(core.tree().class_context().default_font_family);
  EXPECT_EQ(take_text_dirty(), 0x4u) << "removing font-sans measures the text again";
  // Equal in content to the set in force, so apply_theme returns at its comparison and marks
  // nothing.
  set_base_tokens(core, colors({{"primary", kRed}}));
  EXPECT_EQ(take_text_dirty(), 0u) << "removing it again changes nothing";
}

TEST(ClassThemeChange, TellsColourValuesFromNamesAndOtherTables) {
  const tk::Tokens a = *colors({{"primary", kRed}});
  tk::Tokens number = a;
  // The colours stay identical, so the result can only come from the numbers table.
  number.numbers["radius"] = 4;
  struct Case {
    tk::Tokens next;
    std::uint16_t change;
  };
  // Each set is compared with {primary: red}. Replacing primary by brand keeps the size and fails
  // on the name, adding brand fails on the size, and the last case differs in its fonts alone.
  const Case cases[] = {
      {a, kNoThemeChange},
      {*colors({{"primary", kBlue}}), kThemeColorsChanged},
      {*colors({{"brand", kRed}}), kThemeChangedAll},
      {*colors({{"primary", kRed}, {"brand", kRed}}), kThemeChangedAll},
      {number, kThemeChangedAll},
      {*colors({{"primary", kRed}}, "Inter"), kThemeChangedAll},
  };
  for (const Case& c : cases) EXPECT_EQ(class_theme_change(a, c.next), c.change);
}

}  // namespace
}  // namespace qel_core::state
