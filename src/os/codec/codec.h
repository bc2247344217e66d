// Image encoding and decoding.
//
// `encode_png` writes 8-bit RGBA PNG from straight (not premultiplied) BGRA
// or RGBA rows. `decode_raster` is the general raster decoder: it tells the
// format from the bytes (PNG, JPEG, GIF, WebP, BMP, ICO), converts every
// layout (grey, grey-alpha, RGB, palette, 16-bit, interlaced, CMYK) to
// straight RGBA, and answers errors as text ("not a recognised image",
// "PNG: ...", "JPEG: ...", ...). `create_decoder` is the system codec: the
// same formats behind decoder and bitmap-source objects with HRESULT
// failures. Dimensions are checked before any pixel memory is allocated:
// width x height x 4 above 2^31 fails.
#pragma once

#include <algorithm>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "os/draw/types.h"
#include "os/ref.h"
#include "os/status.h"
#include "os/testing/fault.h"

namespace os::codec {

inline constexpr os::testing::FaultPoint kFaultEncodePng{"os::codec::encode_png"};
inline constexpr os::testing::FaultPoint kFaultCreateDecoder{"os::codec::create_decoder"};
inline constexpr os::testing::FaultPoint kFaultConvert{"os::codec::convert"};
inline constexpr os::testing::FaultPoint kFaultScale{"os::codec::scale"};
inline constexpr HResult WINCODEC_ERR_BADIMAGE{static_cast<int32_t>(0x88982F60u)};
inline constexpr HResult WINCODEC_ERR_COMPONENTNOTFOUND{static_cast<int32_t>(0x88982F50u)};

enum class ContainerFormat { png, jpeg, gif, webp, bmp, ico };

enum class PixelFormat { bgra_premultiplied, bgra_straight, rgba_straight };

struct Frame {
  std::vector<uint8_t> pixels;
  uint32_t width = 0, height = 0, stride = 0;
  PixelFormat format = PixelFormat::rgba_straight;
};

// Rows owned elsewhere.
struct FrameView {
  std::span<const uint8_t> pixels;
  uint32_t width = 0, height = 0, stride = 0;
  PixelFormat format = PixelFormat::bgra_straight;
};

inline constexpr char kNotRecognised[] = "not a recognised image";

// Premultiplied input is refused (E_INVALIDARG): callers un-premultiply first.
HrResult<std::vector<uint8_t>> encode_png(const FrameView& frame);
HrResult<std::vector<uint8_t>> encode_png(const Frame& frame);

std::expected<Frame, std::string> decode_raster(std::span<const uint8_t> bytes);
// The same, reduced while decoding where the format allows to the
// smallest size it can give at or above `at_least` on both sides: JPEG's
// DCT scaling (an eighth to the whole, in eighths), an opaque still WebP's
// scaled decode (exactly `at_least`, when that is no larger than the
// image); other formats decode whole.
std::expected<Frame, std::string> decode_raster(std::span<const uint8_t> bytes, draw::SizeU at_least);
// Whether the bytes are an opaque still that `decode_raster(bytes,
// at_least)` decodes reduced (every JPEG; a WebP still without alpha):
// shrinking such an image before premultiplying it changes no pixel.
bool decodes_reduced(std::span<const uint8_t> bytes);

// The pixel size an image's header gives (PNG, JPEG, GIF, WebP, BMP, ICO:
// its largest entry), without decoding its pixels; none when the header
// cannot be read.
std::optional<draw::SizeU> probe_size(std::span<const uint8_t> bytes);

// Premultiplied BGRA from a frame of any format, by (c * a + 127) / 255.
Frame to_premultiplied_bgra(const Frame& frame);

// A smaller frame (each side at most the source's) by averaging the source
// area under each target pixel; the format is kept.
Frame downscale_area_average(const Frame& frame, uint32_t width, uint32_t height);
Frame downscale_area_average(const FrameView& frame, uint32_t width, uint32_t height);
// Brings `out`, made by `downscale_area_average` from an earlier state of
// `in` (same sizes), up to date after the source rectangle `changed` of
// `in` changed: only the target pixels over that rectangle are recomputed,
// to the bytes a whole reduction of `in` gives.
void update_area_average(const FrameView& in, Frame& out, const draw::RectU& changed);

// ---- The memory budget of a decode
//
// Everything one decode holds at once counts against one budget: its
// frames (the straight and the premultiplied copy alike), every icon entry,
// an animation's canvases and the JPEG library's working memory. A decode
// that would pass it fails with a text naming the size it needed, before
// that memory is taken. The budget is per decode: the outermost
// `DecodeScope` open on the thread, or each entry point's own.
inline constexpr uint64_t kDefaultDecodeBudget = uint64_t{1} << 31;

// The budget of each decode in the process; 0 restores the default (the
// fuzz build's is 512 MiB, so that the fuzzer's memory limit of 2 GiB finds
// a decode that takes more than its budget).
void set_decode_budget(uint64_t bytes);
uint64_t decode_budget();

// While it lives, every decode on this thread counts against one budget
// (scopes opened inside it share the outer one's).
class DecodeScope {
 public:
  DecodeScope();
  ~DecodeScope();
  DecodeScope(const DecodeScope&) = delete;
  DecodeScope& operator=(const DecodeScope&) = delete;

