#include "qel_core/messages/engine_event.h"

#include "qel_core/ambient/ambient.h"

namespace qel_core::messages {

EngineEvent::EngineEvent(records::ElementEvent event) : payload(ElementEventMessage{std::move(event)}) {}

EngineEventTag EngineEvent::tag() const {
  return std::visit(
      [](const auto& p) {
        using T = std::decay_t<decltype(p)>;
        if constexpr (std::is_same_v<T, ElementEventMessage>) {
          return static_cast<EngineEventTag>(records::kind_of(p.event.payload));
        } else {
          return T::kTag;
        }
      },
      payload);
}

void AmbientEnvironmentDelete::operator()(ambient::AmbientEnvironment* environment) const { delete environment; }

AmbientEnvironmentBox box_environment(const ambient::AmbientEnvironment& environment) {
  return AmbientEnvironmentBox(new ambient::AmbientEnvironment(environment));
}

}  // namespace qel_core::messages
