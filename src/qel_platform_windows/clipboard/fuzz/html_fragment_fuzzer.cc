// libFuzzer target: the fragment of any "HTML Format" block. Whatever the
// bytes, nothing crashes, nothing past the first NUL is read (the answer
// does not change when more bytes follow one), a fragment is valid UTF-8,
// and a block written around the input (cut at its first NUL, as valid
// UTF-8) gives that text back.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "os/utf.h"
#include "qel_platform_windows/clipboard/reading.h"
#include "qel_platform_windows/clipboard/writing.h"
#include "testing/fuzz/finding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using qel_testing::fuzz::finding;
  namespace clip = qel_platform_windows::clipboard;
  constexpr std::string_view kName = "html_fragment_fuzzer";
  const std::span<const std::uint8_t> block(data, size);
  const std::optional<std::string> fragment = clip::html_fragment(block);
  if (fragment && os::utf8_lossy(os::utf16_lossy(*fragment)) != *fragment) finding(kName, "a fragment is not UTF-8");
  const std::size_t nul = static_cast<std::size_t>(std::find(block.begin(), block.end(), 0) - block.begin());
  if (nul < size) {
    std::vector<std::uint8_t> longer(block.begin(), block.begin() + static_cast<std::ptrdiff_t>(nul + 1));
    longer.insert(longer.end(), {'<', '!', '-', '-', 'x'});
    if (clip::html_fragment(longer) != fragment) finding(kName, "bytes past the NUL changed the fragment");
  }
  const std::string text = os::utf8_lossy(os::utf16_lossy(std::string_view(reinterpret_cast<const char*>(data), nul)));
  if (clip::html_fragment(clip::html_format_block(text)) != text) finding(kName, "a written block reads back otherwise");
  return 0;
}
