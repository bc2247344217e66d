// libFuzzer target: `data:` URL processing with its forgiving base64, in
// the standard and the fetch reading, on any text. Nothing crashes; the
// fetch reading always has a type; a processed URL's body is at most three bytes
// for each byte of its text (a byte that is not UTF-8 is read as U+FFFD,
// three bytes once percent-encoded and decoded again).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "qel_core/url/data_url.h"
#include "testing/fuzz/finding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using qel_testing::fuzz::finding;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  // As written, and as a data: URL whatever the bytes begin with.
  const std::string prefixed = "data:" + std::string(text);
  for (const std::string_view url : {text, std::string_view(prefixed)}) {
    (void)qel_core::url::is_data_url(url);
    for (const auto mode : {qel_core::url::DataUrlMode::Standard, qel_core::url::DataUrlMode::Fetch}) {
      auto processed = qel_core::url::process_data_url(url, mode);
      if (!processed) continue;
      if (processed->body.size() > 3 * url.size()) finding("data_url_fuzzer", "a body longer than the URL allows");
      if (mode == qel_core::url::DataUrlMode::Fetch && processed->media_type.empty())
        finding("data_url_fuzzer", "a fetch reading without a type");
    }
  }
  return 0;
}
