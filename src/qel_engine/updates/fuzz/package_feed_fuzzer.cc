// libFuzzer target: the package feed's document as a server answers it. A
// document is either read into a record or refused with one line that
// names the feed; an accepted one names a semantic version and an address.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "qel_engine/updates/config.h"
#include "qel_engine/updates/package_feed.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qel_engine::updates;
  auto read = parse_feed(std::span<const std::uint8_t>(data, size));
  if (!read) {
    if (!read.error().starts_with("package feed: ")) std::abort();
    if (read.error().find('\n') != std::string::npos) std::abort();
    return 0;
  }
  if (semver_fault(read->version)) std::abort();
  if (read->url.empty()) std::abort();
  return 0;
}
