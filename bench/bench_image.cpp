// Image decoding and the decoded-image cache: a 1920 x 1080 PNG and JPEG
// decoded to premultiplied BGRA, a cache hit of `image::load_image`, and the
// decode service under 100 requests of one priority; the drawing side: a
// frame bitmap already made, and an image view drawn through the render
// walk; 1,000 requests of one web image served by its one load, and a
// request answered by the loader's memory cache; SVG
// loading: a 1 MB document parsed, costed and sized, and the 10 x 10 use
// fan-out refused by its cost; large images decoded for a smaller view
// (a wide JPEG and WebP, a JPEG declaring 64,009 x 1,274 pixels, each
// beside the whole road) and a large animated GIF's first pass and steps;
// the large GIF's walk and an SVGZ inflating to 16 MiB within the fuzz
// build's decode budget.
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>
#include <webp/encode.h>

#include "os/codec/codec.h"
#include "os/codec/testing/gif_writer.h"
#include "os/codec/testing/jpeg_writer.h"
#include "os/draw/device_context.h"
#include "os/draw/draw_values.h"
#include "os/gfx/device.h"
#include "os/gfx/gfx_values.h"
#include "os/window/testing.h"
#include "qel_engine/testing/gzip.h"
#include "os/codec/xml_tree.h"
#include "qel_core/paint/svg.h"
#include "qel_core/paint/svg_cost.h"
#include "qel_core/image/cache/load.h"
#include "qel_core/image/loader.h"
#include "qel_platform_windows/image/animation.h"
#include "qel_platform_windows/image/cache.h"
#include "qel_platform_windows/image/decode.h"
#include "qel_platform_windows/image/frame_bitmap.h"
#include "qel_platform_windows/image/load.h"
#include "qel_platform_windows/image/view_loads.h"
#include "qel_platform_windows/render/draw_view.h"
#include "qel_platform_windows/window/ui_thread.h"

