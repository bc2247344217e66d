// libFuzzer target: the app's storage file, as any bytes. Whatever it
// holds, nothing crashes; what reads as a map writes out in the compact
// form, which reads back as the same map and writes out byte for byte the
// same.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "qel_engine/storage.h"
#include "testing/fuzz/finding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace storage = qel_engine::storage;
  constexpr std::string_view kName = "storage_file_fuzzer";
  auto read = storage::parse_storage_text(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!read) return 0;
  const std::string written = storage::storage_text(*read);
  auto again = storage::parse_storage_text(written);
  if (!again || *again != *read) qel_testing::fuzz::finding(kName, "a map does not read back as written");
  if (storage::storage_text(*again) != written) qel_testing::fuzz::finding(kName, "a map writes out otherwise");
  return 0;
}
