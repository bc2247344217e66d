// What runs at start-up: the shipped bundle, or an update package kept in
// the user's roaming data folder.
//
// The updates folder is APPDATA, then the folder name of the updater
// configuration's `id`, then "updates". It holds `next.qelpkg` (downloaded,
// not run yet), `trying.qelpkg` (on trial), `current.qelpkg` (installed),
// `packages/{id}/{sha256}/` (extracted packages: `assets` and the marker
// `.complete`), and `trust/qel-trust.json` (the trust store).
//
// `choose_package` runs once on the main thread before the UI thread
// starts, holding the folder's change lock (folder_lock.h): it takes a
// fresh download into trial, rolls back a trial that never ended (one that
// another runner still has on trial is left alone), keeps running an
// installed package, deletes package files that are refused and removes
// extracted packages and temporary files that are not in use (a runner
// holds the extraction it serves, `ExtractionHold`). A trust store that
// does not read judges no package file: the installed package runs,
// checked against the shipped roots alone, and nothing is deleted, taken
// on trial or written over the store. A file that
// cannot be read or extracted because of the disk or the system (no space,
// an I/O error) is kept for a later start, never deleted. Every failure
// runs something; nothing stops the start. Every file and folder it touches
// is reached beneath the updates folder, so neither an id nor a file name
// of a package can lead outside it.
//
// Log target: "qel_engine::updates" (the package header's warnings:
// "qel_engine").
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/unique_fd.h"
#include "qel_engine/bundle.h"
#include "qel_package/package/header.h"
#include "qel_package/package/verify.h"
#include "qel_package/trust/keys.h"
#include "qel_package/trust/store.h"

namespace os::files {
class Dir;
}

