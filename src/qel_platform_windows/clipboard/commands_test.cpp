/*
 * Runs the clipboard commands against the os::clipboard layer: entries go in through write_text,
 * write_image or put_entry and come back through the answer functions or entry_of. Answers are
 * compared by their key list as well as by value, so an added, missing or reordered field fails.
 * The fixture resets the clipboard's testing state around each test and holds the logger whose
 * lines are compared. The two decoder tests at the top touch no clipboard. The DIB test also needs
 * the files in testdata/, and it can write the BMP files there itself.
 */
#include "qel_platform_windows/clipboard/commands.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "os/clipboard/clipboard.h"
#include "os/clipboard/clipboard_values.h"
#include "os/clipboard/file_list.h"
#include "os/clipboard/testing.h"
#include "os/codec/codec.h"
#include "qel_platform_windows/clipboard/data_uri.h"
#include "qel_platform_windows/clipboard/reading.h"
#include "qel_util/base64.h"
#include "testing/capturing_logger.h"

namespace qel_platform_windows::clipboard {
namespace {

namespace cb = os::clipboard;
using qel_core::records::FieldList;

std::vector<uint8_t> ascii(std::string_view text) { return {text.begin(), text.end()}; }

// The PNG signature and an IHDR of width x height: what a reader needs to
// know the image, padded with zeros to `size` bytes.
std::vector<uint8_t> png_header(uint32_t width, uint32_t height, size_t size = 33) {
  // The 13 is the length of the IHDR data: 4 bytes of width, 4 of height and the 5 single-byte
  // fields after them.
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  for (const uint32_t v : {width, height}) {
    // PNG numbers are big-endian, so the top byte goes first: 4000 is 0xFA0 and becomes 0, 0,
    // 0x0F, 0xA0.
    for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<uint8_t>(v >> shift));
  }
  for (const uint8_t b : {8, 6, 0, 0, 0}) png.push_back(b);
  for (int i = 0; i < 4; ++i) png.push_back(0);  // the chunk's CRC, never checked by a probe
  // The header is 33 bytes: 16 from the first line, 8 of size, 5 of fields and 4 of CRC. The max
  // keeps a smaller `size` from cutting it short.
  png.resize(std::max(size, png.size()));
  return png;
}

// Leaves `format` as the only entry, since the clipboard is emptied first. The function returns
// void because the ASSERT macros need that; a failed one leaves this helper but not the test that
// called it.
void put_entry(uint32_t format, std::vector<uint8_t> bytes) {
  ASSERT_TRUE(cb::open({}));
  ASSERT_TRUE(cb::empty());
  ASSERT_TRUE(cb::set_data(format, std::move(bytes)));
  ASSERT_TRUE(cb::close());
}

// An absent format gives none without an opening. EXPECT is used instead of ASSERT because the
// function returns a value. The clipboard is closed before the result is looked at, so a failed
// read does not leave it open for the next step.
std::optional<std::vector<uint8_t>> entry_of(uint32_t format) {
  if (!cb::is_format_available(format)) return std::nullopt;
  EXPECT_TRUE(cb::open({}));
  auto data = cb::get_data(format);
  (void)cb::close();
  if (!data) return std::nullopt;
  return *data;
}

// Keeps the fields' order, so comparing with a literal list checks the order too.
std::vector<std::string> keys_of(const FieldList& fields) {
  std::vector<std::string> keys;
  for (const auto& field : fields.fields) keys.push_back(field.key);
  return keys;
}

TEST(ClipboardDataUriTest, TheLenientBase64TakesBothAlphabetsAndSkipsSpacingAndPadding) {
  struct Case {
    std::string_view text;
    std::optional<std::string> bytes;
  };
  // Traced for "aGk": the values 26, 6 and 36 give 18 bits, which are "h", "i" and two left over
  // that are dropped. With "x" (49) the two bits and its six make 0x31, the "1". "+/-_" is 62, 63,
  // 62, 63, or FB FF BF.
  const Case cases[] = {
      {"aGk=", "hi"},
      {"aGk", "hi"},
      {"a G\tk\r\n=", "hi"},
      {"=a=G=k=", "hi"},
      {"", ""},
      {"+/-_", "\xFB\xFF\xBF"},
      // A last symbol alone fills no byte and is dropped.
      {"aGkx", "hi1"},
      {"aGkxY", "hi1"},
      {"aGk!", std::nullopt},
      {"aGk\v", std::nullopt},
      {"aGk.", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<std::vector<uint8_t>> decoded = decode_lenient_base64(c.text);
    // Presence is asserted first because the bytes are dereferenced below.
    ASSERT_EQ(decoded.has_value(), c.bytes.has_value());
    if (c.bytes) {
      EXPECT_EQ(*decoded, ascii(*c.bytes));
    }
  }
}

TEST(ClipboardDataUriTest, OnlyABase64PngUriGivesBytes) {
  struct Case {
    std::string_view uri;
    std::optional<std::string> png;
  };
  // An empty data part is a success with no bytes, not a refusal. In the last case the seven bytes
  // before the first comma are "png;x=a", so the marker after the second comma does not count.
  const Case cases[] = {
      {"data:image/png;base64,aGk=", "hi"},
      {"data:image/png;base64,", ""},
      {"data:image/png;base64,a G k", "hi"},
      {"data:image/png;base64,aG!k", std::nullopt},
      {"data:IMAGE/PNG;base64,aGk=", std::nullopt},
      {"data:image/jpeg;base64,aGk=", std::nullopt},
      {"data:image/png,aGk=", std::nullopt},
      {"data:image/png;BASE64,aGk=", std::nullopt},
      {"data:image/png;base64", std::nullopt},
      {"Data:image/png;base64,aGk=", std::nullopt},
      {"data:", std::nullopt},
      {"data", std::nullopt},
      // The first comma ends the media type.
      {"data:image/png;x=a,b;base64,aGk=", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.uri);
    const std::optional<std::vector<uint8_t>> png = png_of_data_uri(c.uri);
    ASSERT_EQ(png.has_value(), c.png.has_value());
    if (c.png) {
      EXPECT_EQ(*png, ascii(*c.png));
    }
  }
  // The general decoder accepts any media type, even an empty one; only png_of_data_uri compares
  // it. Here the comma stands at 12, the earliest place that leaves room for "data:" and
  // ";base64".
  const std::optional<DataUri> other = decode_base64_data_uri("data:;base64,aGk=");
  ASSERT_TRUE(other);
  EXPECT_EQ(other->media_type, "");
}

class ClipboardCommandsTest : public ::testing::Test {
 protected:
  // The clipboard state outlives a single fixture object, so it is reset on both sides: a test
  // neither starts from another's entries nor leaves its own behind.
  void SetUp() override { cb::testing::reset_for_testing(); }
  void TearDown() override { cb::testing::reset_for_testing(); }
  qel_testing::CapturingLogger log;
};

// A written image replaces what was there under "PNG"; a refused URI warns
// and leaves the clipboard as it was.
TEST_F(ClipboardCommandsTest, AnImageWriteTakesOnlyABase64PngDataUri) {
  const uint32_t png = cb::register_format(u"PNG");
  // This text is here only to be lost: its absence after the image write shows that the write
  // empties the clipboard.
  ASSERT_TRUE(write_text("before", std::nullopt).find<bool>("written"));
  // Two bytes are 16 bits, so they need three symbols and one "=": "YWI=". The assertion below
  // makes sure the padded form is really what is tested.
  const std::string padded = "data:image/png;base64," + qel_util::base64::encode(ascii("ab"));
  ASSERT_TRUE(padded.ends_with("="));
  EXPECT_TRUE(write_image(padded));
  EXPECT_EQ(entry_of(png), ascii("ab"));
  EXPECT_FALSE(cb::is_format_available(cb::CF_UNICODETEXT)) << "the clipboard was emptied first";
  EXPECT_TRUE(log.lines.empty());

  // Puts text in place of the PNG entry, so a refused write that still touched the clipboard shows
  // up either as a PNG entry or as missing text.
  put_entry(cb::CF_UNICODETEXT, cb::unicode_text_bytes(u"kept"));
  for (const std::string_view refused :
       {"data:IMAGE/PNG;base64,YWI=", "data:image/jpeg;base64,YWI=", "data:image/png;base64,YW!I="}) {
    SCOPED_TRACE(refused);
    // Cleared for each URI, so the comparison below demands exactly one warning per refusal.
    log.lines.clear();
    EXPECT_FALSE(write_image(refused));
    EXPECT_EQ(log.lines, std::vector<std::string>{"WARN qel_platform_windows::system: " + std::string(kImageRefused)});
    EXPECT_FALSE(entry_of(png));
    EXPECT_TRUE(cb::is_format_available(cb::CF_UNICODETEXT));
  }

  // Nothing after the comma is an empty entry (one zero byte, the smallest
  // block).
  EXPECT_TRUE(write_image("data:image/png;base64,"));
  EXPECT_EQ(entry_of(png), std::vector<uint8_t>{0});
}

TEST_F(ClipboardCommandsTest, TextWritesAnswerWhetherTheyWereWritten) {
  const FieldList written = write_text("copied", std::string("<b>copied</b>"));
  EXPECT_EQ(keys_of(written), std::vector<std::string>{"written"});
  EXPECT_EQ(*written.find<bool>("written"), true);
  EXPECT_EQ(read_text(), "copied");
  // The second argument is what adds the "HTML Format" entry beside the text.
  EXPECT_TRUE(cb::is_format_available(cb::register_format(u"HTML Format")));

  // With the clipboard held elsewhere the write cannot happen. The answer still has its "written"
  // field, now false, and the failure is logged at DEBUG, not at WARN as a refused image is.
  cb::testing::set_held_by_other_program(true);
  log.lines.clear();
  EXPECT_EQ(*write_text("lost", std::nullopt).find<bool>("written"), false);
  EXPECT_EQ(log.lines, std::vector<std::string>{"DEBUG qel_platform_windows::system: " + std::string(kCannotSet)});
  cb::testing::set_held_by_other_program(false);
}

TEST_F(ClipboardCommandsTest, ATextReadAnswersTheTextUnlessOnlyItsPresenceIsAsked) {
  // With nothing to read the "text" key is left out altogether; it is not sent as an empty string.
  EXPECT_EQ(keys_of(read_text_answer(3, false)), (std::vector<std::string>{"id", "has"}));
  EXPECT_EQ(*read_text_answer(3, false).find<bool>("has"), false);
  put_entry(cb::CF_UNICODETEXT, cb::unicode_text_bytes(u"hello"));
  const FieldList full = read_text_answer(4, false);
  EXPECT_EQ(keys_of(full), (std::vector<std::string>{"id", "has", "text"}));
  // The id passed in comes back as a double, so it has to be looked up with that type.
  EXPECT_EQ(*full.find<double>("id"), 4);
  EXPECT_EQ(*full.find<std::string>("text"), "hello");
  // Asking for presence only keeps "has" true but leaves the text out of the answer.
  const FieldList has_only = read_text_answer(5, true);
  EXPECT_EQ(keys_of(has_only), (std::vector<std::string>{"id", "has"}));
  EXPECT_EQ(*has_only.find<bool>("has"), true);
}

TEST_F(ClipboardCommandsTest, AnImageReadAnswersAUriAndSizeOrItsSizeWhenTooLarge) {
  const uint32_t png_format = cb::register_format(u"PNG");
  EXPECT_EQ(keys_of(read_image_answer(1, false)), (std::vector<std::string>{"id", "has"}));

  // Two opaque pixels in one row: width and height differ, so swapping them would fail the checks
  // below.
  const os::codec::Frame pixels{{1, 2, 3, 255, 4, 5, 6, 255}, 2, 1, 8, os::codec::PixelFormat::rgba_straight};
  const std::vector<uint8_t> png = *os::codec::encode_png(pixels);
  put_entry(png_format, png);
  const FieldList image = read_image_answer(2, false);
  EXPECT_EQ(keys_of(image), (std::vector<std::string>{"id", "has", "uri", "width", "height"}));
  // The URI carries the entry's own bytes, which shows that the read does not encode the image
  // again.
  EXPECT_EQ(*image.find<std::string>("uri"), "data:image/png;base64," + qel_util::base64::encode(png));
  EXPECT_EQ(*image.find<double>("width"), 2);
  EXPECT_EQ(*image.find<double>("height"), 1);
  EXPECT_EQ(keys_of(read_image_answer(3, true)), (std::vector<std::string>{"id", "has"}));
  EXPECT_EQ(*read_image_answer(3, true).find<bool>("has"), true);

  // Exactly the limit is still sent; one byte over it is not.
  for (const size_t size : {kImageReadLimit, size_t{60000000}}) {
    SCOPED_TRACE(size);
    // A padded header is enough here, because the answer needs the image's size and the entry's
    // byte count, not its pixels.
    put_entry(png_format, png_header(4000, 3000, size));
    const FieldList answer = read_image_answer(4, false);
    EXPECT_EQ(*answer.find<bool>("has"), true);
    if (size == kImageReadLimit) {
      EXPECT_EQ(keys_of(answer), (std::vector<std::string>{"id", "has", "uri", "width", "height"}));
    } else {
      EXPECT_EQ(keys_of(answer), (std::vector<std::string>{"id", "has", "tooLarge"}));
      // "tooLarge" is the entry's size in bytes, and it stands in place of the URI, width and
      // height.
      EXPECT_EQ(*answer.find<double>("tooLarge"), 60000000);
    }
  }

  // What is there under an image format but is no image has nothing to send.
  put_entry(png_format, ascii("not an image"));
  const FieldList junk = read_image_answer(5, false);
  EXPECT_EQ(keys_of(junk), (std::vector<std::string>{"id", "has"}));
  EXPECT_EQ(*junk.find<bool>("has"), true) << "a format for images is there";
}

TEST_F(ClipboardCommandsTest, AFilesReadJoinsTheUrlsByLines) {
  // Unlike the text and image answers, this one keeps its "files" key when there is nothing, with
  // an empty string.
  const FieldList none = read_files_answer(7);
  EXPECT_EQ(keys_of(none), (std::vector<std::string>{"id", "has", "files"}));
  EXPECT_EQ(*none.find<bool>("has"), false);
  EXPECT_EQ(*none.find<std::string>("files"), "");

  const std::u16string paths[] = {u"C:\\Users\\a b.txt", u"\\\\server\\share\\x.png"};
  put_entry(cb::CF_HDROP, cb::encode_file_list(paths));
  const FieldList files = read_files_answer(8);
  EXPECT_EQ(*files.find<bool>("has"), true);
  // The drive path gets a third slash and its space becomes %20. The share's server becomes the
  // URL's host, so only two slashes stand before it.
  EXPECT_EQ(*files.find<std::string>("files"), "file:///C:/Users/a%20b.txt\nfile://server/share/x.png");
}

// CF_DIB blocks as other programs put them: the BMP file that an image read
// answers (as a data URI) is kept in testdata/ with what python3-pil read
// from it (testdata/record_pil.py); QEL_WRITE_CLIPBOARD_FIXTURE=1 writes
// the files again.
std::vector<uint8_t> dib_block(int32_t width, int32_t height, uint16_t bits, uint32_t compression,
                         std::vector<uint8_t> extra, std::vector<uint8_t> pixels, uint32_t colours = 0) {
  // Builds a 40-byte BITMAPINFOHEADER, then `extra` (colour masks or palette), then the pixel
  // rows. The caller pads the rows to 4 bytes.
  std::vector<uint8_t> out;
  // Writes the low `n` bytes of `v`, lowest first: put(40, 4) gives 28 00 00 00 in hex.
  const auto put = [&out](uint64_t v, int n) {
    for (int i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  put(40, 4);
  put(static_cast<uint32_t>(width), 4);
  // A negative height means rows from the top. The cast keeps its two's complement bits, so -1 is
  // written as four FF bytes.
  put(static_cast<uint32_t>(height), 4);
  put(1, 2);
  put(bits, 2);
  put(compression, 4);
  put(pixels.size(), 4);
  put(2835, 4);
  put(2835, 4);
  // Zero stands for the full palette of the bit count; the three-colour case passes 3 so that the
  // pixels are looked for right after 12 palette bytes.
  put(colours, 4);
  put(0, 4);
  out.insert(out.end(), extra.begin(), extra.end());
  out.insert(out.end(), pixels.begin(), pixels.end());
  return out;
}

// Gives the first line that begins with the file's name. A missing record or name gives "", which
// then fails the comparison instead of stopping the test here.
std::string pil_line(const std::filesystem::path& record, std::string_view file) {
  std::ifstream in(record);
  std::string line;
  while (std::getline(in, line)) {
    if (line.starts_with(file)) return line;
  }
  return "";
}

TEST_F(ClipboardCommandsTest, ADibIsReadAsABmpThatAnotherDecoderReadsAsItsPixels) {
  const std::filesystem::path testdata =
      std::filesystem::path(QEL_SOURCE_DIR) / "src/qel_platform_windows/clipboard/testdata";
  // `pixels` lists red,green,blue per pixel, left to right and from the top row down, whatever
  // order the block stores its rows in.
  struct Case {
    std::string file;
    std::vector<uint8_t> block;
    uint32_t width, height;
    std::string pixels;
  };
  // In the masks case the bytes 00 FF FF 00 are 0x00FFFF00, so red and green are full: 255,255,0.
  // In the palette case index 2 picks 70 80 90, stored blue first, hence 144,128,112; the fourth
  // pixel byte only pads the row.
  const Case cases[] = {
      // 2 x 2, 24 bits, rows from the bottom padded to 4 bytes: blue, white
      // below red, green.
      {"dib_24_bottom_up.bmp",
       dib_block(2, 2, 24, 0, {}, {0xFF, 0, 0, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0xFF, 0, 0xFF, 0, 0, 0}),
       2, 2, "255,0,0 0,255,0 0,0,255 255,255,255"},
      // 2 x 1, 32 bits with the masks of red, green and blue.
      {"dib_32_bitfields.bmp",
       dib_block(2, 1, 32, 3, {0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0xFF, 0, 0, 0}, {0x00, 0xFF, 0xFF, 0, 0xFF, 0x00, 0xFF, 0}),
       2, 1, "255,255,0 255,0,255"},
      // 3 x 1 from the top, 8 bits over a palette of three colours.
      {"dib_8_palette_top_down.bmp",
       dib_block(3, -1, 8, 0, {0x10, 0x20, 0x30, 0, 0x40, 0x50, 0x60, 0, 0x70, 0x80, 0x90, 0}, {2, 0, 1, 0}, 3), 3, 1,
       "144,128,112 48,32,16 96,80,64"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    put_entry(cb::CF_DIB, c.block);
    const FieldList answer = read_image_answer(1, false);
    const std::string* uri = answer.find<std::string>("uri");
    // Fatal on purpose: the pointer is dereferenced in the next checks.
    ASSERT_NE(uri, nullptr);
    constexpr std::string_view kPrefix = "data:image/bmp;base64,";
    ASSERT_TRUE(uri->starts_with(kPrefix)) << *uri;
    const std::vector<uint8_t> bmp = *qel_util::base64::decode_forgiving(std::string_view(*uri).substr(kPrefix.size()));
    EXPECT_EQ(*answer.find<double>("width"), c.width);
    EXPECT_EQ(*answer.find<double>("height"), c.height);
    const std::filesystem::path file = testdata / c.file;
    // On such a run the byte comparison below reads back what was just written. The decoded record
    // pil_decode.txt is not written here, so it must be made again separately if the BMP bytes
    // changed.
    if (std::getenv("QEL_WRITE_CLIPBOARD_FIXTURE")) {
      // The stream is a temporary, so it is flushed and closed at the end of this statement,
      // before the file is opened for reading.
      std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bmp.data()),
                                                  static_cast<std::streamsize>(bmp.size()));
    }
    std::ifstream in(file, std::ios::binary);
    // Pins the exact bytes, so the recorded decoding below is known to belong to this very file. A
    // missing file reads as empty and fails.
    EXPECT_EQ(bmp, std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()))
        << "the read makes another file now: record it again";
    EXPECT_EQ(pil_line(testdata / "pil_decode.txt", c.file),
              c.file + " " + std::to_string(c.width) + " " + std::to_string(c.height) + " " + c.pixels)
        << "as python3-pil decoded the file";
  }
}

}  // namespace
}  // namespace qel_platform_windows::clipboard
