// libFuzzer target: an `allowOrigin` text and a socket host as the script
// writes them. The first byte picks what the rest is. As an origin: a
// parsed origin is http or https with a host that holds no path, user info,
// wildcard or non-ASCII byte, and its canonical text parses back to the
// same origin. As a socket host: the stored form holds no ASCII capitals
// and no trailing dot, and a grant entry written in that form lets the
// host through.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "qel_core/access/capabilities.h"
#include "qel_core/net/origin.h"
#include "qel_core/net/socket_grant.h"
#include "testing/fuzz/finding.h"

namespace {

constexpr std::string_view kTarget = "origin_fuzzer";

void check_origin(std::string_view text) {
  std::expected<qel_core::net::HttpOrigin, std::string> origin = qel_core::net::parse_http_origin(text);
  if (!origin) {
    if (!origin.error().starts_with("`" + std::string(text) + "` is not an origin: ")) {
      qel_testing::fuzz::finding(kTarget, "a refusal that does not quote the text");
    }
    return;
  }
  if (origin->scheme != "http" && origin->scheme != "https") qel_testing::fuzz::finding(kTarget, "another scheme");
  if (origin->host.empty()) qel_testing::fuzz::finding(kTarget, "an empty host");
  for (char c : origin->host) {
    if (static_cast<unsigned char>(c) >= 0x80 || std::string_view("/?#@*").find(c) != std::string_view::npos) {
      qel_testing::fuzz::finding(kTarget, "a host that is not an ASCII host: " + origin->host);
    }
  }
  const std::string canonical = qel_core::access::origin_text(*origin);
  std::expected<qel_core::net::HttpOrigin, std::string> again = qel_core::net::parse_http_origin(canonical);
  if (!again || *again != *origin) qel_testing::fuzz::finding(kTarget, "a canonical text that reads back otherwise: " + canonical);
}

void check_socket_host(std::string_view host, std::uint16_t port) {
  const std::optional<std::string> stored = qel_core::net::socket_grant_host(host);
  if (!stored) return;
  for (char c : *stored) {
    if (c >= 'A' && c <= 'Z') qel_testing::fuzz::finding(kTarget, "a capital in the stored host");
  }
  if (stored->ends_with('.')) qel_testing::fuzz::finding(kTarget, "a trailing dot in the stored host");
  qel_core::access::GrantScope scope{.main = qel_core::access::deny_all_capabilities()};
  scope.main.network.sockets.push_back({*stored, port});
  if (port != 0 && !qel_core::net::socket_target_granted(scope, host, port)) {
    qel_testing::fuzz::finding(kTarget, "a host its own entry does not grant");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data + 3), size - 3);
  if (data[0] & 1) {
    check_socket_host(text, static_cast<std::uint16_t>(data[1] << 8 | data[2]));
  } else {
    check_origin(text);
  }
  return 0;
}
