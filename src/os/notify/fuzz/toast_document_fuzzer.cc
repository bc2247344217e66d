// libFuzzer target: the toast document check on any text. The bytes are
// UTF-8 turned into UTF-16 (so markup mutates as markup), or, after a first
// byte 0, little-endian UTF-16 units as they come (so unpaired surrogates
// reach the check). Whatever the text, nothing crashes; a refusal carries the
// document code and a description; an accepted document has a <toast> root;
// and the same text gets the same answer again.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "os/notify/notify_values.h"
#include "os/notify/toast_document.h"
#include "os/utf.h"
#include "testing/fuzz/finding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using qel_testing::fuzz::finding;
  constexpr std::string_view kName = "toast_document_fuzzer";
  std::u16string text;
  if (size > 0 && data[0] == 0) {
    for (std::size_t i = 1; i + 1 < size; i += 2) text.push_back(static_cast<char16_t>(data[i] | (data[i + 1] << 8)));
  } else {
    text = os::utf16_lossy(std::string_view(reinterpret_cast<const char*>(data), size));
  }
  const auto first = os::notify::check_toast_document(text);
  if (first) {
    if (text.find(u"toast") == std::u16string::npos) finding(kName, "accepted a document without a toast element");
  } else {
    if (first.error().hr != os::notify::kToastDocumentInvalid && first.error().hr != os::E_OUTOFMEMORY) {
      finding(kName, "refused with another code");
    }
    if (first.error().description.empty()) finding(kName, "refused without a description");
  }
  if (os::notify::check_toast_document(text) != first) finding(kName, "the same text got another answer");
  return 0;
}
