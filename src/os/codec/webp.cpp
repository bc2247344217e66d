// WebP through libwebp: stills with the simple decoder, animations with the
// demuxer's animation decoder (which blends and disposes for us).
#include <algorithm>
#include <cstring>

#include <fmt/core.h>

#include "os/codec/formats.h"
#include "os/codec/libraries.h"

namespace os::codec {
namespace detail {

// Reads the header first and then takes one of three ways: the first frame of an animation, a
// still scaled down while decoding, or a still decoded whole. `at_least` is only a hint, so
// callers must read the size from the returned frame; a zero width or height asks for the full
// size.
std::expected<Frame, std::string> read_webp(std::span<const uint8_t> bytes, draw::SizeU at_least) {
  std::string missing;
  const WebpLibrary* webp = webp_library(&missing);
  if (!webp) return std::unexpected(fmt::format("WebP: {}", missing));
  WebPBitstreamFeatures features;
  if (webp->get_features(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK) {
    return std::unexpected(std::string("WebP: not a valid image"));
  }
  // The header's dimensions are checked before they are cast to unsigned and before a frame is
  // allocated for them.
  if (too_large(features.width, features.height)) {
    return std::unexpected(fmt::format("WebP: {}", too_large_text(features.width, features.height)));
  }
  if (features.has_animation) {
    // The first frame of an animation.
    auto animation = open_animation(bytes, AnimationKind::webp);
    if (!animation) return std::unexpected(animation.error());
    AnimationStep step = (*animation)->next();
    if (step.kind != AnimationStep::Kind::frame) return std::unexpected(fmt::format("WebP: {}", step.error));
    // The frame's pixels are a copy separate from the decoder's canvases, so their bytes are
    // charged on their own before the frame is handed out.
    if (auto refused = charge(step.frame.canvas.pixels.size())) return std::unexpected(fmt::format("WebP: {}", *refused));
    return std::move(step.frame.canvas);
  }
  const uint32_t width = static_cast<uint32_t>(features.width), height = static_cast<uint32_t>(features.height);
  // The decoder's own rescaler shrinks rows as they are decoded, to the
  // size asked for exactly; an image with alpha decodes whole (callers
  // shrink it after premultiplying).
  const bool reduced = !features.has_alpha && at_least.width > 0 && at_least.height > 0 &&
                       at_least.width <= width && at_least.height <= height &&
                       (at_least.width < width || at_least.height < height);
  // For an opaque 4000x3000 image, a request for 1000x750 decodes to exactly that, and 1000x3000
  // is also taken as it is, without keeping the proportions. A request for 5000x100 is wider than
  // the image, so the whole 4000x3000 is decoded.
  const draw::SizeU out = reduced ? at_least : draw::SizeU{width, height};
  // The frame must have the size of `out`, since both decoding calls below write straight into its
  // pixels.
  auto allocated = budget_frame(out.width, out.height);
  if (!allocated) return std::unexpected(fmt::format("WebP: {}", allocated.error()));
  Frame frame = std::move(*allocated);
  if (!reduced) {
    // The buffer's size and stride go along, so libwebp fails with null instead of writing past
    // the frame.
    if (!webp->WebPDecodeRGBAInto(bytes.data(), bytes.size(), frame.pixels.data(), frame.pixels.size(),
                                  static_cast<int>(frame.stride))) {
      return std::unexpected(std::string("WebP: the image data is truncated or corrupt"));
    }
    return frame;
  }
  WebPDecoderConfig config;
  // This fills the whole config with defaults, so it must run before any option is set. It fails
  // when the library's decoder ABI does not match the headers.
  if (!webp->init_decoder_config(&config)) return std::unexpected(std::string("WebP: the decoder cannot be set up"));
  config.options.use_scaling = 1;
  config.options.scaled_width = static_cast<int>(out.width);
  config.options.scaled_height = static_cast<int>(out.height);
  config.output.colorspace = MODE_RGBA;
  // With external memory libwebp writes into the frame and allocates no output buffer, so there is
  // none to free afterwards.
  config.output.is_external_memory = 1;
  config.output.u.RGBA.rgba = frame.pixels.data();
  config.output.u.RGBA.stride = static_cast<int>(frame.stride);
  config.output.u.RGBA.size = frame.pixels.size();
  if (webp->WebPDecode(bytes.data(), bytes.size(), &config) != VP8_STATUS_OK) {
    return std::unexpected(std::string("WebP: the image data is truncated or corrupt"));
  }
  return frame;
}

// Only the header is examined, so true does not promise that the pixels will decode. A missing
// library or an unreadable header gives false.
bool webp_is_opaque_still(std::span<const uint8_t> bytes) {
  const WebpLibrary* webp = webp_library(nullptr);
  WebPBitstreamFeatures features;
  return webp && webp->get_features(bytes.data(), bytes.size(), &features) == VP8_STATUS_OK && !features.has_alpha &&
         !features.has_animation;
}

}  // namespace detail

namespace {

// Owns the decoder and the file's bytes, and refers to the library table, which must outlive it.
// Each step moves the decoder forward by one frame; there is no way back to an earlier one.
class WebpAnimation final : public AnimationSource {
 public:
  WebpAnimation(const detail::WebpLibrary& webp, std::vector<uint8_t> bytes, WebPAnimDecoder* decoder,
                WebPAnimInfo info)
      : webp_(webp), bytes_(std::move(bytes)), decoder_(decoder), info_(info) {}
  // The destructor's body runs before the members are destroyed, so the bytes still exist while
  // the decoder is deleted.
  ~WebpAnimation() override { webp_.WebPAnimDecoderDelete(decoder_); }

