// Answer tasks: the executor tasks through which a web-view evaluation and
// an offscreen canvas render answer the script's request later than the
// command that asked.
//
// The command makes a reply cell, hands it to the service (which fills it
// once, also when the work fails to start) and spawns the task. The task
// waits for the cell, turns the outcome into the answer (an evaluation's
// JSON result nested under "value"; a render's bytes as a shared image
// buffer of type "image/png"; a failure's error record as it is) and queues
// that answer on the executor under the request id, so the core's queued
// records hand it to the script in order. With the executor gone the answer
// is dropped. Engine thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "qel_core/state/core_state.h"
#include "qel_core/executor/task.h"

namespace qel_core::services {

inline constexpr std::string_view kValueKey = "value";
inline constexpr std::string_view kAnswerPolledAfterDone = "a finished answer task is polled again";
inline constexpr std::string_view kAnswerPolledAfterFailure = "an answer task that failed while running is polled again";

using WebEvaluationCell = executor::ReplyRef<state::WebEvaluationOutcome>;
using CanvasRenderCell = executor::ReplyRef<state::CanvasRenderOutcome>;

// The answers the tasks hand on, from a filled cell.
records::CallResult web_evaluation_answer(state::WebEvaluationOutcome outcome);
records::CallResult canvas_render_answer(state::CanvasRenderOutcome outcome);

// The task bodies: each waits for its cell and queues the answer for
// `request` on `executor`.
executor::BoxedFuture await_web_evaluation(WebEvaluationCell cell, std::weak_ptr<executor::TaskExecutor> executor,
                                           std::uint32_t request);
executor::BoxedFuture await_canvas_render(CanvasRenderCell cell, std::weak_ptr<executor::TaskExecutor> executor,
                                          std::uint32_t request);

// The command side: spawns the answer task and starts the evaluation
// (web_evaluation.h), which answers its cell now or once the web view did.
void evaluate_script(state::CoreState& core, messages::EvaluateScript command);
// The same for an offscreen render, through the core's render checks and
// its canvas renderer (services/canvas_render.h).
void render_canvas(state::CoreState& core, messages::EncodeOffscreenCanvas command);

}  // namespace qel_core::services
