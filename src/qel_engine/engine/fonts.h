// Fonts of the engine: the start-up fonts, the turn's font loading step and
// the font failure queue that deferred registrations fill.
//
// Fonts reach the text engine from the setup (direct fonts of a native
// root, the fonts of the setup's UI sets, loaded through the asset host),
// from font data messages, and from the script's `font` calls. Each is
// registered at once or queued on the core's pending fonts
// (`qel_core/state/font_queue.h`); a queued font that later fails calls its
// one-shot hook, which appends a failure to the queue, and the next font
// loading step reports it. Engine thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "qel_engine/error.h"

namespace qel_engine::engine {
struct EngineState;
struct EngineSetup;
}  // namespace qel_engine::engine

namespace qel_engine::engine::fonts {

inline constexpr const char* kFontFailed = "font failed: {}";
inline constexpr const char* kNamedFontFailed = "font failed: {}: {}";
inline constexpr const char* kLabelledFailure = "{}: {}";
inline constexpr std::string_view kFontFailedLabel = "font failed";
inline constexpr std::string_view kCannotLoadAssets = "this host cannot load assets";

// One failure. A labelled one holds "{name}: {error}" and is reported under
// the label "font failed"; a finished one holds its whole message and the
// origin record the report attaches, if any.
struct FontFailure {
  enum class Kind : uint8_t { Labelled, Finished };
  Kind kind = Kind::Finished;
  std::string message;
  std::shared_ptr<const error::ScriptErrorOrigin> record;
};
using FailureList = std::vector<FontFailure>;
using SharedFailureList = std::shared_ptr<FailureList>;

// Called at most once, with the error text.
using FailureHook = std::move_only_function<void(std::string error_text)>;

// A font the script named: appends the labelled "{name}: {error}".
FailureHook font_failure_callback(SharedFailureList list, std::string name);
// A direct font: appends the finished "font failed: {error}", no record.
FailureHook record_font_failure(SharedFailureList list);
// A UI set's font: appends the finished "font failed: {name}: {error}" with
// the record.
FailureHook record_named_font_failure(SharedFailureList list, std::string name,
                                      std::shared_ptr<const error::ScriptErrorOrigin> record);

// The start-up fonts: a native root's direct fonts, then the enabled
// fonts of the applying groups of the setup's UI sets, loaded through the
// asset host. A failure is logged and shown (kind 4); start-up goes on.
void register_startup_fonts(EngineState& state, const EngineSetup& setup);

// The turn's font step: lets the text refresh register the fonts that
// wait, reports the failures queued so far, then loads the fonts the
// script asked for since the last run through the asset host.
void load_fonts(EngineState& state);

}  // namespace qel_engine::engine::fonts
