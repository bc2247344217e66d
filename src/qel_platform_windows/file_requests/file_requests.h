// File requests: the FileRequest command's dialogs and file operations,
// each carried out on a "qel-paths" worker of its own so that neither a
// modal dialog nor a slow shell operation holds the UI thread's message
// loop. The worker answers `onFileRequest` on node 1 with the request's id,
// the paths a dialog returned (none for the file operations, a cancel or a
// failure) and, on failure, the system's message: "moving to the Recycle
// Bin was cancelled" for a trash move the user or the shell cancelled.
// Only dialog failures are also logged ("the file dialog failed: {}").
#pragma once

#include <cstdint>
#include <string_view>

#include "os/window/types.h"
#include "qel_core/records/file_request.h"
#include "qel_core/records/element_event.h"
#include "qel_platform_windows/system/workers.h"

namespace qel_platform_windows::surface {
class Surface;
}

namespace qel_platform_windows::file_requests {

inline constexpr const char* kCannotCarryOut = "cannot carry out a file request: {}";
inline constexpr std::string_view kPathsThread = "qel-paths";

struct FileRequestJob {
  system::AnswerRoute route;
  qel_core::records::FileAction request;
  os::window::Hwnd owner{};  // the window a dialog is modal to; may be null
  std::uint32_t request_id = 0;
};

// Carries the request out on the calling thread: the answer to send.
qel_core::records::FileRequestAnswer carry_out(const qel_core::records::FileAction& request, os::window::Hwnd owner,
                                               std::uint32_t request_id);

// The worker's body: carries the request out and sends the answer.
void run_file_request(FileRequestJob job);

// UI thread: starts the worker for the surface's request (modal to its main
// window); a worker that cannot start is logged ("cannot carry out a file
// request: {}") and nothing is answered.
void start_file_request(surface::Surface& surface, const qel_core::records::FileRequestCommand& command);

}  // namespace qel_platform_windows::file_requests
