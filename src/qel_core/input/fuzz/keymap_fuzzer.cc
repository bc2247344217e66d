// libFuzzer target: the keystroke, context predicate and key map readers on
// any text. Nothing crashes; a reader either takes the text or refuses it
// with a message, and a refused key map adds no binding.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "qel_core/input/keymap.h"
#include "testing/fuzz/finding.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using qel_testing::fuzz::finding;
  namespace input = qel_core::input;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  for (bool mod_is_meta : {false, true}) {
    auto stroke = input::parse_keystroke(text, mod_is_meta);
    if (!stroke && stroke.error().empty()) finding("keymap_fuzzer", "a keystroke refused without a reason");
    if (stroke && stroke->fifth) finding("keymap_fuzzer", "a parsed keystroke with its fifth flag set");
  }
  auto predicate = input::parse_predicate(text);
  if (!predicate && predicate.error().empty()) finding("keymap_fuzzer", "a predicate refused without a reason");
  input::Keymap keymap;
  auto read = input::parse_keymap(keymap, text);
  if (!read && !keymap.bindings.empty()) finding("keymap_fuzzer", "a refused key map added bindings");
  return 0;
}
