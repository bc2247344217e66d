// JPEG through libjpeg-turbo. Its errors long-jump out of the decoder, so
// the frame the rows go into is owned outside the setjmp frame.
#include <algorithm>
#include <climits>
#include <csetjmp>

#include <fmt/core.h>

#include "os/codec/formats.h"
#include "os/codec/libraries.h"

namespace os::codec::detail {
namespace {

struct ErrorManager {
  jpeg_error_mgr base;
  std::jmp_buf jump;
  char text[JMSG_LENGTH_MAX] = "";
};

void on_error(j_common_ptr info) {
  auto* errors = reinterpret_cast<ErrorManager*>(info->err);
  (*info->err->format_message)(info, errors->text);
  std::longjmp(errors->jump, 1);
}

void on_message(j_common_ptr, int) {}  // warnings are not printed

struct Decompress {
  const JpegLibrary& jpeg;
  jpeg_decompress_struct info{};
  ~Decompress() { jpeg.jpeg_destroy_decompress(&info); }
};

}  // namespace

std::expected<Frame, std::string> read_jpeg(std::span<const uint8_t> bytes, draw::SizeU at_least) {
  std::string missing;
  const JpegLibrary* jpeg = jpeg_library(&missing);
  if (!jpeg) return std::unexpected(fmt::format("JPEG: {}", missing));
  Decompress d{*jpeg};
  ErrorManager errors;
  Frame frame;
  std::string failure;
  d.info.err = jpeg->jpeg_std_error(&errors.base);
  errors.base.error_exit = on_error;
  errors.base.emit_message = on_message;
  if (setjmp(errors.jump)) return std::unexpected(fmt::format("JPEG: {}", errors.text));
  jpeg->create_decompress(&d.info);
  jpeg->jpeg_mem_src(&d.info, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg->jpeg_read_header(&d.info, TRUE);
  if (too_large(d.info.image_width, d.info.image_height)) {
    return std::unexpected(fmt::format("JPEG: {}", too_large_text(d.info.image_width, d.info.image_height)));
  }
  // CMYK and YCCK come out as CMYK (Adobe's inverted form) and are made RGB
  // here; everything else libjpeg-turbo writes as RGBA itself.
  const bool cmyk = d.info.jpeg_color_space == JCS_CMYK || d.info.jpeg_color_space == JCS_YCCK;
  d.info.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  if (at_least.width > 0 && at_least.height > 0) {
    // The scaled side is ceil(side * n / 8).
    auto covers = [](uint64_t side, uint32_t n, uint32_t want) { return (side * n + 7) / 8 >= want; };
    uint32_t n = 1;
    while (n < 8 && !(covers(d.info.image_width, n, at_least.width) && covers(d.info.image_height, n, at_least.height)))
      ++n;
    d.info.scale_num = n;
    d.info.scale_denom = 8;
  }
  jpeg->jpeg_calc_output_dimensions(&d.info);
  // The frame is charged first; libjpeg's working memory (a progressive
  // file's coefficient buffers above all, taken in jpeg_start_decompress)
  // may use what the budget has left. Without a backing store, libjpeg
  // refuses an image that needs more.
  if (auto refused = charge(uint64_t{d.info.output_width} * d.info.output_height * 4)) {
    return std::unexpected(fmt::format("JPEG: {}", *refused));
  }
  d.info.mem->max_memory_to_use = static_cast<long>(std::min<uint64_t>(budget_left(), LONG_MAX));
  jpeg->jpeg_start_decompress(&d.info);
  frame = rgba_frame(d.info.output_width, d.info.output_height);
  while (d.info.output_scanline < d.info.output_height) {
    JSAMPROW row = frame.pixels.data() + static_cast<size_t>(d.info.output_scanline) * frame.stride;
    jpeg->jpeg_read_scanlines(&d.info, &row, 1);
  }
  jpeg->jpeg_finish_decompress(&d.info);
  if (cmyk) {
    for (size_t i = 0; i + 3 < frame.pixels.size(); i += 4) {
      uint8_t* p = frame.pixels.data() + i;
      const uint32_t k = p[3];
      p[0] = static_cast<uint8_t>(p[0] * k / 255);
      p[1] = static_cast<uint8_t>(p[1] * k / 255);
      p[2] = static_cast<uint8_t>(p[2] * k / 255);
      p[3] = 255;
    }
  }
  return frame;
}

}  // namespace os::codec::detail
