// Bitmaps: premultiplied BGRA pixels (byte order B, G, R, A in memory, which
// is what the rasteriser's 32-bit ARGB format is on little-endian machines),
// rows `stride` bytes apart.
//
// A bitmap has a DPI: its size in DIPs is its pixel size x 96 / DPI. A bitmap
// with AlphaMode::ignore is opaque: its alpha bytes are kept at 255. The
// pixels live in a PixelSource: the bitmap's own buffer, or a swap chain's
// current back buffer (so a target bitmap made once keeps drawing into
// whichever buffer is the back buffer after each flip).
#pragma once

#include <cstdint>
#include <cstring>
#include <atomic>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "os/draw/draw_values.h"
#include "os/draw/image.h"
#include "os/draw/types.h"
#include "os/status.h"

namespace os::draw {

struct BitmapProperties {
  AlphaMode alpha = AlphaMode::premultiplied;
  float dpi_x = 96, dpi_y = 96;
  uint32_t options = D2D1_BITMAP_OPTIONS_NONE;
};

// What `map` answers: the first row's bytes and the distance between rows.
struct MappedRect {
  uint32_t pitch = 0;
  const uint8_t* bits = nullptr;
};

// A window onto pixel memory; valid while its source lives and is not
// resized or flipped.
struct PixelView {
  uint8_t* data = nullptr;
  uint32_t width = 0, height = 0, stride = 0;

  uint8_t* row(uint32_t y) const { return data + static_cast<size_t>(y) * stride; }
  // The B, G, R, A bytes of one pixel, as one little-endian value 0xAARRGGBB.
  uint32_t pixel(uint32_t x, uint32_t y) const;
};

// Where a bitmap's pixels live.
class PixelSource : public RefCounted {
 public:
  virtual PixelView view() = 0;
  // The one value every pixel still holds as the memory was made, once:
  // none when unknown, when the pixels were viewed (and so may have been
  // written) since, or when it was taken before. A painter starting on the
  // pixels takes it, so that a fill of that value over them writes nothing.
  virtual std::optional<uint32_t> take_untouched_value() { return std::nullopt; }
};

// Memory for pixel buffers about to be made, made resident ahead of them:
// a window being resized asks for its next back buffer's memory while the
// page is laid out at the new size, so the frame that follows draws into
// pages already in place instead of taking a fault for each one. A buffer
// of exactly `width` x `height` made afterwards (on any thread) takes the
// prepared memory; other sizes allocate as before. One range is kept:
// preparing another size gives the last one back first. The calling thread
// populates the range itself (writing no byte, so the memory stays zeroed);
// a small size, below the one pixel memory is mapped for, prepares nothing.
//
// With `fill` (a pixel as a buffer stores it: B, G, R, A bytes read as one
// little-endian 0xAARRGGBB) every pixel of the range is written with it
// instead, so the frame that follows need not paint a background of that
// value (see `take_untouched_value`). Such memory goes only to a buffer
// made with `PixelStart::any`; a buffer that must start zeroed maps its
// own.
void prepare_pixel_memory(uint32_t width, uint32_t height, std::optional<uint32_t> fill = std::nullopt);
// Gives back memory that `prepare_pixel_memory` made and no buffer took
// (the frame it was for went elsewhere, or never came). Answers the bytes.
size_t drop_prepared_pixel_memory();

// The memory a pack gave up, held until this goes (or `release`): a caller
// on a frame's path returns it to the system once the work waiting for the
// frame is under way, since unmapping a window's pixels takes a while.
class PackedPixelMemory {
 public:
  PackedPixelMemory() = default;
  PackedPixelMemory(const PackedPixelMemory&) = delete;
  PackedPixelMemory& operator=(const PackedPixelMemory&) = delete;
  ~PackedPixelMemory() { release(); }
  void release();
  // The bytes held; 0 when none.
  size_t bytes() const { return bytes_; }

