// Image-info requests on the core's side: the image sizes that native code
// asks for through the run queue (task kind 6, `Image.getSize` and
// `Image.prefetch` among them), and those a script sends as the command
// itself under its call id.
//
// A request leaves as the ImageInfo command {id, uri} to the root; while it
// is on its way the core keeps its id in the pending answers, so that only
// the answer to a request that was made settles it. The
// platform answers with onImageInfo (43) on the root: {id, width, height}
// or {id, error}. The answer is the error when there is one, else the size
// (each number rounded to the nearest integer and held to the i32 range,
// NaN 0) when both numbers came, else the error "no size". It settles the
// script's call under the same id: {width, height}, or a rejection with
// the error. An answer for an id nobody waits for is dropped.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "qel_core/records/element_event.h"
#include "qel_core/state/core_state_fwd.h"
#include "qel_core/system/service_error.h"

namespace qel_core::services {

inline constexpr std::string_view kNoImageSize = "no size";

// Files request `id` as waiting; its answer settles the script's call `id`.
void await_image_info(state::CoreState& core, std::uint32_t id);

// The refusal of a request for `source` under the media grant: `message`,
// `code` ERR_ACCESS_DENIED, the grant section (`permission`) and the
// refused source (`resource`).
system::ServiceError image_source_refusal(std::string message, std::string_view source);

// Refuses the script's request `id` before it leaves: its call rejects
// with the refusal.
void refuse_image_info(state::CoreState& core, std::uint32_t id, std::string message, std::string_view source);

// Takes an image-info answer: true for onImageInfo on the root with a
// numeric `id` (the event goes no further), false for every other event.
bool take_image_info_answer(state::CoreState& core, const records::ElementEvent& event);

}  // namespace qel_core::services
