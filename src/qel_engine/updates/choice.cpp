#include "qel_engine/updates/choice.h"

#include <fmt/format.h>

#include "os/files/beneath.h"
#include "qel_core/access/capabilities.h"
#include "qel_engine/paths.h"
#include "qel_engine/updates/config.h"
#include "qel_engine/updates/install.h"
#include "qel_package/package/verify.h"
#include "qel_util/log.h"

namespace qel_engine::updates {

namespace {

namespace fs = std::filesystem;
using qel_package::trust::TrustState;

std::span<const uint8_t> bytes_of(std::string_view text) {
  return std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

std::string in_folder(const os::files::Dir& folder, std::string_view name) {
  return (fs::path(folder.path()) / name).string();
}

std::string folder_part(std::string_view path) {
  const size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash));
}

std::string extraction_folder(const App& app, std::string_view sha256) {
  return fmt::format("{}/{}/{}", kPackagesFolder, app.id, sha256);
}

// Writes the package's files under `folder`/assets and then the marker.
std::expected<void, std::string> extract(const os::files::Dir& updates, const std::string& folder,
                                         const std::vector<qel_package::package::Asset>& files) {
  for (const auto& file : files) {
    const std::string target = fmt::format("{}/{}/{}", folder, kAssetsFolder, file.path);
    if (auto made = os::files::make_dir_beneath(updates, folder_part(target), true); !made) {
      return std::unexpected(made.error().message);
    }
    if (auto written = os::files::write_file_beneath(updates, target, file.bytes); !written) {
      return std::unexpected(fmt::format("{}: {}", in_folder(updates, target), written.error().message));
    }
  }
  if (auto made = os::files::make_dir_beneath(updates, folder, true); !made) {
    return std::unexpected(made.error().message);
  }
  const std::string marker = fmt::format("{}/{}", folder, kCompleteMarker);
  if (auto written = os::files::write_file_beneath(updates, marker, {}); !written) {
    return std::unexpected(written.error().message);
  }
  return {};
}

// The package's loaded application, without what the shipped one gives it.
LoadedApp package_app(qel_package::package::VerifiedPackage& verified) {
  LoadedApp app;
  if (verified.bytecode) {
    app.code = CompiledCode{std::move(*verified.bytecode)};
  } else {
    app.code = SourceCode{std::move(verified.source)};
  }
  if (verified.source_map) {
    app.source_map_bytes =
        std::make_shared<const std::vector<uint8_t>>(verified.source_map->begin(), verified.source_map->end());
  }
  app.manifest.id = verified.app.id;
  app.package_info = std::make_shared<const PackageInfo>(
      PackageInfo{verified.app.id, verified.app.name, verified.app.version, verified.sha256, verified.app.build});
  return app;
}

// Removes every entry of the app's folder in `packages` but `keep`. An id
// that is not one plain folder name is left alone: it could name the
// packages folder itself or one above it.
void clean_packages(const os::files::Dir& updates, std::string_view app_id, const std::string* keep) {
  if (!qel_package::package::check_app_id(app_id)) return;
  auto packages = os::files::open_dir_beneath(updates, kPackagesFolder);
  if (!packages) return;
  auto entries = os::files::read_dir_beneath(*packages, app_id);
  if (!entries) return;
  for (const os::files::DirEntry& entry : *entries) {
    if (keep && entry.name == *keep) continue;
    const std::string path = fmt::format("{}/{}", app_id, entry.name);
    if (entry.type == os::files::FileType::Directory) {
      (void)os::files::remove_dir_beneath(*packages, path, true);
    } else {
      (void)os::files::remove_file_beneath(*packages, path);
    }
  }
}

// The package application with the shipped application's settings,
// configuration and capabilities.
ChosenPackage chosen_from(OpenedPackage opened, const LoadedApp& shipped) {
  LoadedApp& app = opened.app;
  app.manifest = shipped.manifest;
  app.manifest.id = opened.info.id;
  app.updater_config = shipped.updater_config;
  if (shipped.capabilities_override) {
    app.capabilities = shipped.capabilities_override;
  } else {
    app.capabilities = shipped.capabilities;
  }
  app.packaged = shipped.packaged;
  app.app_dir = shipped.app_dir;
  app.home_dir = shipped.home_dir;
  app.extra_dir = shipped.extra_dir;
  app.grants = shared_grants(app);
  return ChosenPackage{std::move(opened.app), std::move(opened.assets), std::move(opened.info)};
}

std::string quoted_list(const std::vector<qel_package::trust::PublicKey>& roots) {
  std::string text = "[";
  for (size_t i = 0; i < roots.size(); ++i) {
    if (i > 0) text += ", ";
    text += fmt::format("PublicKey({})", qel_package::trust::key_id(roots[i]));
  }
  return text + "]";
}

}  // namespace

std::string Shipped::describe() const {
  return fmt::format("Shipped {{app_id: {}, build: {}, roots: {}}}", quoted_form(app_id), build, quoted_list(roots));
}

std::string PackageReceipt::describe() const {
  return fmt::format("PackageReceipt {{app: App {{id: {}, name: {}, version: {}, build: {}}}, sha256: {}, key_id: {}}}",
                     quoted_form(app.id), quoted_form(app.name), quoted_form(app.version), app.build,
                     quoted_form(sha256), quoted_form(key_id));
}

fs::path updates_folder(const fs::path& appdata, std::string_view app_id) {
  return appdata / paths::app_folder_name(app_id) / kUpdatesFolder;
}

