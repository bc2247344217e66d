#include "qel_engine/updates/choice.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <map>
#include <new>
#include <stdexcept>

#include <fmt/format.h>

#include "os/files/beneath.h"
#include "qel_core/access/capabilities.h"
#include "qel_engine/paths.h"
#include "qel_engine/updates/config.h"
#include "qel_engine/updates/folder_lock.h"
#include "qel_engine/updates/install.h"
#include "qel_package/package/verify.h"
#include "qel_package/trust/revocations.h"
#include "qel_util/crypto.h"
#include "qel_util/log.h"

namespace qel_engine::updates {

namespace {

namespace fs = std::filesystem;
using qel_package::package::Asset;
using qel_package::package::PackageFile;
using qel_package::trust::TrustState;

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

// How much of a file is copied or hashed at a time.
constexpr size_t kPiece = 1 << 20;

// The last entry of each asset path: extraction writes the entries in
// table order, so a later one of the same path is what the folder holds.
std::map<std::string, const Asset*> assets_by_path(const std::vector<Asset>& assets) {
  std::map<std::string, const Asset*> by_path;
  for (const Asset& asset : assets) by_path[asset.path] = &asset;
  return by_path;
}

// The package format keeps no file modes, and a program is started from
// the very file its package signed (the checked descriptor), which the
// system runs only with an execute bit. The programs an app can start are
// its files under an `@{package}/` folder (asset:/@{package}/{file}); of
// those, a file the system can start (an ELF program, or a script with its
// "#!" line) gets the bit. Every other file keeps a plain file's mode.
bool in_program_folder(std::string_view path) { return path.starts_with('@') && path.find('/') != std::string_view::npos; }

bool starts_as_program(std::span<const uint8_t> head) {
  constexpr std::string_view kElf = "\x7f" "ELF";
  const auto starts = [&](std::string_view magic) {
    return head.size() >= magic.size() && std::equal(magic.begin(), magic.end(), head.begin(),
                                                      [](char m, uint8_t b) { return static_cast<uint8_t>(m) == b; });
  };
  return starts(kElf) || starts("#!");
}

// Adds the execute bit wherever the open file has a read bit (its mode
// came from the umask).
std::expected<void, os::files::IoError> make_runnable(int fd) {
  struct stat info{};
  if (::fstat(fd, &info) != 0) return std::unexpected(os::files::io_error(errno));
  const mode_t mode = info.st_mode & 07777;
  const mode_t runnable = mode | ((mode & 0444) >> 2);
  if (runnable != mode && ::fchmod(fd, runnable) != 0) return std::unexpected(os::files::io_error(errno));
  return {};
}

// Copies one asset out of the package file into `target`, hashing the
// bytes as they are written: a file that changed since it was verified is
// refused by the signed digest. A program is made runnable once its bytes
// proved to be the signed ones.
std::expected<void, PackageFault> copy_asset(const os::files::Dir& updates, const std::string& target,
                                             const PackageFile& package, const Asset& asset,
                                             std::vector<uint8_t>& buffer) {
  const auto disk = [&](const os::files::IoError& error) {
    return std::unexpected(PackageFault{fmt::format("{}: {}", in_folder(updates, target), error.message), true});
  };
  auto out = os::files::open_file_beneath(updates, target, O_WRONLY | O_CREAT | O_TRUNC);
  if (!out) return disk(out.error());
  qel_util::crypto::Sha256Stream digest;
  bool program = false;
  for (uint64_t at = 0; at < asset.size;) {
    const size_t n = static_cast<size_t>(std::min<uint64_t>(buffer.size(), asset.size - at));
    const std::span<uint8_t> piece = std::span(buffer).first(n);
    if (auto failed = package.read(asset.offset + at, piece)) {
      return std::unexpected(PackageFault{std::move(*failed), package.failed_errno() != 0});
    }
    if (at == 0) program = in_program_folder(asset.path) && starts_as_program(piece);
    digest.update(piece);
    if (auto written = os::files::write_all(out->get(), piece); !written) return disk(written.error());
    at += n;
  }
  if (qel_package::trust::hex_lower(digest.digest()) != asset.sha256) {
    return std::unexpected(
        PackageFault{qel_package::PackageError{qel_package::PackageError::Kind::FileHash, asset.path}.to_string()});
  }
  if (program) {
    if (auto made = make_runnable(out->get()); !made) return disk(made.error());
  }
  return {};
}

// Gives the programs of an extraction that matches its package the bit an
// earlier extraction (which wrote every file as a plain one) left out.
std::expected<void, os::files::IoError> mend_program_modes(const os::files::Dir& updates, const std::string& folder,
                                                           const std::vector<Asset>& assets) {
  for (const auto& [path, asset] : assets_by_path(assets)) {
    if (!in_program_folder(path)) continue;
    const std::string file = fmt::format("{}/{}/{}", folder, kAssetsFolder, path);
    auto fd = os::files::open_file_beneath(updates, file, O_RDONLY | O_NONBLOCK);
    if (!fd) return std::unexpected(std::move(fd.error()));
    std::array<uint8_t, 4> head{};
    auto read = os::files::read_some(fd->get(), head, file);
    if (!read) return std::unexpected(std::move(read.error()));
    if (!starts_as_program(std::span(head).first(*read))) continue;
    if (auto made = make_runnable(fd->get()); !made) return made;
  }
  return {};
}

// Writes the package's files under `folder`/assets and then the marker.
// Whatever an earlier, unfinished extraction left is removed first; on a
// failure the folder is removed again, so no part of it is ever served.
std::expected<void, PackageFault> extract(const os::files::Dir& updates, const std::string& folder,
                                          const PackageFile& package, const std::vector<Asset>& files) {
  (void)os::files::remove_dir_beneath(updates, folder, true);
  std::vector<uint8_t> buffer(kPiece);
  const auto fail = [&](PackageFault fault) {
    (void)os::files::remove_dir_beneath(updates, folder, true);
    return std::unexpected(std::move(fault));
  };
  const auto disk = [&](const os::files::IoError& error) { return fail(PackageFault{error.message, true}); };
  for (const Asset& file : files) {
    const std::string target = fmt::format("{}/{}/{}", folder, kAssetsFolder, file.path);
    if (auto made = os::files::make_dir_beneath(updates, folder_part(target), true); !made) return disk(made.error());
    if (auto copied = copy_asset(updates, target, package, file, buffer); !copied) return fail(copied.error());
  }
  if (auto made = os::files::make_dir_beneath(updates, folder, true); !made) return disk(made.error());
  const std::string marker = fmt::format("{}/{}", folder, kCompleteMarker);
  if (auto written = os::files::write_file_beneath(updates, marker, {}); !written) return disk(written.error());
  return {};
}

// Why an existing extraction may not be served: its `assets` must hold
// exactly the package's assets, plain files (folders between them), each
// with the bytes the signed header names.
std::optional<std::string> check_extraction(const os::files::Dir& updates, const std::string& folder,
                                            const std::vector<Asset>& assets) {
  const std::map<std::string, const Asset*> expected = assets_by_path(assets);
  const std::string root = fmt::format("{}/{}", folder, kAssetsFolder);
  size_t found = 0;
  std::vector<std::string> pending = {""};
  while (!pending.empty()) {
    const std::string relative = std::move(pending.back());
    pending.pop_back();
    const std::string here = relative.empty() ? root : fmt::format("{}/{}", root, relative);
    auto entries = os::files::read_dir_beneath(updates, here);
    if (!entries) {
      if (relative.empty() && entries.error().kind == os::files::IoErrorKind::NotFound) break;
      return fmt::format("{}: {}", in_folder(updates, here), entries.error().message);
    }
    for (const os::files::DirEntry& entry : *entries) {
      const std::string path = relative.empty() ? entry.name : fmt::format("{}/{}", relative, entry.name);
      if (entry.type == os::files::FileType::Directory) {
        pending.push_back(path);
        continue;
      }
      const auto asset = expected.find(path);
      if (entry.type != os::files::FileType::File || asset == expected.end()) {
        return fmt::format("`{}` is not a file of the package", path);
      }
      // A file of another size is told apart before a byte of it is hashed.
      const std::string file = fmt::format("{}/{}", root, path);
      auto stat = os::files::stat_beneath(updates, file, false);
      if (!stat) return fmt::format("{}: {}", in_folder(updates, file), stat.error().message);
      if (stat->size != asset->second->size) return fmt::format("`{}` does not match its hash", path);
      auto digest = file_sha256(updates, file);
      if (!digest) return digest.error();
      if (*digest != asset->second->sha256) return fmt::format("`{}` does not match its hash", path);
      ++found;
    }
  }
  if (found != expected.size()) return std::string("files of the package are missing");
  return std::nullopt;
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

// The extraction's marker opened and locked: shared by the runner that
// serves the folder, exclusive for the clean-up that removes it. False
// when the lock is held the other way.
std::expected<std::pair<os::UniqueFd, bool>, os::files::IoError> lock_marker(const os::files::Dir& root,
                                                                              const std::string& folder,
                                                                              bool exclusive) {
  auto fd = os::files::open_file_beneath(root, fmt::format("{}/{}", folder, kCompleteMarker),
                                         (exclusive ? O_RDWR : O_RDONLY) | O_NONBLOCK);
  if (!fd) return std::unexpected(std::move(fd.error()));
  auto taken = os::files::lock_byte(fd->get(), 0, exclusive, false);
  if (!taken) return std::unexpected(std::move(taken.error()));
  return std::pair{std::move(*fd), *taken};
}

// Removes every entry of the app's folder in `packages` but `keep` and the
// extractions another runner serves. An id that is not one plain folder
// name is left alone: it could name the packages folder itself or one
// above it.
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
      // Held until the folder is gone; a folder without its marker is an
      // extraction that never finished (extractions are made under the
      // change lock, which the clean-up holds).
      auto marker = lock_marker(*packages, path, true);
      if (marker && !marker->second) continue;
      (void)os::files::remove_dir_beneath(*packages, path, true);
    } else {
      (void)os::files::remove_file_beneath(*packages, path);
    }
  }
}

