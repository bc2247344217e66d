// The system-codec role: decoders and bitmap sources over the format
// readers, with HRESULT failures. A source decodes on first use and keeps
// the result; a corrupt image answers 0 x 0 and fails at copy_pixels.
#include <cstring>
#include <memory>

#include "os/codec/codec.h"
#include "os/codec/formats.h"
#include "os/utf.h"

namespace os::codec {
namespace detail {
// These declarations must match their definitions exactly: a changed parameter type would declare
// a separate overload, and the mismatch would surface only at link time.
std::expected<Ref<AnimationSource>, std::string> open_gif_animation(std::span<const uint8_t> bytes);
std::expected<Ref<AnimationSource>, std::string> open_webp_animation(std::span<const uint8_t> bytes);
uint32_t count_gif_frames(std::span<const uint8_t> bytes);
uint32_t count_webp_frames(std::span<const uint8_t> bytes);
}  // namespace detail

std::expected<Ref<AnimationSource>, std::string> open_animation(std::span<const uint8_t> bytes, AnimationKind kind) {
  // Empty input fails here with the not-recognised text, before either reader sees it. Past this
  // point every kind other than gif goes to the WebP reader.
  if (bytes.empty()) return std::unexpected(std::string(kNotRecognised));
  DecodeScope scope;
  return kind == AnimationKind::gif ? detail::open_gif_animation(bytes) : detail::open_webp_animation(bytes);
}

namespace {

// A decoded (or failed) frame behind the bitmap-source interface.
class FrameSource final : public BitmapSource {
 public:
  // Takes the error as readily as the frame, so building a source never fails; the methods below
  // decide what a failed decode looks like to the caller.
  explicit FrameSource(std::expected<Frame, std::string> frame) : frame_(std::move(frame)) {}

  draw::SizeU size() override { return frame_ ? draw::SizeU{frame_->width, frame_->height} : draw::SizeU{}; }
  // After a failed decode this still answers rgba_straight, so the format alone does not tell a
  // caller that pixels exist.
  PixelFormat format() override { return frame_ ? frame_->format : PixelFormat::rgba_straight; }

  HrResult<void> copy_pixels(const draw::RectU* rect, uint32_t stride, std::span<uint8_t> out) override {
    if (!frame_) return hr_error(WINCODEC_ERR_BADIMAGE, utf16_lossy(frame_.error()));
    const draw::RectU r = rect ? *rect : draw::RectU{0, 0, frame_->width, frame_->height};
    // Left against right and top against bottom come first because the sizes below are unsigned
    // subtractions: a reversed rectangle would wrap to a huge row or height.
    if (r.left > r.right || r.top > r.bottom || r.right > frame_->width || r.bottom > frame_->height) {
      return hr_error(E_INVALIDARG);
    }
    const size_t row = static_cast<size_t>(r.right - r.left) * 4;
    // An empty rectangle succeeds whatever the stride and buffer. It has to leave here, since the
    // height minus one in the next check would wrap for zero rows.
    if (r.bottom == r.top || row == 0) return {};
    // The last row needs only its pixels, not a full stride. A 3 x 2 rectangle with stride 16 has
    // a row of 12 bytes and needs 16 * 1 + 12 = 28 bytes, not 32.
    if (stride < row || out.size() < static_cast<size_t>(stride) * (r.bottom - r.top - 1) + row) {
      return hr_error(E_INVALIDARG);
    }
    for (uint32_t y = r.top; y < r.bottom; ++y) {
      std::memcpy(out.data() + static_cast<size_t>(y - r.top) * stride,
                  frame_->pixels.data() + static_cast<size_t>(y) * frame_->stride + r.left * 4, row);
    }
    return {};
  }

  // The pointer refers into this source and is valid only while the source lives; null means the
  // decode failed.
  const Frame* decoded_frame() override { return frame_ ? &*frame_ : nullptr; }

 private:
  std::expected<Frame, std::string> frame_;
};

// The still or animation decode of one frame, done when first asked for.
class LazySource final : public BitmapSource {
 public:
  LazySource(std::shared_ptr<const std::vector<uint8_t>> bytes, ContainerFormat format, uint32_t index)
      : bytes_(std::move(bytes)), format_(format), index_(index) {}

