#include "qel_core/net/downloads.h"

#include <gtest/gtest.h>

namespace qel_core::downloads {
namespace {

TEST(ParseSourceKind, TheFourKeywordsExactlyAndNothingElse) {
  struct Case {
    std::string_view text;
    std::uint8_t kind;
  };
  const Case cases[] = {{"transfer", 0}, {"request", 1}, {"page", 2},   {"none", 3},
                        {"Page", 255},   {"page ", 255}, {"", 255},     {"transferred", 255}};
  for (const Case& c : cases) EXPECT_EQ(parse_source_kind(c.text), c.kind) << c.text;
}

}  // namespace
}  // namespace qel_core::downloads
