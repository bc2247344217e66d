// The core's URL requests through the engine: a download that a core
// service asks for (task kind 7) goes to the engine's request host on the
// core's queue; its answer parts come back as engine messages, which the
// core hands to the host, and the outcome reaches the service through the
// core's request table. Redirect chains run against loopback servers.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "qel_core/executor/task.h"
#include "qel_core/executor/requests.h"
#include "qel_core/state/font_test_support.h"
#include "qel_engine/bundle.h"
#include "qel_engine/engine/app_start.h"
#include "qel_engine/engine/engine.h"
#include "qel_engine/request_host.h"
#include "qel_engine/testing/recording_sink.h"
#include "qel_engine/testing/routing_server.h"
#include "qel_engine/testing/script_engine.h"
#include "qel_engine/testing/temp_dir.h"

namespace qel_engine::engine {
namespace {

using namespace std::chrono_literals;
namespace task = qel_core::executor;
namespace fonts = qel_core::executor;
using qel_core::executor::ServiceError;
using qel_engine::testing::RoutingServer;

constexpr std::string_view kNoHostHint =
    "it names no host a grant could add: write it as an http(s) URL with a host, a backslash as `%5C` and no "
    "control characters";

// Answers /hop/N with `status` and a Location to /hop/N+1 until `hops`
// redirects were answered, then 200 "done".
RoutingServer::Route chain_of(int status, int hops) {
  // "/hop/" has five characters, so `substr(5)` of "/hop/12" is 12. With `hops` 1, /hop/0 is
  // redirected and /hop/1 gets the 200. A target without a number would make `stoi` throw, so
  // these servers must only be asked for /hop/N. The values are captured by copy because the route
  // outlives this call.
  return [=](const RoutingServer::Request& request) {
    const int hop = std::stoi(request.target.substr(5));
    if (hop >= hops) return RoutingServer::answer(200, {}, "done");
    return RoutingServer::answer(status, {"Location: /hop/" + std::to_string(hop + 1)});
  };
}

class RequestsTurn : public ::testing::Test {
 protected:
  void start(EngineSetup setup) {
    engine_.start_setup(std::move(setup), std::make_shared<qel_engine::testing::RecordingSink>());
    ASSERT_TRUE(engine_.state);
  }
  void start() { start(qel_engine::testing::script_setup(qel_engine::testing::kRtBundle)); }
  void TearDown() override { engine_.stop(); }

  // Runs turns and hands the engine its messages until `done` holds.
  void pump(const std::function<bool()>& done) {
    // Turns, messages and `done` all run on the test thread, so conditions can read plain locals.
    // Each round waits up to 5 ms for one message, which lets the network threads work without a
    // busy loop. The ten seconds end a request that never answers.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      run_turn(*engine_.state);
      if (auto event = engine_.record->receiver.recv_for(5ms)) {
        ASSERT_TRUE(dispatch_event(*engine_.state, std::move(*event), engine_.record->receiver));
      }
    }
    ASSERT_TRUE(done()) << "no outcome in time";
  }

  // A download as a core service asks for it.
  task::HttpReply fetch(task::HttpRequest request) {
    // The task and the test share the reply cell. The record is queued with a notification, and
    // `pump` then runs the turns that start the download and fill the cell.
    auto reply = task::make_reply<task::HttpReply>();
    task::TaskRecord record;
    record.kind = task::TaskRecord::Kind::Fetch;
    record.payload = task::FetchTask{std::move(request), reply};
    engine_.state->executor->enqueue_and_notify(std::move(record));
    pump([&] { return reply->value.has_value(); });
    if (!reply->value) return task::TransportFailure{"none"};
    return *reply->value;
  }

