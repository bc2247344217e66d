/*
 * Runs the helpers that work on plain bytes and paths through tables of cases, then tries the
 * readers on a clipboard the test fills itself. The tables need no clipboard: each case goes into
 * one helper, and its name or input is printed when a check fails. The readers' test writes with
 * open, empty, set_data and close, and must close before it reads, because the readers do their
 * own opening. The clipboard is state shared with other tests, so that test resets it when it
 * starts and when it ends.
 */
#include "qel_platform_windows/clipboard/reading.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "os/clipboard/clipboard.h"
#include "os/clipboard/clipboard_values.h"
#include "os/clipboard/testing.h"
#include "os/codec/codec.h"

namespace qel_platform_windows::clipboard {
namespace {

namespace cb = os::clipboard;

std::vector<uint8_t> bytes_of(std::string_view text) { return {text.begin(), text.end()}; }
// A literal's bytes, NULs included.
template <size_t N>
std::vector<uint8_t> raw(const char (&text)[N]) {
  // `N` counts the NUL the compiler adds to a literal, so one is taken off: raw("II*\0") gives
  // four bytes, the written NUL kept and the added one dropped.
  return {text, text + N - 1};
}

TEST(ClipboardImageTypeTest, FirstBytesNameTheType) {
  struct Case {
    std::vector<uint8_t> bytes;
    std::string mime, name;
  };
  // The short and near-miss rows pin down how much must match: FF D8 without a third byte, a RIFF
  // file that is not WEBP and the unlisted brand "heim" all fall back to PNG. The literals are
  // split after \x18 because a hex escape runs on through hex digits and would swallow the "f" of
  // "ftyp".
  const Case cases[] = {
      {{0xFF, 0xD8, 0xFF}, "image/jpeg", "image.jpg"},
      {{0xFF, 0xD8}, "image/png", "image.png"},
      {raw("GIF89a"), "image/gif", "image.gif"},
      {raw("RIFF\x10\0\0\0WEBP"), "image/webp", "image.webp"},
      {raw("RIFF\x10\0\0\0WAVE"), "image/png", "image.png"},
      {raw("\0\0\0\x18" "ftypheic"), "image/heic", "image.heic"},
      {raw("\0\0\0\x18" "ftypheix"), "image/heic", "image.heic"},
      {raw("\0\0\0\x18" "ftypheim"), "image/png", "image.png"},
      {raw("II*\0"), "image/tiff", "image.tiff"},
      {raw("MM\0*"), "image/tiff", "image.tiff"},
      {raw("BM"), "image/bmp", "image.bmp"},
      {{}, "image/png", "image.png"},
  };
  for (const Case& c : cases) {
    const ImageType type = image_type_of(c.bytes);
    // One side is a std::string, so this compares characters; two `const char*` would compare
    // addresses.
    EXPECT_EQ(type.mime, c.mime) << c.name;
    EXPECT_EQ(type.file_name, c.name) << c.mime;
  }
}

// Builds a zeroed block holding just the header fields that decide the pixel offset. `size` must
// be at least 36, since the colour count fills bytes 32 to 35.
std::vector<uint8_t> dib(uint32_t header_size, uint16_t bits, uint32_t compression, uint32_t colours, size_t size) {
  std::vector<uint8_t> d(size, 0);
  // Writes the low `n` bytes of `v`, lowest first, the byte order of DIB fields: 40 in four bytes
  // becomes 28 00 00 00 in hex.
  const auto put = [&](size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) d[at + i] = static_cast<uint8_t>(v >> (8 * i));
  };
  put(0, header_size, 4);
  put(14, bits, 2);
  put(16, compression, 4);
  put(32, colours, 4);
  return d;
}

uint32_t u32(const std::vector<uint8_t>& b, size_t at) {
  // The top byte is widened before its shift, because as a promoted int a value of 128 or more
  // would be shifted into the sign bit.
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t{b[at + 3]} << 24;
}

// Blocks of 35 and 36 bytes sit on either side of the smallest size accepted. The last check needs
// the colour table to overflow: 0xFFFFFFF0 plus the 14-byte file header still fits in 32 bits, but
// the 1024 bytes of a full 8-bit table do not.
TEST(ClipboardDibTest, ADibBecomesABmpFileWithItsPixelOffset) {
  EXPECT_FALSE(bmp_of_dib(std::vector<uint8_t>(35)));
  struct Case {
    const char* name;
    uint32_t header;
    uint16_t bits;
    uint32_t compression;
    uint32_t colours;
    uint32_t offset;
  };
  // The offset is the 14-byte file header, the DIB header and then the colour table or masks. A
  // table entry takes four bytes, so 16 colours give 14 + 40 + 64 = 118, and a count of 0 at 8
  // bits means all 256. Three masks add 12 bytes after a 40-byte header and none after a 124-byte
  // one.
  const Case cases[] = {
      {"24 bits, no table", 40, 24, 0, 0, 54},
      {"8 bits, a full table", 40, 8, 0, 0, 14 + 40 + 1024},
      {"8 bits, 16 colours used", 40, 8, 0, 16, 14 + 40 + 64},
      {"32 bits with bit-field masks", 40, 32, 3, 0, 14 + 40 + 12},
      {"a V5 header keeps its masks inside", 124, 32, 3, 0, 14 + 124},
  };
  for (const Case& c : cases) {
    const std::vector<uint8_t> block = dib(c.header, c.bits, c.compression, c.colours, 36);
    const std::optional<std::vector<uint8_t>> file = bmp_of_dib(block);
    ASSERT_TRUE(file) << c.name;
    // The later checks index into the file, so a wrong size has to end the test here.
    ASSERT_EQ(file->size(), 36u + 14) << c.name;
    EXPECT_EQ((*file)[0], 'B');
    EXPECT_EQ((*file)[1], 'M');
    EXPECT_EQ(u32(*file, 2), 50u) << c.name;
    EXPECT_EQ(u32(*file, 6), 0u) << c.name;
    EXPECT_EQ(u32(*file, 10), c.offset) << c.name;
    EXPECT_TRUE(std::equal(block.begin(), block.end(), file->begin() + 14)) << c.name;
  }
  // A header size that puts the pixels past 4 GiB.
  EXPECT_FALSE(bmp_of_dib(dib(0xFFFFFFF0u, 8, 0, 0, 36)));
}

TEST(ClipboardFileUrlTest, PathsBecomeFileUrls) {
  struct Case {
    const char* path;
    std::optional<std::string> url;
  };
  // The first two rows must give the same URL, with and without the long-path prefix. "C:relative"
  // names a drive but has no slash after it, so it counts as relative. The two UTF-8 bytes of "é"
  // are encoded one by one, as %C3%A9.
  const Case cases[] = {
      {R"(\\?\C:\a b.txt)", "file:///C:/a%20b.txt"},
      {R"(C:\a b.txt)", "file:///C:/a%20b.txt"},
      {R"(\\server\share\x)", "file://server/share/x"},
      {"/tmp/caf\xC3\xA9 #1.txt", "file:///tmp/caf%C3%A9%20%231.txt"},
      {"/a/-._~:b", "file:///a/-._~:b"},
      {"relative\\x.txt", std::nullopt},
      {"C:relative", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(file_url_of(c.path), c.url) << c.path;
}

// The first line of the key whose value passes gives the number; a line
// that fails does not end the search.
TEST(ClipboardHtmlTest, AHeaderFieldReadsTheFirstLineOfItsKeyThatHoldsANumber) {
  struct Case {
    std::string data;
    std::optional<uint64_t> number;
  };
  // 18446744073709551615 is the largest 64-bit value; one more fails its line, and the search goes
  // on to the 3. U+00A0 and U+3000 show that trimming covers white space outside ASCII. The
  // literal is split after \xff so that the "1" does not join the escape.
  const Case cases[] = {
      {"StartFragment: +42\r\n", 42},
      {"StartFragment:-1\r\n", std::nullopt},
      {"StartFragment:\r\n", std::nullopt},
      {"StartFragment:x\nStartFragment:7", 7},
      {"Version:0.9\r\nStartHTML:10\r\nStartFragment:0000000120\r\n", 120},
      {"StartFragment:\t 9 \r\n", 9},
      {"StartFragment:\u00A09\u3000", 9},
      {"StartFragment:+", std::nullopt},
      {"StartFragment:++5", std::nullopt},
      {"StartFragment:5 5", std::nullopt},
      {"StartFragment:18446744073709551615", 18446744073709551615ull},
      {"StartFragment:18446744073709551616\nStartFragment:3", 3},
      {"StartFragment:\xff" "1\nStartFragment:4", 4},
      {"StartFragmentX:5\nStartFragment :6", std::nullopt},
      {" StartFragment:5", std::nullopt},
      {"EndFragment:5", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(html_header_number(c.data, "StartFragment"), c.number) << c.data;
}

TEST(ClipboardHtmlTest, TheFragmentComesFromTheHeaderElseTheCommentsElseTheDocument) {
  const std::string doc = "<html><body><!--StartFragment--><b>x</b><!--EndFragment--></body></html>";
  const auto header = [&](const std::string& lines) { return "Version:0.9\r\n" + lines; };
  struct Case {
    const char* name;
    std::string block;
    std::optional<std::string> fragment;
  };
  // The offsets count from the start of the block, header included, so the header's length must be
  // known before its numbers are. Six zeros hold the place of each number: the header is 55 bytes,
  // "<b>" is at 32 in `doc`, and the fragment therefore runs from 87 to 95.
  std::string offsets = header("StartFragment:000000\r\nEndFragment:000000\r\n");
  const size_t start = offsets.size() + doc.find("<b>");
  const size_t end = offsets.size() + doc.find("<!--End");
  // Padding to six digits keeps the header at the length `start` and `end` were computed from.
  offsets = header("StartFragment:" + std::to_string(start).insert(0, 6 - std::to_string(start).size(), '0') +
                   "\r\nEndFragment:" + std::to_string(end).insert(0, 6 - std::to_string(end).size(), '0') + "\r\n");
  // The rows go down the fallbacks in order. In the StartHTML row the header is 13 + 14 + 12 = 39
  // bytes, so 39 to 44 covers the five bytes "<p>ab" and leaves out the closing tag.
  const Case cases[] = {
      {"the header's offsets", offsets + doc, "<b>x</b>"},
      {"no Version: header", "StartFragment:1\r\n" + doc, std::nullopt},
      {"leading white space before the header", "  \r\n" + header("") + doc, "<b>x</b>"},
      {"offsets past the first NUL fall back to the comments",
       header("StartFragment:+5\r\nEndFragment:900\r\n") + doc, "<b>x</b>"},
      {"then to StartHTML and EndHTML", header("StartHTML:39\r\nEndHTML:44\r\n") + "<p>ab</p>", "<p>ab"},
      {"then from the first <", header("StartHTML:x\r\n") + "<p>ab</p>", "<p>ab</p>"},
      {"nothing to take", header(""), std::nullopt},
      {"invalid UTF-8", header("") + "<i>\xFF</i>", "<i>\xEF\xBF\xBD</i>"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> block(c.block.begin(), c.block.end());
    // With the NUL and "<" added, the "nothing to take" row also proves that the search stops at
    // the NUL; reading on would find a "<" and give a fragment.
    block.push_back(0);
    block.push_back('<');  // past the NUL: never read
    EXPECT_EQ(html_fragment(block), c.fragment) << c.name;
  }
}

// The readers take what the clipboard holds, each in an opening of its
// own, and give nothing for what it lacks or while another program holds it.
TEST(ClipboardReadersTest, ImagesTextAndFiles) {
  cb::testing::reset_for_testing();
  EXPECT_FALSE(read_text());
  EXPECT_FALSE(read_image());
  EXPECT_TRUE(read_file_urls().empty());
  EXPECT_FALSE(read_html());

  const os::codec::Frame pixel{{1, 2, 3, 255}, 1, 1, 4, os::codec::PixelFormat::rgba_straight};
  const std::vector<uint8_t> png = *os::codec::encode_png(pixel);
  ASSERT_TRUE(cb::open({}));
  ASSERT_TRUE(cb::empty());
  // The lone surrogate D800 has no UTF-8 form, so it must come back as EF BF BD, which is U+FFFD.
  ASSERT_TRUE(cb::set_data(cb::CF_UNICODETEXT, cb::unicode_text_bytes(u"hi\xD800")));
  // A "PNG" entry that is no image gives way to the next format's image.
  ASSERT_TRUE(cb::set_data(cb::register_format(u"PNG"), bytes_of("not an image")));
  // PNG bytes under the name "image/gif" show that the content decides whether an entry is an
  // image, and that its bytes come back unchanged.
  ASSERT_TRUE(cb::set_data(cb::register_format(u"image/gif"), png));
  ASSERT_TRUE(cb::close());
  EXPECT_EQ(read_text(), "hi\xEF\xBF\xBD");
  EXPECT_EQ(read_image(), png);

  // The contents stay in place while the clipboard is held, so the empty results come from the
  // failed opening.
  cb::testing::set_held_by_other_program(true);
  EXPECT_FALSE(read_text());
  EXPECT_FALSE(read_image());
  cb::testing::set_held_by_other_program(false);

  // Only a DIB: it comes as a BMP file.
  ASSERT_TRUE(cb::open({}));
  ASSERT_TRUE(cb::empty());
  // Emptying the clipboard first removed the PNG bytes, which would otherwise be chosen before the
  // DIB. The 36-byte block gains a 14-byte file header, hence 50 below.
  ASSERT_TRUE(cb::set_data(cb::CF_DIB, dib(40, 24, 0, 0, 36)));
  ASSERT_TRUE(cb::close());
  const std::optional<std::vector<uint8_t>> bmp = read_image();
  ASSERT_TRUE(bmp);
  EXPECT_EQ(bmp->size(), 50u);
  cb::testing::reset_for_testing();
}

}  // namespace
}  // namespace qel_platform_windows::clipboard
