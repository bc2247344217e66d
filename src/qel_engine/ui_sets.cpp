/*
 * Combines the process-wide UI sets with those of one setup and applies the result to a starting
 * engine. install copies the process list, merges both lists into the engine's tables and the
 * core's component registry, then requests the theme and runs the start hooks, so hooks find the
 * merged tables in place. The process list is one record behind a mutex, reached through
 * process_record.
 */
#include "qel_engine/ui_sets.h"

#include <algorithm>
#include <mutex>
#include <utility>

#include <fmt/format.h>

#include "qel_core/frame/requests/appearance.h"
#include "qel_core/reactive/reactive.h"
#include "qel_engine/engine/engine.h"
#include "qel_util/panic.h"

namespace qel_engine::ui_sets {

namespace components = qel_core::components;

bool group_applies(const FontGroup& group, uint8_t variant) {
  return group.variants.empty() || std::ranges::find(group.variants, variant) != group.variants.end();
}

namespace {

// A set's component that has the name of one the registry already holds
// (the engine's libraries' or an earlier set's) stops the thread.
void add_components(components::ComponentEntries& registry, const library::ComponentLibrary& merged) {
  std::vector<components::ComponentEntry> added = library::component_entries(merged);
  // Returning here leaves the caller's pointer alone, so a registry without additions stays
  // shared.
  if (added.empty()) return;
  std::vector<components::ComponentEntry> table = registry ? *registry : std::vector<components::ComponentEntry>{};
  for (components::ComponentEntry& entry : added) {
    // `table` grows with each accepted entry, so a name repeated within `added` is caught as well
    // as one the registry held before.
    for (const components::ComponentEntry& held : table) {
      if (held.type_name != entry.type_name) continue;
      qel_util::invariant_stop(library::two_sets_clash_message(entry.type_name, held.type_id == entry.type_id));
    }
    table.push_back(std::move(entry));
  }
  registry = std::make_shared<const std::vector<components::ComponentEntry>>(std::move(table));
}

}  // namespace

MergedTables merge(std::span<const SharedUiSet> process, std::span<const SharedUiSet> setup,
                   components::ComponentEntries& registry) {
  MergedTables merged;
  auto merge_one = [&](const SharedUiSet& set) {
    if (!set) return;
    // Null and empty lists are dropped here, which is why install can dereference each list
    // pointer without a check.
    if (set->start_hooks && !set->start_hooks->empty()) merged.start_hooks.push_back(set->start_hooks);
    if (set->further_hooks && !set->further_hooks->empty()) merged.further_hooks.push_back(set->further_hooks);
    merged.libraries.push_back(set->library);
  };
  for (const SharedUiSet& set : process) merge_one(set);
  for (const SharedUiSet& set : setup) merge_one(set);
  merged.library = library::merge_libraries(merged.libraries);
  add_components(registry, merged.library);
  return merged;
}

void install(engine::EngineState& state, const engine::EngineSetup& setup) {
  qel_core::state::CoreState& core = *state.core_state;
  // This is a copy taken under the lock, so the hooks below run with the mutex free; a set that a
  // hook registers does not join this merge.
  const UiSetList process = process_sets();
  state.ui_tables = merge(process, setup.ui_sets, core.components.ui_set_components);
  if (const ThemeProvider& provider = state.ui_tables.library.theme_provider) {
    // A provider that answers an error or no tokens leads to no theme request, and start-up goes
    // on.
    if (auto theme = provider(std::nullopt); theme && theme->tokens) {
      qel_core::frame::request_now(core, qel_core::records::TaskKind::Theme,
                                   {qel_core::records::ThemeRequest{std::move(theme->tokens)}});
    }
  }
  qel_core::reactive::RuntimeScope scope(*state.reactive);
  for (const auto& hooks : state.ui_tables.start_hooks) {
    for (const StartHook& hook : *hooks) {
      // Calling an empty std::function would throw, so such entries are skipped.
      if (hook) hook();
    }
  }
}

namespace {

struct ProcessSets {
  std::mutex mutex;
  UiSetList sets;
};

ProcessSets& process_record() {
  // Built on the first call, so registration also works from another file's static initializer,
  // whatever the initialization order.
  static ProcessSets record;
  return record;
}

}  // namespace

void register_process_set(SharedUiSet set) {
  ProcessSets& record = process_record();
  std::lock_guard guard(record.mutex);
  record.sets.push_back(std::move(set));
}

UiSetList process_sets() {
  ProcessSets& record = process_record();
  std::lock_guard guard(record.mutex);
  return record.sets;
}

void reset_process_sets_for_testing() {
  ProcessSets& record = process_record();
  std::lock_guard guard(record.mutex);
  record.sets.clear();
}

}  // namespace qel_engine::ui_sets
