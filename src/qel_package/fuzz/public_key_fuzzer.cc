// libFuzzer target: public key texts. A key that parses is the Base64 of its
// bytes with only white space around it, and has a 16-digit lower-case key
// id; a refusal is one of the key texts.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "qel_package/trust/keys.h"
#include "qel_util/base64.h"
#include "qel_util/white_space.h"
#include "testing/fuzz/finding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using qel_testing::fuzz::finding;
  constexpr std::string_view kName = "public_key_fuzzer";
  namespace trust = qel_package::trust;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto key = trust::parse_public_key(text);
  if (!key) {
    const std::string message = key.error().to_string();
    if (message.rfind("key: ", 0) != 0) finding(kName, "a refusal of another kind: " + message);
    return 0;
  }
  if (qel_util::base64::encode(key->bytes()) != qel_util::white_space::trim(text)) {
    finding(kName, "a key that is not the trimmed text's bytes");
  }
  const std::string id = trust::key_id(*key);
  if (id.size() != 16 || id.find_first_not_of("0123456789abcdef") != std::string::npos) {
    finding(kName, "a key id of another form: " + id);
  }
  return 0;
}
