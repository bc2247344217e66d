// `Picker` of `qel`: asking the person to choose images or files, and
// handing back their contents as `File` objects. Both members check their
// options and the `picker` grant at the call, then ask the core, which
// shows the platform's dialog and reads the chosen files.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "qel_core/executor/task.h"
#include "qel_js/context/binding_error.h"
#include "qel_js/context/value_host.h"
#include "qel_js/services/library.h"

namespace qel_js::services::picker {

inline constexpr const char* kNotGranted =
    "the picker is not granted: add `\"picker\": true` to capabilities in qel.json";
inline constexpr const char* kGrant = "picker";
// The most items a pick with `multiple` asks for.
inline constexpr std::uint32_t kMostItems = 100;

// The requests that the options of a call make (the grant not yet checked).
std::expected<qel_core::executor::ImagePickerOptions, binding_error::BindingError> image_request(
    value_host::ScriptValueHost& host);
std::expected<qel_core::executor::FilePickerOptions, binding_error::BindingError> file_request(
    value_host::ScriptValueHost& host);

// A filter's extensions as a pick offers them: trimmed, without leading
// "*" and then "." characters, lower-cased, empty ones and repeats gone.
std::vector<std::string> normal_extensions(const std::vector<std::string>& extensions);

library::ServiceObject picker_service();

}  // namespace qel_js::services::picker
