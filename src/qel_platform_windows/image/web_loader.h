// Web images: the image loader's web addresses fetched through the network
// layer's requests (a "qel-fetch" thread each), within the application's
// network grant: the application's one shared scope of grants, which the
// engine's source check read before the address came here, checked again
// at every redirect hop (followed here, up to the same limit). A body is kept in memory up to 256 MiB;
// an answer other than 2xx fails with its status.
#pragma once

#include <cstdint>
#include <memory>

#include "qel_core/access/capabilities.h"
#include "qel_core/image/loader.h"

namespace qel_platform_windows::image {

// The refusal subject of a web image outside the network grant (the
// engine's refusal of the same source reads the same).
inline constexpr char kImageWords[] = "the image";
inline constexpr char kHttpStatus[] = "HTTP {} for {}";
inline constexpr char kWebImageTooLarge[] = "the image at {} is larger than {} MiB";
inline constexpr uint64_t kMaxWebImageBytes = 268'435'456;

// A loader under `grants` (none: everything is granted).
std::shared_ptr<qel_core::image::WebLoader> make_web_loader(qel_core::access::SharedGrants grants);

}  // namespace qel_platform_windows::image
