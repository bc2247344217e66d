// The engine's start record made from the application that start-up
// loaded, and the UI thread's stand-in run of it until the window shell
// exists.
#pragma once

#include <chrono>

#include "qel_engine/app.h"
#include "qel_engine/bundle.h"
#include "qel_engine/engine/engine.h"

namespace qel_engine::engine {

inline constexpr const char* kNotSettled = "the app did not settle in {} ms; stopping its engine";

// The bundle as its kind and bytes, and the host channel's shared records
// from the configuration; the rest keeps its defaults.
EngineSetup setup_for_app(const LoadedApp& app, const app::AppConfig& config);

// Starts the engine thread for `app`, waits until the engine reports that it
// is idle with nothing due later (at most `limit`), then stops it and joins
// it. A report with a next instant (a timer) is waited out and followed by
// another settle. Without a window there is nothing else to wait for.
void run_until_settled(const LoadedApp& app, const app::AppConfig& config, std::chrono::milliseconds limit);

}  // namespace qel_engine::engine
