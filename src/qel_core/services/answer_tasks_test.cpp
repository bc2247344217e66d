/*
 * Tests how results that arrive late become script answers, for web-view evaluations, offscreen
 * canvas renders and file picks. The command tests apply an operation through the dispatcher, step
 * the executor by hand, play the platform's reply, step the executor again and then read what was
 * queued in core.script_events. Two tests poll an answer task's future directly with hand-made
 * wakers to pin down its polling rules. The picker tests read the request's reply cell instead,
 * because a pick delivers its files there and not as a script event.
 */
#include "qel_core/services/answer_tasks.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qel_core/access/capabilities.h"
#include "qel_core/services/calls.h"
#include "qel_core/services/canvas_render.h"
#include "qel_core/services/picker_tasks.h"
#include "qel_core/services/web_evaluation.h"
#include "qel_core/frame/frame_test_support.h"

namespace qel_core::services {
namespace {

namespace task = executor;
using qel_util::JsonValue;

struct AnswerTasks : ::testing::Test, frame::testing::CoreFixture {
  // Keeps the fixture's runtime current for the whole test. As a member it is destroyed before the
  // base that holds the runtime, so the scope ends first.
  reactive::RuntimeScope scope{runtime};

  // Moves the call answers out in queue order, then clears the whole list. Events of other kinds
  // are dropped as well, and a second call sees just what was queued since the first.
  std::vector<state::CallAnswer> take_answers() {
    std::vector<state::CallAnswer> out;
    for (state::ScriptEvent& event : core.script_events) {
      if (auto* a = std::get_if<state::CallAnswer>(&event.record)) out.push_back(std::move(*a));
    }
    core.script_events.clear();
    return out;
  }
  // A failed assertion here leaves this helper but not the calling test, which goes on with its
  // next statement.
  void apply(messages::OpRecord op) { ASSERT_TRUE(core.dispatcher.apply_op(std::move(op))); }
};

TEST(AnswerOf, AnEvaluationNestsItsResultUnderValue) {
  qel_core::records::CallResult three = web_evaluation_answer(JsonValue(3));
  // The result must hold a value before it is dereferenced; the answer inside is a variant, so the
  // JSON alternative is picked out explicitly.
  ASSERT_TRUE(three);
  EXPECT_EQ(qel_util::json::to_string(std::get<JsonValue>(*three)), R"({"value":3})");
  qel_util::json::JsonObject object;
  object.emplace("a", JsonValue(1));
  qel_core::records::CallResult nested = web_evaluation_answer(JsonValue(std::move(object)));
  EXPECT_EQ(qel_util::json::to_string(std::get<JsonValue>(*nested)), R"({"value":{"a":1}})");
  // A failed outcome is not nested under "value": it stays an error and its message passes through
  // unchanged.
  qel_core::records::CallResult failed =
      web_evaluation_answer(std::unexpected(qel_core::records::CallError{qel_core::records::kCallFailed, "no page"}));
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error().message, "no page");
}

TEST(AnswerOf, ARenderAnswersItsBytesAsPng) {
  qel_core::records::CallResult image = canvas_render_answer(std::vector<uint8_t>{0x89, 'P', 'N', 'G'});
  ASSERT_TRUE(image);
  const auto& answer = std::get<qel_core::records::ImageAnswer>(*image);
  EXPECT_EQ(answer.mime, "image/png");
  // The bytes sit behind a pointer-like member, so its presence is asserted before the comparison
  // dereferences it.
  ASSERT_TRUE(answer.bytes);
  EXPECT_EQ(*answer.bytes, (std::vector<uint8_t>{0x89, 'P', 'N', 'G'}));
  EXPECT_FALSE(answer.attachment);
}

TEST_F(AnswerTasks, AnEvaluationAnswersItsRequestWhenTheWebViewAnswers) {
  // With this flag set the evaluation waits for a platform reply. The next test leaves it alone,
  // and its evaluation fails at once.
  core.web_evaluations.platform_evaluates = true;
  create(6, messages::element_kind::kWebView);
  // Node 6 is the web view created above, and 41 is the call id that the answer must carry in the
  // end.
  apply({messages::EvaluateScript{"1 + 2", 2, 500, 6, 41}});
  executor->run_ready();
  EXPECT_TRUE(take_answers().empty());
  ASSERT_EQ(core.web_evaluations.pending.size(), 1u);
  // The platform's reply is matched by the key of the pending entry, not by call id 41, so the key
  // is read from the table.
  const std::uint32_t id = core.web_evaluations.pending.begin()->first;
  records::FieldList fields;
  fields.fields.push_back({"id", static_cast<double>(id)});
  // The reply carries its outcome as JSON text inside a string field. Status "ok" with value 3
  // must come out as the answer {"value":3}.
  fields.fields.push_back({"data", std::string(R"({"status":"ok","value":3})")});
  EXPECT_TRUE(take_evaluation_answer(core, records::ElementEvent{std::move(fields), 6, records::EventKind::WebEvaluation}));
  // Taking the reply does not finish the job by itself: the waiting task has to run again before
  // its answer can be read.
  executor->run_ready();
  std::vector<state::CallAnswer> answers = take_answers();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].call, 41u);
  ASSERT_TRUE(answers[0].result);
  EXPECT_EQ(qel_util::json::to_string(std::get<JsonValue>(*answers[0].result)), R"({"value":3})");
  // The answer took the time-out's timer with it.
  EXPECT_EQ(executor->task_count(), 0u);
}

