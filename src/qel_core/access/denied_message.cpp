#include "qel_core/access/denied_message.h"

#include <fmt/format.h>

#include "qel_core/access/capabilities.h"
#include "qel_core/url/code_points.h"

namespace qel_core::access {

namespace {

// A web address: the schemes the network grant speaks, in any case.
bool is_web_address(std::string_view source) {
  for (std::string_view scheme : {"http://", "https://", "ws://", "wss://"}) {
    if (source.size() < scheme.size()) continue;
    bool same = true;
    for (size_t i = 0; i < scheme.size(); ++i) same = same && url::ascii_lower(source[i]) == scheme[i];
    if (same) return true;
  }
  return false;
}

}  // namespace

std::string file_source_denied_message(std::string_view words, std::string_view source) {
  if (is_web_address(source)) {
    return fmt::format("{} {} is not granted: {}", words, source, network_host_hint(source, "network"));
  }
  return fmt::format("{} {} is not granted: {}", words, source, kSourceGrantHint);
}

}  // namespace qel_core::access
