// The asset reader: how the engine reads the bytes of the application's
// "asset:/" addresses (the font files the script names, the fonts of UI
// sets) when the UI thread starts it.
//
// An address is resolved against the asset location (the application's
// asset folders, a base URL, or a provider: the reader's own, or else the
// calling thread's runtime context, which the engine start fills with the
// application's) and read through the image loader, so a font file is found and read the way an image is. What was
// read is kept for the process under its resolved text, so an address
// that two engines (or a restarted page) ask for is read once. Every
// failure is the answer's message; nothing is logged here.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qel_core/style/asset_url.h"
#include "qel_engine/app.h"
#include "qel_engine/assets.h"

namespace qel_core::image {
class WebLoader;
}

namespace qel_engine::assets {

inline constexpr const char* kNotAnAssetUri = "not an asset URI: {}";
inline constexpr const char* kNoAssetLocation = "{}: no asset location configured";
inline constexpr const char* kNoSuchAsset = "{}: no such bundled file";
inline constexpr std::string_view kAssetPrefix = "asset:/";

class AssetReader final : public AssetLoader {
 public:
  // `web` loads addresses of a base URL (none: they fail as the image
  // loader's web addresses do without one).
  explicit AssetReader(qel_core::style::AssetBase location, std::shared_ptr<qel_core::image::WebLoader> web = {});
  // Reads against the calling thread's runtime context at each read.
  AssetReader() = default;

  // The bytes of an "asset:/" address. Blocks the calling thread until the
  // image loader has read them.
  std::expected<std::vector<uint8_t>, std::string> load(std::string_view uri) override;

 private:
  std::optional<qel_core::style::AssetBase> location_;  // none: the thread's context
  std::shared_ptr<qel_core::image::WebLoader> web_;
};

// The application's asset location: its assets folder, or none.
qel_core::style::AssetBase asset_location(const app::AssetsLocation& assets);

// Forgets what the readers of the process have read.
void clear_read_assets_for_testing();

}  // namespace qel_engine::assets