// Removes what a stopped replacement left: the temporary files beside the
// folder's files and the store ("{name}.tmp-{random}").
void remove_temporaries(const os::files::Dir& updates) {
  for (const std::string_view folder : {std::string_view(), qel_package::trust::kTrustFolder}) {
    auto entries = os::files::read_dir_beneath(updates, folder);
    if (!entries) continue;
    for (const os::files::DirEntry& entry : *entries) {
      if (entry.type == os::files::FileType::Directory || entry.name.find(".tmp-") == std::string::npos) continue;
      (void)os::files::remove_file_beneath(
          updates, folder.empty() ? entry.name : fmt::format("{}/{}", folder, entry.name));
    }
  }
}

// Takes the download into trial: the trial lock first (so that no other
// start takes the trial for one that never ended), then the move, flushed.
std::expected<void, std::string> start_trial(const os::files::Dir& updates, FolderLock& lock) {
  auto taken = lock.take_trial();
  if (!taken) return std::unexpected(std::move(taken.error()));
  if (!*taken) return std::unexpected(std::string(kTrialElsewhere));
  auto moved = os::files::rename_beneath(updates, kNextFile, updates, kTryingFile);
  if (!moved) {
    lock.release_trial();
    return std::unexpected(std::move(moved.error().message));
  }
  (void)os::files::sync_dir_beneath(updates, "");
  return {};
}

