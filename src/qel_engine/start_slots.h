// The two process-wide slots that the runner's main thread fills before any
// other thread exists and that the UI thread reads when it starts:
//
//   library_slot  the component libraries (the runner stores exactly one,
//                 qel/base), read when the UI thread sets up its surfaces;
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

#include "qel_core/components/instances/registry.h"
#include "qel_core/tree/scroll_view.h"
#include "qel_engine/app.h"

namespace qel_engine::start {

// The record of one component library as start-up builds it: its module
// name, its shared list of export names and its theme provider. The
// component descriptors are registered into it by the component library
// itself.
struct ComponentLibrary {
  std::optional<std::string> module_name;
  std::shared_ptr<std::vector<std::string>> export_names = std::make_shared<std::vector<std::string>>();
  std::function<void()> theme_provider;
  // The component implementations the library registers, by type name; the
  // engine collects them into the core's table found by type id.
  std::vector<qel_core::core::components::ComponentEntry> components;
  // The makers of the built-in scroll bars: the default bar, and bars given
  // as a component type (none: the default maker serves).
  qel_core::core::ScrollbarMaker view_scrollbar = nullptr;
  qel_core::core::ScrollbarMaker typed_scrollbar = nullptr;
};

using LibraryList = std::vector<std::shared_ptr<ComponentLibrary>>;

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
