// libFuzzer target: the update prompt's preferences file, as any bytes.
// Whatever comes, nothing crashes, and what reads as preferences writes out
// as a text that reads back as the same preferences.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "qel_js/services/updater_prompt.h"
#include "testing/fuzz/finding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace prompt = qel_js::services::updater_prompt;
  const prompt::PromptPreferences read =
      prompt::parse_preferences(std::string_view(reinterpret_cast<const char*>(data), size));
  if (prompt::parse_preferences(prompt::preferences_text(read)) != read) {
    qel_testing::fuzz::finding("prompt_preferences_fuzzer", "preferences do not read back as written");
  }
  return 0;
}
