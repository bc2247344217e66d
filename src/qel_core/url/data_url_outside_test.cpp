// The data: URL processor against an outside judge: for each URL of
// testdata/data-url/corpus.txt, the bytes must be those that the fetch of
// Debian's nodejs answered (record.txt, written once by record.mjs), and a
// URL that fetch refused must be refused.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "qel_core/url/data_url.h"
#include "testing/record_table.h"

namespace qel_core::url {
namespace {

const std::string kDir = std::string(QEL_SOURCE_DIR) + "/src/qel_core/url/testdata/data-url/";

std::map<std::string, std::string> read_table(const std::string& file) {
  return qel_testing::read_record_table(kDir + file);
}

std::string unescape(std::string text) {
  for (auto [from, to] : {std::pair{"\\t", "\t"}, std::pair{"\\n", "\n"}}) {
    for (std::size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + 1)) {
      text.replace(at, 2, to);
    }
  }
  return text;
}

std::string hex(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (std::uint8_t b : bytes) {
    out.push_back(kDigits[b >> 4]);
    out.push_back(kDigits[b & 0xF]);
  }
  return out;
}

TEST(DataUrlOutside, DecodesAsNodesFetchDoes) {
  const auto corpus = read_table("corpus.txt");
  const auto record = read_table("record.txt");
  ASSERT_GE(corpus.size(), 20u);
  ASSERT_EQ(corpus.size(), record.size()) << "record.txt is older than corpus.txt: run record.mjs again";
  for (const auto& [name, text] : corpus) {
    const std::optional<DataUrl> data = process_data_url(unescape(text));
    const std::string& judged = record.at(name);
    if (judged == "reject") {
      EXPECT_FALSE(data) << name;
    } else {
      ASSERT_TRUE(data) << name;
      EXPECT_EQ(hex(data->body), judged) << name;
    }
  }
}

TEST(DataUrl, MediaTypesKeepTheirParametersWithoutTheBase64Marker) {
  EXPECT_EQ(process_data_url("data:image/png;name=a;base64,aGk=")->media_type, "image/png;name=a");
  EXPECT_EQ(process_data_url("data:;charset=utf-8,x")->media_type, "text/plain;charset=utf-8");
  EXPECT_FALSE(process_data_url("http://example.com/,x"));
  EXPECT_TRUE(is_data_url("DaTa:,x"));
  EXPECT_FALSE(is_data_url("dat"));
}

}  // namespace
}  // namespace qel_core::url
