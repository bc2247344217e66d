// Decoded frames as bitmaps of the UI thread's drawing device. Each UI
// thread keeps one bitmap per frame id, stamped with the device generation
// it was made under, so a frame shown every tick is uploaded once and made
// again after a device loss. The first bitmap of a frame is charged to its
// cache entry, so the cache's budget also covers these copies. When a frame
// (or its image in the cache) goes, every UI thread that holds a bitmap of
// it is told, through a closure posted to its dispatcher window, to drop it:
// a bitmap is always released on the thread that made it.
#pragma once

#include <cstddef>
#include <cstdint>

#include <optional>

#include "os/draw/device_context.h"
#include "os/draw/effects.h"
#include "qel_platform_windows/image/decode.h"

namespace qel_platform_windows::image {

inline constexpr char kCannotCreateBitmap[] = "image: cannot create a {}x{} bitmap: {}";
inline constexpr char kCannotCreateEffects[] = "image: cannot create effects: {}";
// How many effected copies (tint and blur) of one frame a thread keeps.
inline constexpr size_t kEffectsPerFrame = 4;

// The frame's bitmap for this thread's device, made on first use; null when
// it cannot be made (logged; the next draw tries again). UI thread only.
os::Ref<os::draw::Bitmap> frame_bitmap(ImageFrame& frame, os::draw::DeviceContext& context);

// The frame through the tint (0xRRGGBBAA: every pixel takes its colour and
// keeps its alpha times the tint's) and a Gaussian blur of standard
// deviation `sigma` (frame pixels). Kept beside the frame's bitmap per
// (tint, sigma), up to kEffectsPerFrame copies (the one drawn longest ago
// makes room), each charged once to the frame's cache entry. Null, with
// "image: cannot create effects: {}" logged, when it cannot be made.
os::Ref<os::draw::Bitmap> effect_bitmap(ImageFrame& frame, os::draw::DeviceContext& context,
                                        std::optional<uint32_t> tint, float sigma);
size_t effect_bitmaps_for_testing(uint64_t id);

// The colour matrix of a tint.
os::draw::ColorMatrix tint_matrix(uint32_t rgba);

// Tells every UI thread that holds a bitmap of the frame to drop it; the
// second call for a frame posts nothing. Any thread.
void release_frame_bitmaps(ImageFrame& frame);

// Drops this thread's bitmap of the frame id; no entry, no effect.
void drop_frame_bitmap(uint64_t id);

// Releases every bitmap made for a frame (the render-cache purge).
void purge_frame_bitmaps();
size_t frame_bitmaps_for_testing();
bool holds_frame_bitmap_for_testing(uint64_t id);

}  // namespace qel_platform_windows::image
