/*
 * Prints a small token set and compares the whole output, which pins the order of the maps and the
 * form of a null source text.
 */
#include "qel_core/tokens/tokens_text.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace qel_core::tokens {
namespace {

TEST(TokensText, EveryMapPrintsItsEntries) {
  // The numbers map stays unfilled so that the expected text also shows an empty map.
  Tokens t;
  t.colors["bg"] = {Hsla{0, 0, 0, 0}, Hsla{0, 0, 0, 0}};
  t.sources["bg"] = {std::make_shared<const std::string>("#000"), nullptr};
  t.fonts["body"] = std::make_shared<const std::string>("14px Inter");
  records::text_form::Writer w;
  write_text(w, t);
  EXPECT_EQ(w.text(),
            R"(Tokens { colors: {"bg": AdaptiveColor { light: Hsla { h: 0.0, s: 0.0, l: 0.0, a: 0.0 }, )"
            R"(dark: Hsla { h: 0.0, s: 0.0, l: 0.0, a: 0.0 } }}, )"
            R"(sources: {"bg": ColorSource { light: Value("#000"), dark: Under }}, numbers: {}, )"
            R"(fonts: {"body": "14px Inter"} })");
}

}  // namespace
}  // namespace qel_core::tokens