namespace {

namespace image = qel_platform_windows::image;

// A photo-like 1920 x 1080 picture: smooth gradients with some noise.
os::codec::Frame picture() {
  os::codec::Frame f;
  f.width = 1920, f.height = 1080, f.stride = 1920 * 4, f.format = os::codec::PixelFormat::rgba_straight;
  f.pixels.resize(size_t{f.stride} * f.height);
  uint32_t seed = 1;
  for (uint32_t y = 0; y < f.height; ++y) {
    for (uint32_t x = 0; x < f.width; ++x) {
      seed = seed * 1664525u + 1013904223u;
      uint8_t* p = f.pixels.data() + (size_t{y} * f.width + x) * 4;
      p[0] = static_cast<uint8_t>(x * 255 / f.width + (seed >> 29));
      p[1] = static_cast<uint8_t>(y * 255 / f.height);
      p[2] = static_cast<uint8_t>((x + y) / 12);
      p[3] = 255;
    }
  }
  return f;
}


void decode(benchmark::State& state, const std::vector<uint8_t>& bytes) {
  for (auto _ : state) {
    auto decoded = image::decode_image({.bytes = bytes});
    if (!decoded) state.SkipWithError(decoded.error().c_str());
    benchmark::DoNotOptimize(decoded);
  }
  state.SetItemsProcessed(state.iterations());
}

void BM_DecodePng1080p(benchmark::State& state) {
  static const std::vector<uint8_t> png = *os::codec::encode_png(picture());
  decode(state, png);
}
BENCHMARK(BM_DecodePng1080p)->Unit(benchmark::kMillisecond);

void BM_DecodeJpeg1080p(benchmark::State& state) {
  static const std::vector<uint8_t> jpeg = os::codec::testing::jpeg_of(picture(), false, 85);
  decode(state, jpeg);
}
BENCHMARK(BM_DecodeJpeg1080p)->Unit(benchmark::kMillisecond);

// `load_image` of an asset already in the cache: answered inside the call.
// A wide image shrunk to the size its view shows: 16,000 x 1,274 pixels
// (81 MB) to 1,000 x 80, the area average over every source pixel.
void BM_DownscaleWideImage(benchmark::State& state) {
  os::codec::Frame f;
  f.width = 16000, f.height = 1274, f.stride = 16000 * 4, f.format = os::codec::PixelFormat::rgba_straight;
  f.pixels.resize(size_t{f.stride} * f.height);
  uint32_t seed = 1;
  for (uint8_t& b : f.pixels) b = static_cast<uint8_t>((seed = seed * 1664525u + 1013904223u) >> 24);
  for (auto _ : state) {
    os::codec::Frame small = os::codec::downscale_area_average(f, 1000, 80);
    benchmark::DoNotOptimize(small.pixels.data());
  }
  state.counters["ns_per_source_pixel"] = benchmark::Counter(
      static_cast<double>(f.width) * f.height, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DownscaleWideImage)->Unit(benchmark::kMillisecond);

// A photo far wider than its view: a 16,000 x 1,274 JPEG decoded for a
// view whose longest side is 1,000 pixels.
void BM_DecodeWideJpegForItsView(benchmark::State& state) {
  static const std::vector<uint8_t> jpeg = [] {
    os::codec::Frame f;
    f.width = 16000, f.height = 1274, f.stride = 16000 * 4, f.format = os::codec::PixelFormat::rgba_straight;
    f.pixels.resize(size_t{f.stride} * f.height);
    for (uint32_t y = 0; y < f.height; ++y) {
      for (uint32_t x = 0; x < f.width; ++x) {
        uint8_t* p = f.pixels.data() + (size_t{y} * f.width + x) * 4;
        p[0] = static_cast<uint8_t>(x / 63), p[1] = static_cast<uint8_t>(y / 5), p[2] = static_cast<uint8_t>((x + y) / 80);
        p[3] = 255;
      }
    }
    return os::codec::testing::jpeg_of(f, false, 85);
  }();
  for (auto _ : state) {
    auto decoded = image::decode_image({.bytes = jpeg, .decode_size = 1000});
    if (!decoded) state.SkipWithError(decoded.error().c_str());
    benchmark::DoNotOptimize(decoded);
  }
}
BENCHMARK(BM_DecodeWideJpegForItsView)->Unit(benchmark::kMillisecond);

// The same picture as an opaque lossy WebP (quality 85), 16,000 x 1,274:
// for its view the decoder's own rescaler shrinks it while decoding;
// `BM_DecodeWideWebpWholeRoad` is the road without it (the whole decode,
// its premultiplied copy, the box filter over that copy).
const std::vector<uint8_t>& wide_webp() {
  static const std::vector<uint8_t> webp = [] {
    const uint32_t w = 16000, h = 1274;
    std::vector<uint8_t> rgb(size_t{w} * h * 3);
    for (uint32_t y = 0; y < h; ++y) {
      for (uint32_t x = 0; x < w; ++x) {
        uint8_t* p = rgb.data() + (size_t{y} * w + x) * 3;
        p[0] = static_cast<uint8_t>(x / 63), p[1] = static_cast<uint8_t>(y / 5), p[2] = static_cast<uint8_t>((x + y) / 80);
      }
    }
    uint8_t* out = nullptr;
    const size_t size = WebPEncodeRGB(rgb.data(), w, h, w * 3, 85, &out);
    std::vector<uint8_t> bytes(out, out + size);
    WebPFree(out);
    return bytes;
  }();
  return webp;
}

// `decode_image` of the bytes for a view of 1,000 pixels; `decode_MB` is
// what the decode budget was charged (every frame and copy it held) and
// `natural_width` the size the image reports as its own.
void decode_for_view(benchmark::State& state, const std::vector<uint8_t>& bytes) {
  uint64_t charged = 0;
  uint32_t natural = 0;
  for (auto _ : state) {
    os::codec::DecodeScope scope;
    auto decoded = image::decode_image({.bytes = bytes, .decode_size = 1000});
    if (!decoded) state.SkipWithError(decoded.error().c_str());
    if (decoded) natural = decoded->natural_size.width;
    benchmark::DoNotOptimize(decoded);
    charged = scope.used();
  }
  state.counters["decode_MB"] = static_cast<double>(charged) / 1e6;
  state.counters["natural_width"] = natural;
  state.counters["file_bytes"] = static_cast<double>(bytes.size());
}

// The road without a reduced decode: the whole decode, its premultiplied
// copy, the box filter over that copy to the view's size.
void decode_whole_road(benchmark::State& state, const std::vector<uint8_t>& bytes, uint32_t width, uint32_t height) {
  for (auto _ : state) {
    auto whole = os::codec::decode_raster(bytes);
    if (!whole) {
      state.SkipWithError(whole.error().c_str());
      break;
    }
    const os::codec::Frame premultiplied = os::codec::to_premultiplied_bgra(*whole);
    const os::codec::Frame small = os::codec::downscale_area_average(premultiplied, width, height);
    benchmark::DoNotOptimize(small.pixels.data());
  }
}

void BM_DecodeWideWebpForItsView(benchmark::State& state) { decode_for_view(state, wide_webp()); }
BENCHMARK(BM_DecodeWideWebpForItsView)->Unit(benchmark::kMillisecond);

void BM_DecodeWideWebpWholeRoad(benchmark::State& state) { decode_whole_road(state, wide_webp(), 1000, 80); }
BENCHMARK(BM_DecodeWideWebpWholeRoad)->Unit(benchmark::kMillisecond);

// A JPEG of a few hundred bytes that declares 64,009 x 1,274 pixels (a
// small image's file with its frame header rewritten: the decoder reads
// past the data's end as grey), shown in a view of 1,000 pixels. The whole
// road would hold 326 MB of pixels twice over.
const std::vector<uint8_t>& declared_huge_jpeg() {
  static const std::vector<uint8_t> jpeg = [] {
    os::codec::Frame f;
    f.width = 16, f.height = 16, f.stride = 64, f.format = os::codec::PixelFormat::rgba_straight;
    f.pixels.assign(size_t{f.stride} * f.height, 160);
    std::vector<uint8_t> bytes = os::codec::testing::jpeg_of(f, false, 85);
    for (size_t i = 2; i + 9 < bytes.size(); ++i) {
      if (bytes[i] == 0xFF && bytes[i + 1] == 0xC0) {
        bytes[i + 5] = 1274 >> 8, bytes[i + 6] = 1274 & 0xFF, bytes[i + 7] = 64009 >> 8, bytes[i + 8] = 64009 & 0xFF;
        break;
      }
    }
    return bytes;
  }();
  return jpeg;
}

void BM_DecodeDeclaredHugeJpegForItsView(benchmark::State& state) { decode_for_view(state, declared_huge_jpeg()); }
BENCHMARK(BM_DecodeDeclaredHugeJpegForItsView)->Unit(benchmark::kMillisecond);

// The same file by the whole road: the 326 MB decode and its copy.
void BM_DecodeDeclaredHugeJpegWholeRoad(benchmark::State& state) {
  decode_whole_road(state, declared_huge_jpeg(), 1000, 20);
}
BENCHMARK(BM_DecodeDeclaredHugeJpegWholeRoad)->Unit(benchmark::kMillisecond)->Iterations(2);

// A 2,400 x 2,400 GIF of 3,000 frames, each a 100 x 100 square moving
// along the diagonal (kept when the next one comes).
const std::vector<uint8_t>& large_gif() {
  static const std::vector<uint8_t> gif = [] {
    std::vector<os::codec::testing::GifFrame> frames;
    for (int i = 0; i < 3000; ++i) {
      const int at = (i * 7) % 2300;
      frames.push_back({at, at, 100, 100, std::vector<GifByteType>(100 * 100, static_cast<GifByteType>(i % 4)),
                        DISPOSE_DO_NOT, 4});
    }
    return os::codec::testing::gif_of(2400, 2400, frames);
  }();
  return gif;
}

// The first pass over the large GIF: the first frame kept, the delays of
// 600 frames counted (every other frame stepped past without its canvas),
// a frame stream made for the rest.
void BM_LargeGifFirstPass(benchmark::State& state) {
  const std::vector<uint8_t>& gif = large_gif();
  for (auto _ : state) {
    auto outcome = image::decode_animation(gif, image::AnimationKind::gif, 0, true);
    const auto* animated = std::get_if<image::Animated>(&outcome);
    if (!animated || animated->animation->delays.size() != image::kMaxAnimationFrames) {
      state.SkipWithError("the first pass did not count 600 frames");
    }
    benchmark::DoNotOptimize(outcome);
  }
}
BENCHMARK(BM_LargeGifFirstPass)->Unit(benchmark::kMillisecond);

// One frame of the large GIF stepped through with its canvas handed out
// (what every step cost before frames could be skipped: the rectangle
// composed and the 23 MB canvas copied) and stepped past without it.
void large_gif_steps(benchmark::State& state, bool with_canvas) {
  const std::vector<uint8_t>& gif = large_gif();
  auto source = os::codec::open_animation(gif, os::codec::AnimationKind::gif);
  if (!source) {
    state.SkipWithError(source.error().c_str());
    return;
  }
  uint32_t steps = 0;
  for (auto _ : state) {
    // A fresh source every 80 steps, inside the source's caps (the canvas
    // copies of 94 steps pass the default budget's 2^29 pixels).
    if (++steps == 80) {
      state.PauseTiming();
      source = os::codec::open_animation(gif, os::codec::AnimationKind::gif);
      steps = 0;
      state.ResumeTiming();
    }
    os::codec::AnimationStep step = with_canvas ? (*source)->next() : (*source)->skip();
    if (step.kind != os::codec::AnimationStep::Kind::frame) state.SkipWithError("the GIF ended early");
    benchmark::DoNotOptimize(step);
  }
}
void BM_LargeGifStepWithCanvas(benchmark::State& state) { large_gif_steps(state, true); }
void BM_LargeGifStepSkipped(benchmark::State& state) { large_gif_steps(state, false); }
BENCHMARK(BM_LargeGifStepWithCanvas)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LargeGifStepSkipped)->Unit(benchmark::kMicrosecond);

// The large GIF walked to its end as the raster fuzz target walks it (every
// other step with its canvas) within a decode budget of the argument's MiB:
// the walk ends when its pixels composed or copied pass a quarter of the
// budget's bytes. 512 is the fuzz build's budget, 2048 the default; 8192
// gives 2^31 pixels.
void BM_LargeGifWalkWithinABudget(benchmark::State& state) {
  const std::vector<uint8_t>& gif = large_gif();
  os::codec::set_decode_budget(static_cast<uint64_t>(state.range(0)) << 20);
  uint32_t steps = 0;
  for (auto _ : state) {
    auto source = os::codec::open_animation(gif, os::codec::AnimationKind::gif);
    if (!source) {
      state.SkipWithError(source.error().c_str());
      break;
    }
    os::codec::AnimationStep step;
    for (steps = 0;; ++steps) {
      step = steps % 2 == 0 ? (*source)->next() : (*source)->skip();
      if (step.kind != os::codec::AnimationStep::Kind::frame) break;
    }
    if (step.kind != os::codec::AnimationStep::Kind::error) state.SkipWithError("the walk was not ended by the budget");
  }
  os::codec::set_decode_budget(0);
  state.counters["steps"] = steps;
}
BENCHMARK(BM_LargeGifWalkWithinABudget)->Arg(512)->Arg(2048)->Arg(8192)->Unit(benchmark::kMillisecond);

void BM_LoadImageCacheHit(benchmark::State& state) {
  qel_platform_windows::window::init_ui_thread();
  const auto dir = std::filesystem::temp_directory_path() / "qel-bench-image";
  std::filesystem::create_directories(dir);
  os::codec::Frame f;
  f.width = 64, f.height = 64, f.stride = 256, f.pixels.assign(64 * 256, 128);
  const auto png = *os::codec::encode_png(f);
  std::ofstream(dir / "icon.png", std::ios::binary).write(reinterpret_cast<const char*>(png.data()), png.size());
  qel_core::style::AssetBase base;
  base.base = qel_core::style::AssetBase::Roots{{dir.string()}};
  const image::ImageSourceSpec spec{.text = "asset:/icon.png"};
  const image::SizeRequest size{64, 64, 1, 0};
  // The first load decodes; the benchmark's loads all hit.
  bool done = false;
  auto first = image::load_image(base, spec, size, false, 2, [&](image::ImageResult) { done = true; });
  while (!done) os::window::testing::pump_until_idle();
  size_t hits = 0;
  for (auto _ : state) {
    auto handle = image::load_image(base, spec, size, false, 2, [&](image::ImageResult r) {
      hits += std::holds_alternative<image::CacheHit>(r);
    });
    benchmark::DoNotOptimize(handle);
  }
  if (hits != static_cast<size_t>(state.iterations())) state.SkipWithError("a load missed the cache");
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_LoadImageCacheHit);

namespace {
// A web loader that only keeps the completion of the one load it is asked
// for, so that the benchmark decides when the load ends.
struct HeldWebLoader final : qel_core::image::WebLoader {
  qel_core::image::LoadCompletion done;
  int loads = 0;
  std::move_only_function<void()> load(const std::string&, uint8_t, qel_core::image::ProgressSink,
                                       qel_core::image::LoadCompletion completion, qel_core::image::LoadStarted,
                                       std::optional<uint64_t>*) override {
    ++loads;
    done = std::move(completion);
    return [] {};
  }
};
}  // namespace

// 1,000 requests of one web image while its load runs: the first starts the
// load, the other 999 wait for it; then the load ends and every request is
// answered. A new address each round, so the memory cache answers none.
void BM_OneSourceManyRequests(benchmark::State& state) {
  namespace loader = qel_core::image;
  constexpr int kRequests = 1000;
  auto web = std::make_shared<HeldWebLoader>();
  const auto body = std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>{1, 2, 3});
  std::vector<loader::LoadHandle> handles;
  handles.reserve(kRequests);
  size_t answered = 0, round = 0;
  // Addresses new across the runs of this function too.
  static size_t address = 0;
  for (auto _ : state) {
    ++round;
    const std::string url = "https://bench.test/" + std::to_string(address++) + ".png";
    for (int i = 0; i < kRequests; ++i) {
      handles.push_back(loader::submit(loader::UriSource{url}, 1, [&](loader::LoadResult r) { answered += r.has_value(); },
                                       {}, web));
    }
    web->done(body);
    handles.clear();
  }
  if (answered != round * kRequests || web->loads != static_cast<int>(round)) {
    state.SkipWithError("a request was not answered by its one load");
  }
  state.counters["ns_per_request"] =
      benchmark::Counter(static_cast<double>(kRequests), benchmark::Counter::kIsIterationInvariantRate |
                                                             benchmark::Counter::kInvert);
}
BENCHMARK(BM_OneSourceManyRequests)->Unit(benchmark::kMicrosecond);

