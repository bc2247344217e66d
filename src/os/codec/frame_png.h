// The PNG of a composed window frame (the compositor's frame files).
//
// Frames are written often, on the compositor's thread, so they have a
// writer of their own (frame_png.cpp): unfiltered rows in one fixed-code
// deflate block whose matches are whole repeated rows, runs of one pixel,
// the pixel above and the last pixel of the same colour, which a UI frame
// is made of. `encode_png` keeps libpng with its difference filter, so the
// images it writes for the script keep their bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "os/codec/codec.h"

namespace os::codec {

// As `encode_png` (the same checks and errors): an 8-bit RGBA PNG of the
// frame's pixels.
HrResult<std::vector<uint8_t>> encode_frame_png(const FrameView& frame);

}  // namespace os::codec
