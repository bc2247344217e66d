// The core's downloads through the request host: kind 7 records submitted
// on the core's queue, the host's deliveries reaching the asking service,
// the script's queue, and the release of requests nobody waits for.
#include "qel_core/services/fetches.h"

#include <gtest/gtest.h>

#include "qel_core/events/handle_event.h"
#include "qel_core/frame/frame_test_support.h"

namespace qel_core::services {
namespace {

namespace ee = messages;
namespace task = executor;
using net::Delivery;
using net::Refusal;

// A request host that records what it is asked and hands each part on as
// `next` says (none: as it came).
class FakeHost final : public net::RequestLink {
 public:
  // The request is recorded even when it is refused, so a test can always read its id. The refusal
  // is not used up and answers every submission until a test changes it.
  std::optional<Refusal> submit_request(std::uint32_t queue, std::uint32_t id, messages::UrlRequest request) override {
    submitted.push_back({queue, id, std::move(request)});
    return refuse;
  }
  std::optional<Delivery> complete(ee::AssetResponse& answer) override {
    ++completions;
    // Used for one part only: the exchange clears it, and the parts after it are handed on as they
    // came.
    if (next) return std::exchange(next, std::nullopt);
    // Needs an answer that carries a part, as the pointer is followed without a check.
    return Delivery{std::move(*answer.part)};
  }
  void finish_asset_load(ee::AssetRequest result) override { loads.push_back(std::move(result)); }
  // Lets a test see that the core released a request.
  void cancel_request(std::uint32_t queue, std::uint32_t id) override { cancelled.push_back({queue, id}); }
  bool requests_pending() const override { return false; }
  void write_body(std::uint32_t, std::uint32_t, std::vector<std::uint8_t>) override {}
  void end_body(std::uint32_t, std::uint32_t) override {}
  void set_paused(std::uint32_t, std::uint32_t, bool) override {}

  struct Submitted {
    std::uint32_t queue;
    std::uint32_t id;
    messages::UrlRequest request;
  };
  std::vector<Submitted> submitted;
  std::vector<ee::AssetRequest> loads;
  std::vector<ee::RequestKey> cancelled;
  std::optional<Refusal> refuse;
  std::optional<Delivery> next;
  int completions = 0;
};

class CoreFetches : public ::testing::Test {
 protected:
  // The members are initialized before this body runs, so the host exists here although it is
  // declared further down.
  CoreFetches() { f.core.request_host = host; }

  // Queues a kind 7 record and runs the executor: the request is submitted.
  task::ReplyRef<task::HttpReply> ask(task::HttpRequest request) {
    // The task gets a copy of the shared reply and the test keeps this one to look into later.
    auto reply = task::make_reply<task::HttpReply>();
    task::TaskRecord record;
    record.kind = task::TaskRecord::Kind::Fetch;
    record.payload = task::FetchTask{std::move(request), reply};
    f.executor->enqueue_and_notify(std::move(record));
    f.executor->run_ready();
    return reply;
  }
  // Sends a part in by the engine's own event entry, without a script. The executor runs
  // afterwards because the part only reaches the request table; the waiting task must still be
  // polled before the reply has its value.
  void answer(ee::RequestKey key, messages::FetchEvent part) {
    auto boxed = std::make_unique<messages::FetchEvent>(std::move(part));
    EXPECT_TRUE(events::handle_event(nullptr, f.core, ee::AssetResponse{key, 1, std::move(boxed)}));
    f.executor->run_ready();
  }

