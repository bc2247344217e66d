// Starting a surface's engine: the last step of the UI thread's start-up.
//
// `start_engine` gathers on the UI thread what the engine needs into one
// EngineStart record (with a copy of the component libraries), creates the surface event channel (receiver and
// `pending_post` kept by the surface, the sink's parts moved to the engine)
// and the engine event channel, queues the messages that waited for an
// engine, spawns "qel-engine" and keeps the UI side's ends in the surface.
//
// Queued before the thread exists, so they are the first the engine receives,
// in this order: the environment provider (47), the pacing report (35, with
// `pacing_byte()`), the theme tokens (68) when
// the surface has them, the pending key tables (81) when there are any, the
// screens (80) when the surface has a top-level main window, then one
// `onUrlScheme` element event to node 1 per pending link, {url}. After the
// spawn, when frame statistics are on, the statistics record (67).
//
// A spawn that fails logs "cannot start the engine: " and the error; the
// surface then has no engine, its event receiver sees a disconnected channel,
// and element events sent to it are dropped.
#pragma once

#include <cstdint>
#include <functional>

#include "qel_engine/engine/engine.h"
#include "qel_engine/start_slots.h"
#include "qel_platform_windows/surface/surface.h"
#include "qel_util/error.h"

namespace qel_platform_windows::surface {

inline constexpr const char* kCannotStartEngine = "cannot start the engine: {}";
inline constexpr std::string_view kUrlField = "url";

using EngineSpawner =
    std::function<qel_util::Result<qel_engine::engine::EngineThread>(qel_engine::engine::EngineStart)>;

struct EngineLaunch {
  // The loaded application's part of the start record (bundle, limits,
  // host channel).
  qel_engine::engine::EngineSetup setup;
  // The platform's thread builder; tests hand in one that fails.
  EngineSpawner spawn = &qel_engine::engine::start_engine_thread;
};

void start_engine(Surface& surface, EngineLaunch launch);

// The byte of the pacing report: 1 while the frame clock knows the
// display's rate, so that frames come paced by its blanks and the engine
// spends each frame's budget of off-screen work nearest to the visible area
// first (and a keyed list defers its rows past the first 32 until they come
// near it); 0 when the rate is unknown: nothing paces the frames, so every
// waiting element counts as visible.
std::uint8_t pacing_byte();

// The component libraries the engine starts with: a copy of the
// process-wide slot's list (each library's containers counted up) when the
// slot holds one; else a qel/base library made here, with what the
// library's registration gives and its extra export names (no overlay
// types).
qel_engine::start::LibraryList component_libraries();

}  // namespace qel_platform_windows::surface
