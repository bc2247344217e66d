// Waiting for the answer of a system request's worker: the worker posts it
// to this thread's dispatcher window, so the test thread pumps its messages
// until the engine's end of the link holds an element event (or the wait
// runs out).
#pragma once

#include <chrono>
#include <optional>
#include <thread>

#include "os/window/queue.h"
#include "os/window/window_values.h"
#include "qel_core/messages/engine_event.h"
#include "qel_util/channel.h"

namespace qel_platform_windows::testing {

inline std::optional<qel_core::records::ElementEvent> next_answer(
    qel_util::Receiver<qel_core::messages::EngineEvent>& engine,
    std::chrono::milliseconds within = std::chrono::milliseconds(5000)) {
  const auto deadline = std::chrono::steady_clock::now() + within;
  while (std::chrono::steady_clock::now() < deadline) {
    os::window::Msg msg{};
    while (os::window::peek_message(msg, {}, 0, 0, os::window::PM_REMOVE)) (void)os::window::dispatch_message(msg);
    while (auto event = engine.try_recv()) {
      if (auto* element = std::get_if<qel_core::messages::ElementEventMessage>(&event->payload)) return element->event;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return std::nullopt;
}

}  // namespace qel_platform_windows::testing
