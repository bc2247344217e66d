// The URL schemes and file types an application declares, made known to
// the shell for the current user at each start: a URL of a declared scheme
// starts this executable with the URL as its argument, and the application
// joins the list of programs offered for each declared extension. The keys
// always name the executable that runs now, so a moved or updated copy
// registers itself again; nothing removes them.
//
// Under HKEY_CURRENT_USER\Software\Classes, all REG_SZ:
//   <scheme>                      (default) "URL:<display name>", "URL Protocol" ""
//   <scheme>\DefaultIcon          (default) "<exe>,0"
//   <scheme>\shell\open\command   (default) "\"<exe>\" \"%1\""
//   .<ext>\OpenWithProgids        <ProgID> ""
//   <ProgID>                      (default) the file type's name
//   <ProgID>\DefaultIcon          (default) "<exe>,0"
//   <ProgID>\shell\open\command   (default) the open command
// where the ProgID of the n-th file type (from 1) is "<sanitised id>.<n>".
// The command is written last, so a registration that broke off is written
// again in full at the next start; a command already equal to this start's
// is left alone (the OpenWithProgids entries are written every time).
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "qel_engine/app.h"
#include "qel_platform_windows/linking/app_id.h"
#include "qel_platform_windows/shell/registry_values.h"

namespace qel_platform_windows::linking {

inline constexpr std::string_view kLinkingTarget = "qel_platform_windows::linking";
inline constexpr const char* kCannotRegisterScheme = "links: cannot register the scheme {}: {}";
inline constexpr const char* kCannotRegisterFileTypes = "links: cannot register the app's file types: {}";
inline constexpr const char* kNoExecutablePath = "the executable's path cannot be read";

// The default value of a key under HKEY_CURRENT_USER as text (to its first
// NUL); a missing key or value is an error too.
std::expected<std::u16string, shell::RegistryError> read_default_value(std::u16string_view key);

// Registers every scheme with `executable` as the program that opens it (an
// empty path: the executable cannot be found). Failures are logged per
// scheme; the next scheme is still registered.
void register_schemes(std::span<const std::string> schemes, std::string_view display_name,
                      std::string_view executable);

// Registers the file types in order; the first failure is logged and ends
// the registration of this start.
void register_file_types(std::span<const qel_engine::manifest::FileType> file_types, std::string_view app_id,
                         std::string_view executable);

// The start's registration: the declared schemes and file types (when
// there are any) for the running executable.
void register_declared(const qel_engine::app::AppConfig& config);

}  // namespace qel_platform_windows::linking