  // The font service's registration of a URL, run as a task of the engine
  // thread until it completes.
  std::expected<void, ServiceError> font_outcome(std::string url) {
    std::optional<std::expected<void, ServiceError>> result;
    engine_.state->executor->insert_task(
        task::kCoreOwnerTag,
        task::make_future([f = fonts::register_remote_font(std::move(url)), &result](const task::Waker& w) mutable {
          // An empty poll result means that the registration is still under way; the waker `w` is
          // passed on so that it can wake this task. The outcome is stored before the task reports
          // Ready, and `pump` looks at that stored outcome.
          auto r = f.poll(w);
          if (!r) return task::Poll::Pending;
          result = std::move(*r);
          return task::Poll::Ready;
        }));
    pump([&] { return result.has_value(); });
    if (!result) return std::unexpected(ServiceError{"no outcome"});
    return *result;
  }
  // The failure of a registration (none of these downloads can succeed).
  ServiceError register_font(std::string url) {
    std::expected<void, ServiceError> outcome = font_outcome(std::move(url));
    // An unexpected success becomes "no failure", which matches none of the expected texts, so the
    // comparing test fails with a readable message.
    if (outcome) return ServiceError{"no failure"};
    return outcome.error();
  }

  // The tests ask this at their end to see that no request, followed or refused, is left behind in
  // the host.
  bool requests_pending() const { return engine_.state->core_state->request_host->requests_pending(); }

  qel_engine::testing::ScriptEngine engine_;
};

// The body is the three bytes "abc", which the redirect test looks for again at the second hop.
task::HttpRequest post(std::string url, std::vector<std::pair<std::string, std::string>> headers) {
  return task::HttpRequest{"POST", std::move(url), std::move(headers), std::vector<uint8_t>{'a', 'b', 'c'}, {}};
}

TEST_F(RequestsTurn, A302ToAPostIsFollowedAsAGetAndA307KeepsThePost) {
  start();
  struct Case {
    int status;
    const char* second_method;
    const char* second_body;
    bool content_type;
  };
  // 302 and 303 turn the POST into a GET without a body, 307 and 308 repeat it unchanged.
  // `content_type` says whether the headers that describe the body are expected at the second hop.
  const Case cases[] = {{302, "GET", "", false}, {303, "GET", "", false}, {307, "POST", "abc", true},
                        {308, "POST", "abc", true}};
  for (const Case& c : cases) {
    // One redirect only: /hop/0 answers with the status under test and /hop/1 with 200, so the
    // server sees exactly two requests.
    RoutingServer server(chain_of(c.status, 1));
    const task::HttpReply reply =
        fetch(post(server.url("/hop/0"), {{"Content-Type", "text/plain"}, {"x-keep", "k"}}));
    ASSERT_TRUE(std::holds_alternative<task::HttpResponse>(reply)) << c.status;
    EXPECT_EQ(std::get<task::HttpResponse>(reply).status, 200);
    EXPECT_EQ(std::get<task::HttpResponse>(reply).body, (std::vector<uint8_t>{'d', 'o', 'n', 'e'}));
    const auto requests = server.requests();
    ASSERT_EQ(requests.size(), 2u) << c.status;
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].body, "abc");
    EXPECT_EQ(requests[1].target, "/hop/1");
    EXPECT_EQ(requests[1].method, c.second_method) << c.status;
    EXPECT_EQ(requests[1].body, c.second_body) << c.status;
    // Content-Type and Content-Length go away together with the body. A header that does not
    // describe the body, like `x-keep`, survives every kind of redirect.
    EXPECT_EQ(requests[1].headers.contains("content-type"), c.content_type) << c.status;
    EXPECT_EQ(requests[1].headers.contains("content-length"), c.content_type) << c.status;
    EXPECT_EQ(requests[1].headers.at("x-keep"), "k");
  }
  EXPECT_FALSE(requests_pending());
}

