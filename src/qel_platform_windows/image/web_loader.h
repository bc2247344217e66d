// Web images: the image loader's web addresses fetched on the loader's I/O
// threads through the engine's image fetch (redirects checked hop by hop
// against the application's network grant), through the image disk cache
// when the surface has one. The first address is checked here against the
// same shared grants that the engine's source check read, and refused
// with the engine's text.
#pragma once

#include <memory>
#include <string_view>

#include "qel_core/access/capabilities.h"
#include "qel_core/image/cache/entry.h"
#include "qel_core/image/loader.h"
#include "qel_engine/app.h"

namespace qel_platform_windows::image {

// The refusal subject of a web image outside the network grant (the
// engine's refusal of the same source reads the same).
inline constexpr char kImageWords[] = "the image";

// A loader under `grants` (none: everything is granted), through
// `disk_cache` when given.
std::shared_ptr<qel_core::image::WebLoader> make_web_loader(
    qel_core::access::SharedGrants grants, std::shared_ptr<qel_core::image::cache::ImageDiskCache> disk_cache = {});

// The surface's image disk cache: the folder "images" of the app's cache
// directory (qel_engine::app_data_dir of the data root: below the local data
// folder by default), shared with every surface of the process that names
// the same folder and limit; none when the setting disables it or no cache
// directory can be found.
inline constexpr std::string_view kImageCacheFolder = "images";
std::shared_ptr<qel_core::image::cache::ImageDiskCache> app_disk_cache(const qel_engine::app::AppConfig& config);

}  // namespace qel_platform_windows::image
