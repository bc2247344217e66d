// The two process-wide slots that the runner's main thread fills and that
// the UI thread reads when it starts:
//
//   library_slot  the component libraries (the runner stores exactly one,
//                 qel/base), copied when the UI thread starts a surface's
//                 engine; the runner builds them while the UI thread makes
//                 its window, having said beforehand that they are coming
//                 (`expect_libraries`), so a reader that comes first waits
//                 for them;
//   start_hook    a function the UI thread calls once with the
//                 configuration's handler maps (the runner stores one that
//                 does nothing), stored before the UI and engine threads start.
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

// Replaces the stored list (releasing the one there) by `libraries`, and
// wakes the readers waiting for it.
void store_libraries(LibraryList libraries);
// Until the next `store_libraries`, `read_libraries` waits for that store.
void expect_libraries();
// A copy of the stored list, or nullopt when nothing was stored (nor is
// expected).
std::optional<LibraryList> read_libraries();

using StartHook = void (*)(app::HandlerRegistry&);
void store_start_hook(StartHook hook);
StartHook read_start_hook();

// Empties both slots; nothing is expected any more.
void reset_for_testing();

}  // namespace qel_engine::start
