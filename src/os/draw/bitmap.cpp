#include "os/draw/bitmap.h"
#include "os/draw/pixel_rows.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <mutex>
#include <new>
#include <optional>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <sys/mman.h>

#include "qel_util/heap_growth.h"

namespace os::draw {

uint32_t PixelView::pixel(uint32_t x, uint32_t y) const {
  uint32_t value;
  std::memcpy(&value, row(y) + static_cast<size_t>(x) * 4, 4);
  return value;
}

namespace {

// How many pixels from `p` on are `value`, at most `limit`; four compared
// at a time.
uint32_t run_of(const uint8_t* p, uint32_t value, uint32_t limit) {
  uint32_t n = 0;
#if defined(__SSE2__)
  const __m128i quad = _mm_set1_epi32(static_cast<int>(value));
  for (; n + 4 <= limit; n += 4) {
    const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + static_cast<size_t>(n) * 4));
    const auto equal = static_cast<unsigned>(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(four, quad))));
    if (equal != 0xFu) return n + static_cast<uint32_t>(std::countr_one(equal));
  }
#endif
  for (; n < limit; ++n) {
    uint32_t v;
    std::memcpy(&v, p + static_cast<size_t>(n) * 4, 4);
    if (v != value) break;
  }
  return n;
}

// Pixel memory this large is mapped on its own: it starts zeroed without
// being written (a page is resident only once drawn), and giving it back
// returns it to the system at once without moving the allocator's own
// thresholds, which a large free would raise for every later allocation.
constexpr size_t kMappedPixelBytes = size_t{128} << 10;

// The one range `prepare_pixel_memory` keeps: null when none.
struct PreparedPixels {
  std::mutex mutex;
  void* data = nullptr;
  size_t bytes = 0;
  std::optional<uint32_t> fill;  // none: zeroed
};

PreparedPixels& prepared_pixels() {
  static PreparedPixels prepared;
  return prepared;
}

// The prepared range when it is `bytes` long (taken), else null; a filled
// range only when `any` contents will do, its value then in `fill`.
void* take_prepared(size_t bytes, bool any, std::optional<uint32_t>* fill) {
  PreparedPixels& p = prepared_pixels();
  std::lock_guard lock(p.mutex);
  if (p.data == nullptr || p.bytes != bytes || (p.fill && !any)) return nullptr;
  p.bytes = 0;
  if (fill != nullptr) *fill = std::exchange(p.fill, std::nullopt);
  p.fill.reset();
  return std::exchange(p.data, nullptr);
}

// New pixel memory: zeroed when `zeroed` (and always when mapped), unless
// `fill` is given, which then may take prepared memory holding a fill and
// tells its value.
uint8_t* allocate_pixels(size_t bytes, bool zeroed, std::optional<uint32_t>* fill = nullptr) {
  if (bytes >= kMappedPixelBytes) {
    if (void* prepared = take_prepared(bytes, fill != nullptr, fill)) return static_cast<uint8_t*>(prepared);
    void* mapped = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) throw std::bad_alloc();
    return static_cast<uint8_t*>(mapped);
  }
  const size_t size = std::max<size_t>(1, bytes);
  return zeroed ? new uint8_t[size]() : new uint8_t[size];
}

void free_pixels(uint8_t* data, size_t bytes) {
  if (data == nullptr) return;
  if (bytes >= kMappedPixelBytes) {
    ::munmap(data, bytes);
  } else {
    delete[] data;
  }
}

}  // namespace

void prepare_pixel_memory(uint32_t width, uint32_t height, std::optional<uint32_t> fill) {
  const size_t bytes = static_cast<size_t>(width) * 4 * height;
  if (bytes < kMappedPixelBytes) return;
  PreparedPixels& p = prepared_pixels();
  {
    std::lock_guard lock(p.mutex);
    if (p.data != nullptr && p.bytes == bytes && p.fill == fill) return;
  }
  (void)drop_prepared_pixel_memory();
  void* mapped = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (mapped == MAP_FAILED) return;  // the buffer maps its own memory when it is made
  // A kernel that cannot populate leaves the pages to come at first write.
  (void)qel_util::heap_growth::prefault_pages(mapped, bytes);
  if (fill) fill_pixel_row(static_cast<uint8_t*>(mapped), bytes / 4, *fill);
  std::lock_guard lock(p.mutex);
  if (p.data != nullptr) {
    // Another thread prepared meanwhile: its range is kept.
    ::munmap(mapped, bytes);
    return;
  }
  p.data = mapped;
  p.bytes = bytes;
  p.fill = fill;
}