TEST_F(AnswerTasks, WithoutServicesTheRequestsFailAtOnce) {
  create(6, messages::element_kind::kWebView);
  apply({messages::EvaluateScript{"x", 0, 0, 6, 1}});
  // The second command has no render at all and the core has no canvas renderer, yet call 2 still
  // gets an answer instead of waiting.
  apply({messages::EncodeOffscreenCanvas{nullptr, 2}});
  executor->run_ready();
  std::vector<state::CallAnswer> answers = take_answers();
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0].result.error().message, kNoScriptsHere);
  // Besides its message the error carries a "code" field, which a script can test without
  // comparing texts.
  EXPECT_EQ(answers[0].result.error().fields,
            (std::vector<std::pair<std::string, std::string>>{{"code", "ERR_FEATURE_UNAVAILABLE_ON_PLATFORM"}}));
  EXPECT_EQ(answers[1].result.error().message, kNoOffscreenCanvases);
}

TEST_F(AnswerTasks, ARenderAnswersPngBytesWhenThePlatformAnswers) {
  std::vector<state::CanvasRenderRequest> sent;
  // The renderer just records the request, so the render stays open until the test answers it by
  // hand.
  core.canvas_renderer = [&](state::CanvasRenderRequest request) { sent.push_back(std::move(request)); };
  auto render = std::make_shared<messages::OffscreenRender>();
  render->width = 3;
  render->height = 1;
  render->scale = 1.0f;
  apply({messages::EncodeOffscreenCanvas{render, 8}});
  executor->run_ready();
  EXPECT_TRUE(take_answers().empty());
  ASSERT_EQ(sent.size(), 1u);
  // The reply names the render by the id from the recorded request. Its byte count is taken from
  // the recorded width: width 3 gives {7, 7, 7}, so the final check also shows that the width
  // reached the renderer.
  records::ElementEvent answer{records::CanvasImage{kRenderImage, std::vector<uint8_t>(sent[0].width, 7), sent[0].id},
                               records::kRootNode, records::EventKind::CanvasImage};
  EXPECT_TRUE(finish_render(core, answer));
  executor->run_ready();
  std::vector<state::CallAnswer> answers = take_answers();
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].call, 8u);
  const auto& image = std::get<qel_core::records::ImageAnswer>(*answers[0].result);
  EXPECT_EQ(image.mime, "image/png");
  EXPECT_EQ(*image.bytes, (std::vector<uint8_t>{7, 7, 7}));
}

TEST_F(AnswerTasks, ATaskPolledTwiceBeforeTheAnswerKeepsTheLatestWaker) {
  // The cell is the meeting point: the future waits on it, and complete_reply fills it from
  // outside.
  WebEvaluationCell cell = task::make_reply<state::WebEvaluationOutcome>();
  task::BoxedFuture future = await_web_evaluation(cell, executor, 0);
  int first = 0;
  int second = 0;
  task::Waker a{std::make_shared<const std::function<void()>>([&] { ++first; })};
  task::Waker b{std::make_shared<const std::function<void()>>([&] { ++second; })};
  // Both polls find the cell empty. The second one replaces the stored waker, so completing the
  // reply runs b once and leaves a at zero; waking the older one would leave the current poller
  // asleep.
  EXPECT_EQ(future->poll(a), task::Poll::Pending);
  EXPECT_EQ(future->poll(b), task::Poll::Pending);
  task::complete_reply(cell, state::WebEvaluationOutcome(JsonValue(1)));
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
  // Request id 0 still queues its answer; answering it drops a value.
  EXPECT_EQ(future->poll(b), task::Poll::Ready);
  // A ready poll does not write to script_events itself. It puts one record in the executor's
  // queue, and run_queued_records carries that record out.
  EXPECT_EQ(executor->queued(), 1u);
  executor->run_queued_records();
  EXPECT_TRUE(take_answers().empty());
  // The future is spent after its ready poll, and a further poll ends the process with this
  // message. The death test runs the statement in a child process, so the test itself survives.
  EXPECT_DEATH((void)future->poll(b), "a finished answer task is polled again");
}

TEST_F(AnswerTasks, WithTheExecutorGoneTheAnswerIsDropped) {
  WebEvaluationCell cell = task::make_reply<state::WebEvaluationOutcome>();
  auto gone = std::make_shared<task::TaskExecutor>();
  task::BoxedFuture future = await_web_evaluation(cell, gone, 3);
  // The executor goes away before the result arrives. The poll below must still finish, although
  // there is no queue left to take the answer.
  gone.reset();
  task::complete_reply(cell, state::WebEvaluationOutcome(JsonValue(1)));
  // The waker can do nothing because the cell is already filled when the future is polled for the
  // first time.
  task::Waker none{std::make_shared<const std::function<void()>>([] {})};
  EXPECT_EQ(future->poll(none), task::Poll::Ready);
}