// A request of a web image loaded before: the memory cache answers it
// inside the call.
void BM_SubmitMemoryHit(benchmark::State& state) {
  namespace loader = qel_core::image;
  auto web = std::make_shared<HeldWebLoader>();
  const std::string url = "https://bench.test/kept.png";
  {
    loader::LoadHandle first = loader::submit(loader::UriSource{url}, 1, [](loader::LoadResult) {}, {}, web);
    if (web->done) web->done(std::make_shared<const std::vector<uint8_t>>(std::vector<uint8_t>(4096, 7)));
  }
  size_t hits = 0;
  for (auto _ : state) {
    loader::LoadHandle handle = loader::submit(loader::UriSource{url}, 1, [&](loader::LoadResult r) { hits += r.has_value(); },
                                               {}, web);
    benchmark::DoNotOptimize(handle);
  }
  if (hits != static_cast<size_t>(state.iterations()) || web->loads > 1) state.SkipWithError("a request missed the cache");
}
BENCHMARK(BM_SubmitMemoryHit);

// 100 requests of one priority for 100 keys through the decode service and
// its queue (run on this thread), with a decoder that does no work: the
// service's own cost a request.
// A web image answered from the disk cache while fresh: the header read,
// the whole file read and checked (size and CRC-32), the grant check of its
// stored redirect; no request goes out. A 200 KiB body.
void BM_DiskCacheHit(benchmark::State& state) {
  namespace cache = qel_core::image::cache;
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "qel-bench-image-cache";
  std::filesystem::remove_all(folder);
  cache::ImageDiskCache disk(folder.string(), cache::kDefaultLimit);
  const std::string url = "https://cdn.example.com/img/photo.png";
  const std::vector<uint8_t> body(200 * 1024, 0x5a);
  cache::write_entry(disk, url, {"https://cdn.example.com/img/photo2.png"}, {.etag = "\"v1\""}, UINT64_MAX, false,
                     body);
  const qel_core::access::GrantScope grants;
  const cache::CacheFetch no_fetch = [](const qel_core::image::HeaderList&) -> qel_core::image::FetchResult {
    std::abort();
  };
  for (auto _ : state) {
    auto got = cache::load_url(disk, url, grants, no_fetch);
    benchmark::DoNotOptimize(got);
  }
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_DiskCacheHit)->Unit(benchmark::kMicrosecond);

