#include "qel_engine/updates/updater_host.h"

#include <variant>

#include "qel_engine/request_host.h"

namespace qel_engine::updates {

std::optional<std::vector<uint8_t>> UpdaterHost::read_updater_config() const {
  if (config_) return *config_;
  if (!assets_) return std::nullopt;
  engine_event::AssetLoad loaded = assets_->load(kUpdaterConfigAsset);
  if (auto* bytes = std::get_if<std::vector<uint8_t>>(&loaded)) return std::move(*bytes);
  return std::nullopt;
}

}  // namespace qel_engine::updates
