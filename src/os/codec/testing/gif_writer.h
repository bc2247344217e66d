// For tests: GIF files written with giflib's own encoder, frame by frame.
#pragma once

#include <gif_lib.h>

#include <cstdint>
#include <vector>

namespace os::codec::testing {

// One GIF frame: its rectangle in palette indices, its disposal, delay
// (centiseconds) and transparent index (-1: none).
struct GifFrame {
  int left, top, width, height;
  std::vector<GifByteType> indices;
  int disposal = DISPOSAL_UNSPECIFIED, delay = 0, transparent = -1;
};

inline int write_bytes(GifFileType* gif, const GifByteType* data, int length) {
  auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
  out->insert(out->end(), data, data + length);
  return length;
}

// A GIF with a four-colour palette (red, green, blue, white).
inline std::vector<uint8_t> gif_of(int width, int height, const std::vector<GifFrame>& frames, int loops = -1) {
  std::vector<uint8_t> out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, write_bytes, &error);
  const GifColorType colours[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 255}};
  ColorMapObject* map = GifMakeMapObject(4, colours);
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, width, height, 2, 0, map);
  if (loops >= 0) {
    EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE);
    EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0");
    const GifByteType loop[3] = {1, static_cast<GifByteType>(loops & 0xFF), static_cast<GifByteType>(loops >> 8)};
    EGifPutExtensionBlock(gif, 3, loop);
    EGifPutExtensionTrailer(gif);
  }
  for (const GifFrame& f : frames) {
    GraphicsControlBlock gcb{f.disposal, false, f.delay, f.transparent};
    GifByteType ext[4];
    const size_t n = EGifGCBToExtension(&gcb, ext);
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(n), ext);
    EGifPutImageDesc(gif, f.left, f.top, f.width, f.height, false, nullptr);
    std::vector<GifByteType> line = f.indices;
    for (int y = 0; y < f.height; ++y) EGifPutLine(gif, line.data() + y * f.width, f.width);
  }
  EGifCloseFile(gif, &error);
  GifFreeMapObject(map);
  return out;
}

}  // namespace os::codec::testing
