// The process-wide asset-serving record and its provider.
//
// The record is made on first use, once for the process, and shared by
// every engine and thread that asks for it; `mode` says how it serves
// assets, and the provider reports whether that is mode 1.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>

namespace qel_engine::assets {

struct AssetHost {
  std::atomic<uint8_t> mode{0};
};

// The record, made on the first call.
std::shared_ptr<AssetHost> asset_host();
// Whether the record's mode is 1, and a new reference to it.
std::pair<bool, std::shared_ptr<AssetHost>> asset_host_provider();

}  // namespace qel_engine::assets