TEST_F(RequestsTurn, TwentyRedirectsAreFollowedAndTheTwentyFirstFails) {
  start();
  // /hop/0 to /hop/19 are the twenty redirects and /hop/20 answers 200, which makes 21 requests.
  RoutingServer twenty(chain_of(302, 20));
  const task::HttpReply reply = fetch(task::HttpRequest{"GET", twenty.url("/hop/0"), {}, {}, {}});
  ASSERT_TRUE(std::holds_alternative<task::HttpResponse>(reply));
  EXPECT_EQ(twenty.requests().size(), 21u);

  // Here /hop/20 redirects as well. The server again sees 21 requests, but the last answer is a
  // redirect too many and /hop/21 is never asked for. The download goes through the font service
  // to check the text its caller reads.
  RoutingServer twenty_one(chain_of(301, 21));
  const std::string url = twenty_one.url("/hop/0");
  EXPECT_EQ(register_font(url).message, "registerFont: " + url + ": too many redirects");
  EXPECT_EQ(twenty_one.requests().size(), 21u) << "the 21st redirect is not followed";
  EXPECT_FALSE(requests_pending());
}

TEST_F(RequestsTurn, AnotherOriginGetsNoCredentials) {
  start();
  // `other` is declared before `first` because the route of `first` refers to it and must not
  // outlive it. The two servers differ only in their port, and that is enough to be another
  // origin.
  RoutingServer other([](const RoutingServer::Request&) { return RoutingServer::answer(200, {}, "x"); });
  RoutingServer first([&](const RoutingServer::Request&) {
    return RoutingServer::answer(302, {"Location: " + other.url("/there")});
  });
  const task::HttpReply reply = fetch(task::HttpRequest{
      "GET", first.url("/here"),
      {{"Authorization", "Basic YTpi"}, {"COOKIE", "c=1"}, {"proxy-authorization", "p"}, {"x-keep", "k"}}, {}, {}});
  ASSERT_TRUE(std::holds_alternative<task::HttpResponse>(reply));
  ASSERT_EQ(first.requests().size(), 1u);
  // The first server did get the credentials, so they were removed by the redirect and not before
  // sending. "COOKIE" in capitals shows that the header names are matched without regard to case.
  EXPECT_TRUE(first.requests()[0].headers.contains("authorization"));
  ASSERT_EQ(other.requests().size(), 1u);
  const auto there = other.requests()[0].headers;
  EXPECT_FALSE(there.contains("authorization"));
  EXPECT_FALSE(there.contains("cookie"));
  EXPECT_FALSE(there.contains("proxy-authorization"));
  EXPECT_EQ(there.at("x-keep"), "k");
}

// What the font service reads when a download fails or is refused.
TEST_F(RequestsTurn, FailedAndRefusedDownloadsReachTheAsker) {
  qel_engine::testing::TempDir assets;
  assets.write("fonts/in.ttf", "not a font");
  RoutingServer server([](const RoutingServer::Request& request) {
    if (request.target == "/away") return RoutingServer::answer(302, {"Location: http://localhost:1/font.ttf"});
    if (request.target == "/file") return RoutingServer::answer(302, {"Location: file:///etc/passwd"});
    return RoutingServer::answer(404);
  });
  EngineSetup setup = qel_engine::testing::script_setup(qel_engine::testing::kRtBundle);
  setup.capabilities = qel_core::access::share_grants(
      manifest::read_capabilities(qel_util::json::parse(R"({"network": {"hosts": ["127.0.0.1"]}})").value())
          ->capabilities);
  setup.asset_source = std::make_shared<FolderAssetSource>(assets.path());
  start(std::move(setup));

  struct Case {
    std::string url;
    ServiceError error;
  };
  // For a refused redirect the text names the target that was refused, but the error's last value
  // is the URL the caller asked for, as in the first two cases.
  const std::string away = server.url("/away");
  const Case cases[] = {
      {away,
       {qel_core::system::access_denied_error(
           "registerFont: fetch GET http://localhost:1/font.ttf is not granted: add `localhost:1` to "
           "capabilities.network in qel.json",
           "network", away)}},
      {server.url("/file"),
       {qel_core::system::access_denied_error(
           "registerFont: fetch GET file:///etc/passwd is not granted: " + std::string(kNoHostHint),
           "network", server.url("/file"))}},
      {"file:///etc/passwd",
       {qel_core::system::access_denied_error(
           "registerFont: fetch GET file:///etc/passwd is not granted: " + std::string(kNoHostHint),
           "network", "file:///etc/passwd")}},
      {"asset:///etc/passwd",
       {"registerFont: asset:///etc/passwd: asset:///etc/passwd: bundled files are named by a path inside the "
        "app's files"}},
      {"asset:/../../../../etc/passwd",
       {"registerFont: asset:/../../../../etc/passwd: asset:/../../../../etc/passwd: bundled files are named by a "
        "path inside the app's files"}},
      {"asset:/fonts/missing.ttf",
       {"registerFont: asset:/fonts/missing.ttf: asset:/fonts/missing.ttf: no such bundled file"}},
      {server.url("/font.ttf"), {"registerFont: " + server.url("/font.ttf") + ": status 404"}},
  };
  // The whole error is compared, not just its message. In the asset cases the URL appears twice,
  // once from the registration's prefix and once from the asset source's own text.
  for (const Case& c : cases) EXPECT_EQ(register_font(c.url), c.error) << c.url;
  EXPECT_FALSE(requests_pending());
}