void BM_DecodeQueue100Requests(benchmark::State& state) {
  auto registry = std::make_shared<image::BudgetRegistry>(256ull << 20);
  auto sizes = std::make_shared<image::NaturalSizeTable>();
  auto cache = image::DecodedImageCache::make(registry, [sizes](const image::DecodeKey& k, auto&) {
    sizes->remove_entry(k.source);
  });
  qel_core::image::DecodeQueue queue;
  auto frame = image::new_frame(std::vector<uint8_t>(4), 1, 1);
  auto service = image::DecodeService::make(
      [&](const image::DecodeInput&) -> std::expected<image::DecodedImage, std::string> {
        return image::DecodedImage{frame, nullptr, {image::NaturalSize::Kind::pixels, 1, 1}, 4};
      },
      cache, sizes, queue);
  auto data = std::make_shared<image::LoadedData>();
  std::vector<std::string> sources;
  for (int i = 0; i < 100; ++i) sources.push_back("bench-" + std::to_string(i) + ".png");
  for (auto _ : state) {
    size_t answered = 0;
    for (const std::string& s : sources) {
      service->submit({{s, 0, false}, service->next_request(), 2, true, data}, [&](image::ImageResult) { ++answered; });
    }
    queue.run_all_for_testing();
    benchmark::DoNotOptimize(answered);
  }
  state.SetItemsProcessed(state.iterations() * 100);
}
BENCHMARK(BM_DecodeQueue100Requests)->Unit(benchmark::kMicrosecond);

