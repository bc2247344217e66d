// `Storage` of `qel`: the app's key-value storage as the script sees it.
//
// `getItem`, `setItem`, `removeItem`, `keys` and `clear` check their
// arguments at the call and then do their work on the runtime's store at
// the core's next turn, settling their promises with the outcome. `on`
// adds a "change" listener at once; the first one starts the runtime's
// change pump, which hears the changes that other runtimes of the same
// store make (never this runtime's own) and calls every listener, in the
// order they were added, with {key, value}: both texts for a set, the key
// and null for a removal, null and null for a clear. `on` returns the
// function that removes its listener (a second call does nothing).
#pragma once

#include <cstddef>

#include "qel_js/services/library.h"
#include "quickjs.h"

namespace qel_js::services::storage {

library::ServiceObject storage_service();

// How many listeners the context's storage listener record holds (0
// before the first `on`).
std::size_t listener_count(JSContext* ctx);

}  // namespace qel_js::services::storage
