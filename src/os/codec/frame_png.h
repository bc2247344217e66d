// The PNG of a composed window frame (the compositor's frame files).
//
// Frames are written often, on the compositor's thread, so they have a
// writer of their own (frame_png.cpp): unfiltered rows in deflate blocks
// whose matches are whole repeated rows, runs of one pixel, the pixel
// above and the last pixel of the same colour, which a UI frame is made
// of. A frame of 512 Ki pixels or more is written in four bands of rows at
// once (`qel_util::bands`), each band's blocks ending on a byte so that
// the next band's follow them in the one stream; the bands are fixed by
// the frame's height, so its bytes never depend on the threads.
// `encode_png` keeps libpng with its difference filter, so the images it
// writes for the script keep their bytes.
#pragma once

#include <cstdint>
#include <vector>

#include "os/codec/codec.h"

namespace os::draw {
class PixelBuffer;
}  // namespace os::draw

namespace os::codec {

// As `encode_png` (the same checks and errors): an 8-bit RGBA PNG of the
// frame's pixels. Premultiplied BGRA is taken too: its rows are made
// straight one at a time, and the PNG is the one their straight copy makes.
HrResult<std::vector<uint8_t>> encode_frame_png(const FrameView& frame);

// Rows read one at a time (a packed buffer's, made from its runs as each
// is read), for a frame that is not held whole anywhere.
struct FrameRows {
  uint32_t width = 0, height = 0;
  PixelFormat format = PixelFormat::bgra_straight;
  // Writes row y's width x 4 bytes into `out`.
  void (*read_row)(const void* context, uint32_t y, uint8_t* out) = nullptr;
  const void* context = nullptr;
  // Optional: true when row y (from 1) is known to have row y - 1's bytes,
  // which the writer then neither reads nor compares (false when unsure).
  bool (*row_repeats)(const void* context, uint32_t y) = nullptr;
};

// The same PNG as the frame whose rows these are; E_INVALIDARG for a zero
// size or no reader.
HrResult<std::vector<uint8_t>> encode_frame_png(const FrameRows& frame);

// The PNG of a packed buffer (`draw::PixelBuffer::pack`, a chain's first
// frame) in `format`, written from its runs: a row that repeats the one
// above is known from them and never made. E_INVALIDARG when the buffer is
// not packed.
HrResult<std::vector<uint8_t>> encode_packed_frame_png(const draw::PixelBuffer& buffer, PixelFormat format);

}  // namespace os::codec