// The engine of an application that start-up loaded checks its network
// requests against the application's capabilities.json: the script has no
// network API of its own yet, so a core service's download stands for it.
TEST_F(RequestsTurn, TheLoadedApplicationsCapabilitiesDecideItsRequests) {
  RoutingServer server([](const RoutingServer::Request&) { return RoutingServer::answer(200, {}, "ok"); });
  qel_engine::testing::TempDir app_dir;
  // The grants lie next to main.js in the application's folder, where `load_bundle` picks them up
  // from the path of the script.
  app_dir.write("capabilities.json", R"({"network": {"hosts": ["127.0.0.1"]}})");
  const std::filesystem::path bundle = app_dir.write("main.js", "export {};");
  auto app = load_bundle(bundle);
  ASSERT_TRUE(app.has_value()) << app.error().message;
  EngineSetup setup = setup_for_app(*app, app::AppConfig{});
  EXPECT_EQ(setup.capabilities, app->grants) << "the engine reads the record start-up made";
  start(std::move(setup));

  const task::HttpReply allowed = fetch({"GET", server.url("/allowed"), {}, {}, {}});
  ASSERT_TRUE(std::holds_alternative<task::HttpResponse>(allowed));
  EXPECT_EQ(std::get<task::HttpResponse>(allowed).status, 200);

  // The same server and port as above, reached by the name `localhost`, which the grant does not
  // list. The answer therefore depends on the name in the URL and not on the address behind it.
  const std::string refused_url = "http://localhost:" + std::to_string(server.port()) + "/refused";
  const task::HttpReply refused = fetch({"GET", refused_url, {}, {}, {}});
  // A refusal is an alternative of its own in the reply, so the asker can tell it from a transport
  // failure or an HTTP status.
  ASSERT_TRUE(std::holds_alternative<task::NetworkRefusal>(refused));
  EXPECT_EQ(std::get<task::NetworkRefusal>(refused).text,
            "fetch GET " + refused_url + " is not granted: add `localhost:" + std::to_string(server.port()) +
                "` to capabilities.network in qel.json");
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u) << "the refused request never reaches the server";
  EXPECT_EQ(requests[0].target, "/allowed");
}

// An asset source that serves its files from a development server.
class DevServerAssets final : public AssetSource {
 public:
  explicit DevServerAssets(std::string origin) : origin_(std::move(origin)) {}
  // Every load fails with this text, so an asset can only come through `fallback_url`.
  engine_event::AssetLoad load(const std::string& url) override { return url + ": not bundled"; }
  std::optional<std::string> fallback_url(const std::string& url) override {
    // Cuts off the scheme and keeps the path with its slash: "asset:/fonts/a.woff2" becomes the
    // origin followed by "/fonts/a.woff2".
    return origin_ + url.substr(kAssetScheme.size());
  }

 private:
  std::string origin_;
};

