// The runner's package host (`UpdaterHost`): what the updater's script API
// asks of the platform side. It holds the updater configuration's bytes
// that start-up read and, for a run that has none, reads
// "asset:/qel-updater.json" through the application's asset source. It
// knows the package the run started from (none: the shipped bundle) and
// checks package files against what the application trusts.
//
// For an application whose configuration names package updates, it checks
// the package feed (package_feed.h) over the network service and keeps a
// newer package as its offer; the offer's download goes, resumable, to
// "next-{build}.qelpkg.part" in the `updates` folder (under APPDATA and the
// application's folder name) and, once complete and accepted by the same
// check that the next start makes, is renamed to "next.qelpkg", where the
// next start takes it into trial. A download may not pass the feed's
// `size` (else the answer's length, and never kLargestPackageDownload or
// the configuration's `packages.maxSize`); one that does, or that the
// check refuses, is removed and fails with the reason. A transfer that
// breaks off keeps its part for the next attempt to resume. Every file of
// the updates folder is reached beneath it. A feed that carries a
// revocation list has it verified and stored (package_feed.h).
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qel_core/element/package_host.h"
#include "qel_engine/bundle.h"
#include "qel_engine/updates/config.h"
#include "qel_engine/updates/download.h"

namespace qel_engine {
class AssetSource;
}

namespace qel_engine::updates {

inline constexpr const char* kUpdaterConfigAsset = "asset:/qel-updater.json";
inline constexpr const char* kNextPackage = "next.qelpkg";
inline constexpr std::string_view kNoFeedAddress =
    "no package feed: pass `url` to checkForPackage or set `url` in qel-updater.json";
inline constexpr std::string_view kNoUpdatesFolder = "no APPDATA folder to keep the downloaded package in";
inline constexpr std::string_view kDownloadRunning = "a package download is already running";
inline constexpr const char* kTooLarge = "the package passes {} bytes, the most {}";
inline constexpr const char* kByTheFeed = "the feed named";
inline constexpr const char* kByTheAnswer = "the server announced";
inline constexpr const char* kByTheLargest = "a package may have";
inline const std::string kPackageRefused = "the downloaded package is refused: ";
inline constexpr const char* kStoredRevocations = "updates: stored revocation list {} from the package feed";
inline constexpr const char* kOlderRevocations = "updates: the package feed's revocation list is kept out: {}";

// What the host reaches beyond its configuration.
struct UpdaterHostSetup {
  // The APPDATA folder; empty when there is none.
  std::filesystem::path appdata;
  SendRequest send = network_service();
  std::chrono::seconds stall = kDownloadStall;
  Pace feed_pace = kFeedPace;
  Pace package_pace = kPackagePace;
  // The package's deadline for the whole, from its size (the feed's
  // `size`, else the most a package may hold).
  SizedDeadline package_deadline = kPackageDeadline;
};

inline constexpr const char* kNoRoots = "the app trusts no package roots";
inline constexpr const char* kBadRoot = "package root: {}";

// Whether this runner would trust and install the package file now for the
// app: its root keys parse (the first that does not ends the check), there
// is one at least, the trust store loads, the file reads and verifies
// against the store, it is for `app_id` and newer than `running_build`.
// Answers the package's version and build, or one line of text. Only
// reads: nothing is written or logged.
std::expected<std::pair<std::string, uint64_t>, std::string> check_package(
    const std::filesystem::path& package, const std::filesystem::path& updates_dir, std::string_view app_id,
    const std::vector<std::string>& root_texts, uint64_t running_build);

class UpdaterHost final : public qel_core::element::PackageHost {
 public:
  UpdaterHost(SharedBytes config, std::shared_ptr<AssetSource> assets, SharedPackageInfo package = nullptr,
              UpdaterHostSetup setup = {})
      : config_(std::move(config)),
        assets_(std::move(assets)),
        package_(std::move(package)),
        setup_(std::move(setup)) {}

  // A copy of the held bytes, else the asset's bytes; none when neither is
  // there or the read fails.
  std::optional<std::vector<uint8_t>> read_updater_config() const override;
  std::optional<qel_core::element::RunningPackage> running_package() const override;
  // Read and parsed once, on first use.
  bool packages_configured() const override;
  qel_core::element::PackageCheck check_package_feed(std::optional<std::string> url) const override;
  std::expected<void, qel_core::element::PackageDownloadError> download_package(
      const qel_core::element::ProgressSink& progress) const override;
  std::expected<std::pair<std::string, uint64_t>, std::string> check_package(
      const std::filesystem::path& package, const std::filesystem::path& updates_dir, std::string_view app_id,
      const std::vector<std::string>& root_texts, uint64_t running_build) const {
    return updates::check_package(package, updates_dir, app_id, root_texts, running_build);
  }

 private:
  struct Offer {
    qel_core::element::OfferedPackage package;
    std::string url;  // resolved against the feed's address
    std::string app_id;
    bool allow_http = false;
    std::vector<std::string> roots;
    uint64_t shipped_build = 1;
    uint64_t running_build = 1;
    uint64_t largest = kLargestPackageDownload;  // the most a download may hold
  };

  SharedBytes config_;
  std::shared_ptr<AssetSource> assets_;
  SharedPackageInfo package_;
  UpdaterHostSetup setup_;
  mutable std::mutex lock_;
  mutable std::optional<Offer> offer_;  // under lock_
  mutable bool downloading_ = false;    // under lock_
  mutable std::once_flag packages_read_;
  mutable bool packages_configured_ = false;
};

}  // namespace qel_engine::updates
