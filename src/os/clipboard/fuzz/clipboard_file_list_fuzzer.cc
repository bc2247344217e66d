// libFuzzer target: the CF_HDROP reader on any bytes. It must read inside
// the block (AddressSanitizer sees the rest), answer only non-empty paths
// without NULs, and answer the same paths again for the block it encodes
// them into.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "os/clipboard/file_list.h"
#include "testing/fuzz/finding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using qel_testing::fuzz::finding;
  constexpr std::string_view kName = "clipboard_file_list_fuzzer";
  // The block in its own allocation, so that a read past it is seen.
  const std::vector<std::uint8_t> block(data, data + size);
  const std::vector<std::u16string> paths = os::clipboard::decode_file_list(block);
  for (const std::u16string& p : paths) {
    if (p.empty()) finding(kName, "an empty path");
    if (p.find(u'\0') != std::u16string::npos) finding(kName, "a path with a NUL");
  }
  if (os::clipboard::decode_file_list(os::clipboard::encode_file_list(paths)) != paths) {
    finding(kName, "the paths encode to a block that reads otherwise");
  }
  return 0;
}
