#include "qel_core/url/data_url.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace qel_core::url {
namespace {

// The script fetch's reading, row by row where it departs from the
// standard processor, with the standard's answer beside it.
TEST(DataUrlFetchMode, ReadsEachDeparture) {
  const struct {
    const char* url;
    std::optional<std::string> body;  // none: the URL fails
    const char* type;
    const char* standard_type;  // nullptr: the standard processor fails
  } cases[] = {
      {"data:,Hello%2C%20World", "Hello, World", "text/plain;charset=US-ASCII", ""},
      {"data:Text/HTML ; x=1,y", "y", "Text/HTML ; x=1", "Text/HTML ; x=1"},
      {"data:foo,y", "y", "text/plain;charset=US-ASCII", "foo"},
      {"data:;charset=utf-8,x", "x", "text/plain;charset=utf-8", "text/plain;charset=utf-8"},
      // Unicode White_Space (no-break space, ideographic space) is trimmed.
      {"data:\xc2\xa0text/plain\xe3\x80\x80,x", "x", "text/plain", "%C2%A0text/plain%E3%80%80"},
      // Any white space before "base64"; the marker in any case.
      // (The URL parser drops the tab, so the standard sees ";base64".)
      {"data:text/plain;\tbase64,SGk=", "Hi", "text/plain", "text/plain"},
      {"data:text/plain;BASE64,SGk", "Hi", "text/plain", "text/plain"},
      {"data:text/plain;;base64 ,SGk=", "Hi", "text/plain", "text/plain;"},
      {"data:;base64,SGk=", "Hi", "text/plain;charset=US-ASCII", ""},
      {"data:text/html;base64,PGI+", "<b>", "text/html", "text/html"},
      // Not a base64 marker: no ";" before it.
      {"data:base64,SGk=", "SGk=", "text/plain;charset=US-ASCII", "base64"},
      // The cut at the first "#".
      {"data:,x#frag", "x", "text/plain;charset=US-ASCII", ""},
      {"data:,a%23b#c#d", "a#b", "text/plain;charset=US-ASCII", ""},
      // A "%" without two hex digits stays.
      {"data:,100%-%zz%4a", "100%-%zzJ", "text/plain;charset=US-ASCII", ""},
      {"data:;base64,S", std::nullopt, "", nullptr},
      {"data:;base64,SG=k", std::nullopt, "", nullptr},
      {"data:text/plain", std::nullopt, "", nullptr},
      {"blob:,x", std::nullopt, "", nullptr},
  };
  for (const auto& c : cases) {
    const std::optional<DataUrl> fetched = process_data_url(c.url, DataUrlMode::Fetch);
    ASSERT_EQ(fetched.has_value(), c.body.has_value()) << c.url;
    if (fetched) {
      EXPECT_EQ(std::string(fetched->body.begin(), fetched->body.end()), *c.body) << c.url;
      EXPECT_EQ(fetched->media_type, c.type) << c.url;
    }
    const std::optional<DataUrl> standard = process_data_url(c.url);
    ASSERT_EQ(standard.has_value(), c.standard_type != nullptr) << c.url;
    if (standard) EXPECT_EQ(standard->media_type, c.standard_type) << c.url;
  }
}

}  // namespace
}  // namespace qel_core::url
