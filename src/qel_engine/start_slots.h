// The two process-wide slots that the runner's main thread fills before any
// other thread exists and that the UI thread reads when it starts:
//
//   library_slot  the component libraries (the runner stores exactly one,
//                 qel/base), copied when the UI thread starts a surface's
//                 engine;
//   start_hook    a function the UI thread calls once with the
//                 configuration's handler maps (the runner stores one that
//                 does nothing).
//
// Each slot has its own reader-writer lock, held by the writer only for the
// store.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <vector>

#include "qel_core/components/library/library.h"
#include "qel_engine/app.h"

namespace qel_engine::start {

// The component library record (qel_core/components/library/library.h).
// The slot keeps libraries by value: copying the list counts up each
// library's shared containers, so a reader's copy is never changed by a
// later store.
using ComponentLibrary = qel_core::components::library::ComponentLibrary;

using LibraryList = std::vector<ComponentLibrary>;

// Replaces the stored list (releasing the one there) by `libraries`.
void store_libraries(LibraryList libraries);
// A copy of the stored list, or nullopt when nothing was stored.
std::optional<LibraryList> read_libraries();

using StartHook = void (*)(app::HandlerRegistry&);
void store_start_hook(StartHook hook);
StartHook read_start_hook();

// Empties both slots.
void reset_for_testing();

}  // namespace qel_engine::start
