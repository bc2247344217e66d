// File picker requests of component calls and their answer tasks.
//
// A call's picker request starts the platform's picker (refused when the
// application is not granted the picker) and spawns one task on the engine
// executor. The pick goes the run queue's way (kind 12): the platform's
// chosen paths are read by the one picked-file reader off the engine
// thread (services/picked_files.h), which keeps at most the request's
// count (at least one) and marks the files over its size cap. The task
// waits for that answer, stores it in the request's cell and wakes its
// waiter. Engine thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qel_core/state/core_state_fwd.h"
#include "qel_core/executor/picker.h"
#include "qel_core/executor/task.h"

namespace qel_core::services {

// One picked entry as a component sees it: its path, its size in bytes,
// and whether it is over the request's size cap (and so was not read).
struct PickedFile {
  std::string path;
  std::optional<std::uint64_t> size;
  bool over_limit = false;
  friend bool operator==(const PickedFile&, const PickedFile&) = default;
};
using PickedFiles = std::expected<std::vector<PickedFile>, std::string>;

// A picker request: the picker's options (its count `limit` and its size
// cap `max_size` among them) and the cell the answer goes to.
struct PickerRequest {
  executor::FilePickerOptions platform;
  executor::ReplyRef<PickedFiles> cell;
};

}  // namespace qel_core::services

namespace qel_core::services {

inline constexpr std::string_view kPickerLogTarget = "qel_core::services";
inline constexpr std::string_view kPickerNotGranted =
    "the picker is not granted: add `\"picker\": true` to capabilities in qel.json";
// A request made while the core has no executor to run its answer task.
inline constexpr std::string_view kPickerNoExecutor = "the picker cannot run: the core has no task executor";
inline constexpr std::string_view kPickerPolledAfterDone = "a finished picker task is polled again";

// The reader's answer as the component's entries, in order.
services::PickedFiles picked_files_of(executor::PickResult answer);

// The answer task of one request: polls `pending` and stores its answer in
// the request's cell.
executor::BoxedFuture await_picked_entries(std::shared_ptr<services::PickerRequest> request,
                                           executor::PickFuture pending);

// Starts the platform's picker for the request and spawns its task, or
// answers the refusal when the picker is not granted.
void start_picker_request(state::CoreState& core, std::shared_ptr<services::PickerRequest> request);

}  // namespace qel_core::services
