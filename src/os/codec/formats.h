// The format readers behind os/codec's entry points: each decodes one
// container to straight RGBA with its own error texts, checking the
// dimensions before it allocates pixel memory.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>

#include "os/codec/codec.h"

namespace os::codec::detail {

// width x height x 4 above this fails before any pixel memory is taken.
inline constexpr uint64_t kMaxPixelBytes = uint64_t{1} << 31;

inline bool too_large(uint64_t width, uint64_t height) { return width * height * 4 > kMaxPixelBytes; }
std::string too_large_text(uint64_t width, uint64_t height);

// A straight RGBA frame of the size, zeroed; the caller checked the size
// and charged the budget.
Frame rgba_frame(uint32_t width, uint32_t height);

// The decode budget (codec.h): a charge counts memory the decode is about
// to take and answers the refusal's text instead when it would pass the
// budget; a release gives back what a decode freed before its end.
std::optional<std::string> charge(uint64_t bytes);
void release(uint64_t bytes);
uint64_t budget_left();
std::string over_budget_text(uint64_t need, uint64_t limit);
// A zeroed straight RGBA frame, its size checked and charged.
std::expected<Frame, std::string> budget_frame(uint32_t width, uint32_t height);

// Why a frame cannot be encoded as PNG (premultiplied, empty, or fewer
// bytes than its rows need; or the encode fault point's code), or none.
std::optional<Error> refuse_encode(const FrameView& frame);

std::optional<ContainerFormat> sniff(std::span<const uint8_t> bytes);

std::expected<Frame, std::string> read_png(std::span<const uint8_t> bytes);
// With `at_least` set, the decoder's DCT scaling gives the smallest of its
// sizes (an eighth to the whole, in eighths) at or above it on both sides.
std::expected<Frame, std::string> read_jpeg(std::span<const uint8_t> bytes, draw::SizeU at_least = {});
// With `at_least` set (no larger than the image on either side), an
// opaque still is shrunk by the decoder to exactly that size; an image
// with alpha or an animation decodes whole.
std::expected<Frame, std::string> read_webp(std::span<const uint8_t> bytes, draw::SizeU at_least = {});
// A still WebP whose header declares no alpha.
bool webp_is_opaque_still(std::span<const uint8_t> bytes);
// The first frame, composed on the logical screen.
std::expected<Frame, std::string> read_gif(std::span<const uint8_t> bytes);
std::expected<Frame, std::string> read_bmp(std::span<const uint8_t> bytes);
// The largest entry (the first of equal sizes) of an icon file.
std::expected<Frame, std::string> read_ico_largest(std::span<const uint8_t> bytes);

}  // namespace os::codec::detail
