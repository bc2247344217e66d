/*
 * Builds the text from a lowered copy of the host, then picks the bracketed or the plain form.
 */
#include "qel_core/net/host_port.h"

#include <fmt/format.h>

namespace qel_core::net {

std::string host_port_text(std::string_view host, std::uint16_t port) {
  std::string lower(host);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  // A host that already has brackets gets no second pair.
  if (lower.find(':') != std::string::npos && !lower.starts_with('[')) return fmt::format("[{}]:{}", lower, port);
  return fmt::format("{}:{}", lower, port);
}

}  // namespace qel_core::net
