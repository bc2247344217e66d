// The property that the fuzz target and the round-trip test check on any
// input: parsing never crashes, and a URL's serialization (after parsing
// and after any setter) parses again to the same serialization with the
// same components.
#pragma once

#include <string>
#include <string_view>

#include "qel_core/url/url.h"

namespace qel_core::url::fuzz {

// Empty when the property holds, else what broke.
inline std::string check_reparses(const Url& url) {
  auto again = parse(url.href());
  if (!again) return "serialization does not parse: " + std::string(url.href());
  if (again->href() != url.href())
    return "serialization reparses differently: " + std::string(url.href()) + " -> " +
           std::string(again->href());
  if (again->protocol() != url.protocol() || again->username() != url.username() ||
      again->password() != url.password() || again->host() != url.host() ||
      again->pathname() != url.pathname() || again->search() != url.search() ||
      again->hash() != url.hash() || again->has_opaque_path() != url.has_opaque_path() ||
      again->origin().serialize() != url.origin().serialize())
    return "components differ after reparsing " + std::string(url.href());
  return {};
}

// Splits `data` into an input, a base and a setter value at the first two
// NUL bytes; the byte after the second picks the setter.
inline std::string check_input(std::string_view data) {
  const std::size_t first = data.find('\0');
  const std::string_view input = data.substr(0, first);
  std::string_view base_text, value;
  char setter = 0;
  if (first != std::string_view::npos) {
    const std::string_view rest = data.substr(first + 1);
    const std::size_t second = rest.find('\0');
    base_text = rest.substr(0, second);
    if (second != std::string_view::npos && second + 1 < rest.size()) {
      setter = rest[second + 1];
      value = rest.substr(second + 2);
    }
  }
  auto base = parse(base_text);
  auto url = parse(input, base ? &*base : nullptr);
  if (!url) return {};
  if (std::string broke = check_reparses(*url); !broke.empty()) return broke;
  switch (static_cast<unsigned char>(setter) % 11) {
    case 0: return {};
    case 1: (void)url->set_href(value); break;
    case 2: url->set_protocol(value); break;
    case 3: url->set_username(value); break;
    case 4: url->set_password(value); break;
    case 5: url->set_host(value); break;
    case 6: url->set_hostname(value); break;
    case 7: url->set_port(value); break;
    case 8: url->set_pathname(value); break;
    case 9: url->set_search(value); break;
    case 10: url->set_hash(value); break;
  }
  return check_reparses(*url);
}

}  // namespace qel_core::url::fuzz