size_t drop_prepared_pixel_memory() {
  PreparedPixels& p = prepared_pixels();
  void* data = nullptr;
  size_t bytes = 0;
  {
    std::lock_guard lock(p.mutex);
    data = std::exchange(p.data, nullptr);
    bytes = std::exchange(p.bytes, 0);
    p.fill.reset();
  }
  if (data != nullptr) ::munmap(data, bytes);
  return bytes;
}

void PackedPixelMemory::release() {
  free_pixels(std::exchange(data_, nullptr), std::exchange(bytes_, 0));
}

PixelBuffer::PixelBuffer(uint32_t width, uint32_t height, bool opaque, PixelStart start)
    : width_(width), height_(height), stride_(width * 4) {
  // An opaque buffer's every byte is written here, so it needs no zeroing.
  std::optional<uint32_t> fill;
  uint8_t* data = allocate_pixels(bytes(), !opaque, start == PixelStart::any ? &fill : nullptr);
  data_.store(data, std::memory_order_relaxed);
  if (fill) {
    // Memory that holds a fill is the buffer's start as it is: opaque
    // when the fill is.
    if (!opaque || (*fill >> 24) == 0xFF) {
      untouched_.store(*fill, std::memory_order_relaxed);
      return;
    }
  }
  if (!opaque) return;
  // Opaque black one pixel at a time: several times faster over a window's
  // buffer than a store to each alpha byte of zeroed memory.
  fill_pixel_row(data, static_cast<size_t>(width) * height, 0xFF000000u);
}

PixelBuffer::~PixelBuffer() { free_pixels(data_.load(std::memory_order_relaxed), bytes()); }

void PixelBuffer::read_packed_row(uint32_t y, uint8_t* out) const {
  for (uint32_t i = row_runs_[size_t{2} * y], end = row_runs_[size_t{2} * y + 1]; i < end; ++i) {
    const uint32_t length = runs_[i * 2], value = runs_[i * 2 + 1];
    fill_pixel_row(out, length, value);
    out += static_cast<size_t>(length) * 4;
  }
}

uint8_t* PixelBuffer::make_pixels() {
  uint8_t* made = allocate_pixels(bytes(), false);
  for (uint32_t y = 0; y < height_; ++y) read_packed_row(y, made + static_cast<size_t>(y) * stride_);
  // Two threads may make them at once: the first one's are kept.
  uint8_t* expected = nullptr;
  if (data_.compare_exchange_strong(expected, made, std::memory_order_acq_rel, std::memory_order_acquire)) return made;
  free_pixels(made, bytes());
  return expected;
}

