/*
 * Tests the request rows from the asker's side and the animation translation on its own. The
 * RequestRows fixture queues work on the executor, runs it through the core's runner and then
 * looks at three places: the reply slots, the pending fonts and the view updates that hold graph
 * operations. Ends of animations are fed back as frame results, which closes the loop from request
 * to answer. The GraphAnimation tests call graph_animation directly with tables of descriptions.
 */
#include "qel_core/services/request_rows.h"

#include <gtest/gtest.h>

#include <optional>

#include <fmt/format.h>

#include "qel_core/events/handle_event.h"
#include "qel_core/executor/animated.h"
#include "qel_core/executor/requests.h"
#include "qel_core/frame/frame_test_support.h"
#include "qel_core/state/font_queue.h"
#include "qel_core/state/font_test_support.h"

namespace qel_core::services {
namespace {

namespace ex = executor;


struct RequestRows : ::testing::Test, frame::testing::CoreFixture {
  // Keeps the fixture's runtime current for the whole test.
  reactive::RuntimeScope scope{runtime};

  // Queues font bytes as the remote font registration does and runs the
  // queue through the core's runner.
  ex::ReplyRef<ex::StatusReply> register_bytes(std::string_view text) {
    ex::ReplyRef<ex::StatusReply> slot = ex::make_reply<ex::StatusReply>();
    ex::TaskRecord record;
    record.kind = ex::TaskRecord::Kind::RegisterFontBytes;
    // The slot is copied into the task, so the test's own handle sees the answer the row writes.
    record.payload = ex::RegisterFontTask{std::vector<std::uint8_t>(text.begin(), text.end()), slot};
    executor->enqueue_and_notify(std::move(record));
    // Runs the queue before returning, so a font that can be registered at once is already
    // answered when the caller gets the slot.
    executor->run_ready();
    return slot;
  }
  // The animation operations sent to the UI thread: "sub-kind id value",
  // with the request of a drive.
  std::vector<std::string> graph_ops() {
    std::vector<std::string> out;
    // Other view updates are skipped, so the expected lists hold graph operations alone, in the
    // order they were sent.
    for (const records::ViewUpdate& u : core.view_updates()) {
      if (const auto* g = u.get_if<records::AnimationGraphOp>()) {
        std::string line = fmt::format("{} {} {}", g->op->sub_kind, g->op->id, g->op->value);
        // Only a drive carries a DriveConfig among its operands; the other operations end after
        // the value.
        if (const auto* config = std::get_if<animation::DriveConfig>(&g->op->operands)) {
          line += fmt::format(" drive to {} request {}", animation::drive_step(*config, g->op->id).target,
                              g->op->request);
        }
        out.push_back(std::move(line));
      }
    }
    return out;
  }
  // Plays the UI thread's part: reports that the animation started under this request id has
  // ended, either by running out or by being stopped.
  void animation_ended(std::uint32_t id, bool finished) {
    messages::FrameResultList results;
    results.results.push_back({false, 0, id, finished});
    EXPECT_TRUE(events::handle_event(nullptr, core, std::move(results)));
  }
};

// Takes the value out of the slot for comparison: none while unanswered, an empty StatusReply for
// success, an unexpected text for a failure.
std::optional<ex::StatusReply> answer_of(ex::ReplyRef<ex::StatusReply>& slot) {
  if (!slot->value) return std::nullopt;
  return slot->value;
}

// Walks one core through the stages in turn; the order matters, since each stage relies on the
// queue and the registrar the one before left behind.
TEST_F(RequestRows, FontBytesAreRegisteredNowOrWhenTheTextEngineTakesThem) {
  // No text engine yet: the font waits and its asker with it.
  ex::ReplyRef<ex::StatusReply> early = register_bytes("font:Inter");
  EXPECT_FALSE(early->value);
  ASSERT_EQ(core.pending_fonts.size(), 1u);

  auto registrar = std::make_shared<state::testing::FakeFontRegistrar>();
  state::testing::WithThreadTextEngine engine_slot(registrar);
  // Earlier fonts still wait: a later one waits behind them.
  ex::ReplyRef<ex::StatusReply> queued_bad = register_bytes("font:bad");
  EXPECT_FALSE(queued_bad->value);
  // Refreshing the text layouts is what drains the queue: both waiting fonts are answered here,
  // the first with success and the second with the registrar's refusal.
  state::invalidate_text_layouts(core);
  EXPECT_EQ(answer_of(early), ex::StatusReply{});
  EXPECT_EQ(answer_of(queued_bad), ex::StatusReply(std::unexpected("font rejected: bad")));

  // With the engine there and nothing waiting, the answer comes at once.
  ex::ReplyRef<ex::StatusReply> now = register_bytes("font:Mono");
  ex::ReplyRef<ex::StatusReply> refused = register_bytes("font:bad");
  EXPECT_EQ(answer_of(now), ex::StatusReply{});
  EXPECT_EQ(answer_of(refused), ex::StatusReply(std::unexpected("font rejected: bad")));
  // The rejected font is missing from the list, and the queued one comes before the one registered
  // directly.
  EXPECT_EQ(registrar->registered, (std::vector<std::string>{"font:Inter", "font:Mono"}));

  // WOFF2 data registers at once: the text engine decodes it on the way.
  ex::ReplyRef<ex::StatusReply> woff = register_bytes("wOF2 compressed");
  EXPECT_EQ(answer_of(woff), ex::StatusReply{});
  EXPECT_EQ(registrar->registered.back(), "wOF2 compressed");

  // A thread without a web-font decoder keeps WOFF data for the text refresh.
  std::optional<state::testing::WithoutWebFontDecoder> no_decoder(std::in_place);
  ex::ReplyRef<ex::StatusReply> waiting = register_bytes("wOFF compressed");
  EXPECT_FALSE(waiting->value);
  // The decoder is back before the refresh; the bytes queued without it can then be taken.
  no_decoder.reset();
  state::invalidate_text_layouts(core);
  EXPECT_EQ(answer_of(waiting), ex::StatusReply{});
}

TEST_F(RequestRows, AFontDroppedBeforeItWasRegisteredAnswersAFailure) {
  ex::ReplyRef<ex::StatusReply> slot = register_bytes("font:Inter");
  EXPECT_FALSE(slot->value);
  // Destroys the queued completion uncalled, as the end of the core would, which makes the reply
  // answer itself.
  core.pending_fonts.clear();
  EXPECT_EQ(answer_of(slot), ex::StatusReply(std::unexpected(std::string(kFontDroppedText))));
}

TEST_F(RequestRows, TheRemoteFontFutureCompletesWithTheRegistration) {
  // The download is answered by hand; the registration goes through the
  // core's runner.
  state::testing::WithThreadTextEngine engine_slot(std::make_shared<state::testing::FakeFontRegistrar>());
  ex::RemoteFontRegistration future = ex::register_remote_font("https://fonts.example/a.ttf");
  std::optional<std::expected<void, ex::ServiceError>> result;
  ex::ReplyRef<ex::HttpReply> download;
  // Replaces the fixture's runner so that the fetch is held back and its reply kept; the rest goes
  // straight to run_request_row, which has to accept it.
  executor->set_request_runner([&](ex::TaskRecord record) {
    if (record.kind == ex::TaskRecord::Kind::Fetch) {
      download = std::get<ex::FetchTask>(record.payload).reply;
      return;
    }
    EXPECT_TRUE(run_request_row(core, record));
  });
  // Wraps the registration in a task that stores each poll's outcome. The lambda refers to locals
  // of this test, which therefore have to outlive the executor's runs below.
  executor->insert_task(ex::kCoreOwnerTag, ex::make_future([&](const ex::Waker& waker) {
                          result = future.poll(waker);
                          return result ? ex::Poll::Ready : ex::Poll::Pending;
                        }));
  // The first run polls the future far enough to send the fetch; without it there would be no
  // download to answer.
  executor->run_ready();
  ASSERT_TRUE(download);
  ex::complete_reply(std::move(download), ex::HttpReply{ex::HttpResponse{200, {'f', 'o', 'n', 't', ':', 'X'}}});
  // The second run takes the downloaded bytes through the registration and polls the future to its
  // result.
  executor->run_ready();
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->has_value());
}

TEST_F(RequestRows, TheSoundAndWebViewQuestionsAreAnsweredNotAvailable) {
  struct Case {
    const char* name;
    ex::ByteQuery (*make)();
  };
  // Each question is built by its own function, so one loop can check that they all end in the
  // byte 0 after a single run.
  for (const Case& c : {Case{"sound", ex::query_core}, Case{"takes input", ex::takes_input},
                        Case{"evaluates scripts", ex::evaluates_scripts}, Case{"exists", ex::exists}}) {
    SCOPED_TRACE(c.name);
    ex::ByteQuery query = c.make();
    std::optional<std::expected<std::uint8_t, std::string>> answer;
    executor->insert_task(ex::kCoreOwnerTag, ex::make_future([&](const ex::Waker& waker) {
                            answer = query.poll(waker);
                            return answer ? ex::Poll::Ready : ex::Poll::Pending;
                          }));
    executor->run_ready();
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, std::uint8_t{0});
  }
}

