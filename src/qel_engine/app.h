// The runner's platform configuration, read at start-up.
//
// `load_config` decides where the application lives (QEL_APP_DIR, else the
// folder "qel" beside the executable), reads its identity and desktop
// settings from app.json, fixes the log directory and starts logging. The
// AppConfig it returns belongs to the runner entry, which completes it and
// moves it to the UI thread. Nothing here fails: a missing app.json leaves
// the defaults; one that the bundle loader refuses (it stops the start, and
// says why) leaves them too, with no log folder.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "qel_engine/bundle.h"
#include "qel_engine/logging.h"
#include "qel_engine/manifest_readers.h"

namespace qel_engine::host_channel {
struct HostLink;
struct HostCallCounter;
}  // namespace qel_engine::host_channel

namespace qel_engine::app {

inline constexpr std::string_view kAppDirVariable = "QEL_APP_DIR";
inline constexpr std::string_view kExecutableFolder = "qel";
inline constexpr std::string_view kIconFile = "icon.ico";
inline constexpr std::string_view kAssetsFolder = "assets";
inline constexpr std::string_view kLogFolder = "logs";
// The identity of an application whose app.json gives none.
inline constexpr std::string_view kDefaultId = "dev.qel.runner";
inline constexpr std::string_view kDefaultName = "qel";
inline constexpr uint32_t kDefaultWindowWidth = 1200;
inline constexpr uint32_t kDefaultWindowHeight = 800;

// Where the engine keeps the application's data: the default per-user
// folder, a given folder, or nowhere.
using DataRoot = DataRootSetting;

// The assets of the running application: the "assets" folder of the
// application directory, or what an installed package supplies.
struct AssetsLocation {
  std::filesystem::path folder;
  // For a package's extracted folder: each file is served only while its
  // bytes are the signed ones, and only the package's files are.
  std::shared_ptr<const SignedDigests> signed_digests;
  friend bool operator==(const AssetsLocation&, const AssetsLocation&) = default;
};

// Limits handed to the engine; the defaults impose none, apart from the
// 4 MiB second byte count.
struct EngineLimits {
  uint64_t memory_limit_bytes = 0;  // 0: no limit
  uint64_t stack_size_bytes = 4'194'304;
  std::array<uint64_t, 3> counts{UINT64_MAX, UINT64_MAX, UINT64_MAX};
  std::array<std::chrono::nanoseconds, 2> durations{std::chrono::nanoseconds::max(), std::chrono::nanoseconds::max()};
  friend bool operator==(const EngineLimits&, const EngineLimits&) = default;
};

// The two maps of handler objects that the start hook may fill before the UI
// thread takes its own references.
struct HandlerMap {
  std::map<std::string, std::shared_ptr<void>> handlers;
};
struct HandlerRegistry {
  std::shared_ptr<HandlerMap> first = std::make_shared<HandlerMap>();
  std::shared_ptr<HandlerMap> second = std::make_shared<HandlerMap>();
};

enum class Appearance : uint8_t { system = 0, light = 1, dark = 2 };

// The image disk cache of web images: the default limit (256 MiB), a limit
// of its own, or no disk cache.
struct ImageCacheSetting {
  enum class Kind : uint8_t { Default = 0, Limit = 1, Disabled = 2 };
  Kind kind = Kind::Default;
  uint64_t limit = 0;
  friend bool operator==(const ImageCacheSetting&, const ImageCacheSetting&) = default;
};

struct AppConfig {
  DataRoot data_root;
  std::string id{kDefaultId};
  std::string name{kDefaultName};
  std::vector<std::string> schemes;
  std::vector<manifest::FileType> file_types;
  std::optional<std::filesystem::path> icon;
  std::optional<std::filesystem::path> data_dir;
  AssetsLocation assets_location;
  EngineLimits engine_limits;
  HandlerRegistry handler_maps;
  std::shared_ptr<host_channel::HostLink> host_link;
  std::shared_ptr<host_channel::HostCallCounter> host_call_counter;
  std::pair<uint32_t, uint32_t> window_size{kDefaultWindowWidth, kDefaultWindowHeight};
  std::shared_ptr<const void> extra_handle;
  std::array<bool, 4> window_flags{};
  bool notifications = false;
  bool from_executable = true;
  bool single_instance = false;
  bool further_flag = false;
  Appearance appearance = Appearance::system;
  ImageCacheSetting image_cache;
};

// Said at WARN once logging runs when the app has no usable identity of
// its own (no app.json, no `id`, or one that cannot name a folder): the
// reason, the folder name its data, storage, logs and caches go under, and
// where that folder is in the roaming data folder.
inline constexpr std::string_view kSharedIdentity =
    "{}: the app's folders are named \"{}\"{}, which every app without an \"id\" of its own shares; give app.json an "
    "\"id\" such as \"com.example.notes\"";

// What the configuration step found: the application directory, the record,
// the logging set-up it hands to logging::init, the warnings it logs once
// logging runs, and the manifest's text as read_manifest_file read it (none:
// no app.json), which the bundle's load takes rather than reading it again.
struct ReadConfig {
  std::filesystem::path app_dir;
  AppConfig config;
  logging::LogConfig log_config;
  std::vector<std::string> warnings;
  qel_util::Result<std::optional<std::string>> manifest_text;
};

// Steps 1 to 7 of the configuration: everything but starting logging.
ReadConfig read_config();

// What the configuration step hands the start: the application directory,
// the record, and the manifest's text for load_bundle.
struct LoadedConfig {
  std::filesystem::path app_dir;
  AppConfig config;
  qel_util::Result<std::optional<std::string>> manifest_text;
};

// The configuration step: read_config, then logging::init with its log
// set-up. Runs once per process, on the main thread, before the bundle is
// loaded.
LoadedConfig load_config();

// Writes "{LEVEL} {target}: {message}\n" for each record, to the standard
// error stream when `to_stderr` is set (the application directory came
// from QEL_APP_DIR), as one locked write.
std::function<void(const qel_util::log::Record&)> console_sink(bool to_stderr);
std::string console_line(const qel_util::log::Record& record);

}  // namespace qel_engine::app
