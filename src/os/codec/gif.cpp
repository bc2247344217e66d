// GIF through giflib's record reader; disposal and compositing are ours.
// Records are read one at a time (never the whole file at once), so every
// frame's size is checked against the memory limit before its rows are
// read.
#include <algorithm>
#include <cstring>

#include <fmt/core.h>

#include "os/codec/formats.h"
#include "os/codec/libraries.h"

namespace os::codec {
namespace {

struct Input {
  std::vector<uint8_t> bytes;
  size_t offset = 0;
};

// The library, once open() or count_images() has found it loaded.
const detail::GifLibrary& gif_lib() { return *detail::gif_library(nullptr); }

int read_input(GifFileType* gif, GifByteType* out, int length) {
  auto* in = static_cast<Input*>(gif->UserData);
  const size_t n = std::min<size_t>(static_cast<size_t>(std::max(length, 0)), in->bytes.size() - in->offset);
  if (n == 0) return 0;
  std::memcpy(out, in->bytes.data() + in->offset, n);
  in->offset += n;
  return static_cast<int>(n);
}

// Reads an image's descriptor into gif->Image. giflib also appends a copy
// of it (and of its colour table) to the file's list of saved images, one
// reallocation a frame, which no caller here reads: the list is dropped
// again at once, so that walking or counting n frames neither holds n
// records nor copies the list n times over (quadratic in frames where the
// reallocation cannot grow in place).
int read_image_desc(GifFileType* gif) {
  const int result = gif_lib().DGifGetImageDesc(gif);
  gif_lib().GifFreeSavedImages(gif);
  // The list is empty again: the next descriptor is saved at its start.
  gif->ImageCount = 0;
  return result;
}

std::string gif_error(int code) {
  const char* text = gif_lib().GifErrorString(code);
  return fmt::format("GIF: {}", text ? text : "the file cannot be read");
}

class GifAnimation final : public AnimationSource {
 public:
  static std::expected<Ref<GifAnimation>, std::string> open(std::span<const uint8_t> bytes) {
    std::string missing;
    if (!detail::gif_library(&missing)) return std::unexpected(fmt::format("GIF: {}", missing));
    auto self = make_ref<GifAnimation>();
    self->input_.bytes.assign(bytes.begin(), bytes.end());
    int error = 0;
    self->gif_ = gif_lib().DGifOpen(&self->input_, read_input, &error);
    if (!self->gif_) return std::unexpected(gif_error(error));
    const uint32_t w = static_cast<uint32_t>(std::max(0, self->gif_->SWidth));
    const uint32_t h = static_cast<uint32_t>(std::max(0, self->gif_->SHeight));
    if (w == 0 || h == 0) return std::unexpected(std::string("GIF: the logical screen is empty"));
    if (detail::too_large(w, h)) return std::unexpected(fmt::format("GIF: {}", detail::too_large_text(w, h)));
    if (uint64_t{w} * h * 4 > kAnimationMemoryLimit) return std::unexpected(self->over_limit());
    // The canvas and the copy a restore-to-previous frame saves.
    if (auto refused = detail::charge(uint64_t{w} * h * 8)) return std::unexpected(fmt::format("GIF: {}", *refused));
    self->canvas_ = detail::rgba_frame(w, h);
    // The records before the first image (the loop count among them), so
    // that the source knows its loop count before its first step.
    if (auto failed = self->read_to_image()) return std::unexpected(*failed);
    return self;
  }

