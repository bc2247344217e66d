// File requests (run-queue kind 38): open and save dialogs, opening a file
// with its program, showing it in its folder and moving it to the trash.
//
// The run queue's request becomes the platform command FileRequest on node
// 1 under the next file request id, its reply waiting under that id until
// the platform answers `onFileRequest` (events/platform_route.cpp). Refused
// at once, before any id is taken: every request on a platform without file
// dialogs, and a request whose path is not absolute (logged as a warning).
// The frame update's request dispatch then checks the command's path
// against the file grants (`granted_file_request`): revealing and opening
// need `fs.read`, the trash needs `fs.write`; dialogs pass, since the user
// chooses what they return. Engine thread only.
#pragma once

#include <string_view>

#include "qel_core/executor/task.h"
#include "qel_core/messages/op_record.h"
#include "qel_core/state/core_state.h"

namespace qel_core::frame::requests {

inline constexpr std::string_view kNoFileDialogs = "this platform has no file dialogs, file manager or trash";
inline constexpr std::string_view kNotAbsolutePath = "`{}` is not an absolute path";
inline constexpr std::string_view kFileRequestWithoutPayload = "a FileRequest command carries no file request";
inline constexpr std::string_view kFileRequestsTarget = "qel_core::frame::requests";

// Kind 38.
void run_file_request(state::CoreState& core, executor::FileRequestTask task);

// The dispatch's grant check of a FileRequest command: false when it is
// refused, the refusal then logged once and answered to the waiting reply.
bool granted_file_request(state::CoreState& core, const messages::ViewCommand& command);

// A pending file request's answer as its reply: the paths, or the core's
// refusal, or the platform's failure text as an Error.
executor::FileRequestReply file_request_reply(state::FileRequestOutcome outcome);

}  // namespace qel_core::frame::requests
