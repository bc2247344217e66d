/*
 * Exercises requests that wait for an answer through shared reply cells, together with the font
 * and host-call checks around them. A first poll queues a record on the executor and leaves a
 * waker; the test then plays the request runner, completes the reply held in the record, and polls
 * again to read the answer. The fixtures install a runtime as the current one, since queries find
 * their executor through it. The remaining tests feed tables of inputs to plain functions and
 * compare exact texts and numbers.
 */
#include "qel_core/executor/requests.h"

#include <gtest/gtest.h>

#include <cmath>

#include "qel_core/reactive/reactive.h"

namespace qel_core::executor {
namespace {

namespace task = executor;
namespace r = reactive;
using Kind = task::TaskRecord::Kind;

// Copies of the waker share one function that refers to `n`, so the counter must outlive any reply
// cell that may still hold a copy.
task::Waker counting_waker(int& n) {
  return task::Waker{std::make_shared<const std::function<void()>>([&n] { ++n; })};
}

TEST(ReplySlots, AnAnswerBeforeTheFirstPollIsReturnedWithoutAWaker) {
  task::ReplyRef<uint8_t> waiter = task::make_reply<uint8_t>();
  task::ReplyRef<uint8_t> runner = waiter;
  task::complete_reply<uint8_t>(std::move(runner), 7);
  int wakes = 0;
  // A raw pointer adds nothing to the reference count, so the 1 expected below is the waiter's own
  // reference.
  task::ReplyCell<uint8_t>* cell = waiter.get();
  EXPECT_EQ(cell->rc_count(), 1u);  // the runner dropped its reference
  EXPECT_EQ(task::await_reply(waiter, counting_waker(wakes)), 7);
  EXPECT_FALSE(waiter);  // the waiter's reference is dropped with the answer
  EXPECT_EQ(wakes, 0);
}

TEST(ReplySlots, OnlyTheLastWakerIsWoken) {
  task::ReplyRef<uint8_t> waiter = task::make_reply<uint8_t>();
  task::ReplyRef<uint8_t> runner = waiter;
  int first = 0, second = 0;
  EXPECT_EQ(task::await_reply(waiter, counting_waker(first)), std::nullopt);
  // The second poll replaces the waker stored by the first. A task that is polled again with a new
  // waker is therefore woken through that one, and the first counter stays at 0.
  EXPECT_EQ(task::await_reply(waiter, counting_waker(second)), std::nullopt);
  task::complete_reply<uint8_t>(std::move(runner), 1);
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
  EXPECT_EQ(task::await_reply(waiter, counting_waker(second)), 1);
}

TEST(ReplySlotsDeathTest, AwaitingAfterTheAnswerStops) {
  task::ReplyRef<uint8_t> waiter = task::make_reply<uint8_t>();
  // `waiter` is passed without a move, so the test keeps its own reference for the two awaits that
  // follow.
  task::complete_reply<uint8_t>(waiter, 0);
  (void)task::await_reply(waiter, task::Waker{});
  // The await above took the answer and emptied `waiter`. Returning nullopt here would look like a
  // reply still on its way and leave the caller waiting for good, so the process stops instead.
  EXPECT_DEATH((void)task::await_reply(waiter, task::Waker{}), "a reply was awaited after it was answered");
}

// An engine thread with an executor whose request runner hands each record
// to the test.
class RequestTest : public ::testing::Test {
 protected:
  void SetUp() override {
    rt_.executor = executor_;
    r::set_current_runtime(&rt_);
    executor_->set_request_runner([this](task::TaskRecord record) { records_.push_back(std::move(record)); });
  }
  // The current runtime is a raw pointer to a member of this fixture, so it is cleared before the
  // members are destroyed.
  void TearDown() override { r::set_current_runtime(nullptr); }

