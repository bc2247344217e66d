// Web images: the image loader's web addresses fetched through the network
// layer's requests (a "qel-fetch" thread each), within the application's
// network grant: the host patterns of the script's own requests, checked
// again at every redirect hop (followed here, up to the same limit). A body is kept in memory up to 256 MiB;
// an answer other than 2xx fails with its status.
#pragma once

#include <cstdint>
#include <memory>

#include "qel_core/image/loader.h"
#include "qel_engine/manifest_readers.h"

namespace qel_platform_windows::image {

inline constexpr char kNetworkNotGranted[] = "network access to {} is not granted";
inline constexpr char kHttpStatus[] = "HTTP {} for {}";
inline constexpr char kWebImageTooLarge[] = "the image at {} is larger than {} MiB";
inline constexpr uint64_t kMaxWebImageBytes = 268'435'456;

std::shared_ptr<qel_core::image::loader::WebLoader> make_web_loader(qel_engine::manifest::Capabilities capabilities);

}  // namespace qel_platform_windows::image
