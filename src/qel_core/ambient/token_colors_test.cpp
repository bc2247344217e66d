/*
 * Checks token colours through a real runtime: an effect reads the memo while the scheme and theme
 * change, and death tests cover reads made before the core has set its state. The fixture makes
 * its runtime current for each test, and its helpers supply one-token themes and the scheme.
 */
#include "qel_core/ambient/token_colors.h"

#include <gtest/gtest.h>

#include <memory>

#include "qel_core/reactive/reactive_typed.h"

namespace qel_core::ambient {
namespace {

namespace r = reactive;

class TokenColorsTest : public ::testing::Test {
 protected:
  void SetUp() override { r::set_current_runtime(&rt_); }
  // Runs before rt_ is destroyed, so no pointer to a dead runtime stays current.
  void TearDown() override { r::set_current_runtime(nullptr); }

  static ThemeTokensRef theme_with(std::string name, tokens::SchemeColors colors) {
    auto t = std::make_shared<tokens::Tokens>();
    t->colors.emplace(std::move(name), colors);
    return t;
  }
  void set_scheme(bool dark) {
    AmbientEnvironment e;
    e.color_scheme = dark;
    ASSERT_TRUE(set_environment(rt_, e));
  }

  r::ReactiveRuntime rt_;
};

TEST_F(TokenColorsTest, FollowsTheSchemeAndTheTheme) {
  set_scheme(false);
  // Light is hue 0, opaque red; dark is hue 0.5, cyan, whose alpha 0.5 becomes 80 in hex (128 of
  // 255).
  ASSERT_TRUE(set_tokens(rt_, theme_with("primary", {{{0, 1, 0.5f, 1}, {0.5f, 1, 0.5f, 0.5f}}})));
  const r::ReactiveHandle memo = token_color_memo("primary");
  std::string seen;
  int runs = 0;
  r::create_effect(r::NodeKind::Effect, r::make_compute([&](r::ValueRef) -> r::Computed {
                     auto v = r::get<qel_util::JsonValue>(memo, "a memo", true);
                     if (!v) return std::unexpected(v.error());
                     seen = v->is_null() ? "null" : *v->as_string();
                     ++runs;
                     return r::ValueRef();
                   }));
  EXPECT_EQ(seen, "#FF0000");
  set_scheme(true);
  EXPECT_EQ(seen, "#00FFFF80") << "the dark colour after a scheme switch";
  ASSERT_TRUE(set_tokens(rt_, theme_with("background", {})));
  EXPECT_EQ(seen, "null") << "a theme without the token";
  // One run at creation, one for the scheme and one for the theme.
  EXPECT_EQ(runs, 3);
}

using TokenColorsDeathTest = TokenColorsTest;

TEST_F(TokenColorsDeathTest, TheCoreSetsTokensAndEnvironmentFirst) {
  auto run = [] { (void)token_color("primary"); };
  EXPECT_DEATH(run(), "the core sets the tokens");
  // The token must exist here, as a missing one returns null before the scheme is read.
  ASSERT_TRUE(set_tokens(rt_, theme_with("primary", {})));
  EXPECT_DEATH(run(), "the core sets the environment before components run");
}

}  // namespace
}  // namespace qel_core::ambient
