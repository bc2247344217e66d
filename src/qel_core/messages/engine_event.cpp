/*
 * Derives an event's tag from the payload it holds, and makes and frees boxed environment records
 * here, where the full record type is included.
 */
#include "qel_core/messages/engine_event.h"

#include "qel_core/ambient/ambient.h"

namespace qel_core::engine_event {

EngineEvent::EngineEvent(element_event::ElementEvent event) : payload(ElementEventMessage{std::move(event)}) {}

EngineEventTag EngineEvent::tag() const {
  return std::visit(
      [](const auto& p) {
        using T = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<T, ElementEventMessage>) {
          // An element event has no fixed tag: its payload's kind number is the tag, within 0 to
          // 31.
          return static_cast<EngineEventTag>(element_event::kind_of(p.event.payload));
        } else {
          return T::kTag;
        }
      },
      payload);
}

void AmbientEnvironmentDelete::operator()(element::ambient::AmbientEnvironment* environment) const {
  delete environment;
}

AmbientEnvironmentBox box_environment(const element::ambient::AmbientEnvironment& environment) {
  // The box owns its own copy, independent of the caller's record.
  return AmbientEnvironmentBox(new element::ambient::AmbientEnvironment(environment));
}

}  // namespace qel_core::engine_event