 private:
  friend class PixelBuffer;
  uint8_t* data_ = nullptr;
  size_t bytes_ = 0;
};

// What a new buffer's pixels hold: zeroed (opaque black when opaque), or
// whatever its memory held (a swap chain's buffer, drawn before it is read),
// which lets it take memory prepared with a fill.
enum class PixelStart { zeroed, any };

// Pixel memory owned by one object: zeroed, or opaque black when `opaque`
// (unless made with `PixelStart::any`).
//
// A buffer whose rows are long runs of one value (a frame of a few flat
// colours) can keep those runs instead of its memory (`pack`): the first
// `view` after it makes the pixels again, the same as they were, so a
// reader never sees the difference; until then the buffer takes only what
// its runs take.
class PixelBuffer final : public PixelSource {
 public:
  PixelBuffer(uint32_t width, uint32_t height, bool opaque, PixelStart start = PixelStart::zeroed);
  ~PixelBuffer() override;
  PixelBuffer(const PixelBuffer&) = delete;
  PixelBuffer& operator=(const PixelBuffer&) = delete;

  // The pixels, made again from the runs first when the buffer is packed.
  // Views may be taken on several threads at once. A view may be written
  // through, so the untouched value goes.
  PixelView view() override {
    if (untouched_.load(std::memory_order_relaxed) != kNoUntouched) [[unlikely]] {
      untouched_.store(kNoUntouched, std::memory_order_relaxed);
    }
    uint8_t* data = data_.load(std::memory_order_acquire);
    if (data == nullptr) [[unlikely]] data = make_pixels();
    return {data, width_, height_, stride_};
  }
  // Known only for a buffer that took memory prepared with a fill.
  std::optional<uint32_t> take_untouched_value() override {
    const uint64_t value = untouched_.exchange(kNoUntouched, std::memory_order_relaxed);
    if (value == kNoUntouched) return std::nullopt;
    return static_cast<uint32_t>(value);
  }

  // Gives the memory back and keeps the rows' runs when they take at most
  // a quarter of it (true, also when already packed); false, and nothing
  // changes, otherwise. Only while no other thread reads or writes the
  // pixels and no earlier view is used again. With `freed`, the memory
  // goes there (after what it held is released) instead of back at once.
  bool pack(PackedPixelMemory* freed = nullptr);
  bool packed() const { return data_.load(std::memory_order_acquire) == nullptr; }
  // The size, without making the pixels of a packed buffer.
  uint32_t width() const { return width_; }
  uint32_t height() const { return height_; }
  // Row y's pixels (width x 4 bytes) into `out`, from the runs while
  // packed: reading them so makes no memory.
  void read_row(uint32_t y, uint8_t* out) const {
    if (const uint8_t* data = data_.load(std::memory_order_acquire)) {
      std::memcpy(out, data + static_cast<size_t>(y) * stride_, static_cast<size_t>(width_) * 4);
    } else {
      read_packed_row(y, out);
    }
  }
  // Whether row y of a packed buffer has row y - 1's pixels, told from
  // their runs (false for row 0, a row outside the buffer or a buffer that
  // is not packed). A pack gives equal rows equal runs.
  bool packed_row_repeats(uint32_t y) const;
  // A packed buffer with the same runs (null when this one is not packed).
  Ref<PixelBuffer> packed_copy() const;
  // A buffer of `width` x `height` over the memory a pack of a buffer of
  // that size gave up, its pixels as they were when it was packed (taken
  // from `memory`); null, and `memory` kept, when the sizes differ.
  static Ref<PixelBuffer> over_packed_memory(uint32_t width, uint32_t height, PackedPixelMemory& memory);
  // Row y's runs as (length, value) pairs, each at least one pixel long;
  // only while packed (the runs stay until the next pack).
  std::span<const uint32_t> packed_row(uint32_t y) const {
    const uint32_t first = row_runs_[size_t{2} * y], end = row_runs_[size_t{2} * y + 1];
    return {runs_.data() + static_cast<size_t>(first) * 2, static_cast<size_t>(end - first) * 2};
  }

