/*
 * Checks the finishing step on records built in memory, without a platform picker or real files.
 * Small builders make just enough leading bytes for a type to be recognised, and a record helper
 * wraps them in an entry whose default content, a single "x", matches no image format, so the name
 * has to decide. The tests then cover the count and size limits, names and types on the file path,
 * the same on the image path, the sniffer alone, and last the choice between the two paths. Log
 * text is compared only where a capturing logger is set up.
 */
#include "qel_core/services/picker/finish.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "testing/capturing_logger.h"

namespace qel_core::services::picker {
namespace {

using executor::PickedEntry;

// Entries hold their bytes through a shared pointer to const data, so copies of a record share one
// buffer, and dropping the contents of one copy leaves the others intact.
std::shared_ptr<const std::vector<std::uint8_t>> bytes(std::vector<std::uint8_t> b) {
  return std::make_shared<const std::vector<std::uint8_t>>(std::move(b));
}

// A PNG signature with its IHDR: 3 × 2 pixels.
std::vector<std::uint8_t> png_3x2() {
  // Width and height are big-endian numbers at offsets 16 and 20; a test below changes the width
  // through byte 16.
  return {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0, 0, 0, 13, 'I', 'H', 'D', 'R',
          0,    0,   0,   3,   0,    0,    0,    2,    8, 6, 0, 0,  0};
}

// Enough for the type to be recognised, but it ends before any frame header, which is where a JPEG
// states its pixel size.
std::vector<std::uint8_t> jpeg_start() { return {0xFF, 0xD8, 0xFF, 0xE0, 0, 16, 'J', 'F', 'I', 'F', 0}; }

// An "ftyp" box with a major brand and compatible brands.
std::vector<std::uint8_t> ftyp(std::string major, std::vector<std::string> compatible) {
  std::vector<std::uint8_t> out{0, 0, 0, 0, 'f', 't', 'y', 'p'};
  out.insert(out.end(), major.begin(), major.end());
  out.insert(out.end(), {0, 0, 0, 0});
  for (const std::string& brand : compatible) out.insert(out.end(), brand.begin(), brand.end());
  // Written last, when the length is known: two compatible brands make 8 + 4 + 4 + 8 = 24. One
  // byte is enough only while the box stays under 256 bytes.
  out[3] = static_cast<std::uint8_t>(out.size());
  return out;
}

PickedEntry record(std::string name, std::vector<std::uint8_t> contents = {'x'}, std::string type = "") {
  PickedEntry entry;
  entry.name = std::move(name);
  entry.mime = std::move(type);
  entry.contents = bytes(std::move(contents));
  return entry;
}

TEST(PickerFinish, FilesAreCutToTheLimitAndALimitOfZeroKeepsOne) {
  // The list is passed by value, so the same three records serve each call below unchanged.
  const std::vector<PickedEntry> three{record("a"), record("b"), record("c")};
  EXPECT_EQ(finish_files(0, std::nullopt, three).size(), 1u);
  EXPECT_EQ(finish_files(2, std::nullopt, three).size(), 2u);
  EXPECT_EQ(finish_files(5, std::nullopt, three).size(), 3u);
  EXPECT_EQ(finish_images(0, three).size(), 1u);
}

// Over the effective limit a file loses its bytes, keeps its real size and
// is logged once; at the limit it passes; maxSize 0 passes only empty files;
// a maxSize above the ceiling is the ceiling.
TEST(PickerFinish, AFileOverTheLimitIsMarkedAndKeepsItsSize) {
  qel_testing::CapturingLogger logger;
  // Sizes 11, 10 and 0 against a cap of 10: one past it, one exactly at it and one empty. Only the
  // first is marked, as the comparison is strictly greater.
  std::vector<PickedEntry> list{record("dir/big.bin", std::vector<std::uint8_t>(11, 'x')),
                                record("exact.bin", std::vector<std::uint8_t>(10, 'x')),
                                record("empty.bin", {})};
  list = finish_files(3, 10, std::move(list));
  EXPECT_TRUE(list[0].over_limit);
  EXPECT_EQ(list[0].size, 11u);
  EXPECT_FALSE(list[0].contents);
  EXPECT_FALSE(list[1].over_limit);
  EXPECT_EQ(list[1].contents->size(), 10u);
  // The warning names "dir/big.bin" with its folder, which pins that logging happens before the
  // name is cut to its last piece.
  EXPECT_EQ(logger.lines, (std::vector<std::string>{
                              "WARN qel_core::services::picker: the picked dir/big.bin is not read: larger than 10 bytes"}));

  // Runs after the log comparison because "one.bin", with 1 byte over a cap of 0, logs a warning
  // of its own.
  std::vector<PickedEntry> zero = finish_files(2, 0, {record("one.bin"), record("none.bin", {})});
  EXPECT_TRUE(zero[0].over_limit);
  EXPECT_FALSE(zero[1].over_limit);
  EXPECT_EQ(effective_limit(std::nullopt), kSizeCeiling);
  EXPECT_EQ(effective_limit(kSizeCeiling + 1), kSizeCeiling);
  EXPECT_EQ(effective_limit(7), 7u);
}

// The default "x" bytes leave the type to the name, while "scan.dat" holds PNG bytes and is typed
// by them with its name unchanged. A path ending in a separator has an empty last piece and so
// becomes "file".
TEST(PickerFinish, AFileGetsABareNameAndATypeFromItsBytesThenItsName) {
  const struct {
    PickedEntry in;
    std::string name;
    std::string type;
  } cases[] = {
      {record("D:\\docs\\report.PDF"), "report.PDF", "application/pdf"},
      {record("/home/me/notes/"), "file", "application/octet-stream"},
      {record(""), "file", "application/octet-stream"},
      {record("scan.dat", png_3x2()), "scan.dat", "image/png"},
      {record("photo.jpe"), "photo.jpe", "image/jpeg"},
      {record("a.md"), "a.md", "text/markdown"},
      {record("movie.mkv"), "movie.mkv", "application/octet-stream"},
      // A type the platform named stays.
      {record("a.png", png_3x2(), "application/x-mine"), "a.png", "application/x-mine"},
  };
  for (const auto& c : cases) {
    const std::vector<PickedEntry> out = finish_files(1, std::nullopt, {c.in});
    EXPECT_EQ(out[0].name, c.name) << c.in.name;
    EXPECT_EQ(out[0].mime, c.type) << c.in.name;
  }
}

// An image's name carries its type's extension: a matching name stays,
// else the stem (without an image extension or a short one) gets it.
TEST(PickerFinish, AnImageNameCarriesTheExtensionOfItsType) {
  // The rows follow the branches of the renaming. SVG has no entry in the extension table, so
  // "drawing.svg" stays as it is and "x/" falls back to "file", whereas ".png" as a JPEG has an
  // empty stem and falls back to "image".
  const struct {
    std::string name;
    std::string type;
    std::string finished;
  } cases[] = {
      {"photo.png", "image/jpeg", "photo.jpg"},
      {"photo.JPEG", "image/jpeg", "photo.JPEG"},
      {"archive.tar.gz", "image/jpeg", "archive.tar.jpg"},
      {"my.photograph", "image/jpeg", "my.photograph.jpg"},
      {".png", "image/jpeg", "image.jpg"},
      {"C:\\pics\\holiday.heic", "IMAGE/PNG", "holiday.png"},
      {"drawing.svg", "image/svg+xml", "drawing.svg"},
      {"x/", "image/svg+xml", "file"},
      {"noext", "image/webp", "noext.webp"},
  };
  for (const auto& c : cases) {
    PickedEntry entry = record(c.name, {'x'}, c.type);
    finish_image(entry);
    EXPECT_EQ(entry.name, c.finished) << c.name << " " << c.type;
  }
}

TEST(PickerFinish, AnImageGetsItsTypeAndPixelSizeFromItsBytes) {
  // The bytes say PNG though the name says JPEG, so the type comes from the bytes and the name
  // then follows it.
  PickedEntry png = record("photo.jpg", png_3x2());
  finish_image(png);
  EXPECT_EQ(png.mime, "image/png");
  EXPECT_EQ(png.width, 3);
  EXPECT_EQ(png.height, 2u);
  EXPECT_EQ(png.name, "photo.png");

  // Unsniffable bytes: the name's image type, else octet-stream (the
  // general table of files is not asked); no size.
  PickedEntry named = record("a.tif", {'?'});
  finish_image(named);
  EXPECT_EQ(named.mime, "image/tiff");
  EXPECT_EQ(named.width, 0);
  PickedEntry unknown = record("a.pdf", {'?'});
  finish_image(unknown);
  EXPECT_EQ(unknown.mime, "application/octet-stream");
  // The fallback type has no extension in the table, so the name is kept.
  EXPECT_EQ(unknown.name, "a.pdf");

  // A size the platform gave stays.
  PickedEntry sized = record("a.png", png_3x2(), "image/png");
  // These differ from the 3 by 2 in the bytes, so a probe that replaced them would show.
  sized.width = 30;
  sized.height = 20;
  finish_image(sized);
  EXPECT_EQ(sized.width, 30);
  EXPECT_EQ(sized.height, 20u);
}

TEST(PickerFinish, AnImageDeclaringASideOverTheLargestSignedNumberHasNoSize) {
  std::vector<std::uint8_t> wide = png_3x2();
  // The width becomes 0x80000003, or 2,147,483,651, which does not fit the record's signed width.
  // The type is still found, and both sides read 0, not just the wide one.
  wide[16] = 0x80;  // width 2^31 + 3
  PickedEntry png = record("wide.png", wide);
  finish_image(png);
  EXPECT_EQ(png.mime, "image/png");
  EXPECT_EQ(png.width, 0);
  EXPECT_EQ(png.height, 0u);
}

TEST(PickerFinish, TheSnifferKnowsTheImageContainers) {
  // The "ftyp" rows show that the place of a brand does not matter: "avif" makes an AVIF as the
  // major brand or as a later compatible one, and "mif1" without it makes a HEIC. The PDF row and
  // the empty row are shorter than the 16 bytes a brand check needs.
  const struct {
    std::vector<std::uint8_t> bytes;
    std::optional<std::string_view> type;
  } cases[] = {
      {png_3x2(), "image/png"},
      {jpeg_start(), "image/jpeg"},
      {{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}, "image/gif"},
      {ftyp("avif", {"mif1", "miaf"}), "image/avif"},
      {ftyp("mif1", {"mif1", "avif"}), "image/avif"},
      {ftyp("heic", {"mif1", "heic"}), "image/heic"},
      {ftyp("mif1", {"mif1", "miaf"}), "image/heic"},
      {ftyp("isom", {"mp41"}), std::nullopt},  // a video
      {{'%', 'P', 'D', 'F', '-'}, std::nullopt},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(sniff_type(c.bytes), c.type);
}

// The same JPEG bytes under a PNG name go down both paths. Both find the type from the bytes, but
// only the image path changes the extension.
TEST(PickerFinish, TheRequestChoosesThePath) {
  executor::FilePickerOptions files;
  files.limit = 1;
  std::vector<PickedEntry> as_file = finish_results(files, {record("photo.png", jpeg_start())});
  EXPECT_EQ(as_file[0].name, "photo.png") << "files keep their names";
  EXPECT_EQ(as_file[0].mime, "image/jpeg");
  executor::ImagePickerOptions images;
  std::vector<PickedEntry> as_image = finish_results(images, {record("photo.png", jpeg_start())});
  EXPECT_EQ(as_image[0].name, "photo.jpg");
}

}  // namespace
}  // namespace qel_core::services::picker