bool PixelBuffer::pack(PackedPixelMemory* freed) {
  uint8_t* data = data_.load(std::memory_order_acquire);
  if (data == nullptr) return true;
  if (width_ == 0 || height_ == 0) return false;
  // Runs beyond a quarter of the memory are not worth keeping instead.
  const size_t limit = bytes() / 4 / sizeof(uint32_t);
  std::vector<uint32_t> runs, row_runs;
  // At most `limit` entries: the runs never move while they grow.
  runs.reserve(limit);
  row_runs.reserve(static_cast<size_t>(height_) * 2);
  const size_t row_bytes = static_cast<size_t>(width_) * 4;
  for (uint32_t y = 0; y < height_; ++y) {
    const uint8_t* row = data + static_cast<size_t>(y) * stride_;
    // A row with the bytes of the one above shares its runs: comparing the
    // two rows' memory is several times cheaper than finding the runs, and
    // a frame's rows mostly repeat the one above.
    if (y > 0 && std::memcmp(row, row - stride_, row_bytes) == 0) {
      const uint32_t from = row_runs.end()[-2], to = row_runs.back();
      row_runs.push_back(from);
      row_runs.push_back(to);
      continue;
    }
    row_runs.push_back(static_cast<uint32_t>(runs.size() / 2));
    for (uint32_t x = 0; x < width_;) {
      uint32_t value;
      std::memcpy(&value, row + static_cast<size_t>(x) * 4, 4);
      const uint32_t length = run_of(row + static_cast<size_t>(x) * 4, value, width_ - x);
      if (runs.size() + 2 > limit) return false;
      runs.push_back(length);
      runs.push_back(value);
      x += length;
    }
    row_runs.push_back(static_cast<uint32_t>(runs.size() / 2));
  }
  runs.shrink_to_fit();
  runs_ = std::move(runs);
  row_runs_ = std::move(row_runs);
  data_.store(nullptr, std::memory_order_release);
  if (freed == nullptr) {
    free_pixels(data, bytes());
    return true;
  }
  freed->release();
  freed->data_ = data;
  freed->bytes_ = bytes();
  return true;
}

bool PixelBuffer::packed_row_repeats(uint32_t y) const {
  if (y == 0 || y >= height_ || !packed()) return false;
  // A repeated row shares the runs of the one above.
  if (row_runs_[size_t{2} * y] == row_runs_[size_t{2} * y - 2] &&
      row_runs_[size_t{2} * y + 1] == row_runs_[size_t{2} * y - 1]) {
    return true;
  }
  const std::span<const uint32_t> row = packed_row(y), above = packed_row(y - 1);
  return row.size() == above.size() && std::equal(row.begin(), row.end(), above.begin());
}

Ref<PixelBuffer> PixelBuffer::packed_copy() const {
  if (!packed()) return nullptr;
  Ref<PixelBuffer> copy = Ref<PixelBuffer>::adopt(new PixelBuffer(width_, height_));
  copy->runs_ = runs_;
  copy->row_runs_ = row_runs_;
  return copy;
}

Ref<PixelBuffer> PixelBuffer::over_packed_memory(uint32_t width, uint32_t height, PackedPixelMemory& memory) {
  Ref<PixelBuffer> buffer = Ref<PixelBuffer>::adopt(new PixelBuffer(width, height));
  if (memory.data_ == nullptr || memory.bytes_ != buffer->bytes()) return nullptr;
  memory.bytes_ = 0;
  buffer->data_.store(std::exchange(memory.data_, nullptr), std::memory_order_release);
  return buffer;
}

Bitmap::Bitmap(Ref<gfx::Device> device, Ref<PixelSource> pixels, const BitmapProperties& properties)
    : Image(Kind::bitmap, std::move(device)), pixels_(std::move(pixels)), properties_(properties) {}

SizeU Bitmap::pixel_size() const {
  const PixelView v = pixels_->view();
  return {v.width, v.height};
}

SizeF Bitmap::size() const {
  const SizeU px = pixel_size();
  return {px.width * 96.0f / properties_.dpi_x, px.height * 96.0f / properties_.dpi_y};
}

HrResult<void> Bitmap::copy_from_memory(const RectU* dest, std::span<const uint8_t> data, uint32_t pitch) {
  const PixelView v = pixels_->view();
  const RectU r = dest ? *dest : RectU{0, 0, v.width, v.height};
  if (r.left > r.right || r.top > r.bottom || r.right > v.width || r.bottom > v.height) return hr_error(E_INVALIDARG);
  const size_t row_bytes = static_cast<size_t>(r.right - r.left) * 4;
  const uint32_t rows = r.bottom - r.top;
  if (rows == 0 || row_bytes == 0) return {};
  if (pitch < row_bytes || data.size() < static_cast<size_t>(pitch) * (rows - 1) + row_bytes) {
    return hr_error(E_INVALIDARG);
  }
  const bool opaque = properties_.alpha == AlphaMode::ignore;
  for (uint32_t y = 0; y < rows; ++y) {
    uint8_t* out = v.row(r.top + y) + static_cast<size_t>(r.left) * 4;
    std::memcpy(out, data.data() + static_cast<size_t>(y) * pitch, row_bytes);
    if (opaque) {
      for (size_t i = 3; i < row_bytes; i += 4) out[i] = 0xFF;
    }
  }
  return {};
}