// Follows a value from its creation to two animations, then answers these by request id.
TEST_F(RequestRows, AnimatedValuesReachTheAnimationGraphAndTheEndAnswersTheSlot) {
  auto [value, initial] = ex::create_value(0.5f);
  EXPECT_EQ(initial, 0.5f);
  ex::set_value(value, 2);
  // The description's braces are kind, parameters and target: here a timing of 300 ms to 1, and
  // below a spring with stiffness 100, damping 10 and mass 1 to 4.
  ex::ReplyRef<std::uint8_t> finished = ex::animate(value, {0, {300}, {1}});
  ex::ReplyRef<std::uint8_t> stopped = ex::animate(value, {2, {100, 10, 1}, {4}});
  executor->run_ready();
  // The lines read as create value 1 at 0.5, set it to 2, then two drives whose requests 3 and 5
  // are the ids reported back below.
  EXPECT_EQ(graph_ops(), (std::vector<std::string>{"2 1 0.5", "7 1 2", "8 1 0 drive to 1 request 3",
                                                   "8 1 0 drive to 4 request 5"}));
  EXPECT_FALSE(finished->value);
  // The ends come in the opposite order to the starts, which shows that the id and not the order
  // decides which slot is answered.
  animation_ended(5, false);
  animation_ended(3, true);
  EXPECT_EQ(finished->value, std::optional<std::uint8_t>(1));
  EXPECT_EQ(stopped->value, std::optional<std::uint8_t>(0));
}

