#include "qel_core/url/url_error.h"

namespace qel_core::url {

std::string_view url_error_name(UrlError error) {
  switch (error) {
    case UrlError::domain_to_ascii: return "domain-to-ASCII";
    case UrlError::domain_invalid_code_point: return "domain-invalid-code-point";
    case UrlError::host_invalid_code_point: return "host-invalid-code-point";
    case UrlError::ipv4_too_many_parts: return "IPv4-too-many-parts";
    case UrlError::ipv4_non_numeric_part: return "IPv4-non-numeric-part";
    case UrlError::ipv4_out_of_range_part: return "IPv4-out-of-range-part";
    case UrlError::ipv6_unclosed: return "IPv6-unclosed";
    case UrlError::ipv6_invalid_compression: return "IPv6-invalid-compression";
    case UrlError::ipv6_too_many_pieces: return "IPv6-too-many-pieces";
    case UrlError::ipv6_multiple_compression: return "IPv6-multiple-compression";
    case UrlError::ipv6_invalid_code_point: return "IPv6-invalid-code-point";
    case UrlError::ipv6_too_few_pieces: return "IPv6-too-few-pieces";
    case UrlError::ipv4_in_ipv6_too_many_pieces: return "IPv4-in-IPv6-too-many-pieces";
    case UrlError::ipv4_in_ipv6_invalid_code_point: return "IPv4-in-IPv6-invalid-code-point";
    case UrlError::ipv4_in_ipv6_out_of_range_part: return "IPv4-in-IPv6-out-of-range-part";
    case UrlError::ipv4_in_ipv6_too_few_parts: return "IPv4-in-IPv6-too-few-parts";
    case UrlError::missing_scheme_non_relative_url: return "missing-scheme-non-relative-URL";
    case UrlError::host_missing: return "host-missing";
    case UrlError::port_out_of_range: return "port-out-of-range";
    case UrlError::port_invalid: return "port-invalid";
    case UrlError::state_override_rejected: return "state-override-rejected";
    case UrlError::input_too_long: return "input-too-long";
  }
  return "unknown";
}

}  // namespace qel_core::url
