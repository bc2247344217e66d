// libFuzzer target: parse, serialize and reparse random inputs, with a base
// and one setter (see url_roundtrip.h for the input's layout).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "qel_core/url/fuzz/url_roundtrip.h"
#include "testing/fuzz/finding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string broke =
      qel_core::url::fuzz::check_input(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!broke.empty()) qel_testing::fuzz::finding("url_fuzzer", broke);
  return 0;
}