  // The images of the file, counted by reading their records and skipping
  // their compressed data (nothing is decoded or composed), at most
  // kMaxAnimationSteps; 0 when the file cannot be read.
  static uint32_t count_images(std::span<const uint8_t> bytes) {
    if (!detail::gif_library(nullptr)) return 0;
    Input input;
    input.bytes.assign(bytes.begin(), bytes.end());
    int error = 0;
    GifFileType* gif = gif_lib().DGifOpen(&input, read_input, &error);
    if (!gif) return 0;
    uint32_t images = 0;
    for (bool more = true; more && images < kMaxAnimationSteps;) {
      GifRecordType type;
      if (gif_lib().DGifGetRecordType(gif, &type) == GIF_ERROR) break;
      if (type == TERMINATE_RECORD_TYPE) break;
      if (type == IMAGE_DESC_RECORD_TYPE) {
        if (read_image_desc(gif) == GIF_ERROR) break;
        int code_size = 0;
        GifByteType* block = nullptr;
        if (gif_lib().DGifGetCode(gif, &code_size, &block) == GIF_ERROR) break;
        while (block != nullptr && more) more = gif_lib().DGifGetCodeNext(gif, &block) != GIF_ERROR;
        if (more) ++images;
      } else if (type == EXTENSION_RECORD_TYPE) {
        int code = 0;
        GifByteType* data = nullptr;
        if (gif_lib().DGifGetExtension(gif, &code, &data) == GIF_ERROR) break;
        while (data != nullptr && more) more = gif_lib().DGifGetExtensionNext(gif, &data) != GIF_ERROR;
      }
    }
    gif_lib().DGifCloseFile(gif, nullptr);
    return images;
  }

  ~GifAnimation() override {
    if (gif_) gif_lib().DGifCloseFile(gif_, nullptr);
  }

  uint32_t loop_count() const override { return loop_count_; }
  draw::SizeU canvas_size() const override { return {canvas_.width, canvas_.height}; }

  // Reads records up to the next image and composes it.
  AnimationStep next() override { return step(true); }
  AnimationStep skip() override { return step(false); }
  FrameView canvas() const override {
    return {canvas_.pixels, canvas_.width, canvas_.height, canvas_.stride, canvas_.format};
  }
  // The canvas itself, for a caller done with the source (a still keeps
  // its first frame's canvas without copying it).
  Frame take_canvas() { return std::move(canvas_); }

 private:
  std::string over_limit() const {
    return fmt::format("GIF: the animation needs more than {} bytes", kAnimationMemoryLimit);
  }

  AnimationStep step(bool with_canvas) {
    if (!at_image_ && !done_) {
      if (auto failed = read_to_image()) return fail(*failed);
    }
    if (done_) return {};
    at_image_ = false;
    return read_image(with_canvas);
  }

  AnimationStep fail(std::string text) {
    done_ = true;
    AnimationStep step;
    step.kind = AnimationStep::Kind::error;
    step.error = std::move(text);
    return step;
  }

  // Reads records up to the next image's descriptor (at_image_) or the end
  // (done_).
  std::optional<std::string> read_to_image() {
    while (!at_image_ && !done_) {
      GifRecordType type;
      if (gif_lib().DGifGetRecordType(gif_, &type) == GIF_ERROR) return gif_error(gif_->Error);
      if (type == TERMINATE_RECORD_TYPE) done_ = true;
      if (type == IMAGE_DESC_RECORD_TYPE) at_image_ = true;
      if (type == EXTENSION_RECORD_TYPE) {
        if (auto failed = read_extension()) return failed;
      }
    }
    return std::nullopt;
  }

  std::optional<std::string> read_extension() {
    int code = 0;
    GifByteType* data = nullptr;
    if (gif_lib().DGifGetExtension(gif_, &code, &data) == GIF_ERROR) return gif_error(gif_->Error);
    bool netscape = false;
    if (data && code == GRAPHICS_EXT_FUNC_CODE && data[0] >= 4) {
      gif_lib().DGifExtensionToGCB(data[0], data + 1, &control_);
      has_control_ = true;
    } else if (data && code == APPLICATION_EXT_FUNC_CODE && data[0] == 11 &&
               std::memcmp(data + 1, "NETSCAPE2.0", 11) == 0) {
      netscape = true;
    }
    while (data) {
      if (gif_lib().DGifGetExtensionNext(gif_, &data) == GIF_ERROR) return gif_error(gif_->Error);
      if (netscape && data && data[0] >= 3 && data[1] == 1) loop_count_ = data[2] | (data[3] << 8);
    }
    return std::nullopt;
  }

