// libFuzzer target: the trust store's reader on any bytes, and the round
// trip of what it accepts: the saved text reads back to the same state, and
// saving that again gives the same text.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "qel_package/trust/store.h"
#include "testing/fuzz/finding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using qel_testing::fuzz::finding;
  constexpr std::string_view kName = "trust_store_fuzzer";
  namespace trust = qel_package::trust;
  auto state = trust::read_state(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!state) {
    if (state.error().message.empty()) finding(kName, "a refusal without a message");
    return 0;
  }
  const std::string written = trust::write_state(*state);
  auto again = trust::read_state(written);
  if (!again) finding(kName, "the saved text does not read: " + again.error().message + "\n" + written);
  if (!(*again == *state)) finding(kName, "the saved text reads as another state: " + written);
  if (trust::write_state(*again) != written) finding(kName, "saving again differs: " + written);
  return 0;
}
