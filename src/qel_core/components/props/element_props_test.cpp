/*
 * Runs one table of text pairs through both str_eq and row_key_eq, so that the cases where the two
 * differ stand side by side.
 */
#include "qel_core/components/props/element_props.h"

#include <gtest/gtest.h>

#include "qel_core/components/flow/element_builder.h"

namespace qel_core::core::components::inline props {
namespace {

TEST(StrRefTest, TextsAndKeysCompareByBytes) {
  struct Case {
    const char* what;
    StrRef a;
    StrRef b;
    bool texts_equal;
    bool keys_match;
  };
  const Case cases[] = {
      {"static and shared, same bytes", StrRef::from_static("row"), StrRef::copy_of("row"), true, true},
      {"two shared copies", StrRef::copy_of("row"), StrRef::copy_of("row"), true, true},
      {"other bytes", StrRef::from_static("row"), StrRef::from_static("rows"), false, false},
      {"both none", StrRef(), StrRef(), true, false},
      {"none and empty", StrRef(), StrRef::from_static(""), false, false},
      {"two empty texts", StrRef::from_static(""), StrRef::copy_of(""), true, true},
      {"a null shared text is none", StrRef::from_shared(nullptr), StrRef(), true, false},
  };
  for (const Case& tc : cases) {
    EXPECT_EQ(str_eq(tc.a, tc.b), tc.texts_equal) << tc.what;
    // The two answers part only where both sides are none: the texts are equal, but an absent key
    // matches nothing, not even another absent key.
    EXPECT_EQ(row_key_eq(tc.a, tc.b), tc.keys_match) << tc.what;
  }
}

}  // namespace
}  // namespace qel_core::core::components::props
