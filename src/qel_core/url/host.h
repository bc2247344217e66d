// The host parser and serializer of the URL Standard: domains (through
// domain to ASCII), IPv4 addresses with their number forms, IPv6 addresses,
// opaque hosts of non-special schemes and the empty host.
// https://url.spec.whatwg.org/#hosts-(domains-and-ip-addresses)
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "qel_core/url/url_error.h"

namespace qel_core::url {

// https://url.spec.whatwg.org/#concept-host
enum class HostKind : std::uint8_t { domain, ipv4, ipv6, opaque, empty };

using Ipv6Address = std::array<std::uint16_t, 8>;

// https://url.spec.whatwg.org/#concept-host-parser
// Parses `input` and writes the host's serialization to `out` (replacing
// what it held; IPv6 addresses in brackets). `is_opaque` is "not special".
// The caller's `out` keeps its capacity, so a reused string makes the common
// path allocation-free.
std::expected<HostKind, UrlError> parse_host(std::string_view input, bool is_opaque,
                                             std::string& out);

// https://url.spec.whatwg.org/#concept-domain-to-ascii
// `domain` is UTF-8. The result is written to `out`.
std::expected<void, UrlError> domain_to_ascii(std::string_view domain, bool be_strict,
                                              std::string& out);

// https://url.spec.whatwg.org/#concept-ipv4-parser
std::expected<std::uint32_t, UrlError> parse_ipv4(std::string_view input);
// https://url.spec.whatwg.org/#concept-ipv6-parser (without the brackets)
std::expected<Ipv6Address, UrlError> parse_ipv6(std::string_view input);
// https://url.spec.whatwg.org/#ends-in-a-number-checker
bool ends_in_a_number(std::string_view input);

// https://url.spec.whatwg.org/#concept-ipv4-serializer
void serialize_ipv4(std::uint32_t address, std::string& out);
// https://url.spec.whatwg.org/#concept-ipv6-serializer (without the brackets)
void serialize_ipv6(const Ipv6Address& address, std::string& out);

}  // namespace qel_core::url