TEST_F(RequestsTurn, AnAssetFetchedFromTheDevelopmentServerNeedsA2xx) {
  RoutingServer server([](const RoutingServer::Request&) { return RoutingServer::answer(404); });
  EngineSetup setup = qel_engine::testing::script_setup(qel_engine::testing::kRtBundle);
  setup.asset_source = std::make_shared<DevServerAssets>(server.origin());
  start(std::move(setup));
  // A 404 is an answer, yet it counts as a failed asset and its body is not taken for a font. The
  // text says "HTTP 404" here, while a web URL given directly reads "status 404".
  EXPECT_EQ(register_font("asset:/fonts/a.woff2").message,
            "registerFont: asset:/fonts/a.woff2: asset:/fonts/a.woff2: HTTP 404");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].target, "/fonts/a.woff2");
}

TEST_F(RequestsTurn, ASettleIsBusyWhileARequestIsInFlight) {
  start();
  RoutingServer server([](const RoutingServer::Request&) {
    // The delay holds the request open long enough for the settle question below to find it in
    // flight.
    std::this_thread::sleep_for(300ms);
    return RoutingServer::answer(200, {}, "late");
  });
  // `fetch` would run until the answer is there, so the task is queued by hand to get a look at
  // the time in between.
  auto reply = task::make_reply<task::HttpReply>();
  task::TaskRecord record;
  record.kind = task::TaskRecord::Kind::Fetch;
  record.payload = task::FetchTask{task::HttpRequest{"GET", server.url("/slow"), {}, {}, {}}, reply};
  engine_.state->executor->enqueue_and_notify(std::move(record));
  // One turn hands the task to the request host. Before it nothing would be pending.
  run_turn(*engine_.state);
  ASSERT_TRUE(requests_pending());
  std::optional<qel_core::messages::SettleReport> report;
  ASSERT_TRUE(dispatch_event(
      *engine_.state,
      EngineEvent(qel_core::messages::Settle{[&](const qel_core::messages::SettleReport& r) { report = r; }}),
      engine_.record->receiver));
  // The callback runs inside `dispatch_event`, so the report is there as soon as that call
  // returns, even when the engine is busy.
  ASSERT_TRUE(report.has_value());
  EXPECT_FALSE(report->idle);
  EXPECT_TRUE(report->loading);
  pump([&] { return reply->value.has_value(); });
  // Cleared so that the first report cannot be read as the answer to the second question.
  report.reset();
  ASSERT_TRUE(dispatch_event(
      *engine_.state,
      EngineEvent(qel_core::messages::Settle{[&](const qel_core::messages::SettleReport& r) { report = r; }}),
      engine_.record->receiver));
  EXPECT_FALSE(report->loading);
}

// A downloaded font goes to the text engine before its future completes;
// the text engine's refusal is the registration's failure.
TEST_F(RequestsTurn, ADownloadedFontIsRegisteredBeforeItsFutureCompletes) {
  start();
  auto registrar = std::make_shared<qel_core::state::testing::FakeFontRegistrar>();
  // Makes the fake registrar this thread's text engine for as long as `engine_slot` lives. The
  // font task runs on the test thread, so it finds the fake there.
  qel_core::state::testing::WithThreadTextEngine engine_slot(registrar);
  RoutingServer server([](const RoutingServer::Request& request) {
    // Both downloads succeed with 200. The fake accepts "font:Inter" and rejects "font:bad", so
    // the second failure can only come from the text engine.
    if (request.target == "/bad.ttf") return RoutingServer::answer(200, {}, "font:bad");
    return RoutingServer::answer(200, {}, "font:Inter");
  });
  EXPECT_TRUE(font_outcome(server.url("/inter.ttf")).has_value());
  // `font_outcome` returns once the future is complete, so finding the font here shows that it was
  // registered by then.
  EXPECT_EQ(registrar->registered, std::vector<std::string>{"font:Inter"});
  EXPECT_EQ(register_font(server.url("/bad.ttf")).message, "registerFont: font rejected: bad");
}

}  // namespace
}  // namespace qel_engine::engine
