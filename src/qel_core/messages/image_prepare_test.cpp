#include "qel_core/messages/image_prepare.h"

#include <gtest/gtest.h>

#include "qel_core/url/data_key.h"

namespace qel_core::messages {
namespace {

std::shared_ptr<ImageSource> source_of(std::string url) {
  auto s = std::make_shared<ImageSource>();
  s->url = std::move(url);
  return s;
}

TEST(ImagePrepare, InlineContentIsKeyedByItsTypeAndDigest) {
  // The first bytes of a 2 x 3 PNG, as base64.
  const SharedSource png = prepare_source(source_of("data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAIAAAADCAYAAAA="));
  EXPECT_EQ(png->url, "data:image/png;qel-key=a6167f34f18f4427f0bc7dd071843ed1");
  ASSERT_NE(png->bytes, nullptr);
  EXPECT_EQ(png->bytes->size(), 29u);
  EXPECT_EQ(natural_size(*png), (std::pair<float, float>{2, 3}));
  // Percent-encoded text; the type is cut at its first ";".
  const SharedSource text = prepare_source(source_of("data:text/plain;charset=utf-8,hi%20there"));
  EXPECT_EQ(text->url, "data:text/plain;qel-key=9b96a1fe1d548cbbc960cc6a0286668f");
  EXPECT_EQ(std::string(text->bytes->begin(), text->bytes->end()), "hi there");
  EXPECT_EQ(url::data_key_url("", {}), "data:;qel-key=e3b0c44298fc1c149afbf4c8996fb924");
}

TEST(ImagePrepare, OtherSourcesStayAndBrokenInlineContentIsEmptied) {
  for (const char* kept : {"https://example.com/a.png", "DATA:image/png;base64,AAAA", "dat", ""}) {
    const SharedSource s = source_of(kept);
    EXPECT_EQ(prepare_source(s), s) << kept;
  }
  auto with_bytes = std::make_shared<ImageSource>();
  with_bytes->url = "data:image/png;base64,AAAA";
  with_bytes->bytes = std::make_shared<const std::vector<std::uint8_t>>(std::vector<std::uint8_t>{1});
  EXPECT_EQ(prepare_source(with_bytes), with_bytes);
  for (const char* broken : {"data:image/png;base64,@@@", "data:no-comma"}) {
    auto s = source_of(broken);
    s->variants = 3;
    const SharedSource emptied = prepare_source(s);
    EXPECT_EQ(emptied->url, "data:,") << broken;
    EXPECT_EQ(emptied->bytes, nullptr);
    EXPECT_EQ(emptied->variants, 3);  // the other fields are kept
  }
}

}  // namespace
}  // namespace qel_core::messages
