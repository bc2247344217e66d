// The engine's end of a surface, for tests: a channel the surface sends its
// element events into, read by the test instead of an engine.
#pragma once

#include <atomic>
#include <memory>
#include <vector>

#include "qel_core/records/element_event.h"
#include "qel_core/messages/engine_event.h"
#include "qel_engine/event_senders.h"
#include "qel_platform_windows/surface/surface.h"
#include "qel_util/channel.h"

namespace qel_platform_windows::testing {

class EngineEnd {
 public:
  explicit EngineEnd(surface::Surface& surface) {
    auto [sender, receiver] = qel_util::channel<qel_core::engine_event::EngineEvent>();
    receiver_.emplace(std::move(receiver));
    surface.engine_handle.replace(surface::EngineHandle{
        std::move(sender), std::make_shared<std::atomic<bool>>(false),
        std::make_shared<qel_engine::event_senders::DownloadCleanupRegistry>()});
  }

  // The element events received so far, in order.
  std::vector<qel_core::element_event::ElementEvent> element_events() {
    std::vector<qel_core::element_event::ElementEvent> out;
    while (auto e = receiver_->try_recv()) {
      if (auto* m = std::get_if<qel_core::engine_event::ElementEventMessage>(&e->payload)) out.push_back(m->event);
    }
    return out;
  }

 private:
  std::optional<qel_util::Receiver<qel_core::engine_event::EngineEvent>> receiver_;
};

}  // namespace qel_platform_windows::testing
