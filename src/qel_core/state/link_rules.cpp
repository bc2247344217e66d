/*
 * Sorts a link from outside into accepted, refused, opened file or dropped file, with the message
 * or path that belongs to it. check_link picks the page, file or app-link check, and the app-link
 * check passes https on to the web-link check when the manifest has link rules. Each check returns
 * at its first failing test, so the order of tests decides which message is reported. No state is
 * kept between calls.
 */
#include "qel_core/state/link_rules.h"

#include <algorithm>
#include <vector>

#include <fmt/format.h>

#include "qel_core/access/address_check.h"
#include "qel_core/image/loader.h"
#include "qel_core/url/percent_encoding.h"
#include "qel_core/url/url.h"
#include "qel_core/url/url_error.h"

namespace qel_core::state {

namespace {

using Verdict = LinkVerdict::Kind;

// Takes finished text as it is. Callers with a fixed message wrap it in std::string to reach this
// overload and not the formatting one.
LinkVerdict refused(std::string text) { return {Verdict::Refused, std::move(text)}; }

template <class... Args>
LinkVerdict refused(std::string_view format, Args&&... args) {
  return refused(fmt::format(fmt::runtime(format), std::forward<Args>(args)...));
}

bool begins_with_file_scheme(std::string_view link) {
  constexpr std::string_view kFile = "file:";
  // The comparison below reads five characters of the link, so a shorter link must leave here.
  if (link.size() < kFile.size()) return false;
  return std::equal(kFile.begin(), kFile.end(), link.begin(),
                    [](char a, char b) { return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b + 32) : b); });
}

bool claims_scheme(const access::Linking& linking, std::string_view scheme) {
  // Compares bytes. The callers pass a parsed scheme, which is in lower case, so a manifest entry
  // with capitals would not match.
  return std::ranges::find(linking.schemes, scheme) != linking.schemes.end();
}

LinkVerdict check_page(std::string_view link) {
  if (std::optional<std::string> failed = access::check_address(link)) return refused(std::move(*failed));
  const auto parsed = url::parse(link);
  if (!parsed) return refused(kPageNotUrl, url::url_error_name(parsed.error()));
  const std::string_view scheme = parsed->scheme();
  if (scheme != "http" && scheme != "https") return refused(kPageNotHttp, scheme);
  return {};
}

LinkVerdict check_file(const access::Linking& linking, std::string_view link) {
  if (!claims_scheme(linking, "file")) return {Verdict::FileDropped, std::string(kNoFileTypes)};
  std::optional<std::string> path = image::file_url_to_path(link);
  if (!path) return {Verdict::FileDropped, fmt::format(fmt::runtime(kNotLocalFile), link)};
  return {Verdict::OpenedFile, std::move(*path)};
}

LinkVerdict check_web_link(const access::Linking& linking, const url::Url& parsed) {
  if (!parsed.username().empty() || !parsed.password().empty()) return refused(std::string(kLinkCredentials));
  if (parsed.port_number()) return refused(std::string(kLinkPort));
  const std::string_view host = parsed.hostname();
  // Claiming rules are gathered first so that an unclaimed host and an unclaimed path get
  // different messages. When several rules claim the host, one matching path in any of them is
  // enough.
  std::vector<const access::LinkRule*> claiming;
  for (const access::LinkRule& rule : linking.links) {
    if (rule_host_claims(rule.host, host)) claiming.push_back(&rule);
  }
  if (claiming.empty()) return refused(kHostNotClaimed, host);
  const std::string decoded = url::percent_decode(parsed.pathname());
  for (const access::LinkRule* rule : claiming) {
    if (rule_paths_claim(*rule, decoded)) return {};
  }
  return refused(kPathNotClaimed, parsed.pathname(), host);
}

LinkVerdict check_app_link(const access::Linking& linking, std::string_view link) {
  if (link.size() > kMaxLinkBytes) return refused(kLinkTooLong, kMaxLinkBytes, link.size());
  if (access::has_space_or_control(link)) return refused(std::string(kLinkSpaces));
  const auto parsed = url::parse(link);
  if (!parsed) return refused(kLinkNotUrl, url::url_error_name(parsed.error()));
  const std::string_view scheme = parsed->scheme();
  // Once the manifest has link rules, they alone decide on https, even if `schemes` also lists it.
  if (scheme == "https" && !linking.links.empty()) return check_web_link(linking, *parsed);
  if (claims_scheme(linking, scheme)) return {};
  return refused(kSchemeNotClaimed, scheme);
}

}  // namespace

bool rule_host_claims(std::string_view rule_host, std::string_view host) {
  if (!rule_host.starts_with("*.")) return rule_host == host;
  const std::string_view suffix = rule_host.substr(2);
  // At least one character and a dot must precede the suffix. For "*.example.com" that means 13
  // bytes: "a.example.com" has 13, ".example.com" only 12. This also keeps the index below in
  // range.
  if (host.size() < suffix.size() + 2 || !host.ends_with(suffix)) return false;
  return host[host.size() - suffix.size() - 1] == '.';
}

bool rule_paths_claim(const access::LinkRule& rule, std::string_view decoded_path) {
  if (rule.paths.empty()) return true;
  return std::ranges::any_of(rule.paths, [&](const std::string& path) {
    if (path.ends_with('*')) return decoded_path.starts_with(std::string_view(path).substr(0, path.size() - 1));
    return decoded_path == path;
  });
}

LinkVerdict check_link(const access::Linking& linking, std::string_view link, bool page, bool with_change) {
  if (page) return check_page(link);
  if (!with_change && begins_with_file_scheme(link)) return check_file(linking, link);
  return check_app_link(linking, link);
}

}  // namespace qel_core::state
