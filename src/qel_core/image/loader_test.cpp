#include "qel_core/image/loader.h"

#include <future>

#include <gtest/gtest.h>

namespace qel_core::image {
namespace {

TEST(FileUrl, ToPath) {
  EXPECT_EQ(file_url_to_path("file:///home/u/a%20b.png"), "/home/u/a b.png");
  EXPECT_EQ(file_url_to_path("file://localhost/tmp/x.png"), "/tmp/x.png");
  EXPECT_EQ(file_url_to_path("FILE:///tmp/x.png"), "/tmp/x.png");
  EXPECT_EQ(file_url_to_path("file://server/share/x.png"), std::nullopt);
  EXPECT_EQ(file_url_to_path("file:///tmp/a%00b"), std::nullopt);
  EXPECT_EQ(file_url_to_path("https://h/x.png"), std::nullopt);
  EXPECT_EQ(file_url_to_path("not a url"), std::nullopt);
}

TEST(DataUri, Bytes) {
  using V = std::vector<uint8_t>;
  EXPECT_EQ(data_uri_bytes("data:image/png;base64,iVBORw=="), (V{0x89, 'P', 'N', 'G'}));
  EXPECT_EQ(data_uri_bytes("DATA:;base64,aGk"), (V{'h', 'i'})) << "padding may be left out";
  EXPECT_EQ(data_uri_bytes("data:image/svg+xml,%3Csvg%2F%3E"), (V{'<', 's', 'v', 'g', '/', '>'}));
  EXPECT_EQ(data_uri_bytes("data:;base64,a*b"), std::nullopt);
  EXPECT_EQ(data_uri_bytes("data:image/png"), std::nullopt) << "no comma";
  EXPECT_EQ(data_uri_bytes("http://x/y.png"), std::nullopt);
}

TEST(Loader, ReadsFilesAndDataUrisAndReportsWhatItCannotServe) {
  struct Case {
    ImageSource source;
    std::optional<std::string> bytes;  // none: a failure
  } cases[] = {
      {DataUriSource{"data:;base64,aGk="}, "hi"},
      {SharedTextSource{std::make_shared<const std::string>("<svg/>")}, "<svg/>"},
      {FileSource{"/nonexistent/qel/x.png"}, std::nullopt},
      {UriSource{"https://example.invalid/x.png"}, std::nullopt},
  };
  for (const Case& c : cases) {
    std::promise<LoadResult> done;
    LoadHandle handle = submit(c.source, 1, [&](LoadResult r) { done.set_value(std::move(r)); });
    LoadResult r = done.get_future().get();
    ASSERT_EQ(r.has_value(), c.bytes.has_value()) << source_key(c.source);
    if (c.bytes) {
      EXPECT_EQ(std::string((*r)->begin(), (*r)->end()), *c.bytes);
    }
  }
}

TEST(SplitSource, SchemeHostAndANamedPort) {
  struct Case {
    const char* text;
    std::optional<SourceParts> parts;
  };
  const Case cases[] = {
      {"HTTPS://Updates.Example.com:8443/feed.json", SourceParts{"https", "updates.example.com", 8443}},
      {"https://example.com:443/feed", SourceParts{"https", "example.com", std::nullopt}},
      {"http://[::1]:8080/", SourceParts{"http", "[::1]", 8080}},
      {"file:///tmp/feed.json", std::nullopt},
      {"mailto:someone@example.com", std::nullopt},
      {"feed.json", std::nullopt},
      {"https://exa mple.com/", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(try_split_source(c.text), c.parts) << c.text;
  EXPECT_EQ(split_source_scheme("feed.json").error(), kNotAnAddress);
  EXPECT_EQ(split_source_scheme("file:///tmp/x").error(), kNoHost);
}

}  // namespace
}  // namespace qel_core::image
