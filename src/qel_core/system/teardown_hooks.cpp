/*
 * Callbacks sit in a map under rising ids, and a registration holds only a weak pointer plus its
 * id, so it can erase its entry without keeping the list alive.
 */
#include "qel_core/system/teardown_hooks.h"

#include <utility>

namespace qel_core::system {

void TeardownHooks::run() {
  // Set before the hooks run, so a hook filed from inside another runs at once instead of landing
  // in the emptied map.
  ran_ = true;
  std::map<std::uint64_t, Hook> hooks = std::exchange(hooks_, {});
  for (auto& [id, hook] : hooks) {
    if (hook) hook();
  }
}

TeardownRegistration& TeardownRegistration::operator=(TeardownRegistration&& other) noexcept {
  if (this != &other) {
    // Withdraws the hook held so far before taking over the other's.
    cancel();
    hooks_ = std::exchange(other.hooks_, {});
    id_ = std::exchange(other.id_, 0);
  }
  return *this;
}

void TeardownRegistration::cancel() {
  if (std::shared_ptr<TeardownHooks> hooks = hooks_.lock()) hooks->hooks_.erase(id_);
  hooks_.reset();
}

TeardownRegistration add_teardown_hook(const std::shared_ptr<TeardownHooks>& hooks, TeardownHooks::Hook hook) {
  if (!hooks) return {};
  if (hooks->ran_) {
    if (hook) hook();
    return {};
  }
  const std::uint64_t id = hooks->next_++;
  hooks->hooks_.emplace(id, std::move(hook));
  return TeardownRegistration(hooks, id);
}

std::shared_ptr<TeardownHooks> teardown_hooks(ServiceRegistry& registry) {
  return registry.service_of<TeardownHooks>(
      [](const std::shared_ptr<void>& state) { std::static_pointer_cast<TeardownHooks>(state)->run(); });
}

}  // namespace qel_core::system