// A 400 x 400 target with its context, for the drawing benchmarks.
struct Target {
  Target() {
    device = *os::gfx::create_device(os::gfx::DriverType::hardware, os::gfx::D3D11_CREATE_DEVICE_BGRA_SUPPORT);
    context = *os::draw::create_device_context(device);
    factory = *os::draw::create_factory();
    const std::vector<uint8_t> pixels(400 * 400 * 4, 0);
    bitmap = *context->create_bitmap({400, 400}, pixels, 1600, {.options = os::draw::D2D1_BITMAP_OPTIONS_TARGET});
    context->set_target(bitmap.get());
  }
  os::Ref<os::gfx::Device> device;
  os::Ref<os::draw::DeviceContext> context;
  os::Ref<os::draw::Factory> factory;
  os::Ref<os::draw::Bitmap> bitmap;
};

// The bitmap of a frame drawn before: one lookup and one reference.
void BM_FrameBitmapHit(benchmark::State& state) {
  qel_platform_windows::window::init_ui_thread();
  Target t;
  auto frame = image::new_frame(std::vector<uint8_t>(256 * 256 * 4, 200), 256, 256);
  (void)image::frame_bitmap(*frame, *t.context);
  for (auto _ : state) benchmark::DoNotOptimize(image::frame_bitmap(*frame, *t.context));
}
BENCHMARK(BM_FrameBitmapHit);

