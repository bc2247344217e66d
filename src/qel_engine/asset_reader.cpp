/*
 * Turns an asset address into bytes by choosing a location, resolving the address against it to an
 * image source, and looking that source's key up in a map shared by the readers of the process. On
 * a miss the source goes to the image loader and the calling thread waits on a future. The map's
 * mutex is held for the lookup and for the insertion, but not during the load between them.
 */
#include "qel_engine/asset_reader.h"

#include <future>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <variant>

#include <fmt/format.h>

#include "qel_core/image/loader.h"
#include "qel_core/runtime/context.h"

namespace qel_engine::assets {

namespace {

// Reads of assets are few and want to come first among the image loads
// waiting then: the engine waits for them.
constexpr uint8_t kReadPriority = 0;

using Bytes = std::shared_ptr<const std::vector<uint8_t>>;

struct ReadCache {
  std::mutex mutex;
  std::unordered_map<std::string, Bytes> entries;
};

ReadCache& read_cache() {
  static ReadCache cache;
  return cache;
}

// A provider alone is enough, even when `base` holds nothing.
bool has_location(const qel_core::style::AssetBase& location) {
  return !std::holds_alternative<std::monostate>(location.base) || location.provider != nullptr;
}

}  // namespace

AssetReader::AssetReader(qel_core::style::AssetBase location, std::shared_ptr<qel_core::image::WebLoader> web)
    : location_(std::move(location)), web_(std::move(web)) {}

std::expected<std::vector<uint8_t>, std::string> AssetReader::load(std::string_view uri) {
  if (!uri.starts_with(kAssetPrefix)) return std::unexpected(fmt::format(fmt::runtime(kNotAnAssetUri), uri));
  qel_core::style::AssetBase location;
  std::shared_ptr<qel_core::image::WebLoader> web = web_;
  if (location_) {
    location = *location_;
  } else {
    // Location and web loader are taken together from the context, so `web_` plays no part here.
    qel_core::runtime::RuntimeContext context = qel_core::runtime::current_context();
    location = std::move(context.assets);
    web = std::move(context.web);
  }
  if (!has_location(location)) return std::unexpected(fmt::format(fmt::runtime(kNoAssetLocation), uri));
  std::optional<qel_core::image::ImageSource> source = qel_core::style::resolve_asset_url(location, uri);
  if (!source) return std::unexpected(fmt::format(fmt::runtime(kNoSuchAsset), uri));

  // The key has to be taken before the source is moved into `submit`.
  const std::string key = qel_core::image::source_key(*source);
  ReadCache& cache = read_cache();
  {
    std::lock_guard lock(cache.mutex);
    if (auto it = cache.entries.find(key); it != cache.entries.end()) return *it->second;
  }
  // The callback owns the promise; if it were destroyed without being called, `get` would throw
  // instead of waiting forever.
  std::promise<qel_core::image::LoadResult> answer;
  std::future<qel_core::image::LoadResult> done = answer.get_future();
  qel_core::image::LoadHandle handle = qel_core::image::submit(
      std::move(*source), kReadPriority,
      [answer = std::move(answer)](qel_core::image::LoadResult result) mutable { answer.set_value(std::move(result)); },
      {}, std::move(web));
  qel_core::image::LoadResult result = done.get();
  if (!result) return std::unexpected(std::move(result.error()));
  // A load can succeed and still hold no bytes, which is answered as a missing file. Neither kind
  // of failure reaches the map, so a later call tries again.
  if (!*result) return std::unexpected(fmt::format(fmt::runtime(kNoSuchAsset), uri));
  {
    std::lock_guard lock(cache.mutex);
    // Two threads that miss on one key both load it; `emplace` then keeps the first entry, and
    // each returns its own result.
    cache.entries.emplace(key, *result);
  }
  return **result;
}

qel_core::style::AssetBase asset_location(const app::AssetsLocation& assets) {
  return qel_core::runtime::app_context(assets.folder.string(), nullptr, {}, assets.signed_digests).assets;
}

void clear_read_assets_for_testing() {
  ReadCache& cache = read_cache();
  std::lock_guard lock(cache.mutex);
  cache.entries.clear();
}

}  // namespace qel_engine::assets
