// Menu and tray icons: an application's RGBA image of any size made into
// the small square bitmap the system shows beside a menu item or in the
// tray. The image is scaled to fit with its aspect ratio kept (each output
// pixel the area-weighted mean of the source pixels it covers, every byte
// averaged on its own, alpha included), centred, transparent elsewhere.
// Tinting template icons is the callers' step. Any thread.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace qel_core::image {

// side × side × 4 bytes in the source's byte order (4 bytes a pixel, rows
// top to bottom, no padding). A zero width or height, or fewer bytes than
// the size needs, gives the fully transparent square; a side of 0 gives
// nothing.
std::vector<std::uint8_t> fit_square(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                                     std::uint32_t side);

}  // namespace qel_core::image
