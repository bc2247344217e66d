/*
 * Splits a URL string by hand into scheme, user info, host, port and the rest, and joins them
 * again in one normal spelling. parse cleans the input first, because each later cut relies on
 * finding separators in the cleaned text. The host is checked character by character and only then
 * lower-cased. Any refusal returns nullopt, with no partial result.
 */
#include "qel_engine/http_url.h"

namespace qel_engine::http_url {
namespace {

// Without the cast, a signed char of 0x80 or more would be negative and count as a space.
bool is_c0_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }

std::string lower(std::string_view s) {
  std::string out(s);
  for (auto& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
  }
  return out;
}

// https://url.spec.whatwg.org/#forbidden-domain-code-point
bool forbidden_in_host(char c) {
  const auto u = static_cast<unsigned char>(c);
  if (u <= 0x20 || u == 0x7F || u >= 0x80) return true;
  switch (c) {
    case '#': case '%': case '/': case ':': case '<': case '>': case '?': case '@': case '[': case '\\':
    case ']': case '^': case '|': return true;
    default: return false;
  }
}

}  // namespace

std::optional<HttpUrl> parse(std::string_view text) {
  while (!text.empty() && is_c0_or_space(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_c0_or_space(text.back())) text.remove_suffix(1);
  std::string input;
  for (char c : text) {
    if (c != '\t' && c != '\n' && c != '\r') input.push_back(c);
  }
  const size_t colon = input.find(':');
  if (colon == std::string::npos) return std::nullopt;
  HttpUrl url;
  url.scheme = lower(std::string_view(input).substr(0, colon));
  if (url.scheme != "http" && url.scheme != "https") return std::nullopt;

  size_t at = colon + 1;
  while (at < input.size() && (input[at] == '/' || input[at] == '\\')) ++at;
  const size_t end = input.find_first_of("/\\?#", at);
  // The views from here on point into input, which must not change until the result is built.
  std::string_view authority = std::string_view(input).substr(at, end == std::string::npos ? std::string::npos : end - at);
  std::string_view rest = end == std::string::npos ? std::string_view() : std::string_view(input).substr(end);

  std::string userinfo;
  if (const size_t sign = authority.rfind('@'); sign != std::string_view::npos) {
    userinfo = std::string(authority.substr(0, sign));
    authority = authority.substr(sign + 1);
  }
  std::string_view host = authority;
  std::string port;
  if (const size_t port_colon = authority.rfind(':'); port_colon != std::string_view::npos) {
    host = authority.substr(0, port_colon);
    const std::string_view digits = authority.substr(port_colon + 1);
    uint32_t value = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + static_cast<uint32_t>(c - '0');
      // Checked after every digit, so value never exceeds 65535 * 10 + 9 = 655359 and cannot
      // overflow.
      if (value > 65535) return std::nullopt;
    }
    const uint32_t default_port = url.scheme == "http" ? 80 : 443;
    // Going through the number drops leading zeros: "0080" is 80, the http default, and vanishes.
    // An empty port, as in "a:", is accepted and dropped.
    if (!digits.empty() && value != default_port) port = std::to_string(value);
  }
  if (host.empty()) return std::nullopt;
  for (char c : host) {
    if (forbidden_in_host(c)) return std::nullopt;
  }
  url.host = lower(host);

  std::string tail;
  for (char c : rest) tail.push_back(c == '\\' ? '/' : c);
  // The query and the fragment keep their backslashes.
  if (const size_t q = std::string_view(rest).find_first_of("?#"); q != std::string_view::npos) {
    // The loop replaced characters one for one, so q marks the same place in tail and in rest.
    tail = tail.substr(0, q) + std::string(rest.substr(q));
  }
  if (tail.empty() || tail.front() != '/') tail.insert(tail.begin(), '/');

  url.serialization = url.scheme + "://" + (userinfo.empty() ? "" : userinfo + "@") + url.host +
                      (port.empty() ? "" : ":" + port) + tail;
  return url;
}

}  // namespace qel_engine::http_url
