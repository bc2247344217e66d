// libFuzzer target: a picked file's bytes. The sniffer reads nothing past
// the buffer and names only image types; an image record finished from the
// bytes gets a type, a non-negative size and a name that is never empty.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "qel_core/services/picker/finish.h"
#include "testing/fuzz/finding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace picker = qel_core::services::picker;
  constexpr std::string_view kName = "picked_sniff_fuzzer";
  const std::span<const std::uint8_t> bytes(data, size);
  if (const std::optional<std::string_view> type = picker::sniff_type(bytes); type && !type->starts_with("image/")) {
    qel_testing::fuzz::finding(kName, "the sniffer named a type that is not an image's");
  }
  qel_core::executor::PickedEntry record;
  // The first bytes, up to a NUL, stand for the name.
  const std::size_t name_end = std::min<std::size_t>(size, 24);
  record.name.assign(reinterpret_cast<const char*>(data), name_end);
  if (const std::size_t nul = record.name.find('\0'); nul != std::string::npos) record.name.resize(nul);
  record.contents = std::make_shared<const std::vector<std::uint8_t>>(data, data + size);
  picker::finish_image(record);
  if (record.mime.empty() || record.name.empty() || record.width < 0) {
    qel_testing::fuzz::finding(kName, "an image record finished without a type, a name or a size");
  }
  return 0;
}