// The store's build for the app is raised to the installed package's when
// it is below: a trial's end that stopped after the install and before the
// store's save leaves it behind, and it is the floor of every later
// download.
void record_installed(TrustState& trust, const App& installed) {
  uint64_t& recorded = trust.builds[installed.id];
  if (recorded >= installed.build) return;
  recorded = installed.build;
  std::lock_guard store_change(qel_package::trust::store_change_lock());
  if (auto saved = qel_package::trust::write_trust_store(trust); !saved) {
    QEL_ERROR(kLogTarget, kCannotRecordInstalled, installed.build, saved.error().to_string());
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
  return ChosenPackage{std::move(opened.app), std::move(opened.hold), std::move(opened.assets),
                       std::move(opened.digests), std::move(opened.info)};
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

std::optional<uint64_t> installed_build(const os::files::Dir& updates, std::string_view app_id) {
  auto fd = os::files::open_file_beneath(updates, kCurrentFile, O_RDONLY | O_NONBLOCK);
  if (!fd) return std::nullopt;
  auto file = PackageFile::open(std::move(*fd), in_folder(updates, kCurrentFile));
  if (!file) return std::nullopt;
  try {
    auto layout = qel_package::package::read_layout(*file);
    if (!layout || layout->header.app.id != app_id) return std::nullopt;
    return layout->header.app.build;
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }
}

std::expected<AcceptedPackage, PackageFault> accept_package(const os::files::Dir& updates, std::string_view file,
                                                            const TrustState& trust, const Shipped& shipped,
                                                            uint64_t floor) {
  const auto refused = [](std::string text) { return std::unexpected(PackageFault{std::move(text), false}); };
  // However large or damaged the file, a failure to allocate refuses it
  // (and so has it removed) rather than ending every start.
  try {
    // A named pipe in the file's place would block the open and the start.
    auto fd = os::files::open_file_beneath(updates, file, O_RDONLY | O_NONBLOCK);
    if (!fd) {
      // A link in the file's place is refused; any other failure to open
      // it is the system's.
      return std::unexpected(PackageFault{fmt::format("{}: {}", in_folder(updates, file), fd.error().message),
                                          fd.error().errno_value != ELOOP});
    }
    auto package = PackageFile::open(std::move(*fd), in_folder(updates, file));
    if (!package) return refused(std::move(package.error()));
    auto verified = qel_package::package::verify_package(qel_package::package::trust_of(trust), *package);
    if (!verified) return std::unexpected(PackageFault{verified.error().to_string(), package->failed_errno() != 0});
    const App& app = verified->app;
    if (app.id != shipped.app_id) return refused(fmt::format(kOtherApp, app.id, shipped.app_id));
    if (app.build <= shipped.build) return refused(fmt::format(kNotNewer, app.build, shipped.build));
    if (app.build <= floor) return refused(fmt::format(kNotAboveInstalled, app.build, floor));
    return AcceptedPackage{std::move(*package), std::move(*verified)};
  } catch (const std::bad_alloc&) {
    return refused(fmt::format("{}: {}", in_folder(updates, file), kOutOfMemory));
  } catch (const std::length_error&) {
    return refused(fmt::format("{}: {}", in_folder(updates, file), kOutOfMemory));
  }
}

uint64_t new_package_floor(const os::files::Dir& updates, const TrustState& trust, std::string_view app_id) {
  uint64_t floor = installed_build(updates, app_id).value_or(0);
  if (const auto recorded = trust.builds.find(std::string(app_id)); recorded != trust.builds.end()) {
    floor = std::max(floor, recorded->second);
  }
  return floor;
}

std::expected<OpenedPackage, PackageFault> open_package(const os::files::Dir& updates, std::string_view file,
                                                        const TrustState& trust, const Shipped& shipped,
                                                        uint64_t floor, bool may_extract) {
  auto accepted = accept_package(updates, file, trust, shipped, floor);
  if (!accepted) return std::unexpected(std::move(accepted.error()));
  qel_package::package::VerifiedPackage& verified = accepted->verified;
  const App app = verified.app;
  for (const std::string& note : verified.ignored) QEL_WARN(kHeaderLogTarget, kHeaderIgnored, app.id, note);

  auto digests = std::make_shared<SignedDigests>();
  for (const auto& [path, asset] : assets_by_path(verified.assets)) (*digests)[path] = qel_core::access::SignedFile{asset->sha256, asset->size};
  OpenedPackage opened{package_app(verified), nullptr, {}, std::move(digests), app,
                       PackageReceipt{app, verified.sha256, verified.key_id}};
  if (verified.capabilities) {
    qel_core::access::CapabilitiesResult read = qel_core::access::parse_capabilities(*verified.capabilities);
    for (const std::string& warning : read.warnings) QEL_WARN(kHeaderLogTarget, kHeaderNotGranted, app.id, warning);
    opened.app.capabilities_override = std::move(read.capabilities);
  }

  // The extractions live in a folder of the updates folder's own: a link or
  // a file planted in its place is removed as itself (never followed), so
  // that the package is extracted beneath the updates folder again.
  if (may_extract) {
    if (auto found = os::files::stat_beneath(updates, kPackagesFolder, false);
        found && found->type != os::files::FileType::Directory) {
      QEL_WARN(kLogTarget, kPackagesNotAFolder, in_folder(updates, kPackagesFolder));
      if (auto removed = os::files::remove_file_beneath(updates, kPackagesFolder); !removed) {
        return std::unexpected(PackageFault{removed.error().message, true});
      }
    }
  }
  const std::string folder = extraction_folder(app, verified.sha256);
  opened.assets = fs::path(updates.path()) / folder / kAssetsFolder;
  bool extracted = os::files::exists_beneath(updates, fmt::format("{}/{}", folder, kCompleteMarker));
  if (extracted) {
    if (auto fault = check_extraction(updates, folder, verified.assets)) {
      QEL_WARN(kLogTarget, kExtractionChanged, in_folder(updates, folder), *fault);
      extracted = false;
    }
  }
  if (!extracted && !may_extract) return std::unexpected(PackageFault{kNotExtracted, true});
  if (!extracted) {
    if (auto made = extract(updates, folder, accepted->file, verified.assets); !made) {
      return std::unexpected(made.error());
    }
  } else if (may_extract) {
    // Its programs only would not start: the package runs all the same.
    if (auto mended = mend_program_modes(updates, folder, verified.assets); !mended) {
      QEL_WARN(kLogTarget, kProgramsNotRunnable, in_folder(updates, folder), mended.error().message);
    }
  }
  auto hold = lock_marker(updates, folder, false);
  if (!hold || !hold->second) {
    // Only a clean-up holds the marker exclusively, under the change lock
    // that this start holds.
    const std::string reason = hold ? std::strerror(EAGAIN) : hold.error().message;
    return std::unexpected(PackageFault{fmt::format(kCannotHoldExtraction, in_folder(updates, folder), reason), true});
  }
  opened.hold = std::make_shared<const os::UniqueFd>(std::move(hold->first));
  opened.app.grants = shared_grants(opened.app);
  return opened;
}

namespace {

// The start that cannot take the change lock: the installed package runs
// when it verifies and its extraction is whole, and nothing in the folder
// is written, moved or removed (another runner may be changing it).
std::optional<ChosenPackage> installed_read_only(const os::files::Dir& updates, const fs::path& folder,
                                                 const Shipped& declared, const LoadedApp& shipped) {
  if (!os::files::exists_beneath(updates, kCurrentFile)) return std::nullopt;
  auto trust = qel_package::trust::read_trust_store(declared.roots, folder.string());
  if (!trust) {
    QEL_ERROR(kLogTarget, kCannotOpenTrust, trust.error().to_string());
    trust = TrustState{declared.roots, std::nullopt, {}, folder.string()};
  }
  auto current = open_package(updates, kCurrentFile, *trust, declared, 0, false);
  if (!current && current.error().text == kNotExtracted) {
    // Not in silence: the app runs older code than the user installed.
    QEL_ERROR(kLogTarget, kShippedRunsUnlocked);
    return std::nullopt;
  }
  if (!current) {
    QEL_WARN(kLogTarget, kInstalledKept, current.error().text);
    return std::nullopt;
  }
  QEL_WARN(kLogTarget, kReadOnly);
  QEL_INFO(kLogTarget, kRunningPackage, current->info.id, current->info.version, current->info.build, declared.build);
  return chosen_from(std::move(*current), shipped);
}

}  // namespace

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
  if (!os::files::exists_beneath(updates, kNextFile) && !os::files::exists_beneath(updates, kTryingFile) &&
      !os::files::exists_beneath(updates, kCurrentFile)) {
    return std::nullopt;
  }
  // Another runner of the app may be choosing or ending a trial at the same
  // moment: the folder is read and changed only under the change lock, and
  // a trial that another runner holds is not touched.
  auto lock = FolderLock::open(updates);
  if (!lock) {
    QEL_ERROR(kLogTarget, kCannotLock, lock.error());
    return installed_read_only(updates, folder, declared, shipped);
  }
  if (auto held = (*lock)->hold_changes(); !held) {
    QEL_ERROR(kLogTarget, kCannotLock, held.error());
    return installed_read_only(updates, folder, declared, shipped);
  }
  ChangeHold hold(**lock);
  auto elsewhere = (*lock)->trial_elsewhere();
  if (!elsewhere) {
    QEL_ERROR(kLogTarget, kCannotLock, elsewhere.error());
    return std::nullopt;
  }
  const bool trial_elsewhere = *elsewhere;
  // Seen under the lock: another runner may have changed them since.
  const bool has_next = !trial_elsewhere && os::files::exists_beneath(updates, kNextFile);
  const bool has_trying = os::files::exists_beneath(updates, kTryingFile);
  const bool has_current = os::files::exists_beneath(updates, kCurrentFile);

  // A store that does not read (damaged, or not a file) knows no builds and
  // no revocations: the installed package still runs, verified against the
  // shipped roots (a store deleted outright would give no more), but no
  // package file is judged without it: no download is taken on trial, no
  // trial rolled back, no file deleted, and nothing written over the store.
  auto trust = qel_package::trust::read_trust_store(declared.roots, folder.string());
  const bool store_read = trust.has_value();
  if (!trust) {
    QEL_ERROR(kLogTarget, kCannotOpenTrust, trust.error().to_string());
    QEL_WARN(kLogTarget, kStoreUnread);
    trust = TrustState{declared.roots, std::nullopt, {}, folder.string()};
  }
  // A stored list that does not verify revokes nothing in the checks below;
  // say so once, here, with the verifier's reason.
  if (trust->revocations) {
    if (auto checked = qel_package::trust::check_revocations(trust->roots, *trust->revocations); !checked) {
      QEL_WARN(kLogTarget, kStoredRevocationsRefused, checked.error().to_string());
    }
  }
  if (trial_elsewhere) {
    QEL_INFO(kLogTarget, kTrialElsewhere);
  } else if (has_trying && store_read) {
    QEL_WARN(kLogTarget, kTrialNeverEnded, kTrialSeconds);
    remove_update_file(updates, kTryingFile);
  }

  std::optional<OpenedPackage> chosen;
  if (has_next && store_read) {
    auto next = open_package(updates, kNextFile, *trust, declared, new_package_floor(updates, *trust, declared.app_id));
    if (!next && next.error().transient) {
      QEL_WARN(kLogTarget, kDownloadKept, next.error().text);
    } else if (!next) {
      QEL_WARN(kLogTarget, kDownloadRefused, next.error().text);
      remove_update_file(updates, kNextFile);
    } else if (auto trial = start_trial(updates, **lock); !trial) {
      QEL_ERROR(kLogTarget, kCannotStartTrial, trial.error());
    } else {
      next->app.trial = std::make_shared<PackageTrial>(folder, declared, next->receipt, *lock);
      chosen = std::move(*next);
    }
  }
  if (!chosen && has_current) {
    auto current = open_package(updates, kCurrentFile, *trust, declared);
    if (current) {
      if (!trial_elsewhere && store_read) record_installed(*trust, current->info);
      chosen = std::move(*current);
    } else if (current.error().transient || !store_read) {
      QEL_WARN(kLogTarget, kInstalledKept, current.error().text);
    } else {
      QEL_WARN(kLogTarget, kInstalledRefused, current.error().text);
      remove_update_file(updates, kCurrentFile);
    }
  }

  // What another runner's trial runs (its extraction, its temporary files)
  // may be in use: the clean-up waits for a start with no trial elsewhere.
  if (!trial_elsewhere) {
    clean_packages(updates, config->id, chosen ? &chosen->receipt.sha256 : nullptr);
    remove_temporaries(updates);
  }
  if (!chosen) return std::nullopt;
  QEL_INFO(kLogTarget, kRunningPackage, chosen->info.id, chosen->info.version, chosen->info.build, declared.build);
  return chosen_from(std::move(*chosen), shipped);
}

}  // namespace qel_engine::updates
