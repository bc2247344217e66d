// The engine's end of a surface, for tests: a channel the surface sends its
// element events into, read by the test instead of an engine.
#pragma once

#include <atomic>
#include <memory>
#include <utility>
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
    auto [sender, receiver] = qel_util::channel<qel_core::messages::EngineEvent>();
    receiver_.emplace(std::move(receiver));
    surface.engine_handle.replace(surface::EngineHandle{
        std::move(sender), std::make_shared<std::atomic<bool>>(false),
        std::make_shared<qel_engine::event_senders::DownloadCleanupRegistry>()});
  }

  // The element events received so far, in order; taken. The Settle
  // requests among them are kept for `answer_settles`.
  std::vector<qel_core::records::ElementEvent> element_events() {
    receive();
    return std::exchange(events_, {});
  }

  // The layout size reports (kind 48) received so far, in order; taken.
  std::vector<qel_core::messages::ViewFrame> view_frames() {
    receive();
    return std::exchange(frames_, {});
  }

  // The keyboard scroll and end reports (kind 33) received so far; taken.
  std::vector<qel_core::messages::ViewValue> view_values() {
    receive();
    return std::exchange(values_, {});
  }

  // The node lists (kind 34, the selection's end nodes) received so far,
  // in order; taken.
  std::vector<std::vector<qel_core::records::NodeId>> node_lists() {
    receive();
    return std::exchange(lists_, {});
  }

  // The frame statistics switches (kind 67) received so far, in order:
  // whether each carried a record; taken.
  std::vector<bool> stats_switches() {
    receive();
    return std::exchange(switches_, {});
  }

  // Answers every Settle request received so far, as an engine that has
  // handled what came before them (the element events received meanwhile
  // are dropped); answers how many there were.
  size_t answer_settles() {
    receive();
    events_.clear();
    std::vector<qel_core::messages::Settle> taken = std::move(settles_);
    settles_.clear();
    for (auto& settle : taken) settle.report(qel_core::messages::SettleReport{.idle = true});
    return taken.size();
  }

 private:
  void receive() {
    while (auto e = receiver_->try_recv()) {
      if (auto* m = std::get_if<qel_core::messages::ElementEventMessage>(&e->payload)) events_.push_back(m->event);
      if (auto* s = std::get_if<qel_core::messages::Settle>(&e->payload)) settles_.push_back(std::move(*s));
      if (auto* f = std::get_if<qel_core::messages::ViewFrame>(&e->payload)) frames_.push_back(*f);
      if (auto* v = std::get_if<qel_core::messages::ViewValue>(&e->payload)) values_.push_back(*v);
      if (auto* l = std::get_if<qel_core::messages::NodeList>(&e->payload)) lists_.push_back(l->nodes.value_or(std::vector<qel_core::records::NodeId>{}));
      if (auto* p = std::get_if<qel_core::messages::PerfRecorderSwitch>(&e->payload)) {
        switches_.push_back(p->recorder != nullptr);
      }
    }
  }

  std::optional<qel_util::Receiver<qel_core::messages::EngineEvent>> receiver_;
  std::vector<qel_core::records::ElementEvent> events_;
  std::vector<qel_core::messages::Settle> settles_;
  std::vector<qel_core::messages::ViewFrame> frames_;
  std::vector<qel_core::messages::ViewValue> values_;
  std::vector<std::vector<qel_core::records::NodeId>> lists_;
  std::vector<bool> switches_;
};

}  // namespace qel_platform_windows::testing
