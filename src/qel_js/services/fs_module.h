// `fs/promises`: the service object `Fs` and its eleven promise members.
//
// A member's binding runs on the engine thread: it decodes the script's
// arguments, checks the path against the runtime's file grants
// (access/fs_check.h) and reserves one unit of `fs.pending`; a refusal is
// thrown from the call. Otherwise the call answers a promise, and the
// operation, a task of the engine's executor, hands its blocking work to
// another thread (fs/run_blocking.h) and settles the promise with the value
// made from the answer: the bodies are in qel_core/fs (stat.h,
// whole_files.h, listing.h, path_ops.h).
#pragma once

#include "qel_core/access/fs_check.h"
#include "qel_js/services/library.h"

namespace qel_js::services::fs_module {

inline constexpr const char* kFsTypeName = "qel_core::runtime::fs::Fs";

library::ServiceObject fs_service();

// What the path check reads of the call's runtime.
struct CheckInput {
  qel_core::element::ServiceContext context;
  qel_core::access::FsCheckHost host;
};
CheckInput check_input(value_host::ScriptValueHost& host);

}  // namespace qel_js::services::fs_module
