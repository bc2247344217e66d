// The per-runtime list of service states: one state record per service
// type, filed under the type's 128-bit identity the first time a service
// asks for it, so that independent services (the file roots cache, the
// dropped files, storage listeners ...) find their state without a central
// list of fields. Entries are appended and never removed while the runtime
// lives; each carries a teardown hook that the runtime's teardown runs with
// the state (`run_teardown`), newest first.
//
// Engine thread only: the list is guarded by a borrow flag, and a lookup
// during an append (which can only come from re-entry) is a broken
// invariant that stops the thread.
#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "qel_util/type_id.h"

namespace qel_core::system {

inline constexpr std::string_view kWrongFiledType = "the type it is filed under";
inline constexpr std::string_view kRegistryInUse = "the service registry is in use";

class ServiceRegistry {
 public:
  using Teardown = std::function<void(const std::shared_ptr<void>&)>;

  ServiceRegistry() = default;
  ServiceRegistry(const ServiceRegistry&) = delete;
  ServiceRegistry& operator=(const ServiceRegistry&) = delete;

  // The state filed under T, made with T's default value (and the hook) on
  // first use.
  template <class T>
  std::shared_ptr<T> service_of(Teardown teardown = {}) {
    constexpr qel_util::TypeId id = qel_util::type_id_of<T>();
    if (std::shared_ptr<void> found = find(id, id)) return std::static_pointer_cast<T>(found);
    auto made = std::make_shared<T>();
    append(made, id, id, std::move(teardown));
    return made;
  }

  // The state filed under T, none before its first use.
  template <class T>
  std::shared_ptr<T> find_service() {
    constexpr qel_util::TypeId id = qel_util::type_id_of<T>();
    return std::static_pointer_cast<T>(find(id, id));
  }

  // Runs every entry's hook once, newest entry first; later calls find
  // nothing left to run.
  void run_teardown();

  size_t size() const { return entries_.size(); }

  // The lookup by identity; `stored` is the identity the caller expects the
  // value to have, checked against the one recorded with it. For tests of
  // the check.
  std::shared_ptr<void> find(qel_util::TypeId filed, qel_util::TypeId stored);
  void append(std::shared_ptr<void> state, qel_util::TypeId filed, qel_util::TypeId stored, Teardown teardown);

 private:
  struct Entry {
    std::shared_ptr<void> state;
    qel_util::TypeId filed;
    qel_util::TypeId stored;
    Teardown teardown;
  };
  std::vector<Entry> entries_;
  bool writing_ = false;
};

}  // namespace qel_core::system
