/*
 * Finds a keyword's place in a fixed table and returns it as the number, so "page" gives 2.
 */
#include "qel_core/downloads/downloads.h"

#include <array>

namespace qel_core::downloads {

namespace {
// Reordering these entries would change the numbers returned.
constexpr std::array<std::string_view, 4> kSourceKinds = {"transfer", "request", "page", "none"};
}  // namespace

std::uint8_t parse_source_kind(std::string_view text) {
  for (std::size_t i = 0; i < kSourceKinds.size(); ++i) {
    if (kSourceKinds[i] == text) return static_cast<std::uint8_t>(i);
  }
  return kUnknownSource;
}

}  // namespace qel_core::downloads
