/*
 * Checks the named-value list of a native component and the accent colour entry derived from the
 * style. The first test works on a bare record; the fixture tests build a tree, give an element a
 * computed style by hand and call `sync_accent_color` themselves, then look at the record and the
 * element's dirty bits. `settle` empties the changed names and the dirty bits, so that later
 * checks see only what the next calls did.
 */
#include "qel_core/tree/native_values.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qel_core/style/computed_style.h"
#include "qel_core/tree/dirty_bits.h"
#include "qel_core/tree/element_tree.h"

namespace qel_core::tree {
namespace {

messages::SharedText text(std::string s) { return std::make_shared<const std::string>(std::move(s)); }
std::shared_ptr<const qel_util::JsonValue> json(std::string s) {
  return std::make_shared<const qel_util::JsonValue>(std::move(s));
}

std::vector<std::string> names(const std::vector<messages::SharedText>& list) {
  std::vector<std::string> out;
  for (const auto& n : list) out.push_back(*n);
  return out;
}

TEST(NativeValues, SetReplaceAndRemoveListEachChangedNameOnce) {
  NativeComponentRecord r;
  EXPECT_TRUE(set_native_value(r, text("a"), json("1"), true));
  EXPECT_TRUE(set_native_value(r, text("b"), json("2"), true));
  EXPECT_TRUE(set_native_value(r, text("c"), json("3"), true));
  // An equal value, given as another object, changes nothing when equal
  // values are skipped, and is stored again when they are not.
  r.changed.clear();
  // `json` makes a new object on each call, so the match has to come from comparing contents, not
  // pointers.
  EXPECT_FALSE(set_native_value(r, text("b"), json("2"), true));
  EXPECT_TRUE(r.changed.empty());
  EXPECT_TRUE(set_native_value(r, text("b"), json("2"), false));
  EXPECT_TRUE(set_native_value(r, text("b"), json("4"), true));
  EXPECT_TRUE(set_native_value(r, text("b"), json("5"), true));
  // Three stores since the clear, yet one entry: the name is looked for in `changed` before it is
  // added.
  EXPECT_EQ(names(r.changed), std::vector<std::string>{"b"});
  // Removing takes the last entry into the gap.
  EXPECT_TRUE(set_native_value(r, text("a"), nullptr, true));
  // With a, b, c at 0, 1, 2, removing a moves c from 2 to 0 and leaves b at 1.
  ASSERT_EQ(r.values.size(), 2u);
  EXPECT_EQ(*r.values[0].first, "c");
  EXPECT_EQ(*r.values[1].first, "b");
  EXPECT_EQ(*r.values[1].second, qel_util::JsonValue("5"));
  EXPECT_FALSE(set_native_value(r, text("a"), nullptr, false));
  // Names stand in the order of their first change since the clear; the failed second removal adds
  // nothing.
  EXPECT_EQ(names(r.changed), (std::vector<std::string>{"b", "a"}));
}

struct AccentFixture : ::testing::Test {
  ElementTree tree;
  std::uint32_t root = tree.create_element(2, ElementKind::view, kDefaultLayoutStyle);
  // Initialised by calling `make`, which uses `tree`, so `tree` has to be declared above it.
  std::uint32_t native = make(4, NodeKind::Native, true);

  std::uint32_t make(records::NodeId id, NodeKind kind, bool record) {
    const std::uint32_t k = tree.create_element(id, ElementKind::view, kDefaultLayoutStyle, kind);
    if (record) node_extra_mut(tree.element_mut(k)).native_component = std::make_unique<NativeComponentRecord>();
    return k;
  }
  void accent(std::uint32_t k, std::optional<std::uint32_t> colour) {
    auto s = std::make_shared<style::ComputedStyle>(style::make_computed_style());
    if (colour) s->accent_color = {1, *colour};
    tree.element_mut(k).computed_style = std::move(s);
  }
  NativeComponentRecord& record() { return *tree.element_mut(native).extra->native_component; }
  void settle() {
    record().changed.clear();
    tree.element_mut(native).dirty = 0;
  }
  bool marked() const { return (tree.element(native).dirty & dirty::kNativeProps) != 0; }
};

TEST_F(AccentFixture, TheValueFollowsTheStyleAndAnUnchangedColourQueuesNothing) {
  accent(native, 0x0A0B0CFFu);
  sync_accent_color(tree, native);
  ASSERT_EQ(record().values.size(), 1u);
  EXPECT_EQ(*record().values[0].first, "accentColor");
  EXPECT_EQ(*record().values[0].second, qel_util::JsonValue("0x0A0B0CFF"));
  EXPECT_EQ(names(record().changed), std::vector<std::string>{"accentColor"});
  EXPECT_TRUE(marked());

  settle();
  // The same colour in a new style object: the sync builds a new text and must find it equal to
  // the stored one.
  accent(native, 0x0A0B0CFFu);
  sync_accent_color(tree, native);
  EXPECT_TRUE(record().changed.empty());
  EXPECT_FALSE(marked());

  accent(native, 0xFFEE00FFu);
  sync_accent_color(tree, native);
  EXPECT_EQ(*record().values[0].second, qel_util::JsonValue("0xFFEE00FF"));
  EXPECT_TRUE(marked());

  // Cleared: the entry goes and the name is still reported as changed.
  settle();
  accent(native, std::nullopt);
  sync_accent_color(tree, native);
  EXPECT_TRUE(record().values.empty());
  EXPECT_EQ(names(record().changed), std::vector<std::string>{"accentColor"});
  EXPECT_TRUE(marked());
  settle();
  // The entry is already gone, so this removal finds nothing and leaves the node unmarked.
  sync_accent_color(tree, native);
  EXPECT_FALSE(marked());
}

TEST_F(AccentFixture, ElementsWithoutANativePropListAreLeftAlone) {
  const std::uint32_t plain = make(6, NodeKind::View, false);
  accent(plain, 0x112233FFu);
  tree.element_mut(plain).dirty = 0;
  sync_accent_color(tree, plain);
  // The sync must not create the extra part just to find that there is no record.
  EXPECT_EQ(tree.element(plain).extra, nullptr);
  EXPECT_EQ(tree.element(plain).dirty, 0u);
}

}  // namespace
}  // namespace qel_core::tree
