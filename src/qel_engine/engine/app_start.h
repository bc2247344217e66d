// The engine's start record made from the application that start-up
// loaded.
#pragma once

#include <optional>
#include <string>

#include "qel_engine/app.h"
#include "qel_engine/bundle.h"
#include "qel_engine/engine/engine.h"

namespace qel_engine::engine {

// Development only: set (to anything but empty, "0" or "false") it lets the
// script run code from strings (`eval`, the Function constructors).
inline constexpr const char* kCodeFromStringsVariable = "QEL_DEV_CODE_FROM_STRINGS";

// A switch variable's value: unset, empty, "0" and "false" are off, anything
// else is on.
bool switched_on(const std::optional<std::string>& raw);

// The bundle's source map: the package's bytes (shared, not copied), else
// the path of the map file found beside the bundle, read only when a
// report first names the bundle; none when there is neither.
std::optional<symbolicate::MapSource> bundle_source_map(const LoadedApp& app);

// Whether the application runs from the development directory: it is not
// packaged and QEL_DEV_APP_DIR is set (not empty).
bool runs_from_development_dir(const LoadedApp& app);

// The bundle as its kind and bytes, the host channel's shared records from
// the configuration, and no code from strings unless the development
// variable allows it, the manifest's appearance and the bundle's source
// map; a run from the development directory has a login item that answers
// that it cannot have one. The performance lines ("first frame: …",
// "turn: …", "commit: …", "event js: …") are on when the log filter passes
// information for "qel::perf" (QEL_LOG=qel::perf=info). The core starts at
// the main window's scale (`main_scale`, its DPI over 96; none keeps the
// core's). The rest keeps its defaults.
EngineSetup setup_for_app(const LoadedApp& app, const app::AppConfig& config,
                          std::optional<float> main_scale = std::nullopt);

}  // namespace qel_engine::engine
