#include "qel_engine/app.h"

#include <cstdio>
#include <system_error>

#include <fmt/core.h>

#include "os/env/env.h"
#include "qel_engine/host_channel.h"
#include "qel_engine/paths.h"
#include "qel_util/error.h"
#include "qel_util/log.h"

namespace qel_engine::app {
namespace {

namespace fs = std::filesystem;
using qel_util::JsonValue;

constexpr std::string_view kLogTarget = "qel_engine::app";
constexpr std::string_view kAppearanceLight = "light";
constexpr std::string_view kAppearanceDark = "dark";

fs::path application_directory(bool& from_executable) {
  if (auto dir = os::env::get_raw(kAppDirVariable)) {
    from_executable = false;
    return fs::path(*dir);
  }
  from_executable = true;
  const fs::path exe = os::env::executable_path();
  if (exe.empty() || !exe.has_parent_path()) return fs::path();
  return exe.parent_path() / kExecutableFolder;
}

std::optional<fs::path> regular_file(const fs::path& path) {
  // The metadata is read following links, so a link counts as what it names.
  std::error_code ec;
  const auto status = fs::status(path, ec);
  if (ec || !fs::is_regular_file(status)) return std::nullopt;
  return path;
}

// The manifest as start-up can use it; none for an absent file, and an
// error for one that the bundle loader will refuse: the text the loader is
// handed, checked by the same function, so that a manifest that stops the
// start never names a log folder.
qel_util::Result<std::optional<JsonValue>> manifest_of(const qel_util::Result<std::optional<std::string>>& text) {
  if (!text) return std::unexpected(text.error());
  if (!*text) return std::optional<JsonValue>();
  auto parsed = parse_manifest(**text);
  if (!parsed) return std::unexpected(parsed.error());
  return std::optional<JsonValue>(std::move(*parsed));
}

// Why the app has no identity of its own, when it has none: its folders
// then bear a name that every such app shares.
std::optional<std::string> shared_identity_reason(const fs::path& app_dir, const std::optional<JsonValue>& manifest) {
  if (!manifest) return fmt::format("there is no {} in {}", kManifestFile, app_dir.string());
  const JsonValue* id = manifest->get("id");
  if (id == nullptr) return fmt::format("{} has no \"id\"", kManifestFile);
  const std::string& text = *id->as_string();
  if (paths::app_folder_name(text) == text) return std::nullopt;
  return fmt::format("the \"id\" {} of {} cannot name a folder (it is empty, \".\" or \"..\", or holds \"/\", "
                     "\"\\\" or NUL)",
                     qel_util::json::to_string(*id), kManifestFile);
}

// Reads the keys of a manifest that `parse_manifest` accepted (an object
// root whose `id`, when present, is a text) into the record; `log_dir`
// receives the manifest's log directory.
void apply_manifest(const JsonValue& root, AppConfig& config, std::optional<fs::path>& log_dir) {
  if (const JsonValue* id = root.get("id")) config.id = *id->as_string();
  if (const JsonValue* data_dir = root.get("dataDir")) {
    config.data_dir = data_dir->is_string() ? paths::expand_home_dir(*data_dir->as_string()) : std::nullopt;
  }
  if (const JsonValue* manifest_log_dir = root.get("logDir")) {
    log_dir = manifest_log_dir->is_string() ? paths::expand_home_dir(*manifest_log_dir->as_string()) : std::nullopt;
  }
  if (const JsonValue* name = root.get("name"); name && name->is_string()) config.name = *name->as_string();
  if (const JsonValue* schemes = root.get("schemes"); schemes && schemes->is_array()) {
    config.schemes.clear();
    for (const auto& element : *schemes->as_array()) {
      if (const auto* s = element.as_string()) config.schemes.push_back(*s);
    }
  }
  if (const JsonValue* file_types = root.get("fileTypes")) {
    // Its messages are logged once, when the bundle's manifest is read.
    config.file_types = manifest::read_file_types(*file_types).entries;
  }
  if (const JsonValue* single = root.get("singleInstance")) {
    config.single_instance = single->as_bool().value_or(false);
  }
  if (const JsonValue* appearance = root.get("appearance"); appearance && appearance->is_string()) {
    const std::string& text = *appearance->as_string();
    if (text == kAppearanceLight) config.appearance = Appearance::light;
    if (text == kAppearanceDark) config.appearance = Appearance::dark;
  }
}

}  // namespace

ReadConfig read_config() {
  ReadConfig read;
  AppConfig& config = read.config;
  read.app_dir = application_directory(config.from_executable);
  const fs::path& dir = read.app_dir;

  config.icon = regular_file(dir / kIconFile);
  config.assets_location = AssetsLocation{dir / kAssetsFolder};
  std::tie(config.host_link, config.host_call_counter) = host_channel::new_host_link();

  std::optional<fs::path> manifest_log_dir;
  read.manifest_text = read_manifest_file(dir / qel_engine::kManifestFile);
  auto manifest = manifest_of(read.manifest_text);
  if (manifest && *manifest) apply_manifest(**manifest, config, manifest_log_dir);
  if (manifest) {
    if (auto reason = shared_identity_reason(dir, *manifest)) {
      const std::string folder = paths::app_folder_name(config.id);
      const std::optional<fs::path> roaming = paths::appdata_folder();
      read.warnings.push_back(fmt::format(
          fmt::runtime(kSharedIdentity), *reason, folder,
          roaming ? fmt::format(" ({})", (*roaming / folder).string()) : std::string()));
    }
  }

  // The manifest's log folder, else `logs` in the data directory. A
  // manifest that stops the start gives no log folder: its identity is
  // unknown, and the runner's own would gather the logs of every such app.
  std::optional<fs::path> log_dir = std::move(manifest_log_dir);
  if (!log_dir && manifest) {
    if (auto data = paths::data_dir(config.data_dir, paths::appdata_folder(), config.id)) log_dir = *data / kLogFolder;
  }

  const bool dev = !config.from_executable;
  std::optional<std::string> directives;
  if (auto filter = os::env::get(logging::kFilterVariable); filter.has_value()) directives = filter.value;
  read.log_config = logging::LogConfig{std::move(log_dir), console_sink(dev), dev, std::move(directives)};
  return read;
}

LoadedConfig load_config() {
  ReadConfig read = read_config();
  logging::init(std::move(read.log_config));
  for (const std::string& warning : read.warnings) QEL_WARN(kLogTarget, "{}", warning);
  return {std::move(read.app_dir), std::move(read.config), std::move(read.manifest_text)};
}

std::string console_line(const qel_util::log::Record& record) {
  return fmt::format("{} {}: {}\n", qel_util::log::level_name(record.level), record.target, record.message);
}

std::function<void(const qel_util::log::Record&)> console_sink(bool to_stderr) {
  return [to_stderr](const qel_util::log::Record& record) {
    // The Windows debugger output has no counterpart here; the standard error
    // stream is the console.
    if (!to_stderr) return;
    const std::string line = console_line(record);
    std::FILE* err = stderr;
    if (err == nullptr) return;
    ::flockfile(err);
    std::fwrite(line.data(), 1, line.size(), err);
    std::fflush(err);
    ::funlockfile(err);
  };
}

}  // namespace qel_engine::app
