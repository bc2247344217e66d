// The engine's start record made from the application that start-up
// loaded.
#pragma once

#include "qel_engine/app.h"
#include "qel_engine/bundle.h"
#include "qel_engine/engine/engine.h"

namespace qel_engine::engine {

// The bundle as its kind and bytes, and the host channel's shared records
// from the configuration; the rest keeps its defaults.
EngineSetup setup_for_app(const LoadedApp& app, const app::AppConfig& config);

}  // namespace qel_engine::engine
