// libFuzzer target: the signed envelope's reader and the revocation list's
// body reader on any bytes. An envelope that reads is written as the store
// writes it and must read back the same (for UTF-8 text, which is what the
// store reads: the writer repairs invalid sequences); every refusal has a
// message.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "qel_package/trust/revocations.h"
#include "qel_package/trust/signed.h"
#include "qel_util/record_reader.h"
#include "qel_util/utf.h"
#include "testing/fuzz/finding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using qel_testing::fuzz::finding;
  constexpr std::string_view kName = "signed_fuzzer";
  namespace trust = qel_package::trust;
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  qel_util::record::RecordReader reader(text);
  auto envelope = trust::read_signed(reader);
  if (envelope && reader.finish() && qel_util::utf::is_valid_utf8(text)) {
    std::string written;
    trust::write_signed(*envelope, 0, written);
    qel_util::record::RecordReader again_reader(written);
    auto again = trust::read_signed(again_reader);
    if (!again || !again_reader.finish()) finding(kName, "the written envelope does not read: " + written);
    if (!(*again == *envelope)) finding(kName, "the written envelope reads as another: " + written);
  }

  auto body = trust::read_revocations_body(text);
  if (!body && body.error().message.empty()) finding(kName, "a body refused without a message");
  return 0;
}