  // Takes the records straight off the queue, without going through the request runner. EXPECT is
  // used because a gtest ASSERT cannot appear in a function that returns a value.
  task::TaskRecord take_one() {
    std::deque<task::TaskRecord> queued = executor_->take_all();
    EXPECT_EQ(queued.size(), 1u);
    return std::move(queued.front());
  }

  std::shared_ptr<task::TaskExecutor> executor_ = std::make_shared<task::TaskExecutor>();
  r::ReactiveRuntime rt_;
  std::vector<task::TaskRecord> records_;
};

TEST_F(RequestTest, ByteQueriesQueueTheirKindAndReturnTheAnswer) {
  struct Case {
    ByteQuery (*make)();
    Kind kind;
    // The byte sent along with the question. The queries that need no argument send 0.
    uint8_t request;
  };
  const Case cases[] = {{executor::query_core, Kind::Sound, 12},
                        {executor::takes_input, Kind::WebViewTakesInput, 0},
                        {executor::evaluates_scripts, Kind::WebViewEvaluatesScripts, 0},
                        {executor::exists, Kind::WebViewExists, 0}};
  for (const Case& c : cases) {
    ByteQuery query = c.make();
    int wakes = 0;
    // A query is inert until polled: this first poll queues the record and stores the waker.
    EXPECT_FALSE(query.poll(counting_waker(wakes)));
    task::TaskRecord record = take_one();
    EXPECT_EQ(record.kind, c.kind);
    auto& question = std::get<task::ByteQuestion>(record.payload);
    EXPECT_EQ(question.request, c.request);
    // The reply is moved out of the record, completed and released here, which fires the stored
    // waker exactly once.
    task::complete_reply<uint8_t>(std::move(question.reply), 1);
    EXPECT_EQ(wakes, 1);
    // The answer is the value side of an expected, so an answer of 1 differs from both a failure
    // text and a query that is still pending.
    EXPECT_EQ(query.poll(counting_waker(wakes)), (std::expected<uint8_t, std::string>(1)));
  }
}

using RequestDeathTest = RequestTest;

TEST_F(RequestDeathTest, AQueryWithoutAnExecutorStops) {
  // This drops the runtime's share alone; the fixture still holds the executor. Building the query
  // needs no executor, so the stop has to come from the poll.
  rt_.executor.reset();
  ByteQuery query = executor::query_core();
  EXPECT_DEATH((void)query.poll(task::Waker{}), "the core sets the executor");
}

// The extension is compared without regard to case and after the query and fragment are cut off.
// `Inter.ttf?fmt=.woff2` is refused because its path ends in `.ttf`, and `.woff2x` because the
// whole extension must match.
TEST(FontUrls, WoffExtensions) {
  struct Case {
    std::string_view url;
    bool woff;
  };
  const Case cases[] = {
      {"https://cdn.example/fonts/Inter.woff2", true},
      {"https://cdn.example/fonts/Inter.WOFF2?v=3", true},
      {"https://cdn.example/fonts/Inter.Woff#x", true},
      {"https://cdn.example/fonts/Inter.woff2x", false},
      {"https://cdn.example/fonts/Inter.ttf?fmt=.woff2", false},
      {"https://cdn.example/fonts/Inter", false},
  };
  for (const Case& c : cases) EXPECT_EQ(executor::is_woff_url(c.url), c.woff) << c.url;
}

// Builds a 44-byte header that is zero except for the signature at offset 0 and the declared
// decoded size at offset 16, the two fields these tests vary.
std::vector<uint8_t> woff_header(uint32_t signature, uint32_t decoded) {
  std::vector<uint8_t> b(44, 0);
  auto put = [&](size_t at, uint32_t v) {
    // Writes the most significant byte first: 0x774F4632 becomes 77 4F 46 32, through shifts of
    // 24, 16, 8 and 0.
    for (int k = 0; k < 4; ++k) b[at + k] = static_cast<uint8_t>(v >> (24 - 8 * k));
  };
  put(0, signature);
  put(16, decoded);
  return b;
}

TEST(FontBytes, SizeCapsBeforeDecoding) {
  // 1 << 20 is 1048576, under the cap of 33554432; nullopt means there is no objection to the
  // font.
  EXPECT_EQ(executor::check_font_bytes(woff_header(0x774F4632, 1 << 20)), std::nullopt);
  EXPECT_EQ(executor::check_font_bytes(woff_header(0x774F4646, 40u << 20)),
            "the font declares 41943040 bytes once decoded, more than 33554432");
  // The largest 32-bit value must be read as unsigned. As a signed number it would be -1 and slip
  // under the cap.
  EXPECT_EQ(executor::check_font_bytes(woff_header(0x774F4632, 0xFFFFFFFF)),
            "the font declares 4294967295 bytes once decoded, more than 33554432");
  std::vector<uint8_t> truncated = woff_header(0x774F4646, 10);
  // Twelve bytes keep the signature but end before offset 16, so the length has to be checked
  // before the size is read. The declared size of 10 would have passed by itself.
  truncated.resize(12);
  EXPECT_EQ(executor::check_font_bytes(truncated), "the font's WOFF header is cut short");
  // 32 << 20 is exactly the cap, and one more byte exceeds it. The bytes are all zero, so this
  // limit applies without a WOFF signature.
  std::vector<uint8_t> huge((32u << 20) + 1, 0);
  EXPECT_EQ(executor::check_font_bytes(huge), "the font is larger than 33554432 bytes");
  std::vector<uint8_t> ttf(100, 0);  // not WOFF: the decoded size is not read
  EXPECT_EQ(executor::check_font_bytes(ttf), std::nullopt);
}

class FontTest : public RequestTest {
 protected:
  static constexpr std::string_view kUrl = "https://fonts.example/Face.woff2";

