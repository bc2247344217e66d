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

inline constexpr std::string_view kTwoFakes = qel_core::components::library::kTwoFakes;
inline constexpr std::string_view kTwoGpuRenderers = qel_core::components::library::kTwoGpuRenderers;
// The component's name, then the registering place (kRegisteredIn) or
// nothing.
inline constexpr std::string_view kComponentTwice = qel_core::components::library::kComponentTwice;
inline constexpr std::string_view kComponentTwoTypes = qel_core::components::library::kTwoTypesNamed;
inline constexpr const char* kRegisteredIn = " in `{}`";
inline constexpr std::string_view kByTwoSets = qel_core::components::library::kByTwoSets;

// A named registration whose contents belong to the subsystem that reads
// it (fakes, GPU renderers).
struct NamedEntry {
  std::string name;
  std::shared_ptr<const void> value;
};
using NamedList = std::shared_ptr<const std::vector<NamedEntry>>;

// A component as a UI set registers it: the implementation and, when
// known, the place that registered it (for the clash message).
struct SetComponent {
  qel_core::components::ComponentEntry entry;
  std::optional<std::string> place;
};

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
using ThemeProvider = qel_core::tokens::ThemeProviderHook;

struct UiSet {
  std::string name;
  std::shared_ptr<const std::vector<SetComponent>> components;
  std::shared_ptr<const std::vector<StartHook>> start_hooks;
  NamedList fakes;
  NamedList gpu_renderers;
  std::shared_ptr<const std::vector<FontGroup>> font_groups;
  // Carried for the subsystems that read them; the merge does not look in.
  std::shared_ptr<const std::vector<std::shared_ptr<const void>>> further_hooks;
  ThemeProvider theme_provider;
};
using SharedUiSet = std::shared_ptr<const UiSet>;
using UiSetList = std::vector<SharedUiSet>;

// Whether `group` applies to the setup's variant byte.
bool group_applies(const FontGroup& group, uint8_t variant);

// The merged tables of one engine. A table adopts the first list it is
// given by reference and is copied only when a second list adds to it.
struct MergedTables {
  // Each set's hook list, in merge order; called once, in order.
  std::vector<std::shared_ptr<const std::vector<StartHook>>> start_hooks;
  NamedList fakes;
  NamedList gpu_renderers;
  std::vector<std::shared_ptr<const std::vector<std::shared_ptr<const void>>>> further_hooks;
  // The first set's theme provider.
  ThemeProvider theme_provider;
};

// Merges `process` then `setup` into new tables, adding the sets'
// components to `registry` (copied first when it is shared). A name held
// twice in one table stops the thread.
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
