/*
 * Checks the normal form on doubled slashes, `.` and `..` components, a trailing slash, the bare
 * root and the empty path.
 */
#include "qel_core/access/path_normal_form.h"

#include <gtest/gtest.h>

namespace qel_core::path {
namespace {

TEST(NormalForm, SingleSeparatorsAndNoDots) {
  struct Case {
    std::string_view in, out;
  };
  for (Case c : {Case{"/a//b/./c/", "/a/b/c"}, Case{"//", "/"}, Case{"a/../b", "a/../b"}, Case{"", ""},
                 Case{"./x", "x"}, Case{"/", "/"}}) {
    EXPECT_EQ(normal_form(c.in), c.out) << c.in;
  }
}

}  // namespace
}  // namespace qel_core::path
