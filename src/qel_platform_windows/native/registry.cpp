/*
 * Holds one mutex-guarded table for the whole process and hands out copies, so later registrations
 * or clearing leave earlier copies unchanged.
 */
#include "qel_platform_windows/native/registry.h"

#include <mutex>
#include <utility>

namespace qel_platform_windows::native {
namespace {

struct Registrations {
  std::mutex mutex;
  ComponentTable table;
};

Registrations& registrations() {
  // Built on first use, so calls during static initialisation work too.
  static Registrations r;
  return r;
}

}  // namespace

void register_component(std::string name, std::shared_ptr<NativeComponent> component) {
  Registrations& r = registrations();
  std::lock_guard lock(r.mutex);
  // A replaced component may be destroyed here under the lock, so its destructor must not call
  // back into these functions.
  r.table.insert_or_assign(std::move(name), std::move(component));
}

ComponentTables registered_components() {
  Registrations& r = registrations();
  std::lock_guard lock(r.mutex);
  return ComponentTables{std::make_shared<const ComponentTable>(r.table), std::make_shared<WarnedNames>()};
}

void clear_registrations_for_testing() {
  Registrations& r = registrations();
  std::lock_guard lock(r.mutex);
  r.table.clear();
}

}  // namespace qel_platform_windows::native