  draw::SizeU size() override { return decoded().size(); }
  PixelFormat format() override { return decoded().format(); }
  HrResult<void> copy_pixels(const draw::RectU* rect, uint32_t stride, std::span<uint8_t> out) override {
    return decoded().copy_pixels(rect, stride, out);
  }
  const Frame* decoded_frame() override { return decoded().decoded_frame(); }
  // Reduced only while nothing is decoded: a held frame is read as it is.
  std::optional<std::expected<Frame, std::string>> decode_reduced(draw::SizeU at_least) override {
    // Later frames are excluded because they come from stepping the animation, not from
    // decode_raster. The reduced result is not stored in decoded_, so a later size() or
    // copy_pixels() still runs the full decode.
    if (decoded_ || index_ != 0 || !decodes_reduced(*bytes_)) return std::nullopt;
    DecodeScope scope;
    return decode_raster(*bytes_, at_least);
  }

 private:
  // Every accessor goes through here, so even size() or format() triggers the decode. A failure is
  // kept as well, inside the FrameSource, and is not tried again.
  FrameSource& decoded() {
    if (!decoded_) decoded_ = make_ref<FrameSource>(decode());
    return *decoded_;
  }

  std::expected<Frame, std::string> decode() const {
    DecodeScope scope;
    if (index_ == 0) return decode_raster(*bytes_);
    // Later frames: the animation's canvas after that many steps, the
    // canvas handed out for the last alone.
    auto animation = open_animation(*bytes_, format_ == ContainerFormat::gif ? AnimationKind::gif : AnimationKind::webp);
    if (!animation) return std::unexpected(animation.error());
    // The loop has no bound of its own and ends by returning: at the wanted frame, on an error, or
    // at the end of the animation. For index 2 the calls are skip, skip, next.
    for (uint32_t i = 0;; ++i) {
      AnimationStep step = i == index_ ? (*animation)->next() : (*animation)->skip();
      if (step.kind == AnimationStep::Kind::error) return std::unexpected(step.error);
      if (step.kind == AnimationStep::Kind::end) return std::unexpected(std::string("the frame does not exist"));
      if (i == index_) {
        // The canvas outlives the animation that made it, so its bytes are charged before it is
        // handed out; a refusal becomes the decode's error.
        if (auto refused = detail::charge(step.frame.canvas.pixels.size())) return std::unexpected(std::move(*refused));
        // The explicit move is needed: the canvas is a member of step, not a local variable, so a
        // plain return would copy all its pixels.
        return std::move(step.frame.canvas);
      }
    }
  }

  // Ownership is shared with the decoder and its other sources, so a source can still decode after
  // its decoder is gone.
  std::shared_ptr<const std::vector<uint8_t>> bytes_;
  ContainerFormat format_;
  uint32_t index_;
  // Null until the first use; decode_reduced reads this to tell whether a full decode has already
  // been held.
  Ref<FrameSource> decoded_;
};

class ContainerDecoder final : public Decoder {
 public:
  ContainerDecoder(std::shared_ptr<const std::vector<uint8_t>> bytes, ContainerFormat format, uint32_t frames)
      : bytes_(std::move(bytes)), format_(format), frames_(frames) {}
  ContainerFormat format() const override { return format_; }
  uint32_t frame_count() const override { return frames_; }
  // Nothing is decoded here, so a corrupt image still yields a source and reports its error later.
  // Each call makes a new source: asking twice for one index decodes twice if both are used.
  HrResult<Ref<BitmapSource>> frame(uint32_t index) override {
    if (index >= frames_) return hr_error(E_INVALIDARG);
    return Ref<BitmapSource>(make_ref<LazySource>(bytes_, format_, index));
  }