// One frame of an image view (a 256 x 256 picture contained in a 400 x 400
// box) through the render walk, its bitmap made in the first.
void BM_DrawImageView(benchmark::State& state) {
  namespace view = qel_platform_windows::view;
  namespace render = qel_platform_windows::render;
  qel_platform_windows::window::init_ui_thread();
  Target t;
  view::ViewRef root = view::new_view(1, view::ViewKind::Plain);
  root->frame = {0, 0, 400, 400};
  view::ViewRef v = view::new_view(2, view::ViewKind::Image);
  v->frame = {0, 0, 400, 400};
  v->image = std::make_unique<view::ImageState>();
  v->image->display.fit = 1;
  view::insert_child(*root, *v, nullptr);
  auto frame = image::new_frame(std::vector<uint8_t>(256 * 256 * 4, 200), 256, 256);
  v->image->first.decoded = std::make_shared<image::SlotImage>(
      image::SlotImage{image::CacheHit{frame, {image::NaturalSize::Kind::pixels, 256, 256}, {}}});
  render::GeometryCache cache;
  for (auto _ : state) {
    t.context->begin_draw();
    {
      render::RenderPass pass(*t.context, *t.factory, cache, 1);
      render::draw_view(pass, *root, {}, {}, true);
    }
    (void)t.context->end_draw();
  }
}
BENCHMARK(BM_DrawImageView)->Unit(benchmark::kMicrosecond);

}  // namespace

