#include "qel_core/commands/tree_error.h"

#include <gtest/gtest.h>

namespace qel_core::commands {
namespace {

struct PrintedCase {
  TreeError error;
  const char* printed;
  bool fatal;
};

TEST(TreeErrorText, PrintedFormAndFatality) {
  const PrintedCase cases[] = {
      {unknown_node(42), "UnknownNode(42)", false},
      {duplicate_node(7), "DuplicateNode(7)", false},
      {not_a_child(8), "NotAChild(8)", false},
      {bad_anchor(9), "BadAnchor(9)", false},
      {cycle(1), "Cycle(1)", false},
      {too_many_nodes(4000000), "TooManyNodes(4000000)", true},
      {too_deep(), "TooDeep(1024)", true},
      {id_out_of_range(4294967295u), "IdOutOfRange(4294967295)", true},
  };
  for (const PrintedCase& c : cases) {
    EXPECT_EQ(to_string(c.error), c.printed);
    EXPECT_EQ(is_fatal(c.error), c.fatal) << c.printed;
    EXPECT_EQ(fatal_message(c.error).empty(), !c.fatal) << c.printed;
  }
}

TEST(TreeErrorText, PrettyFormPutsThePayloadOnItsOwnLine) {
  EXPECT_EQ(to_pretty_string(unknown_node(42)), "UnknownNode(\n    42,\n)");
}

TEST(TreeErrorText, FatalMessages) {
  EXPECT_EQ(fatal_message(too_many_nodes(5)), "the app created more than 5 nodes and was stopped");
  EXPECT_EQ(fatal_message(too_deep()), "the app nested views more than 1024 deep and was stopped");
  EXPECT_EQ(fatal_message(id_out_of_range(9000)), "the app sent an invalid op (IdOutOfRange(9000)) and was stopped");
}

}  // namespace
}  // namespace qel_core::commands
