/*
 * Puts a grant check in front of the HTTP image loader and picks the disk cache for it. A load
 * reaches the inner loader only when its address is granted.
 */
#include "qel_platform_windows/image/web_loader.h"

#include <optional>
#include <string>

#include "qel_core/access/denied_message.h"
#include "qel_engine/net/image_fetch.h"
#include "qel_engine/paths.h"

namespace qel_platform_windows::image {
namespace {

namespace loader = qel_core::image;

class GrantedWebLoader final : public loader::WebLoader {
 public:
  // Null grants become an empty `GrantScope`, so `load` can dereference them without a test.
  GrantedWebLoader(qel_core::access::SharedGrants grants, std::shared_ptr<loader::cache::ImageDiskCache> disk_cache)
      : grants_(grants ? std::move(grants) : std::make_shared<const qel_core::access::GrantScope>()),
        inner_(loader::make_http_loader(qel_engine::net::image_fetch_hook(), grants_, std::move(disk_cache))) {}

  std::move_only_function<void()> load(const std::string& uri, uint8_t priority, loader::ProgressSink progress,
                                       loader::LoadCompletion done, loader::LoadStarted started,
                                       std::optional<uint64_t>* queued) override {
    std::optional<std::string> url = qel_core::access::granted_http_url(*grants_, "GET", uri);
    if (!url) {
      // A refusal completes before `load` returns, on the caller's thread. `started` and
      // `progress` are not called, and there is nothing to cancel.
      done(std::unexpected(qel_core::access::file_source_denied_message(kImageWords, uri)));
      return {};
    }
    // Passes on the address that the check returned, not `uri`, so what is fetched is what was
    // granted.
    return inner_->load(*url, priority, std::move(progress), std::move(done), std::move(started), queued);
  }

 private:
  // Declared before `inner_`, which is built from it.
  const qel_core::access::SharedGrants grants_;
  const std::shared_ptr<loader::WebLoader> inner_;
};

}  // namespace

std::shared_ptr<loader::WebLoader> make_web_loader(qel_core::access::SharedGrants grants,
                                                   std::shared_ptr<loader::cache::ImageDiskCache> disk_cache) {
  return std::make_shared<GrantedWebLoader>(std::move(grants), std::move(disk_cache));
}

std::shared_ptr<loader::cache::ImageDiskCache> app_disk_cache(const qel_engine::app::AppConfig& config) {
  using Kind = qel_engine::app::ImageCacheSetting::Kind;
  if (config.image_cache.kind == Kind::Disabled) return nullptr;
  // Without a limit of its own, a setting that is not disabled gets the default.
  const uint64_t limit = config.image_cache.kind == Kind::Limit ? config.image_cache.limit : loader::cache::kDefaultLimit;
  const std::optional<std::filesystem::path> cache = qel_engine::app_data_dir(config.data_root, config.id);
  // Images still load without a folder, just uncached.
  if (!cache) return nullptr;
  return loader::cache::shared_disk_cache((*cache / kImageCacheFolder).string(), limit);
}

}  // namespace qel_platform_windows::image
