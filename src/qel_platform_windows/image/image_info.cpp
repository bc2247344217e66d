/*
 * Turns a script's request for an image's size into a load and sends one ImageInfo event back
 * through the window's surface. A command goes from answer_image_info to the surface's image
 * loads, while request starts the load and its completion converts the result and calls answer.
 * The handles of unfinished loads sit in a per-thread table, so request and its completion must
 * run on the same thread.
 */
#include "qel_platform_windows/image/image_info.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>

#include <fmt/format.h>

#include "qel_core/access/asset_path.h"
#include "qel_core/messages/op_record.h"
#include "qel_core/records/event_kind.h"
#include "qel_core/records/node_id.h"
#include "qel_platform_windows/image/decode.h"
#include "qel_platform_windows/surface/surface.h"
#include "qel_platform_windows/system/command_payload.h"
#include "qel_platform_windows/view/image_state.h"
#include "qel_util/log.h"

namespace qel_platform_windows::image_info {

namespace rec = qel_core::records;

namespace {

// The loads of the requests waiting for their answer, by a key of their
// own: the entry keeps the load running.
struct PendingInfo {
  uint64_t next = 1;
  std::unordered_map<uint64_t, image::ImageHandle> loads;
};
thread_local PendingInfo t_pending;

ImageInfoResult result_of(const image::ImageResult& loaded) {
  if (const auto* error = std::get_if<std::string>(&loaded)) return *error;
  // The natural size is used because the decoded one can differ: a 100 by 50 vector source decodes
  // at 128 here, yet answers 100 by 50.
  const image::NaturalSize& natural = std::get<image::CacheHit>(loaded).natural_size;
  if (natural.kind == image::NaturalSize::Kind::vector) {
    return ImageSize{.floating = true, .float_width = natural.vector_width, .float_height = natural.vector_height};
  }
  // Capped before the cast, since a larger unsigned value would turn negative.
  return ImageSize{.width = static_cast<int32_t>(std::min<uint32_t>(natural.width, INT32_MAX)),
                   .height = static_cast<int32_t>(std::min<uint32_t>(natural.height, INT32_MAX))};
}

}  // namespace

int32_t rounded_dimension(float value) {
  // NaN passes through the clamp, and casting it to an integer is undefined.
  if (std::isnan(value)) return 0;
  const double r = std::clamp(std::round(static_cast<double>(value)), 1.0, 2147483648.0);
  // 2147483520 is the largest float below 2^31, so only the clamp's upper bound exceeds it, and
  // that bound does not fit an int32_t. For example, 0.4 gives 1, 2.5 gives 3 and 3e9 gives
  // INT32_MAX.
  return r > 2147483520.0 ? INT32_MAX : static_cast<int32_t>(r);
}

rec::FieldList answer_fields(uint32_t request_id, const ImageInfoResult& result, std::string_view code) {
  rec::FieldList fields;
  fields.fields.push_back({"id", static_cast<double>(request_id)});
  if (const auto* size = std::get_if<ImageSize>(&result)) {
    const int32_t w = size->floating ? rounded_dimension(size->float_width) : size->width;
    const int32_t h = size->floating ? rounded_dimension(size->float_height) : size->height;
    fields.fields.push_back({"width", static_cast<double>(w)});
    fields.fields.push_back({"height", static_cast<double>(h)});
  } else {
    fields.fields.push_back({"error", std::get<std::string>(result)});
    // A code that comes with a size is ignored.
    if (!code.empty()) fields.fields.push_back({"code", std::string(code)});
  }
  return fields;
}

void answer(uint64_t window_key, uint32_t request_id, const ImageInfoResult& result, std::string_view code) {
  // Looked up only now, by key, because the window may have closed while the load ran.
  const surface::SurfaceRef surface = surface::surface_for_window(window_key);
  if (!surface) return;
  surface::send_engine_event(*surface, rec::kRootNode, rec::EventKind::ImageInfo,
                             answer_fields(request_id, result, code));
}

void answer_image_info(surface::Surface& surface, const rec::ViewCommand& command) {
  const auto* info = system::boxed_payload<qel_core::messages::TextCommand>(command);
  if (info == nullptr) {
    QEL_DEBUG(image::kLogTarget, "image info: a request without its source is dropped");
    return;
  }
  if (surface.image_loads == nullptr) {
    surface::send_engine_event(surface, rec::kRootNode, rec::EventKind::ImageInfo,
                               answer_fields(info->id, fmt::format(image::kUnsupportedSource, info->text)));
    return;
  }
  surface.image_loads->request_image_info(info->id, info->text);
}

// A size probe on the script's behalf is the least urgent load: it never
// raises the priority of a view's load of the same source that it joins.
constexpr uint8_t kImageInfoPriority = 0;

void request(const image::LoadContext& context, uint64_t window_key, uint32_t request_id, const std::string& source) {
  // Taken before the load starts, because the completion captures it and may run before load_image
  // returns.
  const uint64_t key = t_pending.next++;
  // An asset address whose file is missing fails with its code (the load
  // says why in its text).
  const std::optional<std::string_view> unresolved = qel_core::style::unresolved_asset_reason(context.assets, source);
  const bool missing =
      unresolved && *unresolved == qel_core::access::error_text(qel_core::access::AssetPathError::Missing);
  std::optional<image::ImageHandle> handle = image::load_image(
      context, {.text = source}, {.width = 0, .height = 0, .scale = 1}, true, kImageInfoPriority,
      [key, window_key, request_id, missing](image::ImageResult loaded) {
        // Erases nothing when the completion ran inside load_image, as no handle was stored yet.
        t_pending.loads.erase(key);
        answer(window_key, request_id, result_of(loaded), missing ? kMissingAssetCode : "");
      });
  // No handle means the completion has already run, so nothing is left pending. Otherwise the
  // handle must be kept: destroying it cancels the load and the request would get no answer.
  if (handle) t_pending.loads.emplace(key, std::move(*handle));
}

size_t pending_for_testing() { return t_pending.loads.size(); }

}  // namespace qel_platform_windows::image_info
