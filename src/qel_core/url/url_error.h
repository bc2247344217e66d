// Why a URL did not parse: the URL Standard's validation errors that end in
// failure. https://url.spec.whatwg.org/#validation-error
#pragma once

#include <cstdint>
#include <string_view>

namespace qel_core::url {

enum class UrlError : std::uint8_t {
  // https://url.spec.whatwg.org/#validation-error, the failing ones.
  domain_to_ascii,
  domain_invalid_code_point,
  host_invalid_code_point,
  ipv4_too_many_parts,
  ipv4_non_numeric_part,
  ipv4_out_of_range_part,
  ipv6_unclosed,
  ipv6_invalid_compression,
  ipv6_too_many_pieces,
  ipv6_multiple_compression,
  ipv6_invalid_code_point,
  ipv6_too_few_pieces,
  ipv4_in_ipv6_too_many_pieces,
  ipv4_in_ipv6_invalid_code_point,
  ipv4_in_ipv6_out_of_range_part,
  ipv4_in_ipv6_too_few_parts,
  missing_scheme_non_relative_url,
  host_missing,
  port_out_of_range,
  port_invalid,
  // A failed parse with a state override that the Standard gives no name
  // (for example letters for the port setter); setters leave the URL as it
  // was.
  state_override_rejected,
  // Not of the Standard: inputs of more than kMaxInputBytes are refused so
  // that every component offset fits in 32 bits.
  input_too_long,
};

// The Standard's name of the error ("host-invalid-code-point"); the last two
// are this module's own.
std::string_view url_error_name(UrlError error);

}  // namespace qel_core::url
