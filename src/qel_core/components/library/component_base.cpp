/*
 * Ties a component's view state to the runtime and owner current at construction, and makes the
 * existence of the view the one test for refusing late props: props_closed builds the text,
 * refused_after_view logs it.
 */
#include "qel_core/components/library/component_base.h"

#include <fmt/format.h>

#include "qel_core/components/library/library.h"
#include "qel_util/log.h"

namespace qel_core::components::library {
namespace {

namespace r = reactive;

// A fresh child owner of the current one, left again at once.
r::OptionalHandle fresh_owner() {
  r::NewOwnerGuard guard = r::enter_new_owner();
  guard.armed = false;
  r::OptionalHandle made = guard.new_owner;
  r::leave_new_owner(guard);
  return made;
}

}  // namespace

LibraryComponent::LibraryComponent(std::string_view type_name)
    : view_state_(ViewState::create(fresh_owner(), 0)), runtime_(&r::current_runtime()), type_name_(type_name) {}

LibraryComponent::~LibraryComponent() {
  // Compares runtime pointers first: with another runtime current, or none, the owner handles are
  // left alone, since they belong to the runtime they were made on.
  if (r::try_current_runtime() == runtime_) release_handle_pair(view_state_);
}

void LibraryComponent::adopt_owner(r::OptionalHandle owner, r::OptionalHandle parent) {
  components::adopt_owner(view_state_, owner, parent);
}

std::unexpected<std::string> LibraryComponent::unknown_prop(std::string_view name) {
  return std::unexpected(fmt::format(fmt::runtime(kUnknownProp), name));
}

std::optional<std::string> LibraryComponent::props_closed() const {
  if (!view_state_.built()) return std::nullopt;
  return fmt::format(fmt::runtime(kPropsAfterView), type_name_);
}

// True makes apply_props return before it enters the owner batch, so the props callback never
// runs.
bool LibraryComponent::refused_after_view(std::string_view log_target) const {
  std::optional<std::string> refusal = props_closed();
  if (!refusal) return false;
  QEL_ERROR(log_target, "{}", *refusal);
  return true;
}

}  // namespace qel_core::components::library