namespace qel_engine::updates {

using qel_package::package::App;

inline constexpr const char* kLogTarget = "qel_engine::updates";
inline constexpr const char* kHeaderLogTarget = "qel_engine";
inline constexpr std::string_view kUpdatesFolder = "updates";
inline constexpr std::string_view kNextFile = "next.qelpkg";
inline constexpr std::string_view kTryingFile = "trying.qelpkg";
inline constexpr std::string_view kCurrentFile = "current.qelpkg";
inline constexpr std::string_view kPackagesFolder = "packages";
inline constexpr std::string_view kAssetsFolder = "assets";
inline constexpr std::string_view kCompleteMarker = ".complete";
inline constexpr std::string_view kConfigFile = "qel-updater.json";
// How long a package must run without a fatal error to be installed.
inline constexpr int kTrialSeconds = 10;

inline constexpr const char* kConfigRefused = "{}: {}";
inline constexpr const char* kOtherAppsConfig = "{} is for {}, the app is {}: no packages";
inline constexpr const char* kCannotOpenTrust = "updates: cannot open the trust store: {}";
inline constexpr const char* kStoreUnread =
    "updates: the trust store does not read: the installed package runs checked against the app's roots alone, and a "
    "downloaded package waits for a start that reads the store";
inline constexpr const char* kCannotHoldExtraction = "updates: cannot mark {} in use: {}";
inline constexpr const char* kStoredRevocationsRefused =
    "updates: the stored revocation list does not count, so nothing is revoked: {}";
inline constexpr const char* kTrialNeverEnded =
    "updates: the package started last never ran {}s without a fatal error; it is deleted and the app goes back";
inline constexpr const char* kDownloadRefused = "updates: downloaded package refused: {}";
inline constexpr const char* kDownloadKept = "updates: the downloaded package cannot be opened now, it is kept: {}";
inline constexpr const char* kInstalledKept = "updates: the installed package cannot be opened now, it is kept: {}";
inline constexpr const char* kTrialElsewhere = "updates: another runner has a package on trial; the updates folder is left as it is";
inline constexpr const char* kCannotLock = "updates: cannot lock the updates folder: {}";
inline constexpr const char* kReadOnly =
    "updates: the updates folder is not locked: the installed package runs as it is and nothing in the folder "
    "changes";
inline constexpr const char* kPackagesNotAFolder = "updates: {} is no folder; it is removed and made again";
inline constexpr const char* kNotExtracted = "its files are not extracted, and the unlocked folder is not changed";
inline constexpr const char* kShippedRunsUnlocked =
    "updates: the installed package is kept, but its files are not extracted and the updates folder cannot be "
    "changed without its lock: the shipped bundle runs until a start can lock the folder";
inline constexpr const char* kCannotRecordInstalled = "updates: cannot record the installed build {}: {}";
inline constexpr const char* kCannotStartTrial = "updates: cannot start the package's trial: {}";
inline constexpr const char* kInstalledRefused = "updates: the installed package does not run: {}";
inline constexpr const char* kCannotRemove = "updates: cannot remove {}: {}";
inline constexpr const char* kRunningPackage = "running package {} {} (build {}), shipped build {}";
inline constexpr const char* kOtherApp = "it is {}, the app is {}";
inline constexpr const char* kNotNewer = "its build {} is not newer than the app's {}";
inline constexpr const char* kNotAboveInstalled = "its build {} is not newer than the installed build {}";
inline constexpr const char* kOutOfMemory = "not enough memory to read it";
inline constexpr const char* kExtractionChanged =
    "updates: {} does not hold the package's files ({}); it is extracted again";
inline constexpr const char* kProgramsNotRunnable = "updates: the programs of {} cannot be made runnable: {}";
inline constexpr const char* kHeaderIgnored = "package {}: ignored {}";
inline constexpr const char* kHeaderNotGranted = "package {}: not granted: {}";

// What the shipped application declares for updates.
struct Shipped {
  std::string app_id;
  // The configuration's `build`, 1 when absent.
  uint64_t build = 1;
  // The `packages.roots` entries that parse, in their order.
  std::vector<qel_package::trust::PublicKey> roots;
  std::string describe() const;
};

// What is known of an accepted package.
struct PackageReceipt {
  App app;
  std::string sha256;
  std::string key_id;
  std::string describe() const;
  friend bool operator==(const PackageReceipt&, const PackageReceipt&) = default;
};

// An extraction a runner serves from: a shared lock on its `.complete`
// marker, held while the runner runs. A clean-up takes the lock exclusively
// before it removes an extraction, and leaves one whose lock is held.
using ExtractionHold = std::shared_ptr<const os::UniqueFd>;

struct OpenedPackage {
  LoadedApp app;
  ExtractionHold hold;
  // The extraction folder's `assets` (it need not exist: a package without
  // files has none).
  std::filesystem::path assets;
  // The signed SHA-256 of each of its files, which the assets are served
  // against for the whole run.
  std::shared_ptr<const SignedDigests> digests;
  App info;
  PackageReceipt receipt;
};

struct ChosenPackage {
  LoadedApp app;
  // To be kept for the whole run.
  ExtractionHold hold;
  std::filesystem::path assets;
  std::shared_ptr<const SignedDigests> digests;
  App info;
};

// The start-up choice. `config_bytes` are `qel-updater.json` of the app's
// assets (none: unreadable); `appdata` the APPDATA folder (none: unset or
// empty). Without a result the caller runs `shipped`, which now carries the
// configuration bytes; with one it runs the package in its place.
std::optional<ChosenPackage> choose_package(LoadedApp& shipped, std::optional<std::vector<uint8_t>> config_bytes,
                                            std::optional<std::filesystem::path> appdata);

// Why a package file was not taken. A refusal is of the file itself (bad,
// not signed for the app, not newer): it is deleted. A transient failure is
// of the disk or the system around it (no space, an I/O error, no file
// handles, no access): the file is kept for a later start.
struct PackageFault {
  std::string text;
  bool transient = false;
};

// A package file that verified for the app, still open for its assets.
struct AcceptedPackage {
  qel_package::package::PackageFile file;
  qel_package::package::VerifiedPackage verified;
};

// The check every new or installed package file passes, at start and when
// a download ends: `file` of the updates folder, read and verified in
// pieces against `trust`, for the shipped app id, with a build above the
// shipped one and above `floor`. An allocation failure refuses the file.
// The error's text is one line.
std::expected<AcceptedPackage, PackageFault> accept_package(const os::files::Dir& updates, std::string_view file,
                                                           const qel_package::trust::TrustState& trust,
                                                           const Shipped& shipped, uint64_t floor = 0);

// The floor of a new package: the higher of the installed package's build
// and the build the store recorded for the app.
uint64_t new_package_floor(const os::files::Dir& updates, const qel_package::trust::TrustState& trust,
                           std::string_view app_id);

// Reads and verifies the package file `file` of the updates folder in
// pieces (`accept_package`), and extracts it: an existing extraction is served only when its
// `assets` hold exactly the package's files with their signed digests;
// otherwise it is logged and extracted again. The package's build must be
// above the shipped one and above `floor`. Without `may_extract` (the
// folder may not be changed now) a package whose extraction is missing or
// changed is a transient fault. The error's text is one line.
std::expected<OpenedPackage, PackageFault> open_package(const os::files::Dir& updates, std::string_view file,
                                                       const qel_package::trust::TrustState& trust,
                                                       const Shipped& shipped, uint64_t floor = 0,
                                                       bool may_extract = true);

// The build that `current.qelpkg`'s header names for `app_id`, read
// without verifying the rest; none when there is no such file or header.
std::optional<uint64_t> installed_build(const os::files::Dir& updates, std::string_view app_id);

// Removes the file `name` of the updates folder; absence is no error, any
// other failure is logged as "updates: cannot remove {path}: {error}".
void remove_update_file(const os::files::Dir& updates, std::string_view name);

// The updates folder of an app id under APPDATA.
std::filesystem::path updates_folder(const std::filesystem::path& appdata, std::string_view app_id);

}  // namespace qel_engine::updates
