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

// A merged table: the first list is adopted by reference; the first
// addition after that copies it into a list of the table's own.
template <class T>
class CopyOnWrite {
 public:
  explicit CopyOnWrite(std::shared_ptr<const std::vector<T>> start) : shared_(std::move(start)) {}
  const std::vector<T>* view() const { return owned_ ? owned_.get() : shared_.get(); }
  bool empty() const { return !view() || view()->empty(); }
  void adopt(std::shared_ptr<const std::vector<T>> list) { shared_ = std::move(list); }
  std::vector<T>& own() {
    if (!owned_) owned_ = std::make_shared<std::vector<T>>(shared_ ? *shared_ : std::vector<T>{});
    return *owned_;
  }
  std::shared_ptr<const std::vector<T>> result() && {
    if (owned_) return std::move(owned_);
    return std::move(shared_);
  }

 private:
  std::shared_ptr<const std::vector<T>> shared_;
  std::shared_ptr<std::vector<T>> owned_;
};

void merge_named(CopyOnWrite<NamedEntry>& table, const NamedList& list, std::string_view clash) {
  if (!list || list->empty()) return;
  if (table.empty()) {
    table.adopt(list);
    return;
  }
  for (const NamedEntry& entry : *list) {
    const std::vector<NamedEntry>& held = *table.view();
    if (std::ranges::any_of(held, [&](const NamedEntry& e) { return e.name == entry.name; })) {
      qel_util::invariant_stop(fmt::format(fmt::runtime(clash), entry.name));
    }
    table.own().push_back(entry);
  }
}

[[noreturn]] void stop_on_clash(const components::ComponentEntry& held, const SetComponent& added) {
  const std::string place = added.place ? fmt::format(fmt::runtime(kRegisteredIn), *added.place) : std::string();
  const std::string_view form = held.type_id == added.entry.type_id ? kComponentTwice : kComponentTwoTypes;
  qel_util::invariant_stop(fmt::format(fmt::runtime(form), added.entry.type_name, place) + std::string(kByTwoSets));
}

void merge_components(CopyOnWrite<components::ComponentEntry>& table, const UiSet& set) {
  if (!set.components) return;
  for (const SetComponent& added : *set.components) {
    if (const std::vector<components::ComponentEntry>* held = table.view()) {
      for (const components::ComponentEntry& entry : *held) {
        if (entry.type_name == added.entry.type_name) stop_on_clash(entry, added);
      }
    }
    table.own().push_back(added.entry);
  }
}

}  // namespace

MergedTables merge(std::span<const SharedUiSet> process, std::span<const SharedUiSet> setup,
                   components::ComponentEntries& registry) {
  MergedTables merged;
  CopyOnWrite<NamedEntry> fakes(nullptr);
  CopyOnWrite<NamedEntry> renderers(nullptr);
  CopyOnWrite<components::ComponentEntry> entries(registry);
  auto merge_one = [&](const SharedUiSet& set) {
    if (!set) return;
    if (set->start_hooks && !set->start_hooks->empty()) merged.start_hooks.push_back(set->start_hooks);
    merge_named(fakes, set->fakes, kTwoFakes);
    merge_named(renderers, set->gpu_renderers, kTwoGpuRenderers);
    merge_components(entries, *set);
    if (set->further_hooks && !set->further_hooks->empty()) merged.further_hooks.push_back(set->further_hooks);
    if (set->theme_provider && !merged.theme_provider) {
      merged.theme_provider = set->theme_provider;
    }
  };
  for (const SharedUiSet& set : process) merge_one(set);
  for (const SharedUiSet& set : setup) merge_one(set);
  merged.fakes = std::move(fakes).result();
  merged.gpu_renderers = std::move(renderers).result();
  registry = std::move(entries).result();
  return merged;
}

void install(engine::EngineState& state, const engine::EngineSetup& setup) {
  qel_core::state::CoreState& core = *state.core_state;
  const UiSetList process = process_sets();
  state.ui_tables = merge(process, setup.ui_sets, core.components.ui_set_components);
  if (const ThemeProvider& provider = state.ui_tables.theme_provider) {
    if (auto theme = provider(std::nullopt); theme && theme->tokens) {
      qel_core::frame::request_now(core, qel_core::records::TaskKind::Theme,
                                   {qel_core::records::ThemeRequest{std::move(theme->tokens)}});
    }
  }
  qel_core::reactive::RuntimeScope scope(*state.reactive);
  for (const auto& hooks : state.ui_tables.start_hooks) {
    for (const StartHook& hook : *hooks) {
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
