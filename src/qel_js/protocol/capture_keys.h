// Key capture values: which key presses an element keeps for itself instead
// of letting them reach shortcuts and menus (`captureKeys`): "none", "all",
// "text", or an array of keystrokes such as "mod+k", parsed by the keymap's
// one keystroke parser. Bad values warn and give nothing, so the element
// keeps its previous setting; a partly bad array keeps its good entries.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "qel_core/messages/prop_value.h"
#include "qel_js/ui/image_sources.h"
#include "quickjs.h"

namespace qel_js::protocol {

using qel_core::prop_value::KeyCapture;

inline constexpr const char* kBadCaptureKeys = "captureKeys: expected \"none\", \"all\", \"text\" or keystrokes, got {}";
inline constexpr const char* kCaptureKeysParse = "captureKeys: {}";
inline constexpr const char* kCaptureKeyNotString = "captureKeys[{}]: expected a keystroke string";

// `mod_is_command`: whether "mod" names the command key (else control).
std::optional<KeyCapture> decode_capture_keys(JSContext* ctx, JSValueConst value, std::vector<std::string>& warnings,
                                              bool mod_is_command, image_sources::ErrorSlot& slot);

}  // namespace qel_js::protocol
