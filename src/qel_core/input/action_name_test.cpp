/*
 * Checks accepted names and the exact refusal message.
 */
#include "qel_core/input/action_name.h"

#include <gtest/gtest.h>

namespace qel_core::actions {
namespace {

TEST(ActionName, AcceptsNamespaceAndCapitalisedName) {
  for (std::string_view ok : {"editor::Rename", "a_1::B2", "x::Y_z9"}) EXPECT_EQ(parse_action_name(ok), ok);
  // Covers a lower-case name, an empty half, a missing, single-colon or repeated separator, a
  // space, a hyphen and a non-ASCII letter.
  for (std::string_view bad : {"editor::rename", "::Rename", "editor::", "editor", "editor::Re::Name",
                               " editor::Rename", "ed-itor::Rename", "editor:Rename", "editor::Ré"}) {
    auto r = parse_action_name(bad);
    // Stops here on an accepted text, because error() requires a refusal.
    ASSERT_FALSE(r.has_value()) << bad;
    EXPECT_EQ(r.error(), std::string(bad) +
                             " is not an action name: write it as namespace::Name, such as \"editor::Rename\"");
  }
}

}  // namespace
}  // namespace qel_core::actions
