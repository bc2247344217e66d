#include "qel_core/style/shared_entries.h"

#include <gtest/gtest.h>

namespace qel_core::style {
namespace {

StyleValue shared_entries_opacity(float v) {
  return DeclarationEntry{PropertyId::Opacity, DeclaredValue(ValueKind::PlainNumber, Number{v})};
}

TEST(SharedEntriesTest, CopiesShareUntilOneChanges) {
  SharedEntries empty;
  EXPECT_TRUE(empty.empty());
  EXPECT_TRUE(empty.shares(SharedEntries(StyleEntries{}))) << "empty lists hold nothing";

  SharedEntries kept(StyleEntries{shared_entries_opacity(0.5f)});
  SharedEntries copy = kept;
  EXPECT_TRUE(copy.shares(kept));
  ASSERT_EQ(copy.size(), 1u);

  copy.push_back(shared_entries_opacity(0.25f));
  EXPECT_FALSE(copy.shares(kept)) << "a change copies a shared list first";
  EXPECT_EQ(kept.size(), 1u) << "the other holder keeps its list";
  EXPECT_EQ(copy.size(), 2u);

  // A list held once is changed in place.
  const StyleValue* before = copy.data();
  copy.edit().reserve(2);
  EXPECT_EQ(copy.data(), before);
}

}  // namespace
}  // namespace qel_core::style
