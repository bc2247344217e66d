/*
 * Removes an application's notification keys from the current user's registry and reports trouble
 * through the log alone, as no function returns a status. Both key paths are built from the
 * identity, so unregister has identity_problem judge it before any path exists. Each path then
 * goes through remove_key on its own, and a failure on the first does not keep the second from
 * being tried.
 */
#include "runner/unregister.h"

#include <algorithm>
#include <span>

#include <fmt/core.h>

#include "os/registry/registry.h"
#include "os/status.h"
#include "os/utf.h"
#include "qel_engine/notifications.h"
#include "qel_platform_windows/linking/launch_args.h"
#include "qel_util/log.h"

namespace runner {
namespace {

std::string status_text(uint32_t status) { return fmt::format("WIN32_ERROR({})", status); }

// Not found is no failure, so removing a registration that was never made stays quiet.
bool is_failure(uint32_t status) { return status != os::ERROR_SUCCESS && status != os::ERROR_FILE_NOT_FOUND; }

void remove_key(const std::string& key) {
  const std::u16string key16 = os::utf16_lossy(key);
  const uint32_t tree = os::registry::delete_tree(os::registry::Root::current_user, key16);
  if (is_failure(tree)) {
    QEL_WARN(kNotificationsLogTarget, "notifications: cannot remove {}: {}", key, status_text(tree));
    return;
  }
  // Only not found gets here: there is no key left to delete.
  if (tree != os::ERROR_SUCCESS) return;
  const uint32_t status = os::registry::delete_key(os::registry::Root::current_user, key16);
  if (is_failure(status)) {
    QEL_WARN(kNotificationsLogTarget, "notifications: cannot remove {}: {}", key, status_text(status));
  }
}

}  // namespace

bool has_unregister_switch(const std::vector<std::string>& args) {
  // What follows the launch-item marker is a link or a file, never a switch.
  const std::span<const std::string> options = qel_platform_windows::linking::option_arguments(args);
  return std::ranges::find(options, kUnregisterSwitch) != options.end();
}

std::optional<std::string> identity_problem(std::string_view identity) {
  if (identity.empty()) return "it is empty";
  if (identity == "." || identity == "..") return fmt::format("\"{}\" names no key of its own", identity);
  // The length 3 keeps the NUL in the searched set; a view made from the pointer alone would end
  // before it.
  if (identity.find_first_of(std::string_view("\\/\0", 3)) != std::string_view::npos) {
    return "it holds \"\\\", \"/\" or NUL";
  }
  if (identity.size() > kMaxIdentityLength) return fmt::format("it is longer than {} bytes", kMaxIdentityLength);
  return std::nullopt;
}

void unregister(std::string_view identity) {
  if (auto problem = identity_problem(identity)) {
    // The {:?} format quotes and escapes the identity, so a NUL in it shows as an escape.
    QEL_WARN(kNotificationsLogTarget, "notifications: not removing the registration of the identity {:?}: {}",
             identity, *problem);
    return;
  }
  remove_key(qel_engine::notifications::app_user_model_id_key(identity));
  remove_key(qel_engine::notifications::activator_clsid_key(identity));
}

}  // namespace runner
