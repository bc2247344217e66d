// The login item's registry entry: the application starts when the user
// logs in when the current user's Run key holds a value named by the
// application id whose data is the quoted path of this executable. The
// user may turn such an entry off in the system's settings, which records
// it in the StartupApproved\Run key under the same name (an odd first
// byte); that value is only read, never written.
//
// The backend is made on the UI thread when the engine starts and called
// by the core's login item service on its own thread; it touches only the
// registry.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "qel_core/state/device_services.h"
#include "qel_platform_windows/shell/registry_values.h"

namespace qel_platform_windows::login_item {

inline constexpr std::u16string_view kRunKey = u"Software\\Microsoft\\Windows\\CurrentVersion\\Run";
inline constexpr std::u16string_view kApprovedKey =
    u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
inline constexpr const char* kEmptyAppId = "an empty app id cannot name a login item";
inline constexpr const char* kPathNotUnicode = "the app's path is not Unicode, so no login item can name it: {}";
inline constexpr const char* kPathTooLong = "the app's path is too long for a login item ({} characters at most): {}";
inline constexpr const char* kNoExecutablePath = "the executable's path cannot be read";
// The longest command, in UTF-16 units with its quotes.
inline constexpr size_t kMaxCommandUnits = 260;

// Whether `command` (a Run value) starts the program at `executable`: its
// program part (between a leading quote and the next, else up to the first
// space or tab) and the path compare with "/" as "\", in lower case, and
// without a long-path prefix ("\\?\UNC\" as "\\", "\\?\" dropped). Text
// that is not valid UTF-8 names nothing.
bool names_executable(std::string_view command, std::string_view executable);

class Backend final : public qel_core::state::LoginItemBackend {
 public:
  // `executable`: the process's path as it was read (none: read again at
  // each call).
  Backend(std::string app_id, std::optional<std::string> executable);

  // 0 registered, 1 not registered, 2 turned off by the user.
  std::expected<std::uint8_t, std::string> status() override;
  std::expected<std::uint8_t, std::string> set_enabled(bool enabled) override;

 private:
  std::expected<std::string, std::string> executable() const;
  std::expected<std::uint8_t, std::string> status_for(const std::string& executable) const;

  std::string app_id_;
  std::u16string value_name_;
  std::optional<std::string> executable_;
};

// The backend of this run: the application id and the executable's path
// (when it can be read now).
std::shared_ptr<qel_core::state::LoginItemBackend> make_backend(std::string app_id);

}  // namespace qel_platform_windows::login_item