 private:
  std::shared_ptr<const std::vector<uint8_t>> bytes_;
  ContainerFormat format_;
  uint32_t frames_;
};

// The frames of an animated GIF or WebP, counted from the container's
// records without decoding any (at most kMaxAnimationSteps); 1 for a still
// or a file that cannot be read (its decode reports why).
uint32_t count_frames(std::span<const uint8_t> bytes, ContainerFormat format) {
  // The floor of 1 keeps index 0 valid in ContainerDecoder::frame, which is how an unreadable file
  // gets as far as the decode that explains the failure.
  if (format == ContainerFormat::gif) return std::max<uint32_t>(detail::count_gif_frames(bytes), 1);
  if (format == ContainerFormat::webp) return std::max<uint32_t>(detail::count_webp_frames(bytes), 1);
  return 1;
}

HrResult<Ref<BitmapSource>> from_frame(std::expected<Frame, std::string> frame) {
  return Ref<BitmapSource>(make_ref<FrameSource>(std::move(frame)));
}

// The whole source as a frame of its format (its own frame when it holds
// one, else a copy).
std::expected<Frame, std::string> read_all(BitmapSource& source) {
  if (const Frame* held = source.decoded_frame()) {
    if (auto refused = detail::charge(held->pixels.size())) return std::unexpected(std::move(*refused));
    return *held;
  }
  const draw::SizeU size = source.size();
  // The product is taken in 64 bits: 65536 x 65536 x 4 would wrap to 0 in 32 bits and be charged
  // as nothing.
  if (auto refused = detail::charge(uint64_t{size.width} * size.height * 4)) return std::unexpected(std::move(*refused));
  Frame frame;
  frame.width = size.width;
  frame.height = size.height;
  frame.stride = size.width * 4;
  frame.format = source.format();
  frame.pixels.resize(static_cast<size_t>(frame.stride) * size.height);
  if (auto copied = source.copy_pixels(nullptr, frame.stride, frame.pixels); !copied) {
    return std::unexpected(utf8_lossy(copied.error().description));
  }
  return frame;
}

}  // namespace

uint32_t count_animation_frames(std::span<const uint8_t> bytes, AnimationKind kind) {
  return count_frames(bytes, kind == AnimationKind::gif ? ContainerFormat::gif : ContainerFormat::webp);
}

// The bytes are copied, so the caller may release its buffer on return. Sniffing comes before the
// copy, so unrecognised input costs no allocation.
HrResult<Ref<Decoder>> create_decoder(std::span<const uint8_t> bytes) {
  if (auto code = os::testing::take_fault(kFaultCreateDecoder, "")) return hr_error(HResult{static_cast<int32_t>(*code)});
  const std::optional<ContainerFormat> format = detail::sniff(bytes);
  if (!format) return hr_error(WINCODEC_ERR_COMPONENTNOTFOUND, u"no imaging component recognises these bytes");
  auto copy = std::make_shared<const std::vector<uint8_t>>(bytes.begin(), bytes.end());
  // Counted before the return statement, which moves copy away and leaves it null.
  const uint32_t frames = count_frames(*copy, *format);
  return Ref<Decoder>(make_ref<ContainerDecoder>(std::move(copy), *format, frames));
}

// bgra_premultiplied is the only target accepted. The result is a new source holding its own
// pixels, independent of the one passed in.
HrResult<Ref<BitmapSource>> convert(BitmapSource& source, PixelFormat format) {
  if (auto code = os::testing::take_fault(kFaultConvert, "")) return hr_error(HResult{static_cast<int32_t>(*code)});
  if (format != PixelFormat::bgra_premultiplied) return hr_error(E_INVALIDARG);
  DecodeScope scope;
  // A held frame is converted in place of going through read_all, which would first make and
  // charge a full copy of it.
  if (const Frame* held = source.decoded_frame()) {
    // The premultiplied copy is held beside the straight one.
    if (auto refused = detail::charge(uint64_t{held->width} * held->height * 4)) {
      return hr_error(E_OUTOFMEMORY, utf16_lossy(*refused));
    }
    return from_frame(to_premultiplied_bgra(*held));
  }
  auto frame = read_all(source);
  if (!frame) return hr_error(WINCODEC_ERR_BADIMAGE, utf16_lossy(frame.error()));
  // read_all has charged the straight pixels; this is a second charge, for the premultiplied
  // output that exists beside them.
  if (auto refused = detail::charge(uint64_t{frame->width} * frame->height * 4)) {
    return hr_error(E_OUTOFMEMORY, utf16_lossy(*refused));
  }
  return from_frame(to_premultiplied_bgra(*frame));
}

HrResult<Ref<BitmapSource>> scale(BitmapSource& source, uint32_t width, uint32_t height, ScaleMode mode) {
  if (auto code = os::testing::take_fault(kFaultScale, "")) return hr_error(HResult{static_cast<int32_t>(*code)});
  if (width == 0 || height == 0) return hr_error(E_INVALIDARG);
  if (detail::too_large(width, height)) return hr_error(E_OUTOFMEMORY);
  DecodeScope scope;
  // Only the output is charged here, before any decoding, so a refused size costs no decode;
  // read_all charges the input separately.
  if (auto refused = detail::charge(uint64_t{width} * height * 4)) return hr_error(E_OUTOFMEMORY, utf16_lossy(*refused));
  // Shrinking a source not decoded yet decodes it no larger than needed
  // where its format can; the area average does the rest.
  std::optional<std::expected<Frame, std::string>> reduced;
  // Only fant asks for a reduced decode; the other modes sample the full-size picture. An empty
  // answer falls back to read_all, but a reduced decode that ran and failed is final.
  if (mode == ScaleMode::fant) reduced = source.decode_reduced({width, height});
  auto frame = reduced ? std::move(*reduced) : read_all(source);
  if (!frame) return hr_error(WINCODEC_ERR_BADIMAGE, utf16_lossy(frame.error()));
  const Frame& in = *frame;
  // Keeps the in.width - 1 and in.height - 1 below from wrapping.
  if (in.width == 0 || in.height == 0) return hr_error(WINCODEC_ERR_BADIMAGE);
  // A reduced decode may already be the size asked for.
  if (reduced && in.width == width && in.height == height) return from_frame(std::move(*frame));
  // Both sides must shrink or stay equal. Fant that enlarges either one, such as 100 x 100 to 50 x
  // 200, drops through to the bilinear path.
  if (mode == ScaleMode::fant && width <= in.width && height <= in.height) {
    return from_frame(downscale_area_average(in, width, height));
  }
  Frame out;
  out.width = width;
  out.height = height;
  out.stride = width * 4;
  out.format = in.format;
  out.pixels.resize(static_cast<size_t>(out.stride) * height);
  // Source pixels per output pixel on each axis; above 1 when shrinking, below 1 when enlarging.
  const double sx = static_cast<double>(in.width) / width, sy = static_cast<double>(in.height) / height;
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t* d = out.pixels.data() + static_cast<size_t>(y) * out.stride;
    for (uint32_t x = 0; x < width; ++x, d += 4) {
      if (mode == ScaleMode::nearest) {
        // Truncation picks the source pixel: from width 4 to 2, sx is 2 and outputs 0 and 1 read
        // columns 0 and 2. The minimum keeps a rounded-up product inside the row.
        const uint32_t ix = std::min(in.width - 1, static_cast<uint32_t>(x * sx));
        const uint32_t iy = std::min(in.height - 1, static_cast<uint32_t>(y * sy));
        std::memcpy(d, in.pixels.data() + static_cast<size_t>(iy) * in.stride + ix * 4, 4);
        continue;
      }
      // Bilinear between the four source pixels around the centre.
      const double fx = std::clamp((x + 0.5) * sx - 0.5, 0.0, in.width - 1.0);
      const double fy = std::clamp((y + 0.5) * sy - 0.5, 0.0, in.height - 1.0);
      const uint32_t x0 = static_cast<uint32_t>(fx), y0 = static_cast<uint32_t>(fy);
      // On the last column or row both neighbours are the same pixel, so nothing past the edge is
      // read.
      const uint32_t x1 = std::min(in.width - 1, x0 + 1), y1 = std::min(in.height - 1, y0 + 1);
      const double tx = fx - x0, ty = fy - y0;
      const uint8_t* p00 = in.pixels.data() + static_cast<size_t>(y0) * in.stride + x0 * 4;
      const uint8_t* p01 = in.pixels.data() + static_cast<size_t>(y0) * in.stride + x1 * 4;
      const uint8_t* p10 = in.pixels.data() + static_cast<size_t>(y1) * in.stride + x0 * 4;
      const uint8_t* p11 = in.pixels.data() + static_cast<size_t>(y1) * in.stride + x1 * 4;
      for (int c = 0; c < 4; ++c) {
        // Blends along x in the upper and lower rows, then along y between the two. All four
        // channels are treated alike, so the channel order does not matter and the input's format
        // carries over.
        const double top = p00[c] + (p01[c] - p00[c]) * tx, bottom = p10[c] + (p11[c] - p10[c]) * tx;
        // The added 0.5 makes the truncating cast round to nearest: 10 and 20 blended at 0.25 give
        // 12.5, stored as 13.
        d[c] = static_cast<uint8_t>(std::clamp(top + (bottom - top) * ty + 0.5, 0.0, 255.0));
      }
    }
  }
  return from_frame(std::move(out));
}

}  // namespace os::codec
