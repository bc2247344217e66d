// The process-wide asset-serving record and its provider.
//
// The record is made on first use, once for the process, and shared by
// every engine and thread that asks for it; `mode` says how it serves
// assets, and the provider reports whether that is mode 1.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qel_engine::assets {

struct AssetHost {
  std::atomic<uint8_t> mode{0};
};

// The embedding platform's loader of named assets (the fonts of UI sets and
// the font files the script names), called on the engine thread.
class AssetLoader {
 public:
  virtual ~AssetLoader() = default;
  // The asset's bytes, or the text of why it could not be loaded.
  virtual std::expected<std::vector<uint8_t>, std::string> load(std::string_view name) = 0;
};

// The record, made on the first call.
std::shared_ptr<AssetHost> asset_host();
// Whether the record's mode is 1, and a new reference to it.
std::pair<bool, std::shared_ptr<AssetHost>> asset_host_provider();

}  // namespace qel_engine::assets