  frame::testing::CoreFixture f;
  std::shared_ptr<FakeHost> host = std::make_shared<FakeHost>();
};

TEST_F(CoreFetches, ADownloadGoesToTheHostOnTheCoresQueueAndFollowsRedirects) {
  auto reply = ask(task::HttpRequest{"POST", "https://a.test/f", {{"x", "1"}}, std::vector<std::uint8_t>{7}, {}});
  ASSERT_EQ(host->submitted.size(), 1u);
  const FakeHost::Submitted& sent = host->submitted[0];
  EXPECT_EQ(sent.queue, net::kCoreQueue);
  // The `true` after the body is the redirect flag, which the asker did not set: run_record turns
  // it on for each download.
  EXPECT_EQ(sent.request, (messages::UrlRequest{
                              "POST", "https://a.test/f", {{"x", "1"}}, std::vector<std::uint8_t>{7}, true, false}));
  // A copy of the two numbers, which stays usable when the list of submissions grows.
  const ee::RequestKey key{sent.queue, sent.id};
  answer(key, messages::Head{200, "OK", "https://a.test/f", {}});
  answer(key, messages::Chunk{{1, 2}});
  // The head and a chunk are not enough; the reply is filled only when the end arrives.
  EXPECT_FALSE(reply->value.has_value());
  answer(key, messages::End{});
  ASSERT_TRUE(reply->value.has_value());
  const auto& response = std::get<task::HttpResponse>(*reply->value);
  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.body, (std::vector<std::uint8_t>{1, 2}));
  // The head, the chunk and the end each went through the host once.
  EXPECT_EQ(host->completions, 3);
  // The completed request is released once.
  EXPECT_EQ(host->cancelled, (std::vector<ee::RequestKey>{key}));
  // A second download takes another id.
  // (`sent` refers into the list the second submission may move.)
  (void)ask(task::HttpRequest{"GET", "https://a.test/g", {}, {}, {}});
  ASSERT_EQ(host->submitted.size(), 2u);
  // The finished id is not handed out again at once, so a late part of the first download could
  // not be taken for one of the second.
  EXPECT_NE(host->submitted[1].id, key.id);
}

TEST_F(CoreFetches, FailuresAndRefusalsReachTheAskerAsTheirKinds) {
  struct Case {
    const char* name;
    // The refusal the host returns from the submission itself.
    std::optional<Refusal> at_submit;
    // What the host hands on in place of the first part. Without it, a head, a chunk of two bytes
    // and an end go through unchanged.
    std::optional<Delivery> delivered;
    std::optional<std::uint64_t> max_body_bytes;
    task::HttpReply expected;
  };
  // Reduces a reply to its kind and a text, so that a refusal and a failure with the same words
  // still differ. A response becomes its status and body size, such as "200:2".
  const auto texts = [](const task::HttpReply& reply) -> std::pair<int, std::string> {
    if (const auto* r = std::get_if<task::NetworkRefusal>(&reply)) return {1, r->text};
    if (const auto* t = std::get_if<task::TransportFailure>(&reply)) return {2, t->text};
    const auto& response = std::get<task::HttpResponse>(reply);
    return {0, std::to_string(response.status) + ":" + std::to_string(response.body.size())};
  };
  // The last two cases send the same two bytes and differ only in the limit, which puts the
  // boundary between 1 and 2.
  const Case cases[] = {
      {"refused at once",
       Refusal{"not granted", "https://a.test/"},
       std::nullopt,
       {},
       task::NetworkRefusal{"not granted"}},
      {"a redirect refused",
       std::nullopt,
       Delivery{Refusal{"hop not granted", "http://b.test/"}},
       {},
       task::NetworkRefusal{"hop not granted"}},
      {"a failure",
       std::nullopt,
       Delivery{messages::FetchEvent{messages::Failed{"too many redirects"}}},
       {},
       task::TransportFailure{"too many redirects"}},
      {"a body over the limit", std::nullopt, std::nullopt, 1,
       task::TransportFailure{"the response is longer than 1 bytes"}},
      {"a body at the limit", std::nullopt, std::nullopt, 2, task::HttpResponse{200, {1, 2}}},
  };
  for (const Case& c : cases) {
    // Assigned in each round, also when empty, because the fake host would otherwise keep refusing
    // after the first case.
    host->refuse = c.at_submit;
    auto reply = ask(task::HttpRequest{"GET", "https://a.test/", {}, {}, c.max_body_bytes});
    // The 0 stands for the core's queue; an answer under another queue would never reach the
    // request table.
    const ee::RequestKey key{0, host->submitted.back().id};
    // A request refused at submission already has its outcome, so no parts are sent for it.
    if (!c.at_submit) {
      host->next = c.delivered;
      // In the cases with a delivery of their own this head is only the carrier: the host swaps it
      // for the refusal or the failure, which ends the request without further parts.
      answer(key, messages::Head{200, "OK", "", {}});
      if (!c.delivered) {
        answer(key, messages::Chunk{{1, 2}});
        answer(key, messages::End{});
      }
    }
    // The case refused at submission gets no answer call, so this run makes sure its waiting task
    // has been polled as well.
    f.executor->run_ready();
    ASSERT_TRUE(reply->value.has_value()) << c.name;
    EXPECT_EQ(texts(*reply->value), texts(c.expected)) << c.name;
  }
}

// Uses the fixture directly, since the class above would install a host.
TEST(CoreFetchesWithoutAHost, DownloadsFailAtOnceAndAssetResultsAreReleased) {
  frame::testing::CoreFixture f;
  auto reply = task::make_reply<task::HttpReply>();
  task::TaskRecord record;
  record.kind = task::TaskRecord::Kind::Fetch;
  record.payload = task::FetchTask{task::HttpRequest{"GET", "https://a.test/", {}, {}, {}}, reply};
  f.executor->enqueue_and_notify(std::move(record));
  // One run is enough: without a host the reply is completed while the record is handled, and no
  // waiting task is made.
  f.executor->run_ready();
  ASSERT_TRUE(reply->value.has_value());
  EXPECT_EQ(std::get<task::TransportFailure>(*reply->value).text, kNoRequestHost);
  // The event counts as handled even though there is no host to take the result, which is null
  // here.
  EXPECT_TRUE(events::handle_event(nullptr, f.core, ee::AssetRequest{nullptr}));
}

// The script's fetch answers go to the script's delivery.
class FetchRecorder final : public state::ScriptDelivery {
 public:
  void deliver(records::ElementEvent) override {}
  void run_frame_callbacks() override {}
  void update_displays(const ambient::DisplayList&) override {}
  void run_touch_dispatch(records::NodeId, records::EventKind, const records::EventPayload&) override {}
  // Keeps the request's number with its outcome. The queue is not passed on, as the routing has
  // already used it to choose the script.
  void deliver_fetch(std::uint32_t request, Delivery outcome) override {
    fetches.emplace_back(request, std::move(outcome));
  }
  std::vector<std::pair<std::uint32_t, Delivery>> fetches;
};

TEST_F(CoreFetches, TheScriptsQueueIsDeliveredToTheScriptAndAssetResultsToTheHost) {
  FetchRecorder script;
  auto end = std::make_unique<messages::FetchEvent>(messages::End{});
  // Number 9 was never submitted by the core. The script's parts are routed by their queue alone,
  // without an entry in the core's table.
  EXPECT_TRUE(events::handle_event(&script, f.core, ee::AssetResponse{{kScriptQueue, 9}, 1, std::move(end)}));
  ASSERT_EQ(script.fetches.size(), 1u);
  EXPECT_EQ(script.fetches[0], (std::pair<std::uint32_t, Delivery>{9, messages::FetchEvent{messages::End{}}}));
  // The script numbers its own requests, so its answer must leave nothing behind in the core's
  // table.
  EXPECT_TRUE(f.core.core_requests.size() == 0);
  // Asset results carry no queue: they go to the host whole, and the script is not told.
  EXPECT_TRUE(events::handle_event(&script, f.core, ee::AssetRequest{std::make_unique<ee::AssetLoadResult>()}));
  EXPECT_EQ(host->loads.size(), 1u);
}

}  // namespace
}  // namespace qel_core::services
