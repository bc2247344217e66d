// The runner's package host (`UpdaterHost`): what the updater's script API
// asks of the platform side. It holds the updater configuration's bytes
// that start-up read and, for a run that has none, reads
// "asset:/qel-updater.json" through the application's asset source. It
// knows the package the run started from (none: the shipped bundle) and
// checks package files against what the application trusts.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qel_core/element/package_host.h"
#include "qel_engine/bundle.h"

namespace qel_engine {
class AssetSource;
}

namespace qel_engine::updates {

inline constexpr const char* kUpdaterConfigAsset = "asset:/qel-updater.json";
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
  UpdaterHost(SharedBytes config, std::shared_ptr<AssetSource> assets, SharedPackageInfo package = nullptr)
      : config_(std::move(config)), assets_(std::move(assets)), package_(std::move(package)) {}

  // A copy of the held bytes, else the asset's bytes; none when neither is
  // there or the read fails.
  std::optional<std::vector<uint8_t>> read_updater_config() const override;
  std::optional<qel_core::element::RunningPackage> running_package() const override;
  std::expected<std::pair<std::string, uint64_t>, std::string> check_package(
      const std::filesystem::path& package, const std::filesystem::path& updates_dir, std::string_view app_id,
      const std::vector<std::string>& root_texts, uint64_t running_build) const {
    return updates::check_package(package, updates_dir, app_id, root_texts, running_build);
  }

 private:
  SharedBytes config_;
  std::shared_ptr<AssetSource> assets_;
  SharedPackageInfo package_;
};

}  // namespace qel_engine::updates