HrResult<void> Bitmap::copy_from_bitmap(const PointU* dest, const Bitmap& source, const RectU* source_rect) {
  if (device().lost()) return hr_error(D2DERR_RECREATE_TARGET);
  if (&source.device() != &device()) return hr_error(D2DERR_WRONG_RESOURCE_DOMAIN);
  const PixelView from = source.pixels();
  const PixelView to = pixels();
  const RectU r = source_rect ? *source_rect : RectU{0, 0, from.width, from.height};
  const PointU at = dest ? *dest : PointU{};
  if (r.left > r.right || r.top > r.bottom || r.right > from.width || r.bottom > from.height) {
    return hr_error(E_INVALIDARG);
  }
  const uint32_t w = r.right - r.left, h = r.bottom - r.top;
  if (at.x > to.width || at.y > to.height || w > to.width - at.x || h > to.height - at.y) return hr_error(E_INVALIDARG);
  if (w == 0 || h == 0) return {};
  const bool opaque = properties_.alpha == AlphaMode::ignore;
  // Rows in the order that keeps an overlapping copy within one bitmap
  // correct; memmove within a row.
  const bool upwards = from.data == to.data && at.y > r.top;
  for (uint32_t i = 0; i < h; ++i) {
    const uint32_t y = upwards ? h - 1 - i : i;
    uint8_t* out = to.row(at.y + y) + static_cast<size_t>(at.x) * 4;
    std::memmove(out, from.row(r.top + y) + static_cast<size_t>(r.left) * 4, static_cast<size_t>(w) * 4);
    if (opaque) {
      for (uint32_t x = 0; x < w; ++x) out[x * 4 + 3] = 0xFF;
    }
  }
  return {};
}

HrResult<MappedRect> Bitmap::map() {
  if ((properties_.options & D2D1_BITMAP_OPTIONS_CPU_READ) == 0) return hr_error(E_INVALIDARG);
  if (mapped_) return hr_error(D2DERR_WRONG_STATE);
  if (device().lost()) return hr_error(D2DERR_RECREATE_TARGET);
  mapped_ = true;
  const PixelView v = pixels();
  return MappedRect{v.stride, v.data};
}

HrResult<void> Bitmap::unmap() {
  if (!mapped_) return hr_error(D2DERR_WRONG_STATE);
  mapped_ = false;
  return {};
}

HrResult<Ref<Bitmap>> make_bitmap(Ref<gfx::Device> device, SizeU size, std::span<const uint8_t> data, uint32_t pitch,
                                  const BitmapProperties& properties) {
  if (device->lost()) return hr_error(D2DERR_RECREATE_TARGET);
  const uint32_t limit = gfx::maximum_bitmap_size();
  if (size.width > limit || size.height > limit) return hr_error(D2DERR_MAX_TEXTURE_SIZE_EXCEEDED);
  if (!(properties.dpi_x > 0) || !(properties.dpi_y > 0)) return hr_error(E_INVALIDARG);
  constexpr uint32_t kReadTarget = D2D1_BITMAP_OPTIONS_CPU_READ | D2D1_BITMAP_OPTIONS_TARGET;
  if ((properties.options & kReadTarget) == kReadTarget) return hr_error(E_INVALIDARG);
  auto pixels = make_ref<PixelBuffer>(size.width, size.height, properties.alpha == AlphaMode::ignore);
  auto bitmap = make_ref<Bitmap>(std::move(device), std::move(pixels), properties);
  if (!data.empty()) {
    if (auto copied = bitmap->copy_from_memory(nullptr, data, pitch); !copied) return std::unexpected(copied.error());
  }
  return bitmap;
}

}  // namespace os::draw
