/*
 * Turns starting at login on and off through a value under the Run key, named after the
 * application id, and reports the current state. The state is read from the registry on every
 * call: the Run value must name this executable, and a second value under kApprovedKey can mark
 * the entry as turned off. set_enabled changes the Run value alone and then answers with the same
 * status_for that status uses. Paths are compared in a normalised form, so another spelling of the
 * same path still matches.
 */
#include "qel_platform_windows/login_item/login_item.h"

#include <algorithm>

#include <fmt/core.h>

#include "os/env/env.h"
#include "os/icu/icu.h"
#include "os/registry/registry.h"
#include "os/registry/registry_values.h"
#include "os/status.h"
#include "os/utf.h"
#include "qel_util/utf.h"

namespace qel_platform_windows::login_item {

namespace {

// The program part of a command line.
std::string_view program_part(std::string_view command) {
  // `"C:\a b\x.exe" --tray` gives C:\a b\x.exe; without a closing quote the rest of the text is
  // taken. An unquoted command ends at its first space or tab, so a path with spaces is cut there.
  if (!command.empty() && command.front() == '"') {
    const std::string_view rest = command.substr(1);
    return rest.substr(0, rest.find('"'));
  }
  return command.substr(0, command.find_first_of(" \t"));
}


// The form two paths compare in; none for text that is not UTF-8.
std::optional<std::u16string> comparison_key(std::string_view path) {
  // Lower-casing and turning slashes round come before the prefix checks, because the prefixes are
  // spelled in lower case with backslashes.
  auto units = qel_util::utf::utf8_to_utf16(path);
  if (!units) return std::nullopt;
  std::optional<std::u16string> lower = os::icu::lower_case(*units);
  if (!lower) return std::nullopt;
  std::u16string& lowered = *lower;
  std::ranges::replace(lowered, u'/', u'\\');
  constexpr std::u16string_view kUncPrefix = u"\\\\?\\unc\\";
  constexpr std::u16string_view kLongPrefix = u"\\\\?\\";
  // The longer prefix is tested first, since the shorter one is its beginning. \\?\UNC\srv\app.exe
  // becomes \\srv\app.exe, and \\?\C:\app.exe becomes c:\app.exe.
  if (lowered.starts_with(kUncPrefix)) {
    lowered = u"\\\\" + lowered.substr(kUncPrefix.size());
  } else if (lowered.starts_with(kLongPrefix)) {
    lowered.erase(0, kLongPrefix.size());
  }
  return lowered;
}

std::string message_of(const shell::RegistryError& error) { return error.message; }

}  // namespace

// Two paths that both fail to convert do not count as equal.
bool names_executable(std::string_view command, std::string_view executable) {
  const auto program = comparison_key(program_part(command));
  const auto path = comparison_key(executable);
  return program && path && *program == *path;
}

// value_name_ is made from the member app_id_, as the parameter has been moved from by then;
// app_id_ must therefore stay declared before it in the class.
Backend::Backend(std::string app_id, std::optional<std::string> executable)
    : app_id_(std::move(app_id)), value_name_(os::utf16_lossy(app_id_)), executable_(std::move(executable)) {}

std::expected<std::string, std::string> Backend::executable() const {
  if (executable_) return *executable_;
  std::string path = os::env::executable_path();
  if (path.empty()) return std::unexpected(std::string(kNoExecutablePath));
  return path;
}

// Both values are read before anything is decided, so a failed read of the approval is an error
// even when there is no Run value.
std::expected<std::uint8_t, std::string> Backend::status_for(const std::string& executable) const {
  auto run = shell::read_value(kRunKey, value_name_, os::registry::RRF_RT_REG_SZ);
  if (!run) return std::unexpected(message_of(run.error()));
  auto approved = shell::read_value(kApprovedKey, value_name_, os::registry::RRF_RT_REG_BINARY);
  if (!approved) return std::unexpected(message_of(approved.error()));
  if (!*run) return qel_core::state::kLoginItemNotRegistered;
  // Text that does not convert becomes an empty command, which matches no executable and so reads
  // as not registered.
  const std::string command = os::utf8_strict(shell::string_of(**run)).value_or(std::string());
  if (!names_executable(command, executable)) return qel_core::state::kLoginItemNotRegistered;
  // The lowest bit of the first byte decides: 03 means turned off, 02 does not. A missing or empty
  // value counts as enabled.
  const bool turned_off = *approved && !(*approved)->empty() && ((*approved)->front() & 1) != 0;
  return turned_off ? qel_core::state::kLoginItemTurnedOff : qel_core::state::kLoginItemEnabled;
}

std::expected<std::uint8_t, std::string> Backend::status() {
  auto path = executable();
  if (!path) return std::unexpected(path.error());
  // An empty value name would address the key's default value, so it is refused before the
  // registry is read.
  if (app_id_.empty()) return std::unexpected(std::string(kEmptyAppId));
  return status_for(*path);
}

// Enabling leaves a turned-off mark under kApprovedKey alone, so the answer can be
// kLoginItemTurnedOff after a successful write.
std::expected<std::uint8_t, std::string> Backend::set_enabled(bool enabled) {
  auto path = executable();
  if (!path) return std::unexpected(path.error());
  if (app_id_.empty()) return std::unexpected(std::string(kEmptyAppId));
  auto run = shell::read_value(kRunKey, value_name_, os::registry::RRF_RT_REG_SZ);
  if (!run) return std::unexpected(message_of(run.error()));
  const std::optional<std::u16string> current =
      *run ? std::optional<std::u16string>(shell::string_of(**run)) : std::nullopt;
  if (enabled) {
    const std::optional<std::u16string> path16 = os::utf16_strict(*path);
    if (!path16) return std::unexpected(fmt::format(fmt::runtime(kPathNotUnicode), *path));
    const std::u16string command = u"\"" + *path16 + u"\"";
    // The limit is in UTF-16 units and includes the two quotes.
    if (command.size() > kMaxCommandUnits) {
      return std::unexpected(fmt::format(fmt::runtime(kPathTooLong), kMaxCommandUnits, *path));
    }
    // This comparison is exact, unlike names_executable: a value with another spelling or with
    // arguments is replaced by the plain quoted path. A missing value differs as well and is
    // written.
    if (current != command) {
      if (auto written = shell::write_string(kRunKey, value_name_, command); !written) {
        return std::unexpected(message_of(written.error()));
      }
    }
  } else if (current && names_executable(os::utf8_lossy(*current), *path)) {
    // A value naming another copy of the application is left in place.
    const uint32_t status = os::registry::delete_key_value(os::registry::Root::current_user, kRunKey, value_name_);
    // A value that vanished between the read and the delete is already in the wanted state, so it
    // is no error.
    if (status != os::ERROR_SUCCESS && status != os::ERROR_FILE_NOT_FOUND) {
      return std::unexpected(shell::registry_error(status).message);
    }
  }
  return status_for(*path);
}

// An empty path is passed as none, so the backend looks it up again at each call instead of
// keeping the failure.
std::shared_ptr<qel_core::state::LoginItemBackend> make_backend(std::string app_id) {
  std::string path = os::env::executable_path();
  return std::make_shared<Backend>(std::move(app_id),
                                   path.empty() ? std::nullopt : std::optional<std::string>(std::move(path)));
}

}  // namespace qel_platform_windows::login_item