  AnimationStep read_image(bool with_canvas) {
    if (read_image_desc(gif_) == GIF_ERROR) return fail(gif_error(gif_->Error));
    const GifImageDesc& d = gif_->Image;
    const uint32_t fw = static_cast<uint32_t>(std::max(0, d.Width)), fh = static_cast<uint32_t>(std::max(0, d.Height));
    const uint64_t need = uint64_t{canvas_.width} * canvas_.height * 4 * 2 + uint64_t{fw} * fh;
    if (need > kAnimationMemoryLimit) return fail(over_limit());
    // The frame's rectangle clipped to the logical screen: a frame that
    // lies wholly outside it draws nothing and disposes of nothing.
    const uint32_t left = std::min(static_cast<uint32_t>(std::max(0, d.Left)), canvas_.width);
    const uint32_t top = std::min(static_cast<uint32_t>(std::max(0, d.Top)), canvas_.height);
    const uint32_t right = static_cast<uint32_t>(std::min<uint64_t>(canvas_.width, uint64_t{left} + fw));
    const uint32_t bottom = static_cast<uint32_t>(std::min<uint64_t>(canvas_.height, uint64_t{top} + fh));
    // A step composes the frame's rectangle (and may save and restore it)
    // and copies the canvas when it hands it out: the steps of one source
    // are capped, in number and in pixels composed or copied.
    composed_ += uint64_t{fw} * fh + (with_canvas ? uint64_t{canvas_.width} * canvas_.height : 0);
    if (++steps_ > kMaxAnimationSteps || composed_ > composed_limit_) {
      return fail(fmt::format("GIF: the animation has more than {} frames or composes more than {} pixels",
                              kMaxAnimationSteps, composed_limit_));
    }
    const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif_->SColorMap;
    if (!map) return fail("GIF: a frame has no colour table");
    rows_.resize(static_cast<size_t>(fw) * fh);
    if (d.Interlace) {
      static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
      for (int pass = 0; pass < 4; ++pass) {
        for (uint32_t y = kStart[pass]; y < fh; y += kStep[pass]) {
          if (gif_lib().DGifGetLine(gif_, rows_.data() + static_cast<size_t>(y) * fw, static_cast<int>(fw)) ==
            GIF_ERROR) {
            return fail(gif_error(gif_->Error));
          }
        }
      }
    } else {
      for (uint32_t y = 0; y < fh; ++y) {
        if (gif_lib().DGifGetLine(gif_, rows_.data() + static_cast<size_t>(y) * fw, static_cast<int>(fw)) ==
            GIF_ERROR) {
          return fail(gif_error(gif_->Error));
        }
      }
    }

    // The previous frame's disposal, then this frame over the canvas.
    draw::RectU changed{left, top, right, bottom};
    if (pending_disposal_ == DISPOSE_BACKGROUND || pending_disposal_ == DISPOSE_PREVIOUS) {
      const draw::RectU& r = pending_rect_;
      if (r.left < r.right && r.top < r.bottom) {
        changed = changed.left < changed.right && changed.top < changed.bottom
                      ? draw::RectU{std::min(changed.left, r.left), std::min(changed.top, r.top),
                                    std::max(changed.right, r.right), std::max(changed.bottom, r.bottom)}
                      : r;
      }
    }
    dispose_previous();
    const int disposal = has_control_ ? control_.DisposalMode : DISPOSAL_UNSPECIFIED;
    const draw::RectU rect{left, top, right, bottom};
    // Restoring to the previous canvas puts back what this frame covers.
    if (disposal == DISPOSE_PREVIOUS) save_rect(rect);
    const int transparent = has_control_ ? control_.TransparentColor : NO_TRANSPARENT_COLOR;
    for (uint32_t y = 0; top + y < bottom; ++y) {
      for (uint32_t x = 0; left + x < right; ++x) {
        const int index = rows_[static_cast<size_t>(y) * fw + x];
        if (index == transparent || index >= map->ColorCount) continue;
        const GifColorType c = map->Colors[index];
        uint8_t* p = canvas_.pixels.data() + static_cast<size_t>(top + y) * canvas_.stride + (left + x) * 4;
        p[0] = c.Red;
        p[1] = c.Green;
        p[2] = c.Blue;
        p[3] = 255;
      }
    }
    pending_disposal_ = disposal;
    pending_rect_ = rect;

    AnimationStep step;
    step.kind = AnimationStep::Kind::frame;
    if (with_canvas) step.frame.canvas = canvas_;
    step.frame.left = left;
    step.frame.top = top;
    step.frame.changed = changed;
    step.frame.delay_numerator = has_control_ ? static_cast<uint32_t>(std::max(0, control_.DelayTime)) : 0;
    step.frame.delay_denominator = 100;
    has_control_ = false;
    return step;
  }

