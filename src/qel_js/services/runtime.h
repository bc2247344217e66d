// The runtime modules: the nine library records of the runner's own
// services (`qel/desktop`, `qel`, `qel/mobile`, `os`, `process`, `net`,
// `websocket`, `qel/updater`, `fs/promises`), built once per process, the
// first time anyone asks, and read-only afterwards. Every context copies
// the list at its set-up, before the process-wide and the application's
// libraries; bindings that offer a service object on a value of their own
// (`host` of `qel/host`, `BackHandler`, `Image`, `WebView`) install it from
// here by module and object name.
#pragma once

#include <string_view>
#include <vector>

#include "qel_js/modules/loader.h"
#include "qel_js/services/library.h"

namespace qel_js::services::runtime {

inline constexpr const char* kNoServiceObject = "the runtime modules have no service object `{}` in `{}`";

// Builds the nine records in their fixed order.
std::vector<library::BuiltLibrary> build_libraries();

// The shared list; the first call, from any thread, builds it under a
// once-guard.
const std::vector<modules::loader::LibraryRecord>& runtime_libraries();

// The object named `object` of the runtime module `module` (looked up by
// the module's name, or its alternative name), or null.
const library::ServiceClass* find_service_object(std::string_view module, std::string_view object);

// Defines the members and constants of that object on `target`. False with
// an exception pending when it is missing or a member could not be made.
bool install_service_object(JSContext* ctx, JSValueConst target, std::string_view module, std::string_view object);

}  // namespace qel_js::services::runtime
