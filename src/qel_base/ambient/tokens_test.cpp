/*
 * Checks that the token table is rebuilt exactly when the theme record changes, and that readers
 * follow the change. Themes are set on a fresh runtime per test, but the cache belongs to the
 * thread and outlives the fixture, so a test may start with a table left by an earlier one.
 */
#include "qel_base/ambient/tokens.h"

#include <gtest/gtest.h>

#include <memory>

#include "qel_core/ambient/ambient.h"
#include "qel_core/reactive/reactive_typed.h"

namespace qel_base::ambient {
namespace {

namespace r = qel_core::reactive;

class CurrentTokensTest : public ::testing::Test {
 protected:
  void SetUp() override { r::set_current_runtime(&rt_); }
  void TearDown() override { r::set_current_runtime(nullptr); }

  static std::shared_ptr<const theme::Tokens> theme_with_primary(float hue) {
    auto t = std::make_shared<theme::Tokens>();
    // The hue is the first number of both colours, so `at(0)[0]` in the tests reads back the
    // argument.
    t->colors.emplace("primary", theme::AdaptiveColor{{{hue, 1, 0.5f, 1}, {hue, 1, 0.25f, 1}}});
    return t;
  }

  r::ReactiveRuntime rt_;
};

TEST_F(CurrentTokensTest, OneTablePerThemeRecord) {
  auto theme = theme_with_primary(0.25f);
  ASSERT_TRUE(qel_core::ambient::set_tokens(rt_, theme));
  auto first = current_tokens();
  auto second = current_tokens();
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->get(), second->get());
  EXPECT_EQ((*first)->tokens, theme);
  EXPECT_EQ((*first)->color("primary")->at(0)[0], 0.25f);

  // Equal content in a new record is a new theme: a new table, and the
  // cache lets the old one go.
  std::weak_ptr<const theme::ThemeTokens> old = *first;
  // Both results share ownership of the old table. Unless they are released, `old` could not
  // expire even after the cache dropped it.
  first->reset();
  second->reset();
  ASSERT_TRUE(qel_core::ambient::set_tokens(rt_, theme_with_primary(0.25f)));
  auto third = current_tokens();
  ASSERT_TRUE(third);
  EXPECT_TRUE(old.expired());
  EXPECT_NE((*third)->tokens, theme);
}

TEST_F(CurrentTokensTest, AReaderFollowsTheThemeChange) {
  ASSERT_TRUE(qel_core::ambient::set_tokens(rt_, theme_with_primary(0.1f)));
  std::vector<float> seen;
  // The effect runs once when created, recording 0.1, and again when the second theme is set,
  // recording 0.6.
  r::create_effect(r::NodeKind::Effect, r::make_compute([&](r::ValueRef) -> r::Computed {
    auto table = current_tokens();
    if (!table) return std::unexpected(table.error());
    seen.push_back((*table)->color("primary")->at(0)[0]);
    return r::ValueRef();
  }));
  ASSERT_TRUE(qel_core::ambient::set_tokens(rt_, theme_with_primary(0.6f)));
  EXPECT_EQ(seen, (std::vector<float>{0.1f, 0.6f}));
}

using CurrentTokensDeathTest = CurrentTokensTest;

TEST_F(CurrentTokensDeathTest, StopsBeforeTheCoreSetsTheTokens) {
  EXPECT_DEATH((void)current_tokens(), "the core sets the tokens");
}

TEST_F(CurrentTokensTest, ANullThemeGivesTheDefaultTable) {
  ASSERT_TRUE(qel_core::ambient::set_tokens(rt_, nullptr));
  auto table = current_tokens();
  ASSERT_TRUE(table);
  EXPECT_EQ((*table)->tokens, theme::default_theme());
  // A null source equals the stored null source, so the second read is a cache hit.
  auto again = current_tokens();
  EXPECT_EQ(table->get(), again->get());
}

}  // namespace
}  // namespace qel_base::ambient
