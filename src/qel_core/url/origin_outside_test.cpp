// Whether a new application address may replace the current one, against
// an outside judge: for each pair of testdata/origin/corpus.txt, the answer
// must be the one that the URL class of Debian's nodejs gave (record.txt,
// written once by record.mjs).
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "qel_core/url/url.h"
#include "testing/record_table.h"

namespace qel_core::url {
namespace {

const std::string kOriginDir = std::string(QEL_SOURCE_DIR) + "/src/qel_core/url/testdata/origin/";

TEST(SameOriginOutside, EachPairAnswersAsTheRecordedJudge) {
  const std::map<std::string, std::string> corpus = qel_testing::read_record_table(kOriginDir + "corpus.txt");
  const std::map<std::string, std::string> record = qel_testing::read_record_table(kOriginDir + "record.txt");
  ASSERT_GT(corpus.size(), 15u);
  ASSERT_EQ(corpus.size(), record.size());
  for (const auto& [name, pair] : corpus) {
    const auto tab = pair.find('\t');
    ASSERT_NE(tab, std::string::npos) << name;
    const std::string current = pair.substr(0, tab), candidate = pair.substr(tab + 1);
    const auto verdict = record.find(name);
    ASSERT_NE(verdict, record.end()) << name;
    EXPECT_EQ(same_origin_str(current, candidate) ? "same" : "other", verdict->second) << name;
  }
}

}  // namespace
}  // namespace qel_core::url
