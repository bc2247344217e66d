// PNG through libpng. libpng reports errors with longjmp, so the functions
// that call it keep every object with a destructor outside the setjmp frame.
#include <png.h>

#include <csetjmp>
#include <cstring>

#include <fmt/core.h>

#include "os/codec/codec.h"
#include "os/codec/formats.h"
#include "os/utf.h"

namespace os::codec {
namespace {

using detail::kMaxPixelBytes;

// The sink libpng writes into. `out` points at the caller's vector, so an error jump leaves the
// bytes owned there.
struct WriteState {
  std::vector<uint8_t>* out;
};

void write_to_vector(png_structp png, png_bytep data, png_size_t length) {
  auto* state = static_cast<WriteState*>(png_get_io_ptr(png));
  state->out->insert(state->out->end(), data, data + length);
}

// The vector needs no flushing, but passing null would make libpng fall back on its default flush,
// which takes the io pointer for a FILE.
void flush_nothing(png_structp) {}

struct ReadState {
  // A borrowed view of the input; `offset` never passes its size, so the subtraction in
  // read_from_span cannot wrap.
  std::span<const uint8_t> bytes;
  size_t offset = 0;
};

void read_from_span(png_structp png, png_bytep data, png_size_t length) {
  auto* state = static_cast<ReadState*>(png_get_io_ptr(png));
  if (state->bytes.size() - state->offset < length) png_error(png, "truncated data");
  std::memcpy(data, state->bytes.data() + state->offset, length);
  state->offset += length;
}

// Keeps libpng's message for the caller instead of printing it.
struct ErrorText {
  char text[200] = "";
};

// Must not return, since libpng doesn't expect to go on after an error. The message is copied
// first, cut to 199 characters, because the jump abandons the calls that raised it.
void on_error(png_structp png, png_const_charp message) {
  auto* error = static_cast<ErrorText*>(png_get_error_ptr(png));
  std::snprintf(error->text, sizeof error->text, "%s", message);
  png_longjmp(png, 1);
}

// Warnings are dropped without stopping the work; libpng's default would print them.
void on_warning(png_structp, png_const_charp) {}

// Writes the rows; false after a libpng error.
bool write_png(const FrameView& frame, std::vector<uint8_t>& out, ErrorText& error) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, on_error, on_warning);
  if (!png) return false;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return false;
  }
  WriteState state{&out};
  // Reached a second time, with 1, when on_error jumps. It has to come before the calls below,
  // which report failure only by that jump; the create calls above return null instead.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, &state, write_to_vector, flush_nothing);
  png_set_IHDR(png, info, frame.width, frame.height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  // The fastest level and one filter instead of trying every filter on
  // every row: the difference to the left, which flat areas compress well
  // with. (Window frames have a writer of their own, frame_png.cpp.)
  png_set_compression_level(png, 1);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_SUB);
  png_write_info(png, info);
  // Rows are handed over as they lie in memory, and libpng swaps blue and red while writing. RGBA
  // frames need no swap.
  if (frame.format == PixelFormat::bgra_straight) png_set_bgr(png);
  for (uint32_t y = 0; y < frame.height; ++y) {
    png_write_row(png, const_cast<png_bytep>(frame.pixels.data() + static_cast<size_t>(y) * frame.stride));
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

// The caller turns both failures into its error text; too_large marks a refusal made here rather
// than by libpng.
enum class ReadStep { ok, failed, too_large };

ReadStep read_png_into(std::span<const uint8_t> bytes, Frame& frame, ErrorText& error) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &error, on_error, on_warning);
  if (!png) return ReadStep::failed;
  png_infop info = png_create_info_struct(png);
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    return ReadStep::failed;
  }
  ReadState state{bytes, 0};
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    return ReadStep::failed;
  }
  png_set_read_fn(png, &state, read_from_span);
  // libpng's own limits are far above ours; ours is checked below.
  png_set_user_limits(png, 0x7FFFFFFF, 0x7FFFFFFF);
  png_read_info(png, info);
  const png_uint_32 width = png_get_image_width(png, info);
  const png_uint_32 height = png_get_image_height(png, info);
  // Multiplied in 64 bits: 50000 x 50000 x 4 is 10,000,000,000, which would wrap to 1,410,065,408
  // in 32 bits.
  if (uint64_t{width} * height * 4 > kMaxPixelBytes) {
    std::snprintf(error.text, sizeof error.text, "image too large (%u x %u)", width, height);
    png_destroy_read_struct(&png, &info, nullptr);
    return ReadStep::too_large;
  }
  // Asked before the pixels are allocated, so a refused image costs no buffer.
  if (auto refused = detail::charge(uint64_t{width} * height * 4)) {
    std::snprintf(error.text, sizeof error.text, "%s", refused->c_str());
    png_destroy_read_struct(&png, &info, nullptr);
    return ReadStep::too_large;
  }
  const int color_type = png_get_color_type(png, info);
  // Palettes become RGB, grey below 8 bits becomes 8, and a tRNS chunk becomes alpha. The later
  // steps bring the rest to four bytes a pixel: 16-bit samples keep their high byte (0xABCD gives
  // 0xAB), and 0xFF is added only where there is no alpha yet.
  png_set_expand(png);
  png_set_strip_16(png);
  if (color_type == PNG_COLOR_TYPE_GRAY || color_type == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xFF, PNG_FILLER_AFTER);
  // 7 for an interlaced image, otherwise 1. Like the transforms, it must be set before
  // png_read_update_info settles the row layout.
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  frame.width = width;
  frame.height = height;
  frame.stride = width * 4;
  frame.format = PixelFormat::rgba_straight;
  frame.pixels.resize(static_cast<size_t>(frame.stride) * height);
  // Each pass goes over the same rows again, filling in pixels the earlier ones left.
  for (int pass = 0; pass < passes; ++pass) {
    for (png_uint_32 y = 0; y < height; ++y) {
      png_read_row(png, frame.pixels.data() + static_cast<size_t>(y) * frame.stride, nullptr);
    }
  }
  // Reads on to the end chunk, so a file cut off after its pixels still fails.
  png_read_end(png, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  return ReadStep::ok;
}

