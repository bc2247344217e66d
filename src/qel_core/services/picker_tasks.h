// File picker requests of component calls and their answer tasks.
//
// A call's picker request starts the platform's picker (refused when the
// application is not granted the picker) and spawns one task on the engine
// executor. The task waits for the platform's answer, keeps at most the
// requested number of entries (and at least one), checks the size-limited
// form's entries against the size limit, stores the trimmed answer in the
// request's cell and wakes its waiter. Engine thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qel_core/state/core_state.h"
#include "qel_core/executor/picker.h"
#include "qel_core/executor/task.h"

namespace qel_core::services {

// One picked entry: its path, its size in bytes when it was read, and
// whether it is over the size limit of a size-limited request.
struct PickedFile {
  std::string path;
  std::optional<std::uint64_t> size;
  bool over_limit = false;
  friend bool operator==(const PickedFile&, const PickedFile&) = default;
};
using PickedFiles = std::expected<std::vector<PickedFile>, std::string>;

// A picker request: the platform's options, the most entries to keep, the
// size limit of the size-limited form, and the cell the answer goes to.
struct PickerRequest {
  executor::FilePickerOptions platform;
  std::uint32_t max_entries = 1;
  bool size_limited = false;
  std::optional<std::uint64_t> max_bytes;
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
inline constexpr std::string_view kPickedTooLarge = "the picked file {} is larger than {} bytes";
// The size limit of a size-limited request without a smaller one: 512 MiB.
inline constexpr std::uint64_t kMaxPickedBytes = 0x20000000;

// The size limit a size-limited request checks against.
std::uint64_t picked_size_limit(std::optional<std::uint64_t> requested);

// Trims a platform answer to what the request allows.
services::PickedFiles trim_picked(executor::PickResult answer, const services::PickerRequest& request);

// The answer task of one request: polls `pending`, trims its answer and
// stores it in the request's cell.
executor::BoxedFuture await_picked_entries(std::shared_ptr<services::PickerRequest> request,
                                           executor::PickFuture pending);

// Starts the platform's picker for the request and spawns its task, or
// answers the refusal when the picker is not granted.
void start_picker_request(state::CoreState& core, std::shared_ptr<services::PickerRequest> request);

}  // namespace qel_core::services
