// The PNG of a composed window frame (the compositor's frame files).
//
// Frames are written often, on the compositor's thread, so they take the
// fastest compression level and no row filter: a UI frame is mostly runs of
// one colour and rows that repeat earlier rows, which the compressor matches
// in the pixels as they are. `encode_png` keeps its difference filter, so
// the images it writes for the script keep their bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "os/codec/codec.h"

namespace os::codec {

// As `encode_png` (the same checks and errors), with the frame settings.
HrResult<std::vector<uint8_t>> encode_frame_png(const FrameView& frame);

}  // namespace os::codec
