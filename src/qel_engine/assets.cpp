#include "qel_engine/assets.h"

namespace qel_engine::assets {

std::shared_ptr<AssetHost> asset_host() {
  // A function-local static is initialised exactly once, also when threads
  // race for the first call.
  static const std::shared_ptr<AssetHost> record = std::make_shared<AssetHost>();
  return record;
}

std::pair<bool, std::shared_ptr<AssetHost>> asset_host_provider() {
  std::shared_ptr<AssetHost> record = asset_host();
  const bool mode_one = record->mode.load(std::memory_order_acquire) == 1;
  return {mode_one, std::move(record)};
}

}  // namespace qel_engine::assets
