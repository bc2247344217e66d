/*
 * Runs display_parts on whole targets and compares both texts: first the split and the escaping,
 * then blank input, then the shortening arithmetic.
 */
#include "qel_core/access/link_display.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace qel_core::access {
namespace {

TEST(LinkDisplay, HeadAndTail) {
  struct Case {
    std::string_view target;
    std::string_view head;
    std::string_view tail;
  };
  // The port 443 must survive although it is the https default. A user part of 21 letters is cut
  // and one of 16 is not. A single broken escape such as `%zz` stops decoding for the whole path,
  // so the valid `%C3%BC` beside it also stays encoded.
  const Case cases[] = {
      {"  https://example.com/a/b\n", "https://example.com", "/a/b"},
      {"HTTPS://Example.COM:8080/a?q#f", "https://example.com:8080", "/a?q#f"},
      {"//cdn.h/x", "//cdn.h", "/x"},
      {"//cdn.h:443/x", "//cdn.h:443", "/x"},
      {"//cdn.h:8080/x", "//cdn.h:8080", "/x"},
      {"//[::1]:443/x", "//[::1]:443", "/x"},
      {"https://abcdefghijklmnopqrstu@h/", "https://abcdefghijklmno\u2026@h", "/"},
      {"https://abcdefghijklmnop@h/", "https://abcdefghijklmnop@h", "/"},
      {"file:///C:/My%20Files/a%2Fb.txt", "file:", "///C:/My Files/a%2Fb.txt"},
      {"mailto:a@b.c", "mailto:", "a@b.c"},
      {"docs/%E2%80%AEtxt.exe", "", "docs/%E2%80%AEtxt.exe"},
      {"docs/%C3%BC%zz", "", "docs/%C3%BC%zz"},
      {"docs/%C3%BC.txt", "", "docs/\u00fc.txt"},
      {"docs/%FF.txt", "", "docs/%FF.txt"},
      {"docs/page?x=1 y", "", "docs/page?x=1%20y"},
      {"docs/a\u200Bb", "", "docs/a%E2%80%8Bb"},
      {"https://a b/\u00fc", "", "https://a%20b/%C3%BC"},
      {"//", "", "//"},
  };
  for (const Case& c : cases) {
    const std::optional<LinkDisplay> parts = display_parts(c.target);
    ASSERT_TRUE(parts) << c.target;
    EXPECT_EQ(parts->head, c.head) << c.target;
    EXPECT_EQ(parts->tail, c.tail) << c.target;
  }
}

TEST(LinkDisplay, BlankTargetsGiveNothing) {
  EXPECT_EQ(display_parts(""), std::nullopt);
  // U+3000 is a three-byte space, so trimming by ASCII alone would leave text behind.
  EXPECT_EQ(display_parts(" \t\u3000\n"), std::nullopt);
}

TEST(LinkDisplay, LongTailsKeepBothEnds) {
  struct Case {
    size_t host_length;  // the head is "https://" and this many letters
    size_t tail_length;  // "/" and digits
    size_t front;
    size_t back;  // 0: the tail stays whole
  };
  // In the last row the tail is one character over its 44: 43 are kept around the ellipsis, so two
  // digits give way to one character. In the second row the head alone exceeds 64, and the minimum
  // of 12 is halved.
  const Case cases[] = {
      {12, 100, 22, 21},  // a head of 20 characters: 64 in all
      {62, 100, 6, 6},    // a head of 70: at least 12 characters are kept
      {12, 44, 0, 0},     // fits exactly
      {12, 45, 22, 21},
  };
  for (const Case& c : cases) {
    std::string tail = "/";
    // The digits cycle, so neighbouring characters differ and a cut that is off by one position
    // changes the result.
    for (size_t i = 1; i < c.tail_length; ++i) tail += static_cast<char>('0' + i % 10);
    const std::string target = "https://" + std::string(c.host_length, 'h') + tail;
    const std::optional<LinkDisplay> parts = display_parts(target);
    ASSERT_TRUE(parts);
    if (c.back == 0) {
      EXPECT_EQ(parts->tail, tail);
    } else {
      EXPECT_EQ(parts->tail, tail.substr(0, c.front) + "\u2026" + tail.substr(tail.size() - c.back)) << target;
    }
  }
}

}  // namespace
}  // namespace qel_core::access
