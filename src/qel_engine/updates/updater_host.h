// The runner's package host (`UpdaterHost`): what the updater's script API
// asks of the platform side. It holds the updater configuration's bytes
// that start-up read and, for a run that has none, reads
// "asset:/qel-updater.json" through the application's asset source. This
// runner fetches and installs no packages, so every run starts from the
// shipped bundle.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "qel_core/element/package_host.h"
#include "qel_engine/bundle.h"

namespace qel_engine {
class AssetSource;
}

namespace qel_engine::updates {

inline constexpr const char* kUpdaterConfigAsset = "asset:/qel-updater.json";

class UpdaterHost final : public qel_core::element::PackageHost {
 public:
  UpdaterHost(SharedBytes config, std::shared_ptr<AssetSource> assets)
      : config_(std::move(config)), assets_(std::move(assets)) {}

  // A copy of the held bytes, else the asset's bytes; none when neither is
  // there or the read fails.
  std::optional<std::vector<uint8_t>> read_updater_config() const override;
  std::optional<qel_core::element::RunningPackage> running_package() const override { return std::nullopt; }

 private:
  SharedBytes config_;
  std::shared_ptr<AssetSource> assets_;
};

}  // namespace qel_engine::updates