  // The value comes straight from the file's header, where WebP uses 0 for looping without end.
  uint32_t loop_count() const override { return info_.loop_count; }
  draw::SizeU canvas_size() const override { return {info_.canvas_width, info_.canvas_height}; }

  AnimationStep next() override { return step(true); }
  // A skipped frame is still decoded and composed, since later frames may build on it; just the
  // copy of the canvas is saved. `canvas()` shows the result afterwards.
  AnimationStep skip() override { return step(false); }
  // The decoder's own canvas, which it keeps until its next frame.
  FrameView canvas() const override {
    // Before the first decoded frame the view has the canvas's dimensions but a null pointer and
    // no bytes.
    const size_t stride = size_t{info_.canvas_width} * 4;
    return {{last_pixels_, last_pixels_ ? stride * info_.canvas_height : 0},
            info_.canvas_width, info_.canvas_height, static_cast<uint32_t>(stride), PixelFormat::rgba_straight};
  }

 private:
  AnimationStep step(bool with_canvas) {
    AnimationStep step;
    // After the last frame the step is returned as constructed, with neither a frame nor an error
    // set.
    if (!webp_.WebPAnimDecoderHasMoreFrames(decoder_)) return step;
    // The decoder composes and copies its whole canvas each step: the
    // steps of one source are capped, in number and in pixels composed.
    composed_ += uint64_t{info_.canvas_width} * info_.canvas_height;
    // Both counters rise before the decoder is called, so a step over a limit costs no decoding,
    // and later calls are refused too. A 1000x500 canvas adds 500,000 pixels a step, however small
    // the part that a frame changes.
    if (++steps_ > kMaxAnimationSteps || composed_ > composed_limit_) {
      step.kind = AnimationStep::Kind::error;
      step.error = fmt::format("WebP: the animation has more than {} frames or composes more than {} pixels",
                               kMaxAnimationSteps, composed_limit_);
      return step;
    }
    uint8_t* pixels = nullptr;
    int timestamp = 0;
    if (!webp_.WebPAnimDecoderGetNext(decoder_, &pixels, &timestamp)) {
      step.kind = AnimationStep::Kind::error;
      step.error = "WebP: a frame of the animation is truncated or corrupt";
      return step;
    }
    step.kind = AnimationStep::Kind::frame;
    last_pixels_ = pixels;
    // The decoder does not tell which part it changed, so the whole canvas is reported.
    step.frame.changed = {0, 0, info_.canvas_width, info_.canvas_height};
    if (with_canvas) {
      // The copy is needed because the next step overwrites the decoder's canvas. Its length is
      // taken from the new frame, whose rows must therefore be packed at four bytes a pixel, as
      // the decoder's are.
      step.frame.canvas = detail::rgba_frame(info_.canvas_width, info_.canvas_height);
      std::memcpy(step.frame.canvas.pixels.data(), pixels, step.frame.canvas.pixels.size());
    }
    // Timestamps are the frames' ends in milliseconds.
    step.frame.delay_numerator = static_cast<uint32_t>(std::max(0, timestamp - last_timestamp_));
    // End times of 100 and 250 give delays of 100/1000 and 150/1000 of a second; a timestamp that
    // goes backwards gives 0.
    step.frame.delay_denominator = 1000;
    // Updated for skipped frames as well, so the delay of the next frame does not include theirs.
    last_timestamp_ = timestamp;
    return step;
  }

