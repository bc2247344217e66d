// Forwarding context values from one node to the current owner: what a
// render function provided on the node it ran under is provided again on
// the owner that places the render result, so that lookups from the
// placed elements find it as if the function had run there.
#pragma once

#include <optional>

#include "qel_core/reactive/reactive.h"

namespace qel_core::reactive {

// Provides on the current owner, oldest first, the values of the source's
// context list from its newest link up to the stop's current first link
// (not included). A stop that is not given, not live or being disposed
// stops nothing: the source's whole list goes, inherited links included. A
// stale or disposed source forwards nothing; with no current owner (none,
// or the detached owner) the values are released and nothing is provided.
void forward_contexts(ReactiveHandle source, std::optional<ReactiveHandle> stop);

}  // namespace qel_core::reactive
