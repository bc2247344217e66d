#include "qel_engine/bundle.h"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <system_error>

#include <fmt/core.h>

#include "os/env/env.h"
#include "os/files/beneath.h"
#include "os/files/files.h"
#include "qel_core/decode/window_attributes.h"
#include "qel_core/element/json_host.h"
#include "qel_core/runtime/json_host.h"
#include "qel_util/log.h"
#include "qel_util/utf.h"

namespace qel_engine {
namespace {

namespace fs = std::filesystem;
using qel_util::fail;
using qel_util::JsonValue;
using qel_util::json::JsonObject;

constexpr std::string_view kLogTarget = "qel_engine";
constexpr std::string_view kWindowLogTarget = "qel_core::desktop::window";

// The 31 keys a `window` block may hold.
constexpr std::array<std::string_view, 31> kWindowKeys = {
    "title",         "frame",         "level",         "shadow",         "minSize",       "maxSize",
    "movable",       "taskbar",       "display",       "titleBar",       "closable",      "activate",
    "backdrop",      "progress",      "resizable",     "focusable",      "workspaces",    "aspectRatio",
    "minimizable",   "maximizable",   "closeOnBlur",   "transparent",    "defaultSize",   "defaultMode",
    "closeOnPress",  "sizeToContent", "closeOnEscape", "pointerEvents",  "restoreBounds", "defaultVisible",
    "defaultPosition"};
constexpr std::string_view kRetiredWindowKey = "defaultVisible";

constexpr std::string_view kWindowNotObject = "\"window\": expected an object, got {}";
constexpr std::string_view kDefaultSizeNotPositive = "\"window.defaultSize\": a positive width and height";
constexpr std::string_view kApplicationNotObject = "expected an object";
constexpr std::string_view kQuitModeChoices = "expected \"platform\", \"lastWindowClosed\" or \"explicit\"";
constexpr std::string_view kManifestRootNotObject = "its root is not an object";
constexpr std::string_view kManifestIdNotText = "\"id\": expected a string, got {}";
// Windows editors may save a UTF-8 file with the mark; JSON has none.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";
constexpr std::string_view kStartsWithByteOrderMark =
    "it begins with a UTF-8 byte-order mark (the bytes EF BB BF), which a JSON file may not hold: save it as UTF-8 "
    "without a byte-order mark";

// ---- file reading ---------------------------------------------------------

// "2 GiB", "4 MiB" or a count of bytes.
std::string size_text(uint64_t bytes) {
  if (bytes % (uint64_t{1} << 30) == 0) return fmt::format("{} GiB", bytes >> 30);
  if (bytes % (uint64_t{1} << 20) == 0) return fmt::format("{} MiB", bytes >> 20);
  return fmt::format("{} bytes", bytes);
}

bool absent(const os::files::IoError& error) { return error.errno_value == ENOENT || error.errno_value == ENOTDIR; }

// Why one of the folder's files was not read, in the words the start's
// error box shows after the file's name.
std::string read_failure_text(const os::files::IoError& error, uint64_t limit) {
  if (error.kind == os::files::IoErrorKind::InvalidInput && error.message == os::files::kNotRegularFile) {
    return "not a regular file (a folder, a pipe or a device is not read)";
  }
  switch (error.errno_value) {
    case ELOOP: return "a symbolic link, which is not followed: put the file itself there";
    case EFBIG: return fmt::format("larger than the {} it may hold", size_text(limit));
    case ENOMEM: return "not enough memory to read it";
    default: break;
  }
  return error.errno_value != 0 ? os_error_text(error.errno_value) : error.message;
}

// The app folder's own files are read as every file in a folder that a
// local user writes is: a regular file only, never through a link in its
// own name, never waiting on a pipe or device, and within a cap, so that
// none of them can hold the start for good or take the memory.
std::expected<std::string, os::files::IoError> read_app_file(const fs::path& path, uint64_t limit) {
  return os::files::read_regular_file(path.string(), limit);
}

// The file's text; none when it is absent; any other failure is its reason.
qel_util::Result<std::optional<std::string>> read_app_file_if_there(const fs::path& path, uint64_t limit) {
  auto text = read_app_file(path, limit);
  if (text) return std::optional<std::string>(std::move(*text));
  if (absent(text.error())) return std::optional<std::string>();
  return fail("{}", read_failure_text(text.error(), limit));
}

// The text of app.json or capabilities.json as a JSON document: UTF-8
// without a byte-order mark, and no key twice in one object (a later value
// would win unseen: a second "process" grant, a second "id").
qel_util::Result<JsonValue> parse_app_json(std::string_view text) {
  if (text.starts_with(kByteOrderMark)) return fail("{}", kStartsWithByteOrderMark);
  if (auto valid = qel_util::utf::validate_utf8(text); !valid) return fail("{}", valid.error().message());
  auto document = qel_util::json::parse_refusing_repeats(text);
  if (!document) return fail("{}", document.error().to_string());
  return std::move(*document);
}

// The extension after the last dot of the file name; none for "..", a name
// without a dot, or one whose only dot comes first.
std::optional<std::string> extension_of(const fs::path& path) {
  const std::string name = path.filename().string();
  if (name == "..") return std::nullopt;
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

// ---- the window block -------------------------------------------------------

// The window block is read through a JSON host with the decoders that read
// the script's window options, so a manifest value fails with the words the
// same value would meet from the script.
using qel_core::decode::Input;

bool positive_finite(float v) { return std::isfinite(v) && v > 0; }

// A key of the block that start-up reads itself: skipped when missing or
// null, else decoded from the host's copy of its value.
template <class T, class Decode, class Convert>
qel_util::Result<void> decode_key(qel_core::element::JsonHost& host, Input block, std::string_view key,
                                  std::optional<T>& out, Decode decode, Convert convert) {
  auto source = qel_core::decode::field_source(block, key);
  if (!source) return fail("\"window.{}\": {}", key, source.error());
  const auto kind = host.kind(source->value);
  if (kind == qel_core::element::ValueKind::Undefined || kind == qel_core::element::ValueKind::Null) return {};
  auto decoded = decode(*source);
  host.release(source->value);
  if (!decoded) return fail("\"window.{}\": {}", key, decoded.error());
  out = convert(*decoded);
  return {};
}

WindowPosition position_of(const qel_core::decode::WindowPosition& p) {
  using Kind = qel_core::decode::WindowPosition::Kind;
  switch (p.kind) {
    case Kind::Center: return WindowPlacement::center;
    case Kind::ParentCenter: return WindowPlacement::parent_center;
    case Kind::Point: break;
  }
  return WindowPoint{p.point.x, p.point.y};
}

// The value as an error names what it found: an array by its kind, any
// other value as JSON writes it.
std::string found_text(const JsonValue& value) {
  return value.is_array() ? std::string(manifest::kind_phrase(value)) : qel_util::json::to_string(value);
}

qel_util::Result<ManifestWindow> read_window(const JsonValue& value) {
  const JsonObject* block = value.as_object();
  if (block == nullptr) return fail(fmt::runtime(kWindowNotObject), found_text(value));
  for (const auto& [key, v] : *block) {
    if (std::ranges::find(kWindowKeys, key) == kWindowKeys.end()) {
      return fail("\"window\": unknown key {}", qel_util::json::to_string(JsonValue(key)));
    }
  }
  qel_core::runtime::ContextJsonHost host;
  const Input root{host, qel_core::element::push_node(host, value)};
  auto attributes = qel_core::decode::window_attributes(root);
  if (!attributes) return fail("\"window\": {}", attributes.error());
  ManifestWindow window;
  window.attributes = std::move(*attributes);
  qel_core::style::sanitize_window_attributes(window.attributes);

  namespace d = qel_core::decode;
  std::optional<bool> restore_bounds;
  if (auto r = decode_key(host, root, "defaultSize", window.default_size, d::size,
                          [](const d::Size& s) { return SizeF{s.width, s.height}; });
      !r) {
    return std::unexpected(r.error());
  }
  if (auto r = decode_key(host, root, "defaultPosition", window.default_position, d::window_position, position_of); !r) {
    return std::unexpected(r.error());
  }
  if (auto r = decode_key(host, root, "display", window.display, d::display_id, [](uint64_t id) { return id; }); !r) {
    return std::unexpected(r.error());
  }
  if (auto r = decode_key(host, root, "defaultMode", window.default_mode, d::window_mode,
                          [](d::WindowMode m) { return static_cast<WindowMode>(m); });
      !r) {
    return std::unexpected(r.error());
  }
  if (auto r = decode_key(host, root, "restoreBounds", restore_bounds, d::expect_bool, [](bool b) { return b; }); !r) {
    return std::unexpected(r.error());
  }
  if (window.default_size &&
      !(positive_finite(window.default_size->width) && positive_finite(window.default_size->height))) {
    return fail("{}", kDefaultSizeNotPositive);
  }
  window.restore_bounds = restore_bounds.value_or(false);
  return window;
}

qel_util::Result<ApplicationBlock> read_application(const JsonValue& value) {
  const JsonObject* block = value.as_object();
  if (block == nullptr) return fail("{}", kApplicationNotObject);
  ApplicationBlock application;
  for (const auto& [key, v] : *block) {
    if (key != "quitMode") return fail("unknown key `{}`", key);
    const auto* mode = v.as_string();
    if (mode != nullptr && *mode == "platform") {
      application.quit_mode = QuitMode::platform;
    } else if (mode != nullptr && *mode == "lastWindowClosed") {
      application.quit_mode = QuitMode::last_window_closed;
    } else if (mode != nullptr && *mode == "explicit") {
      application.quit_mode = QuitMode::explicit_quit;
    } else {
      return fail("quitMode: {}", kQuitModeChoices);
    }
  }
  return application;
}

// ---- the sibling files ----------------------------------------------------

std::optional<fs::path> source_map_beside(const fs::path& bundle) {
  fs::path map = bundle;
  map.replace_filename(kSourceMapFile);
  std::error_code ec;
  const auto status = fs::status(map, ec);
  if (ec || !fs::is_regular_file(status)) return std::nullopt;
  const auto size = fs::file_size(map, ec);
  if (ec || size == 0) return std::nullopt;
  if (map.is_relative()) {
    const fs::path cwd = fs::current_path(ec);
    if (!ec) map = cwd / map;
  }
  return map;
}

// A missing file means that the application declares no grants. A file that
// exists but cannot be read, or is not UTF-8 JSON, fails the load: it must
// not fall back to granting everything.
// The capabilities file's text beside the bundle, none when it is absent.
qel_util::Result<std::optional<std::string>> read_capabilities_text_beside(const fs::path& bundle) {
  fs::path file = bundle;
  file.replace_filename(kCapabilitiesFile);
  auto text = read_app_file_if_there(file, kMaxManifestBytes);
  if (!text) return fail("capabilities: {}", text.error().message);
  if (!*text) QEL_INFO(kLogTarget, fmt::runtime(kNoCapabilitiesFile), file.string());
  return text;
}

qel_util::Result<manifest::Capabilities> read_capabilities_text(std::string_view text) {
  auto document = parse_app_json(text);
  if (!document) return fail("capabilities: {}", document.error().message);
  qel_core::access::CapabilitiesResult read = qel_core::access::parse_capabilities(*document);
  if (qel_util::log::would_log(qel_util::log::Level::Warn, kLogTarget)) {
    for (const auto& warning : read.warnings) QEL_WARN(kLogTarget, "not granted: {}", warning);
  }
  return std::move(read.capabilities);
}

// The manifest file beside the bundle.
fs::path manifest_beside(const fs::path& bundle) {
  fs::path file = bundle;
  file.replace_filename(kManifestFile);
  return file;
}

// What start-up takes from a manifest: the document and its two blocks.
struct ManifestParts {
  JsonValue document;
  std::optional<ManifestWindow> window;
  std::optional<ApplicationBlock> application;
};

// The manifest read and checked whole; no line is logged, as the
// configuration step reads it before logging starts.
qel_util::Result<ManifestParts> read_manifest_parts(std::string_view text) {
  auto document = parse_app_json(text);
  if (!document) return std::unexpected(document.error());
  const JsonObject* root = document->as_object();
  if (root == nullptr) return fail("{}", kManifestRootNotObject);
  for (const auto& [key, value] : *root) {
    if (std::ranges::find(kManifestKeys, key) == kManifestKeys.end()) {
      return fail("unknown key {}", qel_util::json::to_string(JsonValue(key)));
    }
  }
  if (const JsonValue* id = document->get("id"); id != nullptr && !id->is_string()) {
    return fail(fmt::runtime(kManifestIdNotText), qel_util::json::to_string(*id));
  }
  ManifestParts parts;
  if (const JsonValue* window = document->get("window")) {
    auto read = read_window(*window);
    if (!read) return std::unexpected(read.error());
    parts.window = std::move(*read);
  }
  if (const JsonValue* application = document->get("application")) {
    auto read = read_application(*application);
    if (!read) return std::unexpected(read.error());
    parts.application = std::move(*read);
  }
  parts.document = std::move(*document);
  return parts;
}

}  // namespace

std::string os_error_text(int code) { return fmt::format("{} (os error {})", std::strerror(code), code); }

qel_util::Result<JsonValue> parse_manifest(std::string_view text) {
  auto parts = read_manifest_parts(text);
  if (!parts) return std::unexpected(parts.error());
  return std::move(parts->document);
}

qel_util::Result<std::optional<std::string>> read_manifest_file(const fs::path& file) {
  auto text = read_app_file_if_there(file, kMaxManifestBytes);
  if (!text) return fail("{}: {}", kManifestFile, text.error().message);
  return text;
}

qel_util::Result<void> read_bundle_texts(LoadedApp& app, std::optional<std::string_view> capabilities,
                                         std::optional<std::string_view> manifest_text) {
  if (capabilities) {
    auto read = read_capabilities_text(*capabilities);
    if (!read) return std::unexpected(read.error());
    app.capabilities = std::move(*read);
  }
  if (!manifest_text) return {};
  auto parts = read_manifest_parts(*manifest_text);
  if (!parts) return fail("{}: {}", kManifestFile, parts.error().message);
  const JsonValue* document = &parts->document;
  if (const JsonValue* id = document->get("id")) app.manifest.id = *id->as_string();
  if (const JsonValue* window = document->get("window"); window && window->get(kRetiredWindowKey)) {
    QEL_WARN(kWindowLogTarget, "qel.json \"window.{}\" is retired and has no effect: remove it", kRetiredWindowKey);
  }
  app.manifest.window = std::move(parts->window);
  app.manifest.application = std::move(parts->application);

  qel_core::access::LinkingResult linking = qel_core::access::parse_linking(*document);
  if (qel_util::log::would_log(qel_util::log::Level::Warn, kLogTarget)) {
    for (const auto& warning : linking.warnings) QEL_WARN(kLogTarget, "app.json: {}, ignored", warning);
  }
  app.manifest.schemes = std::move(linking.linking.schemes);
  app.manifest.links = std::move(linking.linking.links);

  if (const JsonValue* file_types = document->get("fileTypes")) {
    const manifest::FileTypesRead types = manifest::read_file_types(*file_types);
    for (const std::string& message : types.warnings) QEL_WARN(kLogTarget, "{}", message);
    // Files of the app's types open it through file: links.
    if (!types.entries.empty()) app.manifest.schemes.emplace_back("file");
  }
  return {};
}

qel_util::Result<LoadedApp> load_bundle(const fs::path& path) {
  return load_bundle(path, read_manifest_file(manifest_beside(path)));
}

qel_util::Result<LoadedApp> load_bundle(const fs::path& path,
                                        qel_util::Result<std::optional<std::string>> manifest) {
  // The failure names the file, as a missing `bundle.qelc` (an app folder
  // whose main.js was never compiled) is what a first run meets.
  const auto unread = [&](const os::files::IoError& error) {
    return fail("{}: {}", path.filename().string(), read_failure_text(error, kMaxBundleBytes));
  };
  LoadedApp app;
  if (extension_of(path) == kCompiledExtension) {
    // Read into the record itself: a bundle may run to many MiB, and the
    // start makes no second copy of it.
    auto bytes = os::files::read_regular_file_bytes(path.string(), kMaxBundleBytes);
    if (!bytes) return unread(bytes.error());
    app.code = CompiledCode{std::move(*bytes)};
  } else {
    auto text = read_app_file(path, kMaxBundleBytes);
    if (!text) return unread(text.error());
    if (auto valid = qel_util::utf::validate_utf8(*text); !valid) return fail("{}", valid.error().message());
    app.code = SourceCode{std::move(*text)};
  }

  app.source_map_path = source_map_beside(path);

  auto capabilities = read_capabilities_text_beside(path);
  if (!capabilities) return std::unexpected(capabilities.error());
  if (!manifest) return std::unexpected(manifest.error());
  if (auto read = read_bundle_texts(app, *capabilities, *manifest); !read) {
    return std::unexpected(read.error());
  }

  std::error_code ec;
  const fs::path canonical = fs::canonical(path, ec);
  if (ec) return fail("{}", os_error_text(ec.value()));
  if (canonical.has_parent_path()) app.app_dir = canonical.parent_path();
  app.grants = shared_grants(app);
  return app;
}

qel_core::access::SharedGrants shared_grants(const LoadedApp& app) {
  // What the application grants itself: its file's record, or without the
  // file the default grants (everything but processes). A package's record
  // is always narrowed by it, so that a package can take grants away and
  // never add one the shipped folder does not give.
  manifest::Capabilities shipped = app.capabilities ? *app.capabilities : manifest::allow_all_capabilities();
  if (app.capabilities_override) return qel_core::access::share_grants(*app.capabilities_override, std::move(shipped));
  return qel_core::access::share_grants(std::move(shipped));
}

std::optional<fs::path> app_data_dir(const DataRootSetting& root, std::optional<std::string_view> identity) {
  const std::string folder_name = paths::app_folder_name(identity);
  switch (root.kind) {
    case DataRootSetting::Kind::default_location: {
      auto local = paths::local_data_folder();
      if (!local) return std::nullopt;
      return *local / folder_name;
    }
    case DataRootSetting::Kind::folder:
      return root.folder.empty() ? fs::path(folder_name) : root.folder / folder_name;
    case DataRootSetting::Kind::none: return std::nullopt;
  }
  return std::nullopt;
}

std::shared_ptr<const UpdateHooks> update_hooks(std::shared_ptr<const void> first, std::shared_ptr<const void> second,
                                                const LoadedApp& app) {
  if (!first || (!second && !app.updater_config)) return nullptr;
  return std::make_shared<const UpdateHooks>(
      UpdateHooks{std::move(first), std::move(second), app.updater_config, app.update_record});
}

paths::AppPaths app_paths(const LoadedApp& app, const DataRootSetting& root) {
  paths::AppPaths dirs{app.app_dir, app.home_dir, app.extra_dir};
  dirs = paths::resolve_user_dirs(std::move(dirs), !app.packaged);
  std::optional<std::string_view> identity;
  if (app.manifest.id) identity = *app.manifest.id;
  dirs.data_dir = app_data_dir(root, identity);
  return dirs;
}

}  // namespace qel_engine