  uint8_t* canvas_row(uint32_t y, uint32_t x) { return canvas_.pixels.data() + static_cast<size_t>(y) * canvas_.stride + x * 4; }

  // The canvas rows under the rectangle, kept for a restore. An empty
  // rectangle (a frame clipped away by the screen) keeps nothing.
  void save_rect(const draw::RectU& r) {
    saved_.clear();
    if (r.left >= r.right || r.top >= r.bottom) return;
    const size_t row = static_cast<size_t>(r.right - r.left) * 4;
    saved_.resize(row * (r.bottom - r.top));
    for (uint32_t y = r.top; y < r.bottom; ++y) std::memcpy(saved_.data() + (y - r.top) * row, canvas_row(y, r.left), row);
  }

  void dispose_previous() {
    const draw::RectU& r = pending_rect_;
    const size_t row = static_cast<size_t>(r.right - r.left) * 4;
    if (r.left >= r.right || r.top >= r.bottom) {
      // Nothing drawn, nothing to put back.
    } else if (pending_disposal_ == DISPOSE_BACKGROUND) {
      // Restoring to the background leaves the area transparent.
      for (uint32_t y = r.top; y < r.bottom; ++y) std::memset(canvas_row(y, r.left), 0, row);
    } else if (pending_disposal_ == DISPOSE_PREVIOUS && saved_.size() == row * (r.bottom - r.top)) {
      for (uint32_t y = r.top; y < r.bottom; ++y) std::memcpy(canvas_row(y, r.left), saved_.data() + (y - r.top) * row, row);
    }
    pending_disposal_ = DISPOSAL_UNSPECIFIED;
  }

  Input input_;
  GifFileType* gif_ = nullptr;
  Frame canvas_;
  std::vector<uint8_t> saved_;  // the rows under a restore-to-previous frame, before it
  std::vector<GifByteType> rows_;
  GraphicsControlBlock control_{};
  bool has_control_ = false;
  int pending_disposal_ = DISPOSAL_UNSPECIFIED;
  draw::RectU pending_rect_;
  uint32_t loop_count_ = 0;
  uint32_t steps_ = 0;
  uint64_t composed_ = 0;  // canvas pixels composed over all steps
  uint64_t composed_limit_ = composed_pixel_limit();
  bool at_image_ = false;  // the next record is an image descriptor
  bool done_ = false;
};

}  // namespace

namespace detail {

std::expected<Frame, std::string> read_gif(std::span<const uint8_t> bytes) {
  auto source = GifAnimation::open(bytes);
  if (!source) return std::unexpected(source.error());
  AnimationStep step = (*source)->skip();
  if (step.kind == AnimationStep::Kind::error) return std::unexpected(step.error);
  if (step.kind == AnimationStep::Kind::end) return std::unexpected(std::string("GIF: the file has no image"));
  // The still is the canvas after the first image, taken from the source
  // (its memory counted when the source opened).
  return (*source)->take_canvas();
}

uint32_t count_gif_frames(std::span<const uint8_t> bytes) { return GifAnimation::count_images(bytes); }

std::expected<Ref<AnimationSource>, std::string> open_gif_animation(std::span<const uint8_t> bytes) {
  // A GIF of one image opens too (its source gives one frame); the images
  // are counted without decoding them, to tell a file of none.
  const uint32_t images = GifAnimation::count_images(bytes);
  auto source = GifAnimation::open(bytes);
  if (!source) return std::unexpected(source.error());
  if (images == 0) {
    AnimationStep first = (*source)->next();
    return std::unexpected(first.kind == AnimationStep::Kind::error ? first.error : "GIF: the file has no image");
  }
  return Ref<AnimationSource>(std::move(*source));
}

}  // namespace detail
}  // namespace os::codec
