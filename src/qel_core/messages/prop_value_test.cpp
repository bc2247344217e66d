/*
 * Fixes the number codes of chosen prop kinds while compiling, and checks while running exactly
 * which kinds have a sub-kind.
 */
#include "qel_core/messages/prop_value.h"

#include <gtest/gtest.h>

#include <vector>

namespace qel_core::messages {
namespace {

// A change to the enum that shifts one of these codes stops the build.
static_assert(to_byte(PropKind::Component) == 0);
static_assert(to_byte(PropKind::NativeComponentProp) == 3);
static_assert(to_byte(PropKind::NativeAnimatedProp) == 4);
static_assert(to_byte(PropKind::Horizontal) == 24);
static_assert(to_byte(PropKind::Count) == 28);
static_assert(to_byte(PropKind::Slot) == 30);
static_assert(to_byte(PropKind::Inverted) == 34);
static_assert(to_byte(PropKind::ContentStyle) == 41);
static_assert(to_byte(PropKind::CellIndex) == 46);
static_assert(to_byte(PropKind::ActiveStyle) == 84);
static_assert(to_byte(PropKind::FocusVisibleStyle) == 94);
static_assert(to_byte(PropKind::Keymap) == 103);
static_assert(to_byte(PropKind::AccessibilityGroup) == 121);
static_assert(to_byte(PropKind::TestId) == 122);
static_assert(to_byte(PropKind::PopoverGroup) == 145);
static_assert(to_byte(PropKind::WebViewVideoGroup) == 147);
static_assert(to_byte(PropKind::Lang) == 148);
// With Lang at 148 the count must be 149, so a kind added after it has to be reflected here.
static_assert(to_byte(PropKind::Lang) + 1 == kPropKindCount);

TEST(PropValueTest, GroupedKindsCompareBySubKind) {
  std::vector<int> grouped;
  // Walking the codes from 0 to 148 and comparing whole lists catches a missing kind as well as an
  // extra one.
  for (std::size_t k = 0; k < kPropKindCount; ++k) {
    if (has_sub_kind(static_cast<PropKind>(k))) grouped.push_back(static_cast<int>(k));
  }
  EXPECT_EQ(grouped, (std::vector{25, 111, 121, 143, 144, 145, 147}));
}

}  // namespace
}  // namespace qel_core::messages
