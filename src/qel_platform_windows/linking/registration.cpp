/*
 * Writes the per-user registry keys that let the shell start this executable for declared URL
 * schemes and file types. register_declared reads the executable's path once and hands it to both
 * registrations, which build the same open command and icon through program_of. Each scheme or
 * type first compares its stored command with the new one and is skipped when they are equal.
 * Errors travel up as RegistryError and end as a logged warning, so a failed registration does not
 * stop the start.
 */
#include "qel_platform_windows/linking/registration.h"

#include <fmt/core.h>

#include "os/env/env.h"
#include "os/registry/registry_values.h"
#include "os/status.h"
#include "os/utf.h"
#include "qel_platform_windows/linking/launch_args.h"
#include "qel_util/log.h"

namespace qel_platform_windows::linking {

namespace {

// The key patterns nest: kCommandKey and kIconKey are filled with a key already built from
// kClassesKey, not with a bare scheme or ProgID.
constexpr const char* kClassesKey = "Software\\Classes\\{}";
constexpr const char* kCommandKey = "{}\\shell\\open\\command";
constexpr const char* kIconKey = "{}\\DefaultIcon";
constexpr const char* kOpenWithKey = "Software\\Classes\\.{}\\OpenWithProgids";
// The launch-item marker stands before the link (launch_args.h).
constexpr const char* kOpenCommand = "\"{}\" {} \"%1\"";
// The shell reads this as a file and an icon index, so 0 picks the executable's first icon.
constexpr const char* kIconValue = "{},0";
constexpr const char* kProgId = "{}.{}";
// The shell takes a class for a URL scheme when a value of this name is present; its data stays
// empty.
constexpr std::u16string_view kUrlProtocol = u"URL Protocol";

// The pattern arrives at run time, so fmt cannot check it while compiling; it may ask for no
// argument beyond the one given.
std::u16string text16(const char* pattern, std::string_view a) {
  return os::utf16_lossy(fmt::format(fmt::runtime(pattern), a));
}

using Written = std::expected<void, shell::RegistryError>;

// The executable's open command and icon value, or the error of a path
// that cannot be read.
struct Program {
  std::u16string command;
  std::u16string icon;
};

// An empty path ends here, before a key is touched. The quotes around the path and %1 keep each
// one argument when it holds spaces.
std::expected<Program, shell::RegistryError> program_of(std::string_view executable) {
  if (executable.empty()) return std::unexpected(shell::RegistryError{0, kNoExecutablePath});
  return Program{os::utf16_lossy(fmt::format(fmt::runtime(kOpenCommand), executable, kLaunchItemMarker)),
                 text16(kIconValue, executable)};
}

// A command that cannot be read counts as not in place, so a missing key leads to a full write.
// The comparison is exact, including case.
bool command_in_place(std::u16string_view command_key, std::u16string_view command) {
  const auto current = read_default_value(command_key);
  return current && *current == command;
}

// Stops at the first failed write and leaves the earlier ones in place. The command is not reached
// in that case, so the next start does not take the scheme for finished.
Written register_scheme(const std::string& scheme, std::string_view display_name, std::string_view executable) {
  const auto program = program_of(executable);
  if (!program) return std::unexpected(program.error());
  const std::string key = fmt::format(fmt::runtime(kClassesKey), scheme);
  const std::u16string key16 = os::utf16_lossy(key);
  const std::u16string command_key = text16(kCommandKey, key);
  if (command_in_place(command_key, program->command)) return {};
  if (auto w = shell::write_string(key16, std::nullopt, os::utf16_lossy(fmt::format("URL:{}", display_name))); !w) {
    return w;
  }
  if (auto w = shell::write_string(key16, kUrlProtocol, u""); !w) return w;
  if (auto w = shell::write_string(text16(kIconKey, key), std::nullopt, program->icon); !w) return w;
  return shell::write_string(command_key, std::nullopt, program->command);
}

Written register_types(std::span<const qel_engine::manifest::FileType> file_types, std::string_view app_id,
                       std::string_view executable) {
  const auto program = program_of(executable);
  if (!program) return std::unexpected(program.error());
  const std::string sanitized = sanitize_app_id(app_id);
  size_t n = 0;
  for (const qel_engine::manifest::FileType& type : file_types) {
    // The number goes up for every type, also for one skipped below, so a ProgID depends on the
    // type's place in the list: the second type is <id>.2 whatever happened to the first.
    const std::string prog_id = fmt::format(kProgId, sanitized, ++n);
    const std::u16string prog_id16 = os::utf16_lossy(prog_id);
    const std::string key = fmt::format(fmt::runtime(kClassesKey), prog_id);
    for (const std::string& extension : type.extensions) {
      // This stands before the command check, so an extension added to a type that is already
      // registered still gets its entry.
      if (auto w = shell::write_string(text16(kOpenWithKey, extension), prog_id16, u""); !w) return w;
    }
    const std::u16string command_key = text16(kCommandKey, key);
    if (command_in_place(command_key, program->command)) continue;
    if (auto w = shell::write_string(os::utf16_lossy(key), std::nullopt, os::utf16_lossy(type.name)); !w) return w;
    if (auto w = shell::write_string(text16(kIconKey, key), std::nullopt, program->icon); !w) return w;
    if (auto w = shell::write_string(command_key, std::nullopt, program->command); !w) return w;
  }
  return {};
}

}  // namespace

// Two layers are unwrapped: the outer one is a failed read, the inner one a value that is not
// there, which is turned into ERROR_FILE_NOT_FOUND so callers have one error path.
std::expected<std::u16string, shell::RegistryError> read_default_value(std::u16string_view key) {
  auto data = shell::read_value(key, std::nullopt, os::registry::RRF_RT_REG_SZ);
  if (!data) return std::unexpected(data.error());
  if (!*data) return std::unexpected(shell::registry_error(os::ERROR_FILE_NOT_FOUND));
  return shell::string_of(**data);
}

void register_schemes(std::span<const std::string> schemes, std::string_view display_name,
                      std::string_view executable) {
  for (const std::string& scheme : schemes) {
    if (auto done = register_scheme(scheme, display_name, executable); !done) {
      QEL_WARN(kLinkingTarget, kCannotRegisterScheme, scheme, done.error().message);
    }
  }
}

void register_file_types(std::span<const qel_engine::manifest::FileType> file_types, std::string_view app_id,
                         std::string_view executable) {
  if (file_types.empty()) return;
  if (auto done = register_types(file_types, app_id, executable); !done) {
    QEL_WARN(kLinkingTarget, kCannotRegisterFileTypes, done.error().message);
  }
}

// An empty path is passed on as it is; program_of turns it into the error that gets logged.
void register_declared(const qel_engine::app::AppConfig& config) {
  const std::string executable = os::env::executable_path();
  if (!config.schemes.empty()) register_schemes(config.schemes, config.name, executable);
  if (!config.file_types.empty()) register_file_types(config.file_types, config.id, executable);
}

}  // namespace qel_platform_windows::linking
