// The application's grants in the reactive runtime: the runtime's context
// value (a signal made on first use and set to each record handed over
// afterwards), which components read tracked whatever their owner, and the
// runtime service holding the same record for code that reads it once.
#pragma once

#include "qel_core/access/capabilities.h"
#include "qel_core/reactive/reactive.h"

namespace qel_core::ambient {

// Hands the runtime its application's grants; none means everything is
// granted and is kept as the record that grants everything.
void provide_grants(reactive::ReactiveRuntime& runtime, access::SharedGrants grants);

// The grants as the current runtime provides them, read tracked: a
// computation that read them runs again when another record is provided.
// None before any was provided.
access::SharedGrants use_grants();

// The runtime's grant service: the last record provided (none before any).
access::SharedGrants grants_service(const reactive::ReactiveRuntime& runtime);

}  // namespace qel_core::ambient
