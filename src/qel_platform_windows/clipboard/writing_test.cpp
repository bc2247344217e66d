/*
 * Checks the writers byte by byte and by reading their output back. The block test compares a
 * whole HTML block with one assembled by hand and then follows its offsets. The clipboard test
 * looks at the stored entries and at what the readers return, and resets the shared clipboard
 * before and after.
 */
#include "qel_platform_windows/clipboard/writing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "os/clipboard/clipboard.h"
#include "os/clipboard/clipboard_values.h"
#include "os/clipboard/testing.h"
#include "qel_platform_windows/clipboard/reading.h"

namespace qel_platform_windows::clipboard {
namespace {

namespace cb = os::clipboard;

std::string as_text(const std::vector<std::uint8_t>& b) { return {b.begin(), b.end()}; }

// Pads like the header's numbers: 181 becomes 0000000181. `v` must have at most ten digits, or the
// count of zeros would wrap round.
std::string ten_digits(std::size_t v) {
  std::string s = std::to_string(v);
  return std::string(10 - s.size(), '0') + s;
}

TEST(ClipboardHtmlFormatTest, TheHeaderCountsTheBlockOfAnyFragment) {
  // The sizes 0, 8 and 1234 change the digits but not the header's width. For the empty fragment
  // both offsets are 139, and the reader must give an empty string, not none.
  for (const std::string& fragment : {std::string(), std::string("<b>x</b>"), std::string(1234, 'a')}) {
    const std::size_t n = fragment.size();
    const std::vector<std::uint8_t> block = html_format_block(fragment);
    // 173 is the 105 bytes of header plus 34 on each side of the fragment. The NUL is appended as
    // a one-character string because a plain "\0" literal would add nothing.
    const std::string expected = "Version:0.9\r\nStartHTML:0000000105\r\nEndHTML:" + ten_digits(n + 173) +
                                 "\r\nStartFragment:0000000139\r\nEndFragment:" + ten_digits(n + 139) +
                                 "\r\n<html><body>\r\n<!--StartFragment-->" + fragment +
                                 "<!--EndFragment-->\r\n</body></html>" + std::string(1, '\0');
    EXPECT_EQ(as_text(block), expected) << n;
    // The offsets point where they say: the fragment, and just past
    // "</body></html>" before the NUL.
    const std::string text = as_text(block);
    EXPECT_EQ(text.substr(105, 12), "<html><body>");
    EXPECT_EQ(text.substr(139, n), fragment);
    EXPECT_EQ(text.substr(n + 139, 18), "<!--EndFragment-->");
    EXPECT_EQ(text.size(), n + 173 + 1);
    EXPECT_EQ(text.substr(n + 173 - 7, 7), "</html>");
    // The reader takes the fragment back out.
    EXPECT_EQ(html_fragment(block), fragment) << n;
  }
}

TEST(ClipboardWriteTest, TextAloneOrTextWithItsHtmlInOneTransaction) {
  cb::testing::reset_for_testing();
  // Registering the same name again gives the same number, so this one can be compared with the
  // entry written later.
  const std::uint32_t html = cb::register_format(u"HTML Format");
  ASSERT_TRUE(write_text_html("caf\xC3\xA9 \xF0\x9F\x98\x80", std::nullopt));
  auto entries = cb::testing::contents_for_testing();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].first, cb::CF_UNICODETEXT);
  // The emoji lies beyond 16 bits, so it is stored as a surrogate pair and has to be joined again
  // for the UTF-8 read below.
  EXPECT_EQ(entries[0].second, cb::unicode_text_bytes(u"caf\u00e9 \U0001F600"));
  EXPECT_EQ(read_text(), "caf\xC3\xA9 \xF0\x9F\x98\x80");

  ASSERT_TRUE(write_text_html("x", std::string("<b>x</b>")));
  entries = cb::testing::contents_for_testing();
  // Two entries, not three: the second write emptied the clipboard of the first one's text.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].first, cb::CF_UNICODETEXT);
  EXPECT_EQ(entries[1].first, html);
  EXPECT_EQ(entries[1].second, html_format_block("<b>x</b>"));
  EXPECT_EQ(read_html(), "<b>x</b>");

  // Held by another program: nothing is set, and what was there stays.
  cb::testing::set_held_by_other_program(true);
  // The opening fails before anything is emptied, which is why "x" can still be read afterwards.
  EXPECT_FALSE(write_text_html("y", std::nullopt));
  cb::testing::set_held_by_other_program(false);
  EXPECT_EQ(read_text(), "x");
  // An empty entry still takes one byte.
  std::vector<ClipboardEntry> empty{{cb::register_format(u"qel-empty"), {}}};
  EXPECT_TRUE(set_entries(empty));
  entries = cb::testing::contents_for_testing();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].second, std::vector<std::uint8_t>{0});
  cb::testing::reset_for_testing();
}

}  // namespace
}  // namespace qel_platform_windows::clipboard
