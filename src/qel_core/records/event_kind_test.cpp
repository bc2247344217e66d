/*
 * Pins the numbers and spellings of the event kinds, partly at compile time and partly by walking
 * the values from 0 up to kKindCount. The static_asserts stop the build when a listed number
 * shifts. The tests then hold the tables against one another: enumerator names against canonical
 * names, prop names against canonical names, and the lookup from prop name back to kind.
 */
#include "qel_core/records/event_kind.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace qel_core::records {
namespace {

// Numbers that other records and the script's listener bits rely on.
static_assert(to_byte(EventKind::Press) == 0);
static_assert(to_byte(EventKind::Error) == 8);
static_assert(to_byte(EventKind::ChangeText) == 9);
static_assert(to_byte(EventKind::PressDown) == 13);
static_assert(to_byte(EventKind::PressUp) == 14);
static_assert(to_byte(EventKind::ViewableItemsChange) == 31);
static_assert(to_byte(EventKind::BackPress) == 32);
static_assert(to_byte(EventKind::Touch) == 39);
static_assert(to_byte(EventKind::BackRequest) == 46);
static_assert(to_byte(EventKind::KeyCommand) == 49);
static_assert(to_byte(EventKind::Menu) == 50);
static_assert(to_byte(EventKind::UrlScheme) == 73);
static_assert(to_byte(EventKind::Wheel) == 78);
static_assert(to_byte(EventKind::DetentChange) == 90);
static_assert(to_byte(EventKind::Ready) == 97);
// The numbers start at 0 and have no gaps, so the count is one more than Ready's 97. The loops
// below follow the constant, but the literal 98 and the total of 83 in the tests have to be
// updated by hand when kinds are added.
static_assert(kKindCount == 98);
// These two lines compile only while both functions stay constexpr. They also show one kind under
// two spellings: "onPressIn" is canonical, "onPressDown" is the prop.
static_assert(canonical_name(EventKind::PressDown) == "onPressIn");
static_assert(kind_for_prop_name("onPressDown") == EventKind::PressDown);

TEST(EventKindTest, EveryKindHasAllNamesAndOnlyKindsHaveThem) {
  for (std::size_t i = 0; i < kKindCount; ++i) {
    auto kind = from_byte(static_cast<std::uint8_t>(i));
    // An ASSERT, because the next lines dereference the optional and must not run on an empty one.
    ASSERT_TRUE(kind.has_value()) << i;
    EXPECT_FALSE(name(*kind).empty()) << i;
    EXPECT_TRUE(canonical_name(*kind).starts_with("on")) << i;
  }
  // 98 is the first value past the end and 255 the largest a byte holds, so both edges of the
  // rejected range are covered.
  EXPECT_FALSE(from_byte(98).has_value());
  EXPECT_FALSE(from_byte(255).has_value());
  // The name functions must answer out-of-range values with an empty name, not index past their
  // tables.
  EXPECT_EQ(name(static_cast<EventKind>(98)), "");
  EXPECT_EQ(canonical_name(static_cast<EventKind>(200)), "");
  EXPECT_EQ(prop_name(static_cast<EventKind>(255)), "");
}

TEST(EventKindTest, NamesAreDistinctWithinEachTable) {
  std::set<std::string_view> names, canonical;
  for (std::size_t i = 0; i < kKindCount; ++i) {
    auto kind = static_cast<EventKind>(i);
    // insert reports false in second when the name is already in the set, so a duplicate fails at
    // the later of the two kinds.
    EXPECT_TRUE(names.insert(name(kind)).second) << name(kind);
    EXPECT_TRUE(canonical.insert(canonical_name(kind)).second) << canonical_name(kind);
  }
}

TEST(EventKindTest, NamesAtFixedKinds) {
  struct Case {
    EventKind kind;
    std::string_view name;
    std::string_view canonical;
  };
  const Case cases[] = {
      {EventKind::Press, "Press", "onPress"},
      {EventKind::ChangeText, "ChangeText", "onChangeText"},
      {EventKind::PressDown, "PressDown", "onPressIn"},
      {EventKind::PressUp, "PressUp", "onPressOut"},
      {EventKind::Touch, "Touch", "onTouch"},
      {EventKind::BackRequest, "BackRequest", "onBackRequest"},
      {EventKind::Menu, "Menu", "onMenu"},
      {EventKind::Wheel, "Wheel", "onWheel"},
      {EventKind::DetentChange, "DetentChange", "onDetentChange"},
      {EventKind::Ready, "Ready", "onReady"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(name(c.kind), c.name);
    EXPECT_EQ(canonical_name(c.kind), c.canonical);
  }
}

// The canonical name is "on" followed by the enumerator name, except for the
// two press kinds.
TEST(EventKindTest, CanonicalNameFollowsEnumeratorNameExceptPressInOut) {
  for (std::size_t i = 0; i < kKindCount; ++i) {
    auto kind = static_cast<EventKind>(i);
    // The rule would give "onPressDown" and "onPressUp" here, but the canonical names are
    // "onPressIn" and "onPressOut".
    if (kind == EventKind::PressDown || kind == EventKind::PressUp) continue;
    EXPECT_EQ(canonical_name(kind), "on" + std::string(name(kind))) << i;
  }
}

TEST(EventKindTest, PropNamesDifferFromCanonicalNamesOnlyAsDecided) {
  struct Alias {
    EventKind kind;
    std::string_view prop;
  };
  const Alias aliases[] = {
      {EventKind::ChangeText, "onChange"},   {EventKind::SubmitEditing, "onSubmit"},
      {EventKind::PressDown, "onPressDown"}, {EventKind::PressUp, "onPressUp"},
      {EventKind::BackRequest, "onBackPress"},
  };
  // Kinds by number that have no prop. 32 is BackPress: its canonical name "onBackPress" serves as
  // the prop of BackRequest, so giving 32 a prop of that name would make the lookup ambiguous.
  const std::set<int> without_prop = {21, 22, 23, 32, 76, 77, 80, 85, 87, 88, 89, 93, 94, 95, 96};

  int with_prop = 0;
  for (std::size_t i = 0; i < kKindCount; ++i) {
    auto kind = static_cast<EventKind>(i);
    std::string_view expected = canonical_name(kind);
    for (const auto& a : aliases) {
      if (a.kind == kind) expected = a.prop;
    }
    // Runs after the alias step, so a kind listed here expects an empty name whatever was chosen
    // before.
    if (without_prop.contains(static_cast<int>(i))) expected = "";
    EXPECT_EQ(prop_name(kind), expected) << i;
    // An empty prop name stands for no prop and cannot be looked up, so the round trip is checked
    // just for the others.
    if (!prop_name(kind).empty()) {
      ++with_prop;
      EXPECT_EQ(kind_for_prop_name(prop_name(kind)), kind) << prop_name(kind);
    }
  }
  // 98 kinds less the 15 in without_prop.
  EXPECT_EQ(with_prop, 83);
}

TEST(EventKindTest, PropNameLookupIsExact) {
  EXPECT_EQ(kind_for_prop_name("onChange"), EventKind::ChangeText);
  EXPECT_EQ(kind_for_prop_name("onBackPress"), EventKind::BackRequest);
  EXPECT_EQ(kind_for_prop_name("onPress"), EventKind::Press);
  EXPECT_EQ(kind_for_prop_name("onTouch"), EventKind::Touch);
  EXPECT_EQ(kind_for_prop_name("onNavigationStateChange"), EventKind::NavigationStateChange);
  // Canonical names that are not prop names.
  for (std::string_view s : {"onChangeText", "onSubmitEditing", "onPressIn", "onPressOut", "onBackRequest"}) {
    EXPECT_FALSE(kind_for_prop_name(s).has_value()) << s;
  }
  // Kinds that no prop selects, spelt as their canonical names.
  for (std::string_view s : {"onDismiss", "onShow", "onWindow", "onDownloadEnd", "onEditAction", "onFloatingCursor"}) {
    EXPECT_FALSE(kind_for_prop_name(s).has_value()) << s;
  }
  // Near misses: empty, the bare prefix, wrong case at either end of the prefix, a trailing space,
  // an unknown name and a name one letter short.
  for (std::string_view s : {"", "on", "onpress", "OnPress", "onPress ", "onFoo", "onPres"}) {
    EXPECT_FALSE(kind_for_prop_name(s).has_value()) << s;
  }
}

}  // namespace
}  // namespace qel_core::records
