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

TEST(DataUri, DecodesBase64AndPercentPayloads) {
  struct Case {
    std::string_view text;
    std::string_view media_type;
    std::string bytes;
  };
  const Case cases[] = {
      {"data:image/png;base64,iVBORw==", "image/png", "\x89PNG"},
      {"data:;base64,SGk=", "", "Hi"},
      {"data:;base64,SGk", "", "Hi"},
      {"data:;base64,S G\n\tk\r\f=", "", "Hi"},
      {"data:;base64,=S=G=k=", "", "Hi"},
      {"data:;base64,-_-_", "", "\xfb\xff\xbf"},
      {"data:;base64,+/+/", "", "\xfb\xff\xbf"},
      {"data:;base64,Q", "", ""},
      {"data:a;p=1;base64,", "a;p=1", ""},
      {"data:;BASE64,SGk=", ";BASE64", "SGk="},
      {"data:text/plain;charset=x,a%2Cb", "text/plain;charset=x", "a,b"},
      {"data:image/svg+xml,%3csvg%2F%3E", "image/svg+xml", "<svg/>"},
      {"data:,%zz%4", "", "%zz%4"},
      {"data:,100%", "", "100%"},
      {"data:,a,b", "", "a,b"},
      {"data:,", "", ""},
  };
  for (const Case& c : cases) {
    std::expected<DataUri, std::string> decoded = decode_data_uri(c.text);
    ASSERT_TRUE(decoded) << c.text << ": " << decoded.error();
    EXPECT_EQ(decoded->media_type, c.media_type) << c.text;
    EXPECT_EQ(std::string(decoded->bytes.begin(), decoded->bytes.end()), c.bytes) << c.text;
  }
}

TEST(DataUri, RefusesWithItsThreeTexts) {
  struct Case {
    std::string_view text;
    std::string_view error;
  };
  const Case cases[] = {
      {"DATA:,x", kNotADataUri},
      {"data;,x", kNotADataUri},
      {"http://x/y.png", kNotADataUri},
      {"data:image/png", kMalformedDataUri},
      {"data:;base64,a*b", kInvalidBase64},
      {"data:;base64,SGk=.", kInvalidBase64},
  };
  for (const Case& c : cases) {
    std::expected<DataUri, std::string> decoded = decode_data_uri(c.text);
    ASSERT_FALSE(decoded) << c.text;
    EXPECT_EQ(decoded.error(), c.error) << c.text;
  }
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

TEST(SplitSource, SchemeHostPortAndRest) {
  struct Case {
    std::string_view text;
    SourceSplit split;
  };
  const Case cases[] = {
      {"HTTP://Ex.COM.:8080/a?b#c", Split{"http", "ex.com", 8080, "/a?b#c"}},
      {"https://user:pw@other@Ex.com/p", Split{"https", "ex.com", std::nullopt, "/p"}},
      {"https://h", Split{"https", "h", std::nullopt, "/"}},
      {"https://h?q", Split{"https", "h", std::nullopt, "?q"}},
      {"https://h:443/", Split{"https", "h", 443, "/"}},
      {"https://h:+80/", Split{"https", "h", 80, "/"}},
      {"https://[::1]:8443/x", Split{"https", "[::1]", 8443, "/x"}},
      {"https://[::1]x/", Split{"https", "[::1]", std::nullopt, "/"}},
      {"https://h/p?x=\\y", Split{"https", "h", std::nullopt, "/p?x=\\y"}},
      {"https://h:/", NotSplit{}},
      {"https://h:99999/", NotSplit{}},
      {"https://h:8a/", NotSplit{}},
      {"https://:80/", NotSplit{}},
      {"https:///p", NotSplit{}},
      {"https://[::1/", NotSplit{}},
      {"//h/p", NotSplit{}},
      {"://h", NotSplit{}},
      {"h t+p://h/", NotSplit{}},
      {"mailto:a@b.c", NotSplit{}},
      {"https://a\\b.c/", SchemeOnly{"https"}},
      {"https://h/p\nq", SchemeOnly{"https"}},
      {"https://h/p?\x7f", SchemeOnly{"https"}},
      {"https://h%61.c/", SchemeOnly{"https"}},
      {"https://a b/", SchemeOnly{"https"}},
      {"https://a|b/", SchemeOnly{"https"}},
      {"https://a]b/", SchemeOnly{"https"}},
      {"WS+X://a^b/", SchemeOnly{"ws+x"}},
  };
  for (const Case& c : cases) EXPECT_EQ(split_source_scheme(c.text), c.split) << c.text;
}

}  // namespace
}  // namespace qel_core::image