// About 1 MB: 25,000 paths of 40 bytes in 100 groups.
std::string svg_of_a_megabyte() {
  std::string s = "<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 1000 1000' width='500'>";
  for (int g = 0; g < 100; ++g) {
    s += "<g opacity='0.9'>";
    for (int i = 0; i < 250; ++i) s += "<path d='M0 0L" + std::to_string(i) + " 10L20 " + std::to_string(g) + "Z' fill='red'/>";
    s += "</g>";
  }
  return s + "</svg>";
}

void BM_LoadSvg1MB(benchmark::State& state) {
  const std::string doc = svg_of_a_megabyte();
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(doc.data()), doc.size());
  for (auto _ : state) {
    auto loaded = qel_core::paint::load_svg(bytes);
    if (!loaded) state.SkipWithError(loaded.error().message().c_str());
    benchmark::DoNotOptimize(loaded);
  }
  state.counters["bytes"] = static_cast<double>(doc.size());
}
BENCHMARK(BM_LoadSvg1MB)->Unit(benchmark::kMicrosecond);

// The part of it before the renderer: the tree and the cost walk.
void BM_CostSvg1MB(benchmark::State& state) {
  const std::string doc = svg_of_a_megabyte();
  for (auto _ : state) {
    auto tree = os::codec::parse_xml_tree(doc, qel_core::paint::kMaxDocumentBytes);
    if (!tree) state.SkipWithError(tree.error().text.c_str());
    auto cost = qel_core::paint::check_cost(*tree);
    benchmark::DoNotOptimize(cost);
  }
}
BENCHMARK(BM_CostSvg1MB)->Unit(benchmark::kMicrosecond);

// An SVGZ of 16 KB that inflates to 16 MiB of empty elements, loaded within
// the fuzz build's decode budget of 512 MiB: refused once inflated, before
// its 4 million elements are parsed.
void BM_LoadInflatingSvgzWithinTheFuzzBudget(benchmark::State& state) {
  std::string doc = "<svg xmlns='http://www.w3.org/2000/svg' width='100' height='100'>";
  const std::string end = "</svg>";
  doc.reserve(qel_core::paint::kMaxDocumentBytes);
  while (doc.size() + 4 + end.size() <= qel_core::paint::kMaxDocumentBytes) doc += "<g/>";
  doc += end;
  const std::string gz = qel_engine::testing::gzip(doc);
  const std::vector<uint8_t> svgz(gz.begin(), gz.end());
  os::codec::set_decode_budget(uint64_t{512} << 20);
  for (auto _ : state) {
    auto loaded = qel_core::paint::load_svg(svgz);
    if (loaded || loaded.error().kind != qel_core::paint::SvgError::Kind::over_budget) {
      state.SkipWithError("the document was not refused by the budget");
    }
    benchmark::DoNotOptimize(loaded);
  }
  os::codec::set_decode_budget(0);
  state.counters["svgz_bytes"] = static_cast<double>(svgz.size());
}
BENCHMARK(BM_LoadInflatingSvgzWithinTheFuzzBudget)->Unit(benchmark::kMillisecond);

void BM_LoadSvgUseFanOut(benchmark::State& state) {
  std::string doc = "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10'><g id='g0'><rect/></g>";
  for (int i = 1; i <= 10; ++i) {
    doc += "<g id='g" + std::to_string(i) + "'>";
    for (int j = 0; j < 10; ++j) doc += "<use href='#g" + std::to_string(i - 1) + "'/>";
    doc += "</g>";
  }
  doc += "</svg>";
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(doc.data()), doc.size());
  for (auto _ : state) {
    auto refused = qel_core::paint::load_svg(bytes);
    if (refused) state.SkipWithError("the fan-out loaded");
    benchmark::DoNotOptimize(refused);
  }
}
BENCHMARK(BM_LoadSvgUseFanOut)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
