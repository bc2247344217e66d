// The value host's operations on callbacks, native functions, wrappers of
// native objects and cleanups (slots 25, 26, 41, 43, 46 and 50); they are
// members of `ScriptValueHost`, defined in value_host_calls.cpp.
#pragma once

#include "qel_core/reactive/reactive.h"
#include "qel_js/context/callbacks.h"
#include "qel_js/context/native_functions.h"
#include "qel_js/context/value_host.h"

namespace qel_js::inline context::value_host {

// What `on_cleanup` answers: a cleanup filed under the current reactive
// owner (run once when the owner is cleaned), or nothing when there was no
// owner to file it under (its callable was dropped unrun, or run at once
// under a detached owner). `cancel` withdraws a filed cleanup.
class CleanupHandle {
 public:
  CleanupHandle() = default;
  explicit CleanupHandle(qel_core::element::reactive::CleanupRegistration registration)
      : registration_(std::move(registration)) {}
  bool filed() const { return registration_.node.present(); }
  void cancel() { qel_core::element::reactive::drop_cleanup_handle(registration_); }

 private:
  qel_core::element::reactive::CleanupRegistration registration_;
};

}  // namespace qel_js::context::value_host
