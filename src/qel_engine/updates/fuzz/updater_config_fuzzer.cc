// libFuzzer target: `qel-updater.json` as the application ships it. A file
// is either read into a record or refused with one line of text; an
// accepted one passes the checks again unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>

#include "qel_engine/updates/config.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace qel_engine::updates;
  auto read = parse_config(std::span<const std::uint8_t>(data, size));
  if (!read) {
    // One line of text, of the configuration kind.
    if (read.error().kind != UpdateError::Kind::Configuration) std::abort();
    if (read.error().text.empty()) std::abort();
    return 0;
  }
  // What was accepted names a semantic version and keys that decode.
  if (semver_fault(read->version)) std::abort();
  if (read->public_key && !decode_key32(*read->public_key, "publicKey")) std::abort();
  if (read->packages) {
    if (read->packages->roots.empty()) std::abort();
    for (const auto& root : read->packages->roots)
      if (!decode_key32(root, "packages.roots")) std::abort();
  }
  return 0;
}
