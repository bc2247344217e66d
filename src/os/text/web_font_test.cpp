/*
 * Checks the decoder against recorded SHA-256 digests of single tables and against exact error
 * texts for damaged input. Fixtures are read whole from the source tree, decoded, then each
 * recorded table is looked up by tag and hashed to lower-case hex, so the comparison is of table
 * contents and not of how the sfnt lays them out. The failing inputs are good fixtures with bytes
 * cut off or overwritten.
 */
#include "os/text/web_font.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <fstream>
#include <map>
#include <iterator>
#include <sstream>

namespace os::text {
namespace {

// A file that cannot be opened gives an empty vector, not an error, so a missing fixture shows up
// in the checks that follow.
std::vector<uint8_t> read_fixture(const std::string& name) {
  std::ifstream in(std::string(QEL_SOURCE_DIR) + "/src/os/text/testdata/" + name, std::ios::binary);
  return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::string sha256(const std::vector<uint8_t>& bytes) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned length = 0;
  EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
  std::string hex;
  static constexpr char kHex[] = "0123456789abcdef";
  for (unsigned i = 0; i < length; ++i) {
    hex += kHex[digest[i] >> 4];
    hex += kHex[digest[i] & 15];
  }
  return hex;
}

// The stream extraction that reads the record drops trailing spaces, so a tag such as "cvt "
// arrives as "cvt"; the padding restores it and keeps the four indexes in range.
uint32_t tag_of(const std::string& t) {
  std::string padded = t + "    ";
  return sfnt_tag(padded[0], padded[1], padded[2], padded[3]);
}

// The digests recorded from Debian's python3-fonttools decoding the same files.
TEST(WebFonts, WoffAndWoff2DecodeToTheRecordedTables) {
  std::ifstream recorded(std::string(QEL_SOURCE_DIR) + "/src/os/text/testdata/web-font-tables.txt");
  std::string line;
  size_t compared = 0;
  std::map<std::string, std::vector<uint8_t>> decoded;
  for (const char* flavor : {"woff", "woff2"}) {
    auto bytes = decode_web_font(read_fixture(std::string("qel-color-test.") + flavor));
    ASSERT_TRUE(bytes) << flavor;
    decoded[flavor] = *bytes;
  }
  while (std::getline(recorded, line)) {
    std::istringstream fields(line);
    std::string flavor, tag, digest;
    fields >> flavor >> tag >> digest;
    SCOPED_TRACE(flavor + " " + tag);
    auto table = read_font_table(decoded[flavor], 0, tag_of(tag));
    ASSERT_TRUE(table);
    EXPECT_EQ(sha256(*table), digest);
    ++compared;
  }
  // Without this bound, a record file that fails to open would run the loop zero times and pass.
  EXPECT_GT(compared, 20u) << "the record lists every table of both files";
}

TEST(WebFonts, OtherDataComesBackUnchangedAndBrokenDataNamesItsCause) {
  auto ttf = read_fixture("qel-color-test.ttf");
  EXPECT_EQ(*decode_web_font(ttf), ttf);
  auto woff = read_fixture("qel-color-test.woff");
  struct Case {
    std::vector<uint8_t> data;
    std::u16string message;
  };
  std::vector<uint8_t> short_header(woff.begin(), woff.begin() + 20);
  std::vector<uint8_t> cut = woff;
  // The WOFF header takes 44 bytes and an entry's offset follows its 4-byte tag. This is the
  // offset's big-endian top byte, so the offset becomes at least 0x7F000000.
  cut[44 + 4] = 0x7F;  // the first table's offset, far past the end
  std::vector<uint8_t> garbled = woff;
  // The first compressed table's bytes: scramble its zlib stream.
  for (size_t i = 44 + 20 * 12; i < garbled.size(); ++i) garbled[i] ^= 0x5A;
  std::vector<uint8_t> woff2 = read_fixture("qel-color-test.woff2");
  // 30 bytes keep the signature, so the data still goes to the WOFF2 path and fails there.
  woff2.resize(30);
  const Case cases[] = {
      {short_header, u"the web font is truncated"},
      {cut, u"a table of the web font lies outside the data"},
      {garbled, u"a table of the web font does not inflate to its size"},
      {woff2, u"the WOFF2 data does not decode"},
  };
  for (const auto& c : cases) {
    auto result = decode_web_font(c.data);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().description, c.message);
  }
}

}  // namespace
}  // namespace os::text
