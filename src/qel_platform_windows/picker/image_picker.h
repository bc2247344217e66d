// The image picker's worker ("qel-picker"): the PickImages command shows
// the open dialog with one image file type, modal to the application's
// window, several images allowed when the limit is 2 or more. The standard
// list is jpg, jpeg, jpe, png, gif and webp; a pick that keeps images in
// their current format ("format": "current") also lists heic, heif, avif,
// tif, tiff and bmp. It answers `onPick` on node 1 with the request's id and
// at most the limit's number of paths, in the dialog's order. Errors never
// reach the script: a failed dialog is logged ("the file dialog failed:
// {}") and answers an empty pick, as a cancel does.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "os/window/types.h"
#include "qel_core/messages/pick_request.h"
#include "qel_core/records/element_event.h"
#include "qel_platform_windows/system/workers.h"

namespace qel_platform_windows::surface {
class Surface;
}

namespace qel_platform_windows::picker {

inline constexpr std::string_view kLogTarget = "qel_platform_windows::picker";

struct ImagePickRequest {
  system::AnswerRoute route;
  std::uint32_t limit = 1;  // 0 counts as 1
  bool extended_formats = false;
  os::window::Hwnd owner{};
  std::uint32_t request_id = 0;
};

// "*.jpg;*.jpeg;*.jpe;*.png;*.gif;*.webp", or the extended list's patterns.
std::string image_pattern(bool extended_formats);

// Shows the dialog on the calling thread: the answer to send.
qel_core::records::PickAnswer pick_images(const ImagePickRequest& request);

// The worker's body.
void run_image_picker(ImagePickRequest request);

// UI thread: starts the worker for a PickImages command (its request and
// id); a worker that cannot start is logged ("cannot show the file dialog:
// {}") and nothing is answered.
void start_image_picker(surface::Surface& surface, const qel_core::messages::PickRequest& pick,
                        std::uint32_t request_id);

}  // namespace qel_platform_windows::picker