TEST_F(RequestRows, AnAnimationTheGraphCannotRunIsAnsweredAtOnce) {
  auto [value, initial] = ex::create_value(0);
  (void)initial;
  // A sequence names no value to drive; a timing needs a target.
  ex::ReplyRef<std::uint8_t> group = ex::animate(value, {4, {}, {1}});
  ex::ReplyRef<std::uint8_t> no_target = ex::animate(value, {0, {300}, {}});
  executor->run_ready();
  EXPECT_EQ(group->value, std::optional<std::uint8_t>(0));
  EXPECT_EQ(no_target->value, std::optional<std::uint8_t>(0));
  // Only the creation reached the graph; neither refused animation left a drive behind.
  EXPECT_EQ(graph_ops(), (std::vector<std::string>{"2 1 0"}));
}

// Flattens each drive into one line, so that fields a kind does not take are checked to keep their
// defaults too.
TEST(GraphAnimation, EachKindTakesItsParameters) {
  struct Case {
    ex::AnimationDescription spec;
    std::string expected;  // kind target duration rate stiffness damping mass velocity clamp
  };
  auto describe = [](const std::optional<animation::DriveConfig>& config) -> std::string {
    // Cases expecting none are a spring without a target and the kinds 5 and 9, which
    // graph_animation does not take.
    if (!config) return "none";
    const std::optional<animation::AnimationDescription> d = animation::drive_step(*config, 7);
    // A missing frame rate prints as -1, which sets it apart from a rate that was given. The
    // velocity and clamp are printed behind their flags, so 0:0 means no velocity and 1:40 a given
    // one.
    return fmt::format("{} {} {} {} {} {} {} {}:{} {}:{}..{}", static_cast<unsigned>(d->kind), d->target,
                       d->duration_ms, d->frame_rate ? *d->frame_rate : -1.0f, d->stiffness, d->damping, d->mass,
                       d->velocity_given, d->velocity, d->clamp, d->clamp_low, d->clamp_high);
  };
  const Case cases[] = {
      {{0, {250}, {3}}, "0 3 250 -1 0 0 0 0:0 0:0..0"},
      {{1, {250, 30}, {3}}, "0 3 250 30 0 0 0 0:0 0:0..0"},
      {{2, {100, 10, 2}, {8}}, "2 8 0 -1 100 10 2 0:0 0:0..0"},
      {{2, {100, 10, 2, -5}, {8}}, "2 8 0 -1 100 10 2 1:-5 0:0..0"},
      {{3, {40}, {}}, "3 0 0 -1 0 0 0 1:40 0:0..0"},
      {{3, {40, -1, 1}, {}}, "3 0 0 -1 0 0 0 1:40 1:-1..1"},
      {{2, {100}, {}}, "none"},
      {{5, {}, {1}}, "none"},
      {{9, {}, {1}}, "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.expected);
    EXPECT_EQ(describe(graph_animation(c.spec)), c.expected);
  }
}

// Checks the curve codes, among them 4 and 2.5, which match no curve exactly and so give the
// linear one.
TEST(GraphAnimation, TimingTakesItsCurveCode) {
  using animation::Easing;
  using animation::Kind;
  struct Case {
    std::vector<float> parameters;
    Easing expected;
  };
  const Case cases[] = {
      {{280}, Easing::linear()},
      {{280, 0}, Easing::linear()},
      {{200, 1}, Easing::preset(Kind::EaseIn)},
      {{280, 2}, Easing::preset(Kind::EaseOut)},
      {{280, 3}, Easing::preset(Kind::EaseInOut)},
      {{280, 4}, Easing::linear()},
      {{280, 2.5f}, Easing::linear()},
  };
  for (const Case& c : cases) {
    // Labels a failing case with its curve code, or with -1 where the code is left out.
    SCOPED_TRACE(c.parameters.size() > 1 ? c.parameters[1] : -1.0f);
    const std::optional<animation::DriveConfig> config = graph_animation({0, c.parameters, {1}});
    ASSERT_TRUE(config);
    const auto* timing = std::get_if<animation::TimingDrive>(&*config);
    ASSERT_NE(timing, nullptr);
    EXPECT_EQ(timing->easing, c.expected);
    EXPECT_EQ(timing->duration_ms, c.parameters[0]);
  }
  // A timed timing's second parameter stays its frame rate.
  const std::optional<animation::DriveConfig> timed = graph_animation({1, {250, 2}, {1}});
  ASSERT_TRUE(timed);
  EXPECT_EQ(std::get<animation::TimingDrive>(*timed).easing, Easing::linear());
}

}  // namespace
}  // namespace qel_core::services