void remove_update_file(const os::files::Dir& updates, std::string_view name) {
  auto removed = os::files::remove_file_beneath(updates, name);
  if (removed || removed.error().kind == os::files::IoErrorKind::NotFound) return;
  QEL_ERROR(kLogTarget, kCannotRemove, in_folder(updates, name), removed.error().message);
}

std::expected<OpenedPackage, std::string> open_package(const os::files::Dir& updates, std::string_view file,
                                                       const TrustState& trust, const Shipped& shipped) {
  auto bytes = os::files::read_file_beneath(updates, file);
  if (!bytes) return std::unexpected(fmt::format("{}: {}", in_folder(updates, file), bytes.error().message));
  auto verified = qel_package::package::verify_package(qel_package::package::trust_of(trust), bytes_of(*bytes));
  if (!verified) return std::unexpected(verified.error().to_string());
  bytes->clear();
  bytes->shrink_to_fit();
  const App app = verified->app;
  if (app.id != shipped.app_id) return std::unexpected(fmt::format(kOtherApp, app.id, shipped.app_id));
  if (app.build <= shipped.build) return std::unexpected(fmt::format(kNotNewer, app.build, shipped.build));
  for (const std::string& note : verified->ignored) QEL_WARN(kHeaderLogTarget, kHeaderIgnored, app.id, note);

  OpenedPackage opened{package_app(*verified), {}, app, PackageReceipt{app, verified->sha256, verified->key_id}};
  if (verified->capabilities) {
    qel_core::access::CapabilitiesResult read = qel_core::access::parse_capabilities(*verified->capabilities);
    for (const std::string& warning : read.warnings) QEL_WARN(kHeaderLogTarget, kHeaderNotGranted, app.id, warning);
    opened.app.capabilities_override = std::move(read.capabilities);
  }

  const std::string folder = extraction_folder(app, verified->sha256);
  opened.assets = fs::path(updates.path()) / folder / kAssetsFolder;
  if (!os::files::exists_beneath(updates, fmt::format("{}/{}", folder, kCompleteMarker))) {
    if (auto extracted = extract(updates, folder, verified->assets); !extracted) {
      return std::unexpected(extracted.error());
    }
  }
  opened.app.grants = shared_grants(opened.app);
  return opened;
}

std::optional<ChosenPackage> choose_package(LoadedApp& shipped, std::optional<std::vector<uint8_t>> config_bytes,
                                            std::optional<fs::path> appdata) {
  if (!config_bytes) {
    shipped.updater_config = nullptr;
    return std::nullopt;
  }
  auto shared = std::make_shared<const std::vector<uint8_t>>(std::move(*config_bytes));
  shipped.updater_config = shared;
  auto config = parse_config(*shared);
  if (!config) {
    QEL_WARN(kLogTarget, kConfigRefused, kConfigFile, config.error().display());
    return std::nullopt;
  }
  if (!config->packages || config->packages->roots.empty()) return std::nullopt;
  if (const std::optional<std::string>& id = shipped.manifest.id; id && *id != config->id) {
    QEL_WARN(kLogTarget, kOtherAppsConfig, kConfigFile, config->id, quoted_form(*id));
    return std::nullopt;
  }
  Shipped declared{config->id, config->build.value_or(1), {}};
  for (const std::string& text : config->packages->roots) {
    if (auto key = qel_package::trust::parse_public_key(text)) declared.roots.push_back(std::move(*key));
  }
  if (!appdata || appdata->empty()) return std::nullopt;

  const fs::path folder = updates_folder(*appdata, config->id);
  auto opened = os::files::open_dir(folder.string());
  if (!opened) return std::nullopt;
  const os::files::Dir& updates = *opened;
  const bool has_next = os::files::exists_beneath(updates, kNextFile);
  const bool has_trying = os::files::exists_beneath(updates, kTryingFile);
  const bool has_current = os::files::exists_beneath(updates, kCurrentFile);
  if (!has_next && !has_trying && !has_current) return std::nullopt;

  auto trust = qel_package::trust::read_trust_store(declared.roots, folder.string());
  if (!trust) {
    QEL_ERROR(kLogTarget, kCannotOpenTrust, trust.error().to_string());
    return std::nullopt;
  }
  if (has_trying) {
    QEL_WARN(kLogTarget, kTrialNeverEnded, kTrialSeconds);
    remove_update_file(updates, kTryingFile);
  }

  std::optional<OpenedPackage> chosen;
  if (has_next) {
    auto next = open_package(updates, kNextFile, *trust, declared);
    if (!next) {
      QEL_WARN(kLogTarget, kDownloadRefused, next.error());
      remove_update_file(updates, kNextFile);
    } else if (auto moved = os::files::rename_beneath(updates, kNextFile, updates, kTryingFile); !moved) {
      QEL_ERROR(kLogTarget, kCannotStartTrial, moved.error().message);
    } else {
      next->app.trial = std::make_shared<PackageTrial>(folder, declared, next->receipt);
      chosen = std::move(*next);
    }
  }
  if (!chosen && has_current) {
    auto current = open_package(updates, kCurrentFile, *trust, declared);
    if (current) {
      chosen = std::move(*current);
    } else {
      QEL_WARN(kLogTarget, kInstalledRefused, current.error());
      remove_update_file(updates, kCurrentFile);
    }
  }

  clean_packages(updates, config->id, chosen ? &chosen->receipt.sha256 : nullptr);
  if (!chosen) return std::nullopt;
  QEL_INFO(kLogTarget, kRunningPackage, chosen->info.id, chosen->info.version, chosen->info.build, declared.build);
  return chosen_from(std::move(*chosen), shipped);
}

}  // namespace qel_engine::updates
