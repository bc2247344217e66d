/*
 * Starts a web evaluation or a canvas render for a script request and queues its answer once the
 * outcome is there. Each command makes a reply cell shared by two sides: the service fills it, and
 * an AnswerTask on the core's executor waits for it. The task turns the outcome into a CallResult
 * and enqueues it as a record under the request id. A failure takes the same path, so the script's
 * request gets its error as an answer.
 */
#include "qel_core/services/answer_tasks.h"

#include <utility>

#include "qel_core/services/canvas_render.h"
#include "qel_core/services/web_evaluation.h"
#include "qel_util/panic.h"

namespace qel_core::services {

namespace {

namespace task = executor;
using records::CallResult;

// The answer task of one reply cell: waits for the cell, then queues the
// answer that `Answer` makes of the outcome.
template <class Outcome, CallResult (*Answer)(Outcome)>
class AnswerTask final : public task::Future {
 public:
  // Holds the executor weakly: the executor owns the inserted task, and a strong reference back
  // would keep both alive.
  AnswerTask(task::ReplyRef<Outcome> cell, std::weak_ptr<task::TaskExecutor> executor, std::uint32_t request)
      : cell_(std::move(cell)), executor_(std::move(executor)), request_(request) {}

  task::Poll poll(const task::Waker& waker) override {
    if (state_ == State::Finished) qel_util::invariant_stop(kAnswerPolledAfterDone);
    if (state_ == State::Failed) qel_util::invariant_stop(kAnswerPolledAfterFailure);
    // A poll that stops part-way leaves the task failed.
    state_ = State::Failed;
    std::optional<Outcome> outcome = task::await_reply(cell_, waker);
    if (!outcome) {
      // The cell is still empty; leaving Failed makes the next poll legal again.
      state_ = State::Waiting;
      return task::Poll::Pending;
    }
    CallResult answer = Answer(std::move(*outcome));
    // Locked for the length of the enqueue. With the executor gone the answer is dropped, yet the
    // task still finishes as Ready.
    if (std::shared_ptr<task::TaskExecutor> executor = executor_.lock()) {
      task::TaskRecord record;
      record.kind = task::TaskRecord::Kind::AnswerScriptCall;
      record.id = request_;
      record.payload = records::AnswerRequest{request_, std::move(answer)};
      executor->enqueue_and_notify(std::move(record));
    }
    executor_.reset();
    state_ = State::Finished;
    return task::Poll::Ready;
  }

 private:
  enum class State : std::uint8_t { NotPolled = 0, Finished = 1, Failed = 2, Waiting = 3 };
  task::ReplyRef<Outcome> cell_;
  std::weak_ptr<task::TaskExecutor> executor_;
  std::uint32_t request_ = 0;
  State state_ = State::NotPolled;
};

void spawn_answer_task(state::CoreState& core, task::BoxedFuture future) {
  // Without an executor the future is destroyed here, and its hold on the cell with it.
  if (!core.executor) return;
  core.executor->insert_task(task::kCoreOwnerTag, std::move(future));
}

}  // namespace

CallResult web_evaluation_answer(state::WebEvaluationOutcome outcome) {
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  // An outcome of 5 becomes {"value": 5}; an error above goes on as it came.
  qel_util::json::JsonObject object;
  object.emplace(std::string(kValueKey), std::move(*outcome));
  return records::AnswerValue(qel_util::JsonValue(std::move(object)));
}

CallResult canvas_render_answer(state::CanvasRenderOutcome outcome) {
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  records::ImageAnswer image;
  // Moved into a shared buffer, so copies of the answer share the bytes.
  image.bytes = std::make_shared<const std::vector<std::uint8_t>>(std::move(*outcome));
  image.mime = records::kPngMime;
  return records::AnswerValue(std::move(image));
}

task::BoxedFuture await_web_evaluation(WebEvaluationCell cell, std::weak_ptr<task::TaskExecutor> executor,
                                       std::uint32_t request) {
  return std::make_unique<AnswerTask<state::WebEvaluationOutcome, &web_evaluation_answer>>(
      std::move(cell), std::move(executor), request);
}

task::BoxedFuture await_canvas_render(CanvasRenderCell cell, std::weak_ptr<task::TaskExecutor> executor,
                                      std::uint32_t request) {
  return std::make_unique<AnswerTask<state::CanvasRenderOutcome, &canvas_render_answer>>(std::move(cell),
                                                                                         std::move(executor), request);
}

void evaluate_script(state::CoreState& core, messages::EvaluateScript command) {
  WebEvaluationCell cell = task::make_reply<state::WebEvaluationOutcome>();
  // The answer task holds its reference before the evaluation starts, so
  // the evaluation sees that someone waits.
  spawn_answer_task(core, await_web_evaluation(cell, core.executor, command.request));
  evaluate(core, command.node, std::move(command.script),
           records::Duration{command.timeout_seconds, command.timeout_nanoseconds}, std::move(cell));
}

void render_canvas(state::CoreState& core, messages::EncodeOffscreenCanvas command) {
  CanvasRenderCell cell = task::make_reply<state::CanvasRenderOutcome>();
  // Has its own reference to the cell and moves it out when called, so it can be called once.
  auto fill = [cell](state::CanvasRenderOutcome outcome) mutable {
    task::complete_reply(std::move(cell), std::move(outcome));
  };
  if (command.render) {
    request_render(core, *command.render, std::move(fill));
  } else {
    fill(std::unexpected(records::CallError{records::kCallFailed, std::string(kNoOffscreenCanvases)}));
  }
  // Unlike the evaluation, the render starts first; if the cell is already filled, the task's
  // first poll finds the outcome and ends.
  spawn_answer_task(core, await_canvas_render(std::move(cell), core.executor, command.request));
}

}  // namespace qel_core::services
