/*
 * Exercises one compile-time keyword set with exact matches, near misses and a view into a longer
 * buffer.
 */
#include "qel_core/css/keyword.h"

#include <string>

#include <gtest/gtest.h>

namespace qel_core::css {
namespace {

constexpr auto kWords = keywords({
    {"row", 1}, {"column", 2}, {"row-reverse", 3}, {"column-reverse", 4},
    {"text-decoration-color", 5}, {"text-decoration-colour", 6}, {"abcdefgh", 7}});

TEST(KeywordSet, MatchesWholeKeywordsOfEveryLength) {
  EXPECT_EQ(kWords.find("row"), 1);
  EXPECT_EQ(kWords.find("column"), 2);
  EXPECT_EQ(kWords.find("row-reverse"), 3);
  EXPECT_EQ(kWords.find("column-reverse"), 4);
  EXPECT_EQ(kWords.find("abcdefgh"), 7);
  // Longer than two words: the middle bytes decide.
  EXPECT_EQ(kWords.find("text-decoration-color"), 5);
  EXPECT_EQ(kWords.find("text-decoration-colour"), 6);
  // The first eight bytes and the last eight both agree with the 21-byte keyword; the X at index
  // 10 is caught only by the comparison of the middle bytes.
  EXPECT_FALSE(kWords.find("text-decorXtion-color"));
}

TEST(KeywordSet, RefusesNearMisses) {
  for (const char* t : {"", "ro", "rows", "Row", " row", "row ", "columm", "column-reversf",
                        "abcdefgX"}) {
    EXPECT_FALSE(kWords.find(t)) << t;
  }
  // The explicit length keeps the NUL. Packed into a word, these four bytes equal "row", so only
  // the length test tells them apart.
  const std::string with_nul("row\0", 4);
  EXPECT_FALSE(kWords.find(with_nul));
  EXPECT_FALSE(kWords.find(std::string(40, 'a')));
}

TEST(KeywordSet, ReadsOnlyTheTextsOwnBytes) {
  // A view into a larger buffer: bytes past the view must not take part.
  const std::string buffer = "rowXXXXXXXXXXXX";
  EXPECT_EQ(kWords.find(std::string_view(buffer).substr(0, 3)), 1);
}

}  // namespace
}  // namespace qel_core::css
