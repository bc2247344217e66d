// The application as start-up loads it: its script bundle and the files
// beside it (app.json, capabilities.json, bundle.js.map).
//
// `load_bundle` reads them once, on the main thread, into a LoadedApp, which
// the runner entry passes to the package choice and then moves to the UI
// thread and on to the engine. A compiled bundle (".qelc") is kept as bytes,
// unread; any other bundle file is script source and must be UTF-8.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "qel_core/access/signed_files.h"
#include "qel_core/style/window_attributes.h"
#include "qel_engine/manifest_readers.h"
#include "qel_engine/paths.h"
#include "qel_engine/updates/config.h"
#include "qel_engine/updates/package_info.h"
#include "qel_util/error.h"
#include "qel_util/json.h"

namespace qel_engine {

inline constexpr std::string_view kBundleFile = "bundle.qelc";
inline constexpr std::string_view kCompiledExtension = "qelc";
inline constexpr std::string_view kSourceMapFile = "bundle.js.map";
inline constexpr std::string_view kCapabilitiesFile = "capabilities.json";
inline constexpr std::string_view kManifestFile = "app.json";
// The most start-up reads of app.json and of capabilities.json, and of the
// bundle (the largest package a download may bring); a larger file stops
// the start.
inline constexpr uint64_t kMaxManifestBytes = uint64_t{4} << 20;
inline constexpr uint64_t kMaxBundleBytes = updates::kLargestPackageDownload;
// The top-level keys a manifest may hold; any other stops the start, as a
// misspelt key of the window block does.
inline constexpr std::array<std::string_view, 11> kManifestKeys = {
    "application", "appearance", "dataDir", "fileTypes", "id", "links",
    "logDir",      "name",       "schemes", "singleInstance", "window"};
// Logged once at start, with the path looked at, when the application has
// no capabilities file. Such an application runs with the grants that
// allow everything but the process grants (programs, environment
// variables, `process.exit()`), which a capabilities file must name.
inline constexpr std::string_view kNoCapabilitiesFile =
    "no capabilities file at {}: the application declares no capabilities and is granted everything but "
    "capabilities.process (execute, env, exit)";

// The application's script.
struct CompiledCode {
  std::vector<uint8_t> bytes;  // the .qelc file, unchanged
  friend bool operator==(const CompiledCode&, const CompiledCode&) = default;
};
struct SourceCode {
  std::string text;  // valid UTF-8
  friend bool operator==(const SourceCode&, const SourceCode&) = default;
};
using BundleCode = std::variant<CompiledCode, SourceCode>;

struct SizeF {
  float width = 0;
  float height = 0;
  friend bool operator==(const SizeF&, const SizeF&) = default;
};

struct WindowPoint {
  double x = 0;
  double y = 0;
  friend bool operator==(const WindowPoint&, const WindowPoint&) = default;
};
enum class WindowPlacement : uint8_t { center, parent_center };
using WindowPosition = std::variant<WindowPoint, WindowPlacement>;

enum class WindowMode : uint8_t { normal, maximized, full_screen };

struct ManifestWindow {
  // The window attributes of the block, decoded as the script's window
  // options are and sanitised.
  qel_core::style::WindowAttributes attributes;
  std::optional<SizeF> default_size;
  std::optional<WindowPosition> default_position;
  std::optional<uint64_t> display;
  std::optional<WindowMode> default_mode;
  bool restore_bounds = false;
  friend bool operator==(const ManifestWindow&, const ManifestWindow&) = default;
};

enum class QuitMode : uint8_t { platform = 0, last_window_closed = 1, explicit_quit = 2 };

// The `application` block: absent, present without a quit mode, or with one.
struct ApplicationBlock {
  std::optional<QuitMode> quit_mode;
  friend bool operator==(const ApplicationBlock&, const ApplicationBlock&) = default;
};

struct AppManifest {
  std::optional<std::string> id;
  std::optional<ManifestWindow> window;
  std::optional<ApplicationBlock> application;
  std::vector<std::string> schemes;
  std::vector<manifest::LinkRule> links;
};

// One further entry of a package's content; the bundle loader makes none.
struct BundleChunk {
  uint64_t number = 0;
  std::string first;
  std::string second;
  std::shared_ptr<const std::vector<uint8_t>> bytes;
};

struct UpdateRecord {
  std::string first;
  std::string second;
  std::vector<std::string> list;
  std::string third;
};

using SharedBytes = std::shared_ptr<const std::vector<uint8_t>>;

// Asset paths ("img/a.png") to the SHA-256 their signed package names, as
// 64 lower-case hex digits.
using qel_core::access::SignedDigests;

// Owned whole; the shared parts are atomically counted because the record
// moves from the main thread to the UI thread and parts of it to the engine.

struct LoadedApp {
  BundleCode code;
  AppManifest manifest;
  std::optional<std::filesystem::path> source_map_path;
  SharedBytes source_map_bytes;
  std::optional<manifest::Capabilities> capabilities;
  std::optional<manifest::Capabilities> capabilities_override;
  // The one scope of grants that the UI thread and the engine read (both
  // hold this record): made by `load_bundle` from the two records above; a
  // step that changes them makes it again with `shared_grants`. None (a
  // record not made by the loader): everything is granted.
  qel_core::access::SharedGrants grants;
  bool packaged = true;
  std::optional<std::filesystem::path> app_dir;
  std::optional<std::filesystem::path> home_dir;
  std::optional<std::filesystem::path> extra_dir;
  std::shared_ptr<std::vector<BundleChunk>> chunks = std::make_shared<std::vector<BundleChunk>>();
  SharedBytes extra_bytes;
  std::shared_ptr<const UpdateRecord> update_record;
  SharedBytes updater_config;
  // A running update package's identity; none for the shipped bundle.
  updates::SharedPackageInfo package_info;
  // While that package is on trial: what ends the trial.
  updates::SharedTrial trial;
  std::shared_ptr<const void> shared_handle_1;
  std::shared_ptr<const void> shared_handle_2;
};

// Reads the bundle at `path` and its sibling files, and makes the shared
// grants from the capabilities file. Each of the three is read only when it
// is a regular file within its cap (kMaxBundleBytes, kMaxManifestBytes),
// never through a link in its own name and never waiting on a pipe or
// device; anything else fails the load. A capabilities file that exists but
// cannot be read, is not UTF-8 or is not JSON fails the load (it never
// turns into everything granted). The error's message is what the runner
// shows after "Cannot read the app bundle in {dir}: ".
qel_util::Result<LoadedApp> load_bundle(const std::filesystem::path& path);
// The same with the manifest beside the bundle as read_manifest_file has
// read it already (the configuration step reads it first): the file is not
// read again, so that the start reads it once and the configuration and the
// app take their identity from one text.
qel_util::Result<LoadedApp> load_bundle(const std::filesystem::path& path,
                                        qel_util::Result<std::optional<std::string>> manifest_text);

// The grants of `app` as one shared scope: the record that replaces the
// application's (`capabilities_override`, a running package's) narrowed by
// the application's own; else the application's record. An application
// without a capabilities file has the default record (everything but
// `process`) as its own, which narrows a package's record as a file would.
qel_core::access::SharedGrants shared_grants(const LoadedApp& app);

// The manifest's text as a document start-up can use: UTF-8 JSON without a
// byte-order mark or a key given twice in one object, whose root is an
// object of the known keys, with an `id` that is a text and `window` and
// `application` blocks that read. Anything else stops the start (both
// start-up readers refuse the same texts); the message says what is wrong
// and where (the JSON reader's line and column, the key). Logs nothing.
qel_util::Result<qel_util::JsonValue> parse_manifest(std::string_view text);

// The text of the manifest file, read as load_bundle reads it; none when
// the file is absent, an error ("app.json: {why}") when it is there but
// cannot be read.
qel_util::Result<std::optional<std::string>> read_manifest_file(const std::filesystem::path& file);

// The file-free part of load_bundle: reads the capabilities file's text and
// the manifest's text (none: the file is absent) into `app`. A capabilities
// text that is not JSON, or a manifest that `parse_manifest` refuses or whose
// window or application section is wrong, fails ("app.json: ...").
qel_util::Result<void> read_bundle_texts(LoadedApp& app, std::optional<std::string_view> capabilities,
                                         std::optional<std::string_view> manifest_text);

// The data-root setting's per-user data directory for an application
// identity: LOCALAPPDATA joined with the folder name by default, a given
// folder joined with it, or nothing.
struct DataRootSetting {
  enum class Kind : uint8_t { default_location, folder, none };
  Kind kind = Kind::default_location;
  std::filesystem::path folder;
};
std::optional<std::filesystem::path> app_data_dir(const DataRootSetting& root,
                                                  std::optional<std::string_view> identity);

// The path set of a loaded app: its directories completed from the
// environment (the development directory only while it is not packaged) and
// the data directory of the data root.
paths::AppPaths app_paths(const LoadedApp& app, const DataRootSetting& root);

// What the engine loop hands to the updater: its first handle, an optional
// second one and the loaded app's updater configuration and update record.
struct UpdateHooks {
  std::shared_ptr<const void> first;
  std::shared_ptr<const void> second;
  SharedBytes updater_config;
  std::shared_ptr<const UpdateRecord> update_record;
};

// Built only when `first` is present and `second` or the app's updater
// configuration is too; otherwise the handles are released and nothing is
// built.
std::shared_ptr<const UpdateHooks> update_hooks(std::shared_ptr<const void> first, std::shared_ptr<const void> second,
                                                const LoadedApp& app);

// The text of an errno as the runner shows it: "... (os error N)".
std::string os_error_text(int code);

}  // namespace qel_engine
