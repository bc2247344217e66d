// UI sets: named bundles of registrations (components, start hooks, fakes,
// GPU renderers, font groups) that the embedding application brings, and
// their merge into one engine's tables.
//
// A UI set's lists are shared, atomically counted and never changed once
// made, so every engine takes references to them, not copies. The process
// keeps one list of UI sets registered for every engine (filled before the
// first engine starts, read by each engine's start-up); an engine's setup
// adds its own. The merge takes the process's sets first, then the setup's,
// in order, and refuses a name that two sets register in one table: that is
// a conflict of the embedding application, and the thread stops.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qel_core/components/instances/registry.h"
#include "qel_core/components/library/library.h"
#include "qel_core/tokens/theme_provider.h"

namespace qel_engine::engine {
struct EngineState;
struct EngineSetup;
}  // namespace qel_engine::engine

namespace qel_engine::ui_sets {

namespace library = qel_core::components::library;


// A named registration whose contents belong to the subsystem that reads
// it (fakes, GPU renderers): the library record's own.
using NamedEntry = library::NamedHook;

// One font asset of a group; only an entry whose flag is 1 is loaded.
struct FontEntry {
  std::string name;
  uint8_t enabled = 1;
};
// Fonts loaded together: the group applies when `variants` is empty or
// holds the setup's variant byte.
struct FontGroup {
  std::vector<uint8_t> variants;
  std::vector<FontEntry> fonts;
};

using StartHook = std::function<void()>;
// The set's theme provider, the component library's hook type (none: the
// set reads no themes).
using ThemeProvider = library::ThemeProviderHook;

// A UI set is a component library record (its components, fakes, GPU
// renderers, theme provider and `ui_set_name`) with what only the embedder
// brings along: hooks run once at start-up, font groups and further hooks.
struct UiSet {
  library::ComponentLibrary library;
  std::shared_ptr<const std::vector<StartHook>> start_hooks;
  std::shared_ptr<const std::vector<FontGroup>> font_groups;
  // Carried for the subsystems that read them; the merge does not look in.
  std::shared_ptr<const std::vector<std::shared_ptr<const void>>> further_hooks;
};
using SharedUiSet = std::shared_ptr<const UiSet>;
using UiSetList = std::vector<SharedUiSet>;

// Whether `group` applies to the setup's variant byte.
bool group_applies(const FontGroup& group, uint8_t variant);

// The merged tables of one engine.
struct MergedTables {
  // Each set's hook list, in merge order; called once, in order.
  std::vector<std::shared_ptr<const std::vector<StartHook>>> start_hooks;
  // The sets' libraries merged in order (library::merge_libraries): a part
  // only one set fills is that set's, shared; the first theme provider.
  library::ComponentLibrary library;
  // Each set's own library, in merge order: a named one is a script module
  // of its own.
  std::vector<library::ComponentLibrary> libraries;
  std::vector<std::shared_ptr<const std::vector<std::shared_ptr<const void>>>> further_hooks;
};

// Merges `process` then `setup` into new tables, adding the sets'
// components that have a factory to `registry` (copied first when it is
// shared). A name held twice in one table, or a set's component named like
// one the registry holds, stops the thread.
MergedTables merge(std::span<const SharedUiSet> process, std::span<const SharedUiSet> setup,
                   qel_core::components::ComponentEntries& registry);

// Engine start-up's merge: the process's sets, then the setup's, into the
// engine's tables and the core's component registry; then the first theme
// provider is called without text and the tokens it answers become the base
// theme, and every start hook runs once, in order, with the engine's
// reactive runtime installed.
void install(engine::EngineState& state, const engine::EngineSetup& setup);

// The process's UI sets: registered before engines start, read by each
// engine's start-up.
void register_process_set(SharedUiSet set);
UiSetList process_sets();
void reset_process_sets_for_testing();

}  // namespace qel_engine::ui_sets
