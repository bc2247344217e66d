#include "qel_util/path_parts.h"

#include <gtest/gtest.h>

namespace qel_util::path_parts {
namespace {

TEST(PathParts, FolderAndNameOfEachForm) {
  struct Case {
    std::string_view path;
    std::string_view folder;
    std::string_view name;
  };
  const Case cases[] = {
      {"a/b/c.txt", "a/b", "c.txt"},
      {"/home/u/f", "/home/u", "f"},
      {"f", ".", "f"},
      {"", ".", ""},
      {"/f", "/", "f"},
      {"/", "/", ""},
      {"//f", "/", "f"},
      // Trailing slashes name nothing: the folder above the final name.
      {"a/b/", "a", "b"},
      {"a///", ".", "a"},
      {"/a/", "/", "a"},
      // Doubled slashes between the folder and the name are dropped.
      {"a//b", "a", "b"},
      {"./f", ".", "f"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(folder_of(c.path), c.folder) << c.path;
    EXPECT_EQ(name_of(c.path), c.name) << c.path;
  }
}

TEST(PathParts, JoinedPutsOneSlashBetweenAndNoneAfterTheCurrentFolder) {
  struct Case {
    std::string_view folder;
    std::string_view name;
    std::string_view path;
  };
  const Case cases[] = {
      {"a/b", "c", "a/b/c"}, {".", "c", "c"},   {"", "c", "c"},
      {"/", "c", "/c"},      {"/x/", "c", "/x/c"},
  };
  for (const Case& c : cases) EXPECT_EQ(joined(c.folder, c.name), c.path) << c.folder << " + " << c.name;
  // A path is its folder and its name joined again.
  for (std::string_view path : {"a/b/c", "/a", "c", "/x/y"}) EXPECT_EQ(joined(folder_of(path), name_of(path)), path);
}

}  // namespace
}  // namespace qel_util::path_parts
