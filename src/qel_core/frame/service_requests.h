// The run queue's dispatcher: every record that engine-thread code queues
// for the core (`executor::TaskRecord`, kinds in records/task_record.h) is
// carried out here, in queue order, by `run_service_request`. The
// executor's request runner is this function (connect_layers installs it),
// so the engine turn's drain, the frame update's and the drains after each
// native handler (`services::run_queued_core_tasks`) all come here.
//
// A request ends in one of these ways: answered at once (a refusal, a
// question the core answers itself), turned into a platform command on
// node 1 with a fresh request id and a pending answer under that id (the
// platform event router settles it when the platform answers), queued on
// one of the core's outgoing lists, or handed to the service that owns the
// kind. A refused capability answers quietly (an empty pick, false) and
// logs its refusal once through `state::warn_once`. Engine thread only.
#pragma once

#include <string_view>

#include "qel_core/executor/task.h"
#include "qel_core/messages/pick_request.h"
#include "qel_core/state/core_state_fwd.h"

namespace qel_core::frame {

inline constexpr std::string_view kServiceRequestsTarget = "qel_core::services";
inline constexpr std::string_view kNoRunnerTakes = "no runner takes a task record of kind {}";
// A picker backend that gave no operation for a pick.
inline constexpr std::string_view kNoPickStarted = "the picker backend started no pick";

// Carries out one record; a kind nothing serves is released with a debug
// record naming it.
void run_service_request(state::CoreState& core, executor::TaskRecord record);

// The record a pick's options leave as (PickImages, PickFiles): the limit
// (the most entries), and for images the largest dimension, the quality
// and the form, for files the filters and the size cap.
std::variant<messages::PickRequest, messages::FilePickRequest> pick_request_of(
    const std::variant<executor::ImagePickerOptions, executor::FilePickerOptions>& options);

}  // namespace qel_core::frame