  const detail::WebpLibrary& webp_;
  std::vector<uint8_t> bytes_;  // the decoder reads from these
  WebPAnimDecoder* decoder_;
  WebPAnimInfo info_;
  int last_timestamp_ = 0;
  const uint8_t* last_pixels_ = nullptr;  // the decoder's canvas after the last step
  uint32_t steps_ = 0;
  uint64_t composed_ = 0;  // canvas pixels composed over all steps
  // Read once, when the source is created, so the limit stays the same through all its steps.
  uint64_t composed_limit_ = composed_pixel_limit();
};

// The memory an animation of the canvas holds: the decoder's own two
// canvases and the copy each step hands out.
uint64_t webp_animation_bytes(uint64_t width, uint64_t height) { return width * height * 4 * 3; }

}  // namespace

namespace detail {

// Checks the size and charges the memory before the bytes are copied and the decoder is created. A
// still image is refused with an error.
std::expected<Ref<AnimationSource>, std::string> open_webp_animation(std::span<const uint8_t> bytes) {
  std::string missing;
  const WebpLibrary* webp = webp_library(&missing);
  if (!webp) return std::unexpected(fmt::format("WebP: {}", missing));
  WebPBitstreamFeatures features;
  if (webp->get_features(bytes.data(), bytes.size(), &features) != VP8_STATUS_OK) {
    return std::unexpected(std::string("WebP: not a valid image"));
  }
  if (!features.has_animation) return std::unexpected(std::string("not an animation"));
  if (too_large(features.width, features.height)) {
    return std::unexpected(fmt::format("WebP: {}", too_large_text(features.width, features.height)));
  }
  // The canvas size is known from the header before the decoder takes any
  // memory for it.
  const uint64_t need = webp_animation_bytes(static_cast<uint32_t>(features.width), static_cast<uint32_t>(features.height));
  // A 1000x500 canvas needs 1000 * 500 * 4 * 3 = 6,000,000 bytes.
  if (need > kAnimationMemoryLimit) {
    return std::unexpected(fmt::format("WebP: the animation needs more than {} bytes", kAnimationMemoryLimit));
  }
  if (auto refused = charge(need)) return std::unexpected(fmt::format("WebP: {}", *refused));
  // The decoder keeps pointers into its input, while the caller's span may end after this call, so
  // the source gets its own copy.
  std::vector<uint8_t> copy(bytes.begin(), bytes.end());
  WebPAnimDecoderOptions options;
  webp->anim_decoder_options_init(&options);
  options.color_mode = MODE_RGBA;
  options.use_threads = 0;
  const WebPData data{copy.data(), copy.size()};
  WebPAnimDecoder* decoder = webp->anim_decoder_new(&data, &options);
  if (!decoder) return std::unexpected(std::string("WebP: the animation cannot be read"));
  WebPAnimInfo info;
  // The decoder reports its own canvas size, which is checked again: a canvas that needs more than
  // the amount charged is refused. No WebpAnimation owns the decoder yet, so it is deleted by hand
  // here.
  if (!webp->WebPAnimDecoderGetInfo(decoder, &info) || too_large(info.canvas_width, info.canvas_height) ||
      webp_animation_bytes(info.canvas_width, info.canvas_height) > need) {
    webp->WebPAnimDecoderDelete(decoder);
    return std::unexpected(std::string("WebP: the animation's canvas cannot be used"));
  }
  // The source takes over the decoder and the bytes. Moving the vector keeps its buffer in place,
  // so the decoder's pointers into it stay valid.
  return Ref<AnimationSource>(make_ref<WebpAnimation>(*webp, std::move(copy), decoder, info));
}

// Parses the container without decoding a frame. The result is 0 when the library is missing or
// the data cannot be parsed, and is capped at the number of steps a source will take.
uint32_t count_webp_frames(std::span<const uint8_t> bytes) {
  const WebpLibrary* webp = webp_library(nullptr);
  if (!webp) return 0;
  const WebPData data{bytes.data(), bytes.size()};
  WebPDemuxer* demux = webp->demux(&data);
  if (!demux) return 0;
  const uint32_t frames = webp->WebPDemuxGetI(demux, WEBP_FF_FRAME_COUNT);
  webp->WebPDemuxDelete(demux);
  return std::min(frames, kMaxAnimationSteps);
}

}  // namespace detail
}  // namespace os::codec