  // Counts memory the caller takes for the decode; the refusal's text when
  // it would pass the budget (nothing is counted then).
  std::optional<std::string> charge(uint64_t bytes);
  uint64_t used() const;

 private:
  bool outermost_;
};

// ---- The system codec

class BitmapSource : public RefCounted {
 public:
  // 0 x 0 for an image that does not decode.
  virtual draw::SizeU size() = 0;
  // Copies the rectangle (the whole image for null) as 32-bit rows of the
  // source's format; E_INVALIDARG for a rectangle outside the image or a
  // short buffer, WINCODEC_ERR_BADIMAGE for a truncated or corrupt image.
  virtual HrResult<void> copy_pixels(const draw::RectU* rect, uint32_t stride, std::span<uint8_t> out) = 0;
  virtual PixelFormat format() = 0;
  // The decoded frame itself when the source holds one, so that converting
  // and scaling read it without a copy; null otherwise.
  virtual const Frame* decoded_frame() { return nullptr; }
  // A decode of the source reduced while decoding to a size at or above
  // `at_least` on both sides, for a source not decoded yet whose bytes
  // decode reduced (`decodes_reduced`); none otherwise.
  virtual std::optional<std::expected<Frame, std::string>> decode_reduced(draw::SizeU) { return std::nullopt; }
};

class Decoder : public RefCounted {
 public:
  virtual ContainerFormat format() const = 0;
  virtual uint32_t frame_count() const = 0;
  virtual HrResult<Ref<BitmapSource>> frame(uint32_t index) = 0;
};

// WINCODEC_ERR_COMPONENTNOTFOUND for bytes of no known format.
HrResult<Ref<Decoder>> create_decoder(std::span<const uint8_t> bytes);
// The source as premultiplied BGRA.
HrResult<Ref<BitmapSource>> convert(BitmapSource& source, PixelFormat format);
enum class ScaleMode { fant, linear, nearest };
// Fant: area averaging down (bilinear up); E_INVALIDARG for a zero side.
HrResult<Ref<BitmapSource>> scale(BitmapSource& source, uint32_t width, uint32_t height, ScaleMode mode);

// ---- Animations (GIF, WebP)

enum class AnimationKind { gif, webp };

struct AnimationFrame {
  // The whole canvas after disposal and blending, straight RGBA (empty
  // from `skip`).
  Frame canvas;
  uint32_t left = 0, top = 0;
  // The part of the canvas this step changed: the previous frame's
  // disposal and this frame's rectangle (the whole canvas where the
  // decoder does not tell). A source's canvas is transparent (every byte
  // 0) before its first step, so the first step's rectangle holds every
  // pixel that is not.
  draw::RectU changed;
  uint32_t delay_numerator = 0, delay_denominator = 1;  // seconds
};

struct AnimationStep {
  enum class Kind { frame, end, error } kind = Kind::end;
  AnimationFrame frame;
  std::string error;
};

class AnimationSource : public RefCounted {
 public:
  virtual uint32_t loop_count() const = 0;  // 0 = forever
  virtual draw::SizeU canvas_size() const = 0;
  virtual AnimationStep next() = 0;
  // Steps past the next frame as `next` does (its delay, the end or an
  // error alike) without handing out its canvas: for a caller that drops
  // the frame, such as one counting delays or seeking a later frame.
  virtual AnimationStep skip() = 0;
  // The canvas as the last step left it (straight RGBA), read in place:
  // valid until the next step or the source's end.
  virtual FrameView canvas() const = 0;
};

// An animation's canvases and frame data together may take at most this
// much memory (GIF: the canvas, its saved copy and a frame's indices; WebP:
// the decoder's two canvases and the frame handed out).
inline constexpr uint64_t kAnimationMemoryLimit = 50'000'000;
// At most this many frames are counted or stepped through, and at most
// `composed_pixel_limit()` pixels composed or copied over all steps of one
// source (a GIF composes only each frame's rectangle and copies the canvas
// for `next` alone; a WebP's decoder composes and copies the whole canvas
// each step): a file of many frames on a large canvas cannot make its
// decode take minutes.
inline constexpr uint32_t kMaxAnimationSteps = 10'000;
inline constexpr uint64_t kMaxComposedPixels = uint64_t{1} << 31;
// The pixels one animation source may compose or copy: those whose RGBA
// bytes fit the decode budget, at most kMaxComposedPixels. The walk is held
// to the budget as a decode's memory is, so that a smaller budget ends a
// long walk sooner (the default budget's is 2^29 pixels).
uint64_t composed_pixel_limit();

// Fails for a WebP still ("not an animation"), which callers then decode
// as a still; a GIF of one image opens with one frame.
std::expected<Ref<AnimationSource>, std::string> open_animation(std::span<const uint8_t> bytes, AnimationKind kind);

// The frames of an animated GIF or WebP, counted from the container's
// records without decoding any (at most kMaxAnimationSteps); 1 for a still
// or bytes that cannot be read. A walk may end sooner, on a frame that
// does not decode.
uint32_t count_animation_frames(std::span<const uint8_t> bytes, AnimationKind kind);

// ---- gzip

// The inflated bytes of a gzip stream, at most `limit` of them (more is
// cut off, `*truncated` tells); "malformed gzip data" for a corrupt or
// unfinished stream unless `partial_ok`, which keeps what came before it.
std::expected<std::vector<uint8_t>, std::string> inflate_gzip(std::span<const uint8_t> bytes, size_t limit,
                                                              bool partial_ok = false, bool* truncated = nullptr);

// ---- Icons and SVG

struct IconEntry {
  uint32_t width = 0, height = 0;
  Frame frame;  // premultiplied BGRA
};
std::expected<std::vector<IconEntry>, std::string> read_ico(std::span<const uint8_t> bytes);

// The size of an SVG document in its own units (CSS pixels), or the
// parser's text when it cannot be read.
std::expected<draw::SizeF, std::string> svg_document_size(std::span<const uint8_t> document);

// Why a document was not drawn: its raster was refused before any drawing
// (an empty target, past the pixel cap or the decode budget), or the
// renderer failed on the document. `text` carries the "SVG: " prefix.
struct SvgRenderError {
  enum class Kind { refused, renderer };
  Kind kind = Kind::renderer;
  std::string text;
};

// Draws the document into a transparent width x height buffer under the
// transform (premultiplied BGRA). No external resource (file, URL) loads.
std::expected<Frame, SvgRenderError> render_svg(std::span<const uint8_t> document, const draw::Matrix3x2& transform,
                                                uint32_t width, uint32_t height);

// Premultiplied from straight, per channel (c * a + 127) / 255.
inline uint8_t premultiply(uint8_t c, uint8_t a) { return static_cast<uint8_t>((c * a + 127u) / 255u); }

// Straight from premultiplied, per channel (c * 255 + a / 2) / a; alpha 0
// gives 0.
inline uint8_t unpremultiply(uint8_t c, uint8_t a) {
  return a == 0 ? 0 : static_cast<uint8_t>(std::min<uint32_t>(255, (c * 255u + a / 2u) / a));
}

}  // namespace os::codec