HrResult<std::vector<uint8_t>> encode_with(const FrameView& frame) {
  if (auto refused = detail::refuse_encode(frame)) return std::unexpected(*refused);
  std::vector<uint8_t> out;
  ErrorText error;
  if (!write_png(frame, out, error)) {
    return hr_error(WINCODEC_ERR_BADIMAGE, utf16_lossy(error.text));
  }
  return out;
}

}  // namespace

HrResult<std::vector<uint8_t>> encode_png(const FrameView& frame) { return encode_with(frame); }

HrResult<std::vector<uint8_t>> encode_png(const Frame& frame) {
  return encode_png(FrameView{frame.pixels, frame.width, frame.height, frame.stride, frame.format});
}

namespace detail {

std::optional<Error> refuse_encode(const FrameView& frame) {
  if (auto code = os::testing::take_fault(kFaultEncodePng, "")) return Error{HResult{static_cast<int32_t>(*code)}, {}};
  // PNG stores straight alpha, hence no premultiplied input. Height is tested for zero before
  // `height - 1` is used. The last row may lack its padding: 17 x 5 with stride 80 needs 80 * 4 +
  // 68 = 388 bytes, not 400.
  if (frame.format == PixelFormat::bgra_premultiplied || frame.width == 0 || frame.height == 0 ||
      frame.stride < frame.width * 4 ||
      frame.pixels.size() < static_cast<size_t>(frame.stride) * (frame.height - 1) + frame.width * 4) {
    return Error{E_INVALIDARG, {}};
  }
  return std::nullopt;
}

// On failure the partly filled frame is dropped and only the text is returned.
std::expected<Frame, std::string> read_png(std::span<const uint8_t> bytes) {
  Frame frame;
  ErrorText error;
  if (read_png_into(bytes, frame, error) != ReadStep::ok) return std::unexpected(fmt::format("PNG: {}", error.text));
  return frame;
}

}  // namespace detail

}  // namespace os::codec
