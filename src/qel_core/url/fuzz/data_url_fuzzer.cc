// libFuzzer target: `data:` URL processing with its forgiving base64, on
// any text. Nothing crashes; a processed URL's body is never longer than
// its text.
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
    const bool marked = qel_core::url::is_data_url(url);
    auto processed = qel_core::url::process_data_url(url);
    if (!processed) continue;
    if (!marked) finding("data_url_fuzzer", "processed text that is no data: URL");
    if (processed->body.size() > url.size()) finding("data_url_fuzzer", "a body longer than the URL");
  }
  return 0;
}
