#include "qel_platform_windows/image/load.h"

#include <cmath>
#include <limits>
#include <mutex>
#include <unordered_map>

#include <fmt/format.h>

#include "os/codec/codec.h"
#include "os/status.h"
#include "qel_core/image/decode_queue.h"
#include "qel_core/paint/svg.h"
#include "qel_core/url/data_key.h"
#include "qel_platform_windows/run_loop/closure.h"
#include "qel_platform_windows/window/ui_thread.h"

namespace qel_platform_windows::image {
namespace {

namespace loader = qel_core::image;

// This thread's callback table (completion id to the completion and the
// progress id of its request) and progress table (progress id to the
// request's progress callable). The ids of both come from one counter and
// are never reused.
struct Waiting {
  UiCompletion completion;
  uint64_t progress_id = 0;
};
struct UiTables {
  uint64_t next_id = 0;
  std::unordered_map<uint64_t, Waiting> callbacks;
  std::unordered_map<uint64_t, std::shared_ptr<UiProgress>> progress;
};

UiTables& tables() {
  thread_local UiTables t;
  return t;
}

// A request as the loader and the decode service need it.
struct Request {
  std::string text;  // the source's key text
  std::optional<qel_core::image::ImageSource> source;
  std::shared_ptr<const PreloadedPixels> preloaded;
  std::shared_ptr<const std::vector<uint8_t>> bytes;
  std::string named;  // the source as the script wrote it, for messages
  double density = 1;
  std::optional<std::pair<float, float>> declared;
  SizeRequest size;
  bool still_only = false;
  uint8_t priority = 0;
  std::shared_ptr<loader::WebLoader> web;
};

// Shared by the cancel action and the load's completion.
struct RequestState {
  std::mutex mutex;
  loader::LoadHandle load;       // guarded by mutex
  std::optional<DecodeKey> key;  // guarded by mutex: set once the bytes are in
  bool cancelled = false;        // guarded by mutex
};

DecodeKey key_for(const Request& r, const NaturalSize* natural) {
  return {r.text, natural ? decode_size(r.size, *natural, r.density, r.declared) : 0, r.still_only};
}

std::optional<CacheHit> lookup_cached(const Request& r) {
  ImageService& service = ImageService::process();
  const std::optional<NaturalSize> natural = service.sizes->get(r.text);
  if (!natural) return std::nullopt;
  return service.cache->get(key_for(r, &*natural));
}

// The natural size the bytes' headers give: an SVG document's size, or the
// raster's pixels.
std::optional<NaturalSize> probe_natural_size(std::span<const uint8_t> bytes) {
  using qel_core::paint::ImageDimensions;
  const ImageDimensions d = qel_core::paint::decode_svg_or_raster(bytes);
  switch (d.kind) {
    case ImageDimensions::Kind::svg: {
      NaturalSize n{NaturalSize::Kind::vector};
      n.vector_width = d.svg_width;
      n.vector_height = d.svg_height;
      return n;
    }
    case ImageDimensions::Kind::raster: return NaturalSize{NaturalSize::Kind::pixels, d.raster_width, d.raster_height};
    case ImageDimensions::Kind::none: break;
  }
  return std::nullopt;
}

// The bytes are in: the decode key, then the cache or the key's decode.
void finish_load(const Request& r, const std::shared_ptr<RequestState>& state, uint64_t sequence,
                 std::shared_ptr<const LoadedData> data, ImageCompletion completion) {
  ImageService& service = ImageService::process();
  std::optional<NaturalSize> natural = service.sizes->get(r.text);
  if (!natural && data->preloaded) {
    natural = NaturalSize{NaturalSize::Kind::pixels, data->preloaded->width, data->preloaded->height};
  }
  if (!natural) natural = probe_natural_size(data->view());
  DecodeKey key = key_for(r, natural ? &*natural : nullptr);
  {
    std::lock_guard lock(state->mutex);
    if (state->cancelled) return;
    // The load is over: there is nothing left for a cancel to withdraw.
    state->load = {};
    state->key = key;
    // A decoder's failure names the source it failed for, as the script
    // wrote it (a load's failure names its address already).
    ImageCompletion named_completion = [named = r.named, completion = std::move(completion)](ImageResult result) mutable {
      if (auto* message = std::get_if<std::string>(&result); message && !named.empty()) {
        *message = fmt::format("`{}`: {}", named, *message);
      }
      completion(std::move(result));
    };
    service.decodes->submit(
        {std::move(key), sequence, r.priority, /*transient=*/data->preloaded.has_value(), std::move(data)},
        std::move(named_completion));
  }
}

// Loads (or takes the preloaded pixels of) a request and decodes it.
loader::LoadHandle submit_load(const Request& r, loader::ProgressSink progress, ImageCompletion completion) {
  if (std::optional<CacheHit> hit = lookup_cached(r)) {
    completion(std::move(*hit));
    return {};
  }
  ImageService& service = ImageService::process();
  const uint64_t sequence = service.decodes->next_request() + 1;
  auto state = std::make_shared<RequestState>();
  auto cancel = [state, sequence] {
    std::optional<DecodeKey> key;
    loader::LoadHandle load;
    {
      std::lock_guard lock(state->mutex);
      state->cancelled = true;
      load = std::move(state->load);
      key = std::exchange(state->key, std::nullopt);
    }
    load.cancel();
    if (key) ImageService::process().decodes->withdraw(*key, sequence);
  };
  if (r.preloaded || r.bytes) {
    auto data = std::make_shared<LoadedData>();
    if (r.preloaded) {
      data->preloaded = *r.preloaded;
    } else {
      data->bytes = r.bytes;
    }
    finish_load(r, state, sequence, std::move(data), std::move(completion));
    return loader::LoadHandle(std::move(cancel));
  }
  loader::LoadHandle load = loader::submit(
      *r.source, r.priority,
      [r, state, sequence, completion = std::move(completion)](loader::LoadResult result) mutable {
        if (!result) {
          completion(std::move(result.error()));
          return;
        }
        auto data = std::make_shared<LoadedData>();
        data->bytes = std::move(*result);
        finish_load(r, state, sequence, std::move(data), std::move(completion));
      },
      std::move(progress), r.web);
  {
    std::lock_guard lock(state->mutex);
    // A load that has already ended leaves its handle to be released here.
    if (!state->key && !state->cancelled) state->load = std::move(load);
  }
  return loader::LoadHandle(std::move(cancel));
}

void complete_on_ui_thread(uint64_t id, ImageResult result) {
  UiTables& t = tables();
  auto it = t.callbacks.find(id);
  if (it == t.callbacks.end()) return;  // the handle went first: the result is released
  Waiting waiting = std::move(it->second);
  t.callbacks.erase(it);
  // No progress report reaches the owner after its completion.
  std::shared_ptr<UiProgress> progress;
  if (auto p = t.progress.find(waiting.progress_id); p != t.progress.end()) {
    progress = std::move(p->second);
    t.progress.erase(p);
  }
  progress.reset();
  waiting.completion(std::move(result));
}

void progress_on_ui_thread(uint64_t id, uint64_t loaded, uint64_t total) {
  UiTables& t = tables();
  auto it = t.progress.find(id);
  if (it == t.progress.end()) return;  // completed or released: the report is dropped
  // Its own reference: the call may release the handle.
  const std::shared_ptr<UiProgress> progress = it->second;
  (*progress)(loaded, total);
}

// Steps of √2 from 2 up, the first at least n, at most `max`.
uint32_t sqrt2_step(double n, uint32_t max) {
  for (int k = 1;; ++k) {
    const double step = std::round(std::pow(std::sqrt(2.0), k));
    if (step >= n || step >= max) return static_cast<uint32_t>(std::min<double>(step, max));
  }
}

uint32_t saturate(double v) {
  if (!(v > 0)) return 0;
  return v >= std::numeric_limits<uint32_t>::max() ? std::numeric_limits<uint32_t>::max() : static_cast<uint32_t>(v);
}

}  // namespace

ImageService& ImageService::process() {
  static ImageService* service = [] {
    auto* s = new ImageService();
    s->sizes = std::make_shared<NaturalSizeTable>();
    s->cache = DecodedImageCache::make(BudgetRegistry::process(),
                                       [sizes = s->sizes](const DecodeKey& key, const std::shared_ptr<ImageFrame>&) {
                                         sizes->remove_entry(key.source);
                                       });
    qel_core::image::DecodeQueue::process().start_threads();
    s->decodes = DecodeService::make(decode_image, s->cache, s->sizes, qel_core::image::DecodeQueue::process());
    return s;
  }();
  return *service;
}

uint32_t decode_size(const SizeRequest& size, const NaturalSize& natural, double density,
                     const std::optional<std::pair<float, float>>& declared) {
  const bool vector = natural.kind == NaturalSize::Kind::vector;
  double bw = 0, bh = 0;
  if (declared && declared->first > 0 && declared->second > 0) {
    bw = declared->first, bh = declared->second;
  } else if (vector) {
    bw = natural.vector_width, bh = natural.vector_height;
  } else {
    bw = natural.width / density, bh = natural.height / density;
  }
  uint32_t longest = 0;
  if (bw > 0 && bh > 0) {
    const double rw = size.width, rh = size.height;
    std::optional<double> factor;
    if (rw > 0 && rh > 0) {
      switch (size.fit) {
        case 1: factor = std::min(rw / bw, rh / bh); break;
        case 3: factor = 1; break;
        case 4: factor = std::min({rw / bw, rh / bh, 1.0}); break;
        default: factor = std::max(rw / bw, rh / bh); break;  // cover, fill
      }
    } else if (rw > 0) {
      factor = rw / bw;
    } else if (rh > 0) {
      factor = rh / bh;
    }
    if (factor) longest = std::max<uint32_t>(1, saturate(std::ceil(std::max(bw, bh) * *factor)));
  }
  double n = std::ceil(static_cast<double>(longest) * size.scale);
  if (vector) {
    if (saturate(n) == 0) n = std::ceil(size.scale * std::max(natural.vector_width, natural.vector_height));
    if (n > 8191) return 8192;
    if (n <= 1) return 1;
    return sqrt2_step(n, 8192);
  }
  const uint32_t m = std::max(natural.width, natural.height);
  if (saturate(n) == 0 || n >= m) return m;
  if (n <= 1) return 1;
  return sqrt2_step(n, m);
}

ImageHandle& ImageHandle::operator=(ImageHandle&& other) noexcept {
  if (this != &other) {
    release();
    load_ = std::move(other.load_);
    completion_id_ = std::exchange(other.completion_id_, 0);
    progress_id_ = std::exchange(other.progress_id_, 0);
  }
  return *this;
}

ImageHandle::~ImageHandle() { release(); }

void ImageHandle::release() {
  if (completion_id_ != 0) {
    UiTables& t = tables();
    std::optional<Waiting> dropped;
    if (auto it = t.callbacks.find(std::exchange(completion_id_, 0)); it != t.callbacks.end()) {
      dropped = std::move(it->second);
      t.callbacks.erase(it);
    }
    std::shared_ptr<UiProgress> progress;
    if (auto it = t.progress.find(std::exchange(progress_id_, 0)); it != t.progress.end()) {
      progress = std::move(it->second);
      t.progress.erase(it);
    }
    // What the entries held is destroyed here, outside the tables.
  }
  // The loader's handle withdraws nothing when it goes: the request is
  // cancelled here, so a released image stops its load.
  load_.cancel();
}

std::optional<ImageHandle> load_image(const LoadContext& context, const ImageSourceSpec& spec,
                                      const SizeRequest& size, bool still_only, uint8_t priority,
                                      UiCompletion completion, UiProgress progress) {
  Request r{.text = spec.text, .preloaded = spec.preloaded, .named = spec.text, .declared = spec.declared_size,
            .size = size, .still_only = still_only, .priority = priority};
  if (spec.bytes && !spec.preloaded) {
    // Equal bytes share one cache entry, whichever element gave them: the
    // core names inline content by its digest's key URL; bytes without one
    // are named by their size and hash.
    r.bytes = spec.bytes;
    // The key stands for the content in the caches only: a message names
    // the inline image by its type and size ("data:image/png (6 bytes)").
    if (const size_t key = spec.text.find(qel_core::url::kDataKeyMark); key != std::string::npos) {
      r.named = fmt::format(fmt::runtime(kInlineImageName), std::string_view(spec.text).substr(0, key), spec.bytes->size());
    }
    if (!spec.text.starts_with("data:")) {
      const std::string_view content(reinterpret_cast<const char*>(spec.bytes->data()), spec.bytes->size());
      r.text = fmt::format("bytes:{}:{:016x}", content.size(), std::hash<std::string_view>{}(content));
    }
  } else if (!spec.preloaded) {
    r.source = qel_core::style::resolve_asset_url(context.assets, spec.text);
    if (!r.source) {
      const std::optional<std::string_view> reason = qel_core::style::unresolved_asset_reason(context.assets, spec.text);
      completion(reason ? fmt::format(fmt::runtime(kUnresolvedAsset), *reason, spec.text)
                        : fmt::format(fmt::runtime(kUnsupportedSource), spec.text));
      return std::nullopt;
    }
    // Web addresses, and assets under a base URL, go to the web loader.
    if (const auto* uri = std::get_if<qel_core::image::UriSource>(&*r.source);
        uri && qel_core::image::is_web_address(uri->uri)) {
      r.web = context.web;
    }
    r.text = qel_core::image::source_key(*r.source);
    r.density = qel_core::image::source_scale(*r.source);
  }
  if (std::optional<CacheHit> hit = lookup_cached(r)) {
    completion(std::move(*hit));
    return std::nullopt;
  }
  UiTables& t = tables();
  window::init_ui_thread();
  const os::window::Hwnd dispatcher = window::dispatcher_window();
  const uint64_t progress_id = ++t.next_id;
  loader::ProgressSink sink;
  if (progress) {
    t.progress.insert_or_assign(progress_id, std::make_shared<UiProgress>(std::move(progress)));
    // Called on the loader's threads: it only posts. A failed post drops
    // the report.
    sink = std::make_shared<const std::function<void(uint64_t, uint64_t)>>(
        [dispatcher, progress_id](uint64_t loaded, uint64_t total) {
          if (!dispatcher) return;
          (void)run_loop::post_to(dispatcher, [progress_id, loaded, total] {
            progress_on_ui_thread(progress_id, loaded, total);
          });
        });
  }
  const uint64_t id = ++t.next_id;
  t.callbacks.insert_or_assign(id, Waiting{std::move(completion), progress_id});
  loader::LoadHandle load = submit_load(r, std::move(sink), [dispatcher, id](ImageResult result) {
    if (!dispatcher) return;
    auto posted = run_loop::post_to(dispatcher, [id, result = std::move(result)]() mutable {
      complete_on_ui_thread(id, std::move(result));
    });
    if (posted) return;
    // The result went with the failed post, but its consumer must still
    // hear the end of the load: the thread's next drain completes it with
    // the post's error (nothing, when its handle went first).
    (void)run_loop::post_or_keep_to(dispatcher, [id, message = fmt::format(fmt::runtime(kResultNotDelivered),
                                                                           os::system_message(posted.error()))]() {
      complete_on_ui_thread(id, message);
    });
  });
  return ImageHandle(std::move(load), id, progress_id);
}

size_t waiting_callbacks_for_testing() { return tables().callbacks.size(); }
size_t waiting_progress_for_testing() { return tables().progress.size(); }

}  // namespace qel_platform_windows::image
