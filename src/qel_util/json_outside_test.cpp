// The reader against an outside judge: for a corpus of valid and broken
// texts (testdata/json/corpus.txt), the record of what the JavaScript
// engine's JSON.parse of Debian's nodejs answered (record.txt, written once
// by record.js) must match the reader's answer. The engine knows no nesting
// limit, so a text nested deeper than the reader's limit must be refused
// with the recursion error, and read with a higher limit.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>

#include "qel_util/json.h"
#include "qel_util/json_depth.h"
#include "testing/record_table.h"

namespace qel_util::json {
namespace {

const std::string kDir = std::string(QEL_SOURCE_DIR) + "/src/qel_util/testdata/json/";

std::map<std::string, std::string> read_table(const std::string& file) {
  return qel_testing::read_record_table(kDir + file);
}

std::string from_hex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(char(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}

// Where the reader refuses on purpose what the engine takes: an escaped
// lone surrogate has no UTF-8 form, and the reader's strings are UTF-8; a
// number past the double range, which the engine reads as Infinity, has no
// JSON form to write back.
const std::set<std::string> kDeliberate = {"lone-high-surrogate", "lone-low-surrogate", "overflowing-double"};

TEST(JsonOutsideCheck, TheReaderAgreesWithTheRecordWithinItsDepthLimit) {
  const std::map<std::string, std::string> corpus = read_table("corpus.txt");
  const std::map<std::string, std::string> record = read_table("record.txt");
  ASSERT_GE(corpus.size(), 70u);
  ASSERT_EQ(record.size(), corpus.size()) << "record.txt is out of date: run record.js again";
  std::size_t deep = 0;
  for (std::size_t limit : {kMaxDepth, std::size_t{128}}) {
    for (const auto& [name, hex] : corpus) {
      auto it = record.find(name);
      ASSERT_NE(it, record.end()) << name;
      const bool engine_accepts = it->second == "accept";
      const std::string text = from_hex(hex);
      auto read = parse(text, limit);
      if (kDeliberate.contains(name)) {
        EXPECT_TRUE(engine_accepts && !read) << name;
        continue;
      }
      if (!read && read.error().message == "recursion limit exceeded") {
        ++deep;
        EXPECT_TRUE(engine_accepts) << name;
        EXPECT_TRUE(parse(text, 4096)) << name << " reads past the limit";
        continue;
      }
      EXPECT_EQ(read.has_value(), engine_accepts) << name << " at limit " << limit;
    }
  }
  // depth-65, depth-128, depth-129, depth-200 at 64; depth-129 and -200 at 128.
  EXPECT_EQ(deep, 6u);
}

}  // namespace
}  // namespace qel_util::json
