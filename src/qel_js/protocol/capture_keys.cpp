/*
 * Turns a script value into a KeyCapture: the exact words "all", "none" and "text" give kinds 1, 0
 * and 3 without a list, and an array gives kind 2 with the keystrokes that parsed.
 */
#include "qel_js/protocol/capture_keys.h"

#include <fmt/format.h>

#include "qel_core/input/keystroke.h"
#include "qel_js/protocol/style.h"
#include "qel_js/protocol/values.h"

namespace qel_js::protocol {

std::optional<KeyCapture> decode_capture_keys(JSContext* ctx, JSValueConst value, std::vector<std::string>& warnings,
                                              bool mod_is_command, image_sources::ErrorSlot& slot) {
  if (JS_IsString(value)) {
    auto text = string_of(ctx, value);
    if (text) {
      if (*text == "all") return KeyCapture{1, nullptr};
      if (*text == "none") return KeyCapture{0, nullptr};
      if (*text == "text") return KeyCapture{3, nullptr};
      warnings.push_back(fmt::format(kBadCaptureKeys, quoted(*text)));
      return std::nullopt;
    }
  }
  if (!is_array(ctx, value)) return std::nullopt;
  const uint32_t n = array_length(ctx, value, slot);
  std::vector<qel_core::keymap::Keystroke> keys;
  // The length comes from the script, so the first allocation stops at 64 entries: 5 reserves 5,
  // and 5000 reserves 64 and grows as keystrokes are added.
  keys.reserve(n < 64 ? n : 64);
  for (uint32_t i = 0; i < n; ++i) {
    auto element = array_element(ctx, value, i);
    if (!element) continue;
    auto text = string_of(ctx, element->get());
    if (!text) {
      warnings.push_back(fmt::format(kCaptureKeyNotString, i));
      continue;
    }
    auto stroke = qel_core::keymap::parse_keystroke(*text, mod_is_command);
    if (!stroke) {
      warnings.push_back(fmt::format(kCaptureKeysParse, stroke.error()));
      continue;
    }
    keys.push_back(*stroke);
  }
  keys.shrink_to_fit();
  // An empty array, or one with no usable entry, still gives kind 2 with an empty list, not
  // nullopt.
  return KeyCapture{2, std::make_shared<const std::vector<qel_core::keymap::Keystroke>>(std::move(keys))};
}

}  // namespace qel_js::protocol