 private:
  PixelBuffer(uint32_t width, uint32_t height) : width_(width), height_(height), stride_(width * 4) {}
  size_t bytes() const { return static_cast<size_t>(stride_) * height_; }
  uint8_t* make_pixels();
  void read_packed_row(uint32_t y, uint8_t* out) const;

  static constexpr uint64_t kNoUntouched = ~uint64_t{0};

  std::atomic<uint8_t*> data_{nullptr};   // null while packed
  uint32_t width_, height_, stride_;
  // The value every pixel holds until a view is taken; kNoUntouched when
  // not known.
  std::atomic<uint64_t> untouched_{kNoUntouched};
  // While packed: the rows' runs as (length, value) pairs, row y's from
  // pair row_runs_[2y] to pair row_runs_[2y + 1] (a row that repeats the
  // one above shares its pairs). Kept until the next pack, as a view on
  // another thread may be reading them.
  std::vector<uint32_t> runs_;
  std::vector<uint32_t> row_runs_;
};

class Bitmap final : public Image {
 public:
  Bitmap(Ref<gfx::Device> device, Ref<PixelSource> pixels, const BitmapProperties& properties);

  SizeU pixel_size() const;
  SizeF size() const;
  float dpi_x() const { return properties_.dpi_x; }
  float dpi_y() const { return properties_.dpi_y; }
  AlphaMode alpha_mode() const { return properties_.alpha; }
  uint32_t options() const { return properties_.options; }
  // The current pixels, for os/ modules (the flatten step, PNG output) and
  // tests.
  PixelView pixels() const { return pixels_->view(); }
  // The source's untouched value (PixelSource::take_untouched_value).
  std::optional<uint32_t> take_untouched_value() const { return pixels_->take_untouched_value(); }
  const Ref<PixelSource>& pixel_source() const { return pixels_; }

  // Copies premultiplied BGRA rows `pitch` bytes apart into `dest` (the whole
  // bitmap when null). E_INVALIDARG when the rectangle leaves the bitmap or
  // the data is too short.
  HrResult<void> copy_from_memory(const RectU* dest, std::span<const uint8_t> data, uint32_t pitch);
  // Copies the pixels of `source`'s rectangle (all of it when null) to
  // `dest` (the origin when null) in this bitmap; the two may be one.
  // E_INVALIDARG when a rectangle leaves its bitmap,
  // D2DERR_WRONG_RESOURCE_DOMAIN for a bitmap of another device,
  // D2DERR_RECREATE_TARGET on a lost device.
  HrResult<void> copy_from_bitmap(const PointU* dest, const Bitmap& source, const RectU* source_rect);

  // The pixels of a CPU_READ bitmap for reading until `unmap`.
  // E_INVALIDARG for other bitmaps, D2DERR_WRONG_STATE while mapped.
  HrResult<MappedRect> map();
  // D2DERR_WRONG_STATE when not mapped.
  HrResult<void> unmap();
  bool mapped() const { return mapped_; }

 private:
  Ref<PixelSource> pixels_;
  BitmapProperties properties_;
  bool mapped_ = false;
};

// Checks the sizes and makes a bitmap with its own pixels, filled from `data`
// when it is not empty. Fails with D2DERR_RECREATE_TARGET on a lost device,
// D2DERR_MAX_TEXTURE_SIZE_EXCEEDED above gfx::maximum_bitmap_size (before
// allocating), and E_INVALIDARG when the data is too short for the size
// and pitch or the options ask for a CPU-readable target.
HrResult<Ref<Bitmap>> make_bitmap(Ref<gfx::Device> device, SizeU size, std::span<const uint8_t> data, uint32_t pitch,
                                  const BitmapProperties& properties);

}  // namespace os::draw
