// Answers of the script's image info requests: the pixel size of an image
// source, without showing it. The request loads the source on the image
// loader (whose completion comes back to this thread); the answer reaches
// the script as onImageInfo (43) on the root node, tagged with the
// request's id: {id, width, height}, or {id, error}. A window whose surface
// is gone by then gets nothing.
#pragma once

#include <cstdint>
#include <string>
#include <variant>

#include "qel_core/records/element_event.h"
#include "qel_core/records/view_update.h"
#include "qel_platform_windows/image/load.h"

namespace qel_platform_windows::surface {
class Surface;
}

namespace qel_platform_windows::image_info {

// A size: integral pixels, or floating values (a vector image's) that the
// answer rounds.
struct ImageSize {
  bool floating = false;
  int32_t width = 0;
  int32_t height = 0;
  float float_width = 0;
  float float_height = 0;
};
// The size, or the error text.
using ImageInfoResult = std::variant<ImageSize, std::string>;

// A floating dimension as the answer gives it: rounded to the nearest
// integer and kept within [1, 2147483647]; NaN gives 0.
int32_t rounded_dimension(float value);

// The `code` of a failure whose source is an asset address that names no
// file of the assets, so that the script tells it from a decode failure.
inline constexpr char kMissingAssetCode[] = "ENOENT";

// The event's value for a result; a failure carries `code` when it is given.
qel_core::records::FieldList answer_fields(uint32_t request_id, const ImageInfoResult& result,
                                           std::string_view code = {});

// Sends the answer to the surface registered under `window_key`; nothing
// when it is gone.
void answer(uint64_t window_key, uint32_t request_id, const ImageInfoResult& result, std::string_view code = {});

// The engine's ImageInfo command {id, uri} for the surface: the surface's
// image loads start the request (`request`). A surface that loads no
// images answers at once that the source is unsupported, so no request
// waits for an answer that never comes; a command without its record is
// dropped with a debug record.
void answer_image_info(surface::Surface& surface, const qel_core::records::ViewCommand& command);

// Starts the load of `source` for the request; the answer follows once it
// finished (at once for a cached or unusable source). UI thread only.
void request(const image::LoadContext& context, uint64_t window_key, uint32_t request_id, const std::string& source);

// Requests still waiting for their load, on this thread.
size_t pending_for_testing();

}  // namespace qel_platform_windows::image_info
