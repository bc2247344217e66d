// libFuzzer target: the rules for links from outside over any bytes. The
// first byte chooses how the link came (bit 0 a page address, bit 1 a page
// change), the rest is the link. Whatever the verdict, it must be the same
// when asked again; a refusal says why; an accepted https link names a
// claimed host, and an opened file has a path without NUL.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "qel_core/state/link_rules.h"
#include "qel_core/url/url.h"

namespace {

const qel_core::access::Linking& linking() {
  static const qel_core::access::Linking rules{
      .schemes = {"myapp", "file", "https"},
      .links = {{"*.example.com", {"/orders/*", "/a"}}, {"example.org", {}}},
  };
  return rules;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  using qel_core::state::LinkVerdict;
  const bool page = (data[0] & 1) != 0;
  const bool change = (data[0] & 2) != 0;
  const std::string_view link(reinterpret_cast<const char*>(data + 1), size - 1);
  const LinkVerdict verdict = qel_core::state::check_link(linking(), link, page, change);
  if (!(qel_core::state::check_link(linking(), link, page, change) == verdict)) std::abort();
  switch (verdict.kind) {
    case LinkVerdict::Kind::Refused:
    case LinkVerdict::Kind::FileDropped:
      if (verdict.text.empty()) std::abort();
      break;
    case LinkVerdict::Kind::OpenedFile:
      if (verdict.text.find('\0') != std::string::npos) std::abort();
      break;
    case LinkVerdict::Kind::Accepted: {
      if (page || link.size() > qel_core::state::kMaxLinkBytes) break;
      const auto parsed = qel_core::url::parse(link);
      if (!parsed) std::abort();
      if (parsed->scheme() != "https") break;
      bool claimed = false;
      for (const auto& rule : linking().links) claimed |= qel_core::state::rule_host_claims(rule.host, parsed->hostname());
      if (!claimed || parsed->port_number()) std::abort();
      break;
    }
  }
  return 0;
}