// --- Picker answers -------------------------------------------------------

task::PickResult picked(std::initializer_list<const char*> paths) {
  std::vector<task::PickedEntry> out;
  for (const char* p : paths) out.push_back({p});
  // The list converts to a successful pick, so picked({}) means success with no entries and not a
  // failure.
  return out;
}

// A component's pick: refused without the grant (the platform never
// asked); with it, its options reach the run queue's pick as they are, and
// the reader's entries (sizes and marks) reach the cell in order; a failed
// pick answers its failure.
TEST_F(AnswerTasks, AComponentsPickGoesThroughTheRunQueuesPick) {
  // Replaces the dispatcher's main grants with those of the given JSON text, so a later call
  // withdraws what an earlier one allowed. The text must parse, since the result is dereferenced
  // unchecked.
  auto grants = [&](const char* document) {
    auto scope = std::make_shared<access::GrantScope>();
    scope->main = access::parse_capabilities(*qel_util::json::parse(document)).capabilities;
    core.dispatcher.set_grants(std::move(scope), {});
  };
  std::vector<task::FilePickerOptions> asked;
  task::PickResult answer = picked({});
  // Plays the platform's picker and replies at once. `answer` is captured by reference, so
  // assigning it later changes the next reply, while `asked` records each set of options that got
  // this far.
  executor->set_request_runner([&](task::TaskRecord record) {
    if (auto* picker = std::get_if<task::PickerTask>(&record.payload)) {
      asked.push_back(std::get<task::FilePickerOptions>(picker->options));
      picker->reply.deliver(answer);
    }
  });
  auto ask = [&] {
    auto request = std::make_shared<services::PickerRequest>();
    request->platform.limit = 3;
    request->platform.max_size = 10;
    request->cell = task::make_reply<services::PickedFiles>();
    // A second reference to the cell is kept because the request itself is moved into the core.
    task::ReplyRef<services::PickedFiles> cell = request->cell;
    run_service_request(core, qel_core::records::ServiceRequest{std::move(request)});
    executor->run_ready();
    EXPECT_TRUE(cell->value.has_value());
    // Without a value the lambda returns an error of its own, so a missing reply shows up as a
    // failed check and not as a read of an empty optional.
    return cell->value ? std::move(*cell->value) : services::PickedFiles(std::unexpected(std::string("no answer")));
  };
  // Another capability does not stand in for the picker's. The empty `asked` proves that the
  // refusal came before the runner was reached.
  grants(R"({"clipboard": true})");
  services::PickedFiles refused = ask();
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), kPickerNotGranted);
  EXPECT_TRUE(asked.empty());

  grants(R"({"picker": true})");
  // With max_size 10, the entry of size 4 fits and the one of size 11 does not. The test sets the
  // over-limit mark itself; the check is that the pick passes both entries on, marked and in
  // order, without dropping the large one.
  std::vector<task::PickedEntry> entries(2);
  entries[0].path = "/a/small.txt";
  entries[0].size = 4;
  entries[1].path = "/a/large.bin";
  entries[1].size = 11;
  entries[1].over_limit = true;
  answer = entries;
  EXPECT_EQ(ask(), (services::PickedFiles(std::vector<services::PickedFile>{{"/a/small.txt", 4, false},
                                                                             {"/a/large.bin", 11, true}})));
  // The count is one, not two, because the refused request never reached the runner.
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].limit, 3u);
  EXPECT_EQ(asked[0].max_size, std::optional<std::uint64_t>(10));

  // For a failed pick, the text of the error becomes the error of the picked files.
  answer = std::unexpected(qel_util::Error{"cancelled"});
  services::PickedFiles failed = ask();
  ASSERT_FALSE(failed);
  EXPECT_EQ(failed.error(), "cancelled");
}

TEST(PickerAnswers, ARequestWithoutAnExecutorFailsInsteadOfWaiting) {
  reactive::ReactiveRuntime runtime;
  // The core is built by hand with a null executor, since no task could ever run to fill the cell.
  state::CoreState core{runtime, nullptr, std::make_shared<text::FixedAdvanceTextSystem>()};
  auto request = std::make_shared<services::PickerRequest>();
  request->cell = task::make_reply<services::PickedFiles>();
  task::ReplyRef<services::PickedFiles> cell = request->cell;
  start_picker_request(core, std::move(request));
  // Nothing is stepped in between, so the failure must be in the cell by the time
  // start_picker_request returns.
  ASSERT_TRUE(cell->value.has_value());
  ASSERT_FALSE(*cell->value);
  EXPECT_EQ(cell->value->error(), kPickerNoExecutor);
}

}  // namespace
}  // namespace qel_core::services
