#include "qel_engine/manifest_readers.h"

#include <gtest/gtest.h>

#include "qel_core/url/url.h"

namespace qel_engine::manifest {
namespace {

// Whether the grants let a GET reach https://{host}/.
bool network_allows(const Capabilities& capabilities, std::string_view host) {
  const std::string url = "https://" + std::string(host) + "/";
  const auto parsed = qel_core::url::parse(url);
  return parsed && qel_core::access::network_grant({capabilities, std::nullopt}, "GET", url, *parsed);
}

TEST(NetworkAllows, GrantedHostsMatchWholeNamesWhateverTheirCase) {
  const Capabilities granted =
      read_capabilities(qel_util::json::parse(R"({"network": {"hosts": ["Example.COM", " api.test "]}})").value())
          ->capabilities;
  struct Case {
    std::string_view host;
    bool allowed;
  };
  const Case cases[] = {
      {"example.com", true},  {"api.test", true},      {"example.co", false},
      {"example.comm", false}, {"www.example.com", false}, {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(network_allows(granted, c.host), c.allowed) << c.host;
}

TEST(NetworkAllows, WithoutAHostListOnlyTheGrantAllAllows) {
  const Capabilities none =
      read_capabilities(qel_util::json::parse(R"({"network": {"hosts": "example.com"}})").value())->capabilities;
  EXPECT_FALSE(network_allows(none, "example.com"));
  EXPECT_FALSE(network_allows(Capabilities{}, "example.com"));
  EXPECT_TRUE(network_allows(allow_all_capabilities(), "example.com"));
}

TEST(AsciiLower, FoldsOnlyAsciiLetters) {
  EXPECT_EQ(ascii_lower("MyApp-Scheme+2"), "myapp-scheme+2");
  EXPECT_EQ(ascii_lower("\xC3\x89T\xC3\x89"), "\xC3\x89t\xC3\x89");
}

}  // namespace
}  // namespace qel_engine::manifest
