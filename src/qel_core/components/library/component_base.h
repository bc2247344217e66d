// The base of the library's compiled components: what every one of them
// does alike around its view.
//
// A component is made on the runtime that is current, under a fresh child
// owner of the current one (made and left again, so it exists but is not
// current); its view is built once (`build_view`) under that owner. A named
// prop it does not know is refused with "unknown prop `{}`"; a props record
// or binding given once the view exists is refused with "{type}: props given
// after its view was made" (a record is logged, under the component's own
// log target). The owners are released when the component goes while the
// runtime it was made on is current. Engine thread only.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "qel_core/components/instances/once.h"
#include "qel_core/components/instances/instance.h"
#include "qel_core/reactive/owner.h"
#include "qel_core/reactive/reactive.h"

namespace qel_core::components::library {

class LibraryComponent : public ComponentObject {
 public:
  reactive::OptionalHandle owner() override { return view_state_.owner; }
  reactive::OptionalHandle scope() override { return view_state_.owner; }
  void adopt_owner(reactive::OptionalHandle owner, reactive::OptionalHandle parent) override;
  // Keeps the host's id: the instance id of the events the view queues.
  void mounted(uint32_t host) override { view_state_.instance_id = host; }
  uint32_t instance_id() const { return view_state_.instance_id; }

 protected:
  // `type_name` outlives the component (a static text).
  explicit LibraryComponent(std::string_view type_name);
  ~LibraryComponent() override;

  // "unknown prop `{name}`".
  static std::unexpected<std::string> unknown_prop(std::string_view name);
  // None while props may still be given; once the view exists, the refusal
  // "{type}: props given after its view was made".
  std::optional<std::string> props_closed() const;
  // A props record: applied by `apply` in the instance's owner with an
  // effect batch open while the view does not exist yet; after it, the
  // refusal is logged under `log_target` and nothing is applied.
  template <class Apply>
  void apply_props(std::string_view log_target, Apply&& apply) {
    if (refused_after_view(log_target)) return;
    reactive::OwnerBatchGuard guard = reactive::enter_owner_batch(view_state_.owner);
    std::forward<Apply>(apply)();
    reactive::leave_owner_batch(guard);
  }

  ViewState view_state_;

 private:
  bool refused_after_view(std::string_view log_target) const;

  reactive::ReactiveRuntime* runtime_ = nullptr;
  std::string_view type_name_;
};

}  // namespace qel_core::components::library
