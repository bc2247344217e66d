// Hooks that run once when a script runtime's services are torn down,
// filed by native objects that must let go of what they hold on the
// platform by then (a loaded sound, an open player, a load in progress).
// The list is one record of the runtime's `ServiceRegistry`, whose teardown
// runs the hooks in the order they were filed. A registration withdraws its
// hook when it goes, so an object collected before the teardown leaves
// nothing behind; a hook filed after the teardown ran runs at once.
//
// Engine thread only. A hook may drop registrations (its own or others'):
// the list is taken out before the first one runs.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "qel_core/system/service_registry.h"

namespace qel_core::system {

class TeardownRegistration;

class TeardownHooks {
 public:
  using Hook = std::function<void()>;

  // Runs every filed hook once, oldest first; later calls find none.
  void run();
  bool ran() const { return ran_; }
  std::size_t size() const { return hooks_.size(); }

 private:
  friend class TeardownRegistration;
  friend TeardownRegistration add_teardown_hook(const std::shared_ptr<TeardownHooks>& hooks, Hook hook);
  std::map<std::uint64_t, Hook> hooks_;
  std::uint64_t next_ = 0;
  bool ran_ = false;
};

// One filed hook; withdrawn when the registration is dropped or cancelled.
class TeardownRegistration {
 public:
  TeardownRegistration() = default;
  TeardownRegistration(std::weak_ptr<TeardownHooks> hooks, std::uint64_t id) : hooks_(std::move(hooks)), id_(id) {}
  TeardownRegistration(TeardownRegistration&& other) noexcept { *this = std::move(other); }
  TeardownRegistration& operator=(TeardownRegistration&& other) noexcept;
  TeardownRegistration(const TeardownRegistration&) = delete;
  TeardownRegistration& operator=(const TeardownRegistration&) = delete;
  ~TeardownRegistration() { cancel(); }

  void cancel();

 private:
  std::weak_ptr<TeardownHooks> hooks_;
  std::uint64_t id_ = 0;
};

// Files `hook`; after the teardown it runs at once (and nothing is filed).
TeardownRegistration add_teardown_hook(const std::shared_ptr<TeardownHooks>& hooks, TeardownHooks::Hook hook);

// The runtime's hook list, filed in its registry on first use with the
// registry teardown that runs it.
std::shared_ptr<TeardownHooks> teardown_hooks(ServiceRegistry& registry);

}  // namespace qel_core::system