  // Polls until the download is queued and answers it.
  void answer_fetch(executor::RemoteFontRegistration& f, task::HttpReply reply) {
    EXPECT_FALSE(f.poll(task::Waker{}));
    task::TaskRecord record = take_one();
    // A failed ASSERT leaves this helper but not the test that called it.
    ASSERT_EQ(record.kind, Kind::Fetch);
    auto& fetch = std::get<task::FetchTask>(record.payload);
    EXPECT_EQ(fetch.request.method, "GET");
    EXPECT_EQ(fetch.request.url, kUrl);
    EXPECT_TRUE(fetch.request.headers.empty());
    EXPECT_FALSE(fetch.request.body);
    // The download carries the font size cap as its own body limit, besides the check made on the
    // bytes afterwards.
    EXPECT_EQ(fetch.request.max_body_bytes, executor::kMaxFontBytes);
    task::complete_reply(std::move(fetch.reply), std::move(reply));
  }
  // A poll gives nullopt while pending and an expected once done. If there is no failure to
  // return, the expectation records it and an empty error stands in, so nothing empty is
  // dereferenced.
  ServiceError failure_of(executor::RemoteFontRegistration& f) {
    auto result = f.poll(task::Waker{});
    EXPECT_TRUE(result && !result->has_value());
    return result && !result->has_value() ? result->error() : ServiceError{};
  }
};

TEST_F(FontTest, DownloadFailures) {
  {
    auto f = executor::register_remote_font(std::string(kUrl));
    answer_fetch(f, task::HttpResponse{404, {}});
    EXPECT_EQ(failure_of(f).message, "registerFont: https://fonts.example/Face.woff2: status 404");
  }
  {
    auto f = executor::register_remote_font(std::string(kUrl));
    answer_fetch(f, task::NetworkRefusal{"network access to fonts.example is not granted"});
    // Compares the whole error and not just its message: a refusal also names the permission and
    // carries the full address as the resource.
    EXPECT_EQ(failure_of(f), system::access_denied_error("registerFont: network access to fonts.example is not granted",
                                                         "network", std::string(kUrl)));
  }
  {
    auto f = executor::register_remote_font(std::string(kUrl));
    answer_fetch(f, task::TransportFailure{"connection reset"});
    EXPECT_EQ(failure_of(f).message, "registerFont: https://fonts.example/Face.woff2: connection reset");
  }
  {
    auto f = executor::register_remote_font(std::string(kUrl));
    // 64 << 20 is 67108864, twice the cap, although the body itself is just 44 bytes long. The
    // declared size decides.
    answer_fetch(f, task::HttpResponse{200, woff_header(0x774F4632, 64u << 20)});
    EXPECT_EQ(failure_of(f).message,
              "registerFont: https://fonts.example/Face.woff2: the font declares 67108864 bytes once decoded, more "
              "than 33554432");
    EXPECT_TRUE(executor_->take_all().empty());  // nothing was handed to registration
  }
}

TEST_F(FontTest, RegistrationAnswers) {
  for (bool ok : {true, false}) {
    auto f = executor::register_remote_font(std::string(kUrl));
    answer_fetch(f, task::HttpResponse{200, woff_header(0x774F4632, 1000)});
    // This poll consumes the downloaded bytes and queues the second request, so the future is
    // pending again with a new reply to wait for.
    EXPECT_FALSE(f.poll(task::Waker{}));
    task::TaskRecord record = take_one();
    ASSERT_EQ(record.kind, Kind::RegisterFontBytes);
    auto& reg = std::get<task::RegisterFontTask>(record.payload);
    EXPECT_EQ(reg.bytes.size(), 44u);
    task::complete_reply(std::move(reg.reply),
                         ok ? task::StatusReply{} : task::StatusReply(std::unexpected("unsupported font format")));
    auto result = f.poll(task::Waker{});
    ASSERT_TRUE(result);
    if (ok) {
      EXPECT_TRUE(result->has_value());
    } else {
      EXPECT_EQ(result->error().message, "registerFont: unsupported font format");
    }
  }
}

// The whole path inside the executor: a task polls the registration, and
// the core's request runner answers the records as the polling step carries
// them out.
TEST_F(FontTest, ReplySlotsAnswerRequestsDuringThePollingStep) {
  executor_->set_request_runner([](task::TaskRecord record) {
    if (auto* fetch = std::get_if<task::FetchTask>(&record.payload)) {
      // These three bytes carry no WOFF signature, so the decoder setup counted below cannot have
      // been prompted by the content.
      task::complete_reply<task::HttpReply>(std::move(fetch->reply), task::HttpResponse{200, {1, 2, 3}});
    } else if (auto* reg = std::get_if<task::RegisterFontTask>(&record.payload)) {
      task::complete_reply(std::move(reg->reply), task::StatusReply{});
    }
  });
  int woff_setups = 0;
  executor::set_woff_decoder_setup([&] { ++woff_setups; });
  auto f = executor::register_remote_font(std::string(kUrl));
  std::optional<std::expected<void, ServiceError>> result;
  // The task refers to `f` and `result` on the stack. It stores the result before reporting Ready,
  // because the executor drops the future at that point.
  executor_->insert_task(0, task::make_future([&](const task::Waker& w) {
    result = f.poll(w);
    return result ? task::Poll::Ready : task::Poll::Pending;
  }));
  // One call is enough. The first pass polls and the runner answers the fetch, the second takes
  // the bytes and the runner answers the registration, and the third finishes the task. Each
  // answer wakes the task for the next pass.
  executor_->run_ready();
  ASSERT_TRUE(result);
  EXPECT_TRUE(result->has_value());
  EXPECT_EQ(woff_setups, 1);
  // The setup function refers to a local counter and is held outside this test, so it is removed
  // before the counter goes away.
  executor::set_woff_decoder_setup(nullptr);
}

TEST(HostCallTimeOut, MillisecondsBecomeADurationToTheNearestNanosecond) {
  using records::Duration;
  struct Case {
    // A missing value means the default of 30 seconds, while an explicit 0 means no limit.
    std::optional<double> ms;
    Duration duration;
    // Whole milliseconds are rounded down: 1500.7 ms is kept as 1 s and 500700000 ns but shown as
    // 1500.
    uint64_t shown_ms;
  };
  const Case cases[] = {
      {std::nullopt, {30, 0}, 30000},
      {0.0, {0, 0}, 0},
      {-0.0, {0, 0}, 0},
      {1500.7, {1, 500'700'000}, 1500},
      {0.0000004, {0, 0}, 0},                // below half a nanosecond: no limit
      {0.000002, {0, 2}, 0},
      {999.9999999, {1, 0}, 1000},           // the nanoseconds carry into the seconds
      {1e300, {0, 0}, 0},                    // past 2^64 seconds: no limit
  };
  for (const Case& c : cases) {
    std::expected<Duration, std::string> got = host_call_timeout(c.ms);
    ASSERT_TRUE(got) << c.ms.value_or(-1);
    EXPECT_EQ(*got, c.duration) << c.ms.value_or(-1);
    EXPECT_EQ(whole_millis(*got), c.shown_ms) << c.ms.value_or(-1);
  }
  // Values below zero are refused even when they are fractions, while -0.0 above counts as zero.
  // Infinity is refused too, although a huge finite number is accepted as no limit.
  const std::pair<double, const char*> invalid[] = {
      {-1, "qel/host: invalid timeout -1"},
      {-0.5, "qel/host: invalid timeout -0.5"},
      {std::nan(""), "qel/host: invalid timeout NaN"},
      {HUGE_VAL, "qel/host: invalid timeout inf"},
  };
  for (const auto& [ms, text] : invalid) EXPECT_EQ(host_call_timeout(ms), std::unexpected(std::string(text)));
}

TEST(HostCallFailure, EachKindShowsItsWordsAndCode) {
  using Kind = HostError::Kind;
  struct Case {
    HostError error;
    std::string message;
    // Empty when the error carries no code, as for an invalid name.
    std::string code;
  };
  // The timed-out case holds 30 s and 999999 ns, just short of another millisecond, so its text
  // must say 30000 and not 30001.
  const Case cases[] = {
      {{Kind::NoHost, "f", {}}, "qel/host: this platform has no host", "ERR_FEATURE_UNAVAILABLE_ON_PLATFORM"},
      {{Kind::NotGranted, "f", {}}, "qel/host: `f` is not granted: add it to capabilities.host in qel.json",
       "ERR_ACCESS_DENIED"},
      {{Kind::InvalidName, "f", {}}, "qel/host: invalid function name \"f\" (1 to 128 of A-Z a-z 0-9 _ . : -, without `..`)",
       ""},
      {{Kind::TooManyPending, "f", {}}, "host.call(\"f\"): 1024 calls already wait for the embedding app's answers",
       "ERR_QEL_QUOTA_EXCEEDED"},
      {{Kind::TimedOut, "f", {30, 999'999}}, "qel/host: f timed out after 30000 ms", "ETIMEDOUT"},
      // The application's own text, whatever it says.
      {{Kind::Failed, "qel/host: this platform has no host", {}}, "qel/host: this platform has no host",
       "ERR_QEL_HOST_ERROR"},
  };
  for (const Case& c : cases) {
    const ServiceError shown = host_error_to_service_error(c.error);
    EXPECT_EQ(shown.message, c.message);
    EXPECT_EQ(shown.code(), c.code) << c.message;
  }
  // The indexes 1 and 2 used below pick the NotGranted and InvalidName rows, so new rows belong
  // after them.
  const ServiceError refused = host_error_to_service_error(cases[1].error);
  EXPECT_EQ(refused.prop("permission"), "host");
  EXPECT_EQ(refused.prop("resource"), "f");
  EXPECT_EQ(host_error_to_service_error(cases[2].error).error_class, ServiceErrorClass::TypeError);
}

}  // namespace
}  // namespace qel_core::executor
