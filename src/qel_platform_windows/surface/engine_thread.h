// The UI side's records of a surface's engine, and its shutdown.
//
// After a successful engine start a surface holds an EngineHandle, through
// which the UI thread sends the engine events, and an EngineThread, which
// owns the running "qel-engine" thread. Releasing the EngineThread shuts the
// engine down: when the application has quit listeners it sends the quit
// event (Stop) and gives them up to 220 ms; then it sets the stop flag, sends
// the quit event again and joins the thread. The engine's wait loop sleeps on
// its channel, so a send is what wakes it.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

#include "qel_core/messages/engine_event.h"
#include "qel_engine/engine/engine_thread.h"
#include "qel_engine/event_senders.h"

namespace qel_platform_windows::surface {

// The grace time the quit listeners get after the first quit event.
inline constexpr std::chrono::milliseconds kQuitListenerWait{200 + 20};
inline constexpr std::chrono::milliseconds kQuitListenerPoll{1};

struct EngineHandle {
  qel_core::messages::EngineSender sender;
  std::shared_ptr<std::atomic<bool>> wake_flag;
  // The record the engine host bridge keeps while it sends element events.
  std::shared_ptr<qel_engine::event_senders::DownloadCleanupRegistry> coalescing;
  // The input modality the engine was last told of (2: a pointer); the
  // input code swaps it atomically and tells the engine only of a change.
  std::shared_ptr<std::atomic<std::uint8_t>> input_modality = std::make_shared<std::atomic<std::uint8_t>>(0);
};

struct EngineThread {
  qel_core::messages::EngineSender sender;
  std::shared_ptr<std::atomic<bool>> wake_flag;
  std::shared_ptr<qel_engine::event_senders::DownloadCleanupRegistry> coalescing;
  // Set by the UI thread before its final quit event.
  std::shared_ptr<std::atomic<uint8_t>> stop_flag;
  // Set by the engine while the application has quit listeners.
  std::shared_ptr<std::atomic<bool>> quit_listeners;
  std::optional<qel_engine::engine::EngineThread> join;
};

// Sends the quit event; an engine already gone drops it.
void send_quit(const qel_core::messages::EngineSender& sender);

// The release of an EngineThread: returns once the engine thread has ended
// (or at once when there is no thread to join).
void stop_engine_thread(EngineThread record);

}  // namespace qel_platform_windows::surface
