#include "qel_core/image/loader.h"

#include <gtest/gtest.h>

namespace qel_core::image::loader {
namespace {

TEST(FileUrl, ToPath) {
  EXPECT_EQ(file_url_to_path("file:///home/u/a%20b.png"), "/home/u/a b.png");
  EXPECT_EQ(file_url_to_path("file://localhost/tmp/x.png"), "/tmp/x.png");
  EXPECT_EQ(file_url_to_path("FILE:///tmp/x.png"), "/tmp/x.png");
  EXPECT_EQ(file_url_to_path("file://server/share/x.png"), std::nullopt);
  EXPECT_EQ(file_url_to_path("file:///tmp/a%00b"), std::nullopt);
  EXPECT_EQ(file_url_to_path("https://h/x.png"), std::nullopt);
  EXPECT_EQ(file_url_to_path("not a url"), std::nullopt);
}

}  // namespace
}  // namespace qel_core::image::loader
