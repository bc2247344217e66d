// Offscreen canvas PNG encoding: the job step of the "qel-canvas-encode"
// worker and the encoding itself.
//
// The UI thread reads a canvas's pixels back (premultiplied BGRA, rows top
// to bottom without padding), puts one job into the worker's slot and wakes
// it; the worker takes the job (the slot's lock is held only for that),
// encodes it and posts the result to the dispatcher window that asked,
// where it becomes the canvas-image event of the requesting surface
// (canvas/encode_result.h). The encoding un-premultiplies the pixels in
// place and writes a PNG with the system codec; every failure becomes an
// error result with its message, never a missing answer.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "os/window/window.h"

namespace qel_platform_windows::canvas_encode {

inline constexpr char kEncodeFailed[] = "the image could not be encoded: {}";
inline constexpr char kThreadName[] = "qel-canvas-encode";

struct EncodeJob {
  std::vector<uint8_t> pixels;  // premultiplied BGRA
  int32_t width = 0;
  int32_t height = 0;
  os::window::Hwnd target{};  // the asking UI thread's dispatcher window
  uint64_t surface_key = 0;
  uint32_t request_id = 0;
};

// The worker's pending job: at most one; taking it empties the slot.
struct JobSlot {
  std::mutex mutex;
  std::optional<EncodeJob> job;  // guarded by mutex
};

struct EncodeResult {
  uint64_t kind = 0;  // canvas::kResultFile or canvas::kResultError
  std::vector<uint8_t> bytes;
};

// Straight from premultiplied alpha, in place: each colour byte c of a
// pixel whose alpha a is neither 0 nor 255 becomes min(255, (c × 255 +
// a / 2) / a). Only whole pixels are visited.
void unpremultiply(std::span<uint8_t> pixels);

// Encodes premultiplied BGRA rows as a PNG file; consumes the pixels.
EncodeResult encode_png(std::vector<uint8_t> pixels, int32_t width, int32_t height);

// The worker's step: takes the slot's job, if any, encodes it and posts the
// result to the job's window. Releases the slot reference at the end.
void run_job(std::shared_ptr<JobSlot> slot);

}  // namespace qel_platform_windows::canvas_encode
