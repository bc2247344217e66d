/*
 * Copies an ambient environment into a box of its own and deletes it here, where the included
 * header defines the type.
 */
#include "qel_core/engine_event/engine_event.h"

#include "qel_core/element/ambient.h"

namespace qel_core::engine_event {

void AmbientEnvironmentDelete::operator()(element::ambient::AmbientEnvironment* environment) const {
  delete environment;
}

AmbientEnvironmentBox box_environment(const element::ambient::AmbientEnvironment& environment) {
  return AmbientEnvironmentBox(new element::ambient::AmbientEnvironment(environment));
}

}  // namespace qel_core::engine_event
