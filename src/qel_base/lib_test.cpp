/*
 * Registers the library into a fresh object and inspects what ends up in it: names, identities,
 * flags, module functions and the theme provider's answers. Each test builds its own through
 * base_library, because registering into the same object twice stops the process, as the last test
 * shows.
 */
#include "qel_base/lib.h"

#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace qel_base {
namespace {

namespace lib = qel_core::components::library;

// The name is set before registering because the message for a duplicate type quotes it.
lib::ComponentLibrary base_library() {
  lib::ComponentLibrary library;
  library.ui_set_name = std::string(kModuleName);
  register_library(library);
  return library;
}

// Sorted, so that the comparison does not depend on the iteration order of the component map.
std::vector<std::string> script_names(const lib::ComponentLibrary& library) {
  std::vector<std::string> names;
  for (const auto& [type_name, registered] : *library.components) names.push_back(registered.descriptor->script_name);
  std::sort(names.begin(), names.end());
  return names;
}

TEST(QelBase, RegistersItsTwentySixTypesUnderTheirScriptNames) {
  lib::ComponentLibrary library = base_library();
  EXPECT_THAT(script_names(library),
              ::testing::ElementsAre("Accordion", "AccordionHeader", "AccordionItem", "AccordionPanel",
                                     "AccordionTrigger", "Avatar", "AvatarGroup", "Button", "Checkbox", "Collapsible",
                                     "Link", "Pagination", "Progress", "Radio", "RadioGroup", "Scrollbar", "Slider",
                                     "Switch", "Tab", "Tabs", "TitleBar", "Toggle", "ToggleGroup", "Toolbar",
                                     "ToolbarGroup", "ToolbarSeparator"));
  // The map is keyed by full type name, which lets each entry be checked against type_identity for
  // that same name.
  for (const auto& [type_name, registered] : *library.components) {
    EXPECT_EQ(registered.descriptor->flag, 0) << type_name;
    EXPECT_EQ(registered.entry.type_id, type_identity(type_name)) << type_name;
  }
  // Overlays stay out until register_overlays is called.
  EXPECT_FALSE(library.components->contains("qel_base::popover::Popover"));
}

TEST(QelBase, ScrollbarIsAComponentAndAModule) {
  lib::ComponentLibrary library = base_library();
  ASSERT_TRUE(library.modules->contains("Scrollbar"));
  ASSERT_TRUE(library.modules->contains("AlertDialog"));
  const lib::ModuleEntry& scrollbar = library.modules->at("Scrollbar");
  EXPECT_EQ(scrollbar.path, "qel_base::scrollbar::Scrollbar");
  // Fatal on a mismatch, since indexing an empty vector on the next line would be undefined.
  ASSERT_EQ(scrollbar.module->functions.size(), 1u);
  const lib::ModuleFunction& set_theme = scrollbar.module->functions[0];
  EXPECT_EQ(set_theme.name, "setTheme");
  EXPECT_EQ(set_theme.call_kind, 1u);
  EXPECT_EQ(set_theme.call_word, -1);
  EXPECT_EQ(set_theme.kind_byte, 1);
  ASSERT_EQ(set_theme.arguments.size(), 1u);
  EXPECT_EQ(set_theme.arguments[0].name, "theme");
  EXPECT_EQ(set_theme.arguments[0].optional, 1);
  const lib::ModuleFunction& show = library.modules->at("AlertDialog").module->functions.at(0);
  EXPECT_EQ(show.name, "show");
  EXPECT_EQ(show.call_kind, 2u);
  EXPECT_EQ(show.call_word, 0);
  EXPECT_EQ(show.kind_byte, 2);
  EXPECT_EQ(show.arguments.at(0).name, "options");
  EXPECT_EQ(show.arguments.at(0).optional, 0);
}

TEST(QelBase, OverlaysComeWithTheirFlags) {
  lib::ComponentLibrary library = base_library();
  register_overlays(library);
  // 26 component types plus four overlays; a name shared between the two sets would make the total
  // smaller.
  EXPECT_EQ(library.components->size(), 30u);
  for (const OverlayType& overlay : kOverlayTypes) {
    EXPECT_EQ(library.components->at(std::string(overlay.type_name)).descriptor->flag, overlay.flag);
  }
  // The loop compares against the very table that registration read, so it would follow a changed
  // flag; this literal would not.
  EXPECT_EQ(library.components->at("qel_base::tooltip::Tooltip").descriptor->flag, 0);
}

TEST(QelBase, TheThemeProviderReadsDocumentsOverTheDefaultTheme) {
  lib::ComponentLibrary library = base_library();
  ASSERT_TRUE(library.theme_provider);
  auto defaults = library.theme_provider(std::nullopt);
  ASSERT_TRUE(defaults);
  // The baseline for the count below: the document's "brand" is added to these 31 colors, giving
  // 32.
  EXPECT_EQ(defaults->tokens->colors.size(), 31u);
  EXPECT_TRUE(defaults->warnings.empty());
  auto themed = library.theme_provider(R"J({"cssVars": {"light": {"brand": "red", "x": []}}})J");
  ASSERT_TRUE(themed);
  EXPECT_EQ(themed->tokens->colors.size(), 32u);
  // The array under "x" is no CSS value. It costs one warning and adds no color, while "brand"
  // beside it still takes effect.
  EXPECT_EQ(themed->warnings, std::vector<std::string>{"cssVars.light.x: expected a CSS value, got []"});
  // Text that does not parse refuses the whole document, unlike a single bad entry.
  auto refused = library.theme_provider("[");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().starts_with("not JSON: ")) << refused.error();
}

TEST(QelBaseDeathTest, RegisteringTwiceStopsNamingTheLibrary) {
  lib::ComponentLibrary library = base_library();
  // Accordion is named because it is the first type registered. The death test runs the call in a
  // child process, so this process goes on.
  EXPECT_DEATH(register_library(library), "component `qel_base::accordion::Accordion` is registered twice in `qel/base`");
}

}  // namespace
}  // namespace qel_base
