// The engine's font failure list and the two hooks that fill it.
//
// A font load that fails (a registration the loader deferred, a font the
// script named) calls its one-shot hook with the error text; the hook formats
// the entry and appends it to the list. The engine drains the list once per
// turn and reports every entry, in order, as a script error through the
// error display (`report_font_failures`, engine.h). Engine thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qel_engine/error.h"

namespace qel_engine::engine::fonts {

inline constexpr const char* kFontFailed = "font failed: {}";
inline constexpr const char* kNamedFontFailed = "font failed: {}: {}";

// One failure: its message and the record the report attaches, if any.
struct FontFailure {
  std::string message;
  std::shared_ptr<const error::ScriptErrorOrigin> record;
};
using FailureList = std::vector<FontFailure>;
using SharedFailureList = std::shared_ptr<FailureList>;

// Called once, with the error text.
using FailureHook = std::move_only_function<void(std::string error_text) &&>;

// A load without a name: appends "font failed: {error}" with no record.
FailureHook record_font_failure(SharedFailureList list);
// A named load: appends "font failed: {name}: {error}" with the record.
FailureHook record_named_font_failure(SharedFailureList list, std::string name,
                                      std::shared_ptr<const error::ScriptErrorOrigin> record);

}  // namespace qel_engine::engine::fonts
