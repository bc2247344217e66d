// The file picker's worker ("qel-picker"): the PickFiles command shows the
// open dialog for files with the pick's file types (filters without
// extensions left out), several files allowed exactly when the pick's limit
// is above 1. It answers `onPick` on node 1 with the request's id and the
// chosen paths, at most the limit's number (the engine reads the files). A
// cancel and a failed dialog both answer an empty pick; the failure is only
// logged ("the file dialog failed: {}").
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "os/window/types.h"
#include "qel_core/records/file_request.h"
#include "qel_core/messages/pick_request.h"
#include "qel_core/records/element_event.h"
#include "qel_platform_windows/system/workers.h"

namespace qel_platform_windows::surface {
class Surface;
}

namespace qel_platform_windows::file_requests {

inline constexpr const char* kCannotShowDialog = "cannot show the file dialog: {}";
inline constexpr std::string_view kPickerThread = "qel-picker";

struct PickerRequest {
  std::vector<qel_core::records::FileTypeFilter> filters;
  std::uint32_t limit = 1;  // 0 counts as 1
  system::AnswerRoute route;
  os::window::Hwnd owner{};
  std::uint32_t request_id = 0;
};

// The answer of a pick of `paths`: at most `limit` (at least 1) of them,
// in order, each with its file name.
qel_core::records::PickAnswer pick_answer(std::uint32_t request_id, std::vector<std::string> paths,
                                          std::uint32_t limit);

// Shows the dialog on the calling thread: the answer to send.
qel_core::records::PickAnswer pick_files(const PickerRequest& request);

// The worker's body: picks and sends the answer.
void run_picker(PickerRequest request);

// UI thread: starts the worker for a PickFiles command (its request and
// id); a worker that cannot start is logged ("cannot show the file dialog:
// {}") and nothing is answered.
void start_file_picker(surface::Surface& surface, const qel_core::messages::FilePickRequest& pick,
                       std::uint32_t request_id);

}  // namespace qel_platform_windows::file_requests
