// Image loading for the UI thread: the one road by which the UI thread's
// consumers (image views, menu and chrome icons, canvases) get decoded
// images. A cached image completes before `load_image` returns; otherwise
// the image loader reads the bytes, the decode service decodes them once
// per key, and the result comes back to this thread through its
// dispatcher window. Releasing the returned handle cancels the request: its
// completion never runs, and the decode is dropped when no other request
// waits for it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "qel_core/image/loader.h"
#include "qel_core/style/asset_url.h"
#include "qel_platform_windows/image/cache.h"

namespace qel_platform_windows::image {

inline constexpr char kUnsupportedSource[] = "unsupported image source `{}`";
// An asset address that names no usable file of the assets: the reason
// ("no such asset") and the address.
inline constexpr char kUnresolvedAsset[] = "{}: `{}`";
// How a failure names inline content (`data:` bytes) whose source text is
// the caches' key (qel_core::url::data_key_url): its "data:" and media
// type, and its size.
inline constexpr char kInlineImageName[] = "{} ({} bytes)";
// The failure a request completes with when its result could not be posted
// to its thread; the post's error follows.
inline constexpr char kResultNotDelivered[] = "the image could not be handed to its thread: {}";

// The process's cache, natural sizes and decode service, built on first use.
struct ImageService {
  std::shared_ptr<DecodedImageCache> cache;
  std::shared_ptr<NaturalSizeTable> sizes;
  std::shared_ptr<DecodeService> decodes;
  static ImageService& process();
};

struct ImageSourceSpec {
  std::string text;
  // The encoded image itself (a `data:` or `blob:` source read on the engine
  // thread): decoded without a load, cached by its content.
  std::shared_ptr<const std::vector<uint8_t>> bytes;
  std::shared_ptr<const PreloadedPixels> preloaded;  // with it the text is not resolved
  std::optional<std::pair<float, float>> declared_size;  // layout units
};

// The area an image fills, in layout units, the device scale and the fit
// mode of the decode size rule (0 cover, 1 contain, 2 fill, 3 none, 4 scale
// down).
struct SizeRequest {
  float width = 0, height = 0, scale = 1;
  uint8_t fit = 0;
};

// The longest side in device pixels a consumer draws, in steps of √2 up to
// the natural size (8192 for vector images), so small size changes reuse
// their cache entry; 0 when it cannot be told.
uint32_t decode_size(const SizeRequest& size, const NaturalSize& natural, double density,
                     const std::optional<std::pair<float, float>>& declared);

using UiCompletion = std::move_only_function<void(ImageResult)>;
// (loaded, total) bytes of the source read so far.
using UiProgress = std::function<void(uint64_t loaded, uint64_t total)>;

// A pending request of this thread: its completion id in the thread's
// callback table and its progress id in the progress table. Its release
// (its end, or a move onto it) removes both entries (neither runs any
// more) and cancels the load, which the loader's own handle does not do
// when it is dropped.
class ImageHandle {
 public:
  ImageHandle(qel_core::image::LoadHandle load, uint64_t completion_id, uint64_t progress_id)
      : load_(std::move(load)), completion_id_(completion_id), progress_id_(progress_id) {}
  ImageHandle(ImageHandle&& other) noexcept
      : load_(std::move(other.load_)),
        completion_id_(std::exchange(other.completion_id_, 0)),
        progress_id_(std::exchange(other.progress_id_, 0)) {}
  ImageHandle& operator=(ImageHandle&&) noexcept;
  ~ImageHandle();
  uint64_t completion_id() const { return completion_id_; }
  uint64_t progress_id() const { return progress_id_; }

 private:
  void release();
  qel_core::image::LoadHandle load_;
  uint64_t completion_id_ = 0;
  uint64_t progress_id_ = 0;
};

// Where a request's source is resolved and loaded from: the assets, and
// the surface's web loader for web addresses (none: they fail).
struct LoadContext {
  LoadContext(qel_core::style::AssetBase a = {}, std::shared_ptr<qel_core::image::WebLoader> w = {})
      : assets(std::move(a)), web(std::move(w)) {}
  qel_core::style::AssetBase assets;
  std::shared_ptr<qel_core::image::WebLoader> web;
};

// UI thread only. Either the completion ran before the call returns (a
// cache hit, or a source that cannot be resolved) and the answer is none,
// or the completion runs later on this thread, once, unless the handle is
// released first. The progress callable, when given, runs on this thread
// for the reports of the load that arrive before the completion.
std::optional<ImageHandle> load_image(const LoadContext& context, const ImageSourceSpec& spec,
                                      const SizeRequest& size, bool still_only, uint8_t priority,
                                      UiCompletion completion, UiProgress progress = {});

size_t waiting_callbacks_for_testing();
size_t waiting_progress_for_testing();

}  // namespace qel_platform_windows::image
