// The link inbox through the core's request dispatcher and the platform
// event router: links from outside reach the request waiting for their
// scheme, the link listeners through the bounded history, the page-change
// follower and the opened-files waiter; what nobody hears is kept within
// bounds and its loss is logged.
#include "qel_core/state/link_inbox.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "qel_core/events/platform_route.h"
#include "qel_core/frame/frame_test_support.h"
#include "qel_core/frame/service_requests.h"
#include "testing/capturing_logger.h"

namespace qel_core::state {
namespace {

namespace task = executor;
using TaskKind = task::TaskRecord::Kind;

// The 16 equals kLinkHistory: the 17th link finds the history full and pushes out the first.
constexpr std::string_view kHistoryLost = "WARN qel_core::state: link dropped: 16 came while nothing listened";
constexpr std::string_view kFilesLost = "WARN qel_core::state: file dropped: 64 came while nothing listened";

// GoogleTest builds a new fixture object for each test, so the log below starts empty every time.
struct Inbox : ::testing::Test, frame::testing::CoreFixture {
  Inbox() {
    // The scheme "file" is needed here: without it check_file answers FileDropped before it reads
    // a path, and the opened-files test would receive nothing. The host rule claims subdomains of
    // example.com but not example.com itself, which the refusal test relies on.
    core.settings.linking = {.schemes = {"myapp", "file"}, .links = {{"*.example.com", {"/orders/*"}}}};
  }

  // Queues one request of `kind` through the core's dispatcher; the slot
  // is the request's, held here as the waiting side.
  LinkReply ask(TaskKind kind, std::string text = {}, std::uint64_t key = 0, bool resume = false) {
    // One reference travels in the record and the returned one stands for the requester. A test
    // plays a dropped request by discarding the result of a request that has to wait.
    LinkReply slot = task::make_reply<task::LinkAnswer>();
    task::TaskRecord record;
    record.kind = kind;
    record.payload = task::LinkTask{.text = std::move(text), .key = key, .resume = resume, .push = false, .reply = slot};
    // A request that can be answered at once has its value set when this returns; otherwise the
    // slot stays empty until a delivery fills it.
    frame::run_service_request(core, std::move(record));
    return slot;
  }
  static std::optional<std::string> link_of(const LinkReply& slot) {
    // Gives nullopt both for a slot that still waits and for an answer without a text. A test that
    // must tell them apart looks at `slot->value` itself.
    return slot->value ? slot->value->text : std::nullopt;
  }
  // A live engine task, whose id names a link listener.
  std::uint64_t live_task() {
    // The future is pending at every poll, so the task does not finish by itself and can stand for
    // a listener until a test removes it.
    return executor->insert_task(0, task::make_future([](const task::Waker&) { return task::Poll::Pending; }));
  }
  std::vector<std::string> warnings_with(std::string_view part) const {
    std::vector<std::string> out;
    // Keeps the order of logging and any repeats, so comparing the whole result also proves that a
    // line was logged just once.
    std::ranges::copy_if(log.lines, std::back_inserter(out),
                         [&](const std::string& l) { return l.find(part) != std::string::npos; });
    return out;
  }

  qel_testing::CapturingLogger log;
};

TEST_F(Inbox, SeventeenUnheardLinksLoseTheFirstAndTheFirstListenerReadsTheRest) {
  // With no listener, links 1 to 16 fill the history and link 17 pushes out n/1.
  for (int i = 1; i <= 17; ++i) deliver_link(core, fmt::format("myapp://n/{}", i), false, false, std::nullopt);
  EXPECT_EQ(warnings_with("nothing listened"), std::vector<std::string>{std::string(kHistoryLost)});

  // The first listener starts at the oldest link nobody was handed, and
  // reads on from its cursor.
  const std::uint64_t key = live_task();
  EXPECT_EQ(link_of(ask(TaskKind::NextLink, {}, key)), "myapp://n/2");
  // With `resume` set, the read goes on from the cursor that the request before left for this key.
  EXPECT_EQ(link_of(ask(TaskKind::NextLink, {}, key, true)), "myapp://n/3");
  // Fourteen requests read n/4 to n/17. Each finds its link in the history and is answered at
  // once, so the discarded slots do not count as dropped requests.
  for (int i = 4; i <= 17; ++i) (void)ask(TaskKind::NextLink, {}, key, true);
  LinkReply waiting = ask(TaskKind::NextLink, {}, key, true);
  EXPECT_EQ(link_of(waiting), std::nullopt) << "everything read: the listener waits";
  deliver_link(core, "myapp://n/18", false, false, std::nullopt);
  EXPECT_EQ(link_of(waiting), "myapp://n/18");
  EXPECT_TRUE(core.link_inbox.history.empty()) << "read by every listener, the history is trimmed";
}

TEST_F(Inbox, ALinkListenerThatFellBehindLosesOldLinksWithoutAWarning) {
  const std::uint64_t key = live_task();
  LinkReply first = ask(TaskKind::NextLink, {}, key);
  // n/1 answers the waiting request. The other 19 arrive while no request waits, so the history
  // keeps the newest 16, n/5 to n/20, and n/2 to n/4 are gone.
  for (int i = 1; i <= 20; ++i) deliver_link(core, fmt::format("myapp://n/{}", i), false, false, std::nullopt);
  EXPECT_EQ(link_of(first), "myapp://n/1");
  EXPECT_TRUE(warnings_with("nothing listened").empty()) << "someone listened";
  EXPECT_EQ(core.link_inbox.history.size(), kLinkHistory);
  EXPECT_EQ(link_of(ask(TaskKind::NextLink, {}, key, true)), "myapp://n/5") << "the oldest link still kept";

  // A listener whose task ended no longer holds links back.
  executor->remove_task(key);
  // The check comes after one more delivery, by which time the ended task's subscription must be
  // gone.
  deliver_link(core, "myapp://n/21", false, false, std::nullopt);
  EXPECT_TRUE(core.link_inbox.subscriptions.empty());
}

TEST_F(Inbox, ALinkOfAWaitedSchemeGoesToThatRequestAlone) {
  const std::uint64_t key = live_task();
  LinkReply listener = ask(TaskKind::NextLink, {}, key);
  LinkReply scheme = ask(TaskKind::NextSchemeLink, "myapp");
  // The request asked for `myapp` and the link says `MyApp`: schemes match in any letter case,
  // while the answer keeps the link's own spelling.
  deliver_link(core, "MyApp://open/1", false, false, std::nullopt);
  EXPECT_EQ(link_of(scheme), "MyApp://open/1");
  EXPECT_EQ(link_of(listener), std::nullopt);
  EXPECT_EQ(core.link_inbox.current_address, std::nullopt) << "taken by the request, it is not the address";

  // A dropped request is pruned: the next link goes on to the listener.
  (void)ask(TaskKind::NextSchemeLink, "myapp");
  // The slot of the request just above was discarded, so the inbox holds its last reference, and
  // that request must not swallow this link.
  deliver_link(core, "myapp://open/2", false, false, std::nullopt);
  EXPECT_EQ(link_of(listener), "myapp://open/2");

  (void)ask(TaskKind::NextSchemeLink, "ftp");
  // The warning comes when the request is made, before any link, and under the target
  // qel_core::commands instead of kLinkTarget.
  EXPECT_EQ(warnings_with("next_url_scheme_open_for"),
            std::vector<std::string>{"WARN qel_core::commands: next_url_scheme_open_for: the app does not claim `ftp` "
                                     "(qel.json `schemes`), so no link of it comes"});
}

TEST_F(Inbox, QuietLinksAndUnfollowedPageChangesOnlyMoveTheAddress) {
  LinkReply listener = ask(TaskKind::NextLink, {}, live_task());
  deliver_link(core, "https://a.example.com/orders/1", false, true, std::nullopt);
  // Page changes do not go to link listeners, and with no NextPageChange request made so far this
  // one is not queued either.
  deliver_link(core, "https://a.example.com/orders/2", false, false, kPageBack);
  EXPECT_EQ(link_of(listener), std::nullopt);
  EXPECT_TRUE(core.link_inbox.page_changes.empty()) << "nobody follows page changes";
  EXPECT_EQ(link_of(ask(TaskKind::CurrentAddress)), "https://a.example.com/orders/2");

  // A refused link changes nothing, and its refusal is logged once.
  deliver_link(core, "https://example.com/orders/3", false, false, std::nullopt);
  deliver_link(core, "https://example.com/orders/3", false, false, std::nullopt);
  EXPECT_EQ(warnings_with("link dropped"),
            std::vector<std::string>{
                "WARN qel_core::commands: link dropped: `example.com` is not a host the app claims (qel.json `links`)"});
  EXPECT_EQ(core.link_inbox.current_address, "https://a.example.com/orders/2");
}

TEST_F(Inbox, FollowedPageChangesWaitSixteenDeepAndComeOutOldestFirst) {
  // The first request turns following on, and it stays on after the answer. Otherwise the 17
  // changes below would be dropped instead of queued.
  LinkReply follower = ask(TaskKind::NextPageChange);
  deliver_link(core, "https://a.example.com/orders/1", false, false, kPageForward);
  ASSERT_TRUE(follower->value);
  EXPECT_EQ(follower->value->text, "https://a.example.com/orders/1");
  EXPECT_EQ(follower->value->change, kPageForward);
  // No request waits during the loop, so p1 to p16 fill the queue and p17 pushes out p1.
  for (int i = 1; i <= 17; ++i) {
    deliver_link(core, fmt::format("https://a.example.com/orders/p{}", i), false, false, kPageAddress);
  }
  EXPECT_EQ(core.link_inbox.page_changes.size(), kPageChangeQueue);
  LinkReply next = ask(TaskKind::NextPageChange);
  ASSERT_TRUE(next->value);
  EXPECT_EQ(next->value->text, "https://a.example.com/orders/p2") << "the oldest change was dropped";
  EXPECT_EQ(next->value->change, kPageAddress);
}

TEST_F(Inbox, SixtyFiveUnheardFileListsLoseTheFirstAndAWaiterTakesThemAll) {
  for (int i = 1; i <= 65; ++i) deliver_link(core, fmt::format("file:///tmp/f{}.txt", i), false, false, std::nullopt);
  EXPECT_EQ(warnings_with("nothing listened"), std::vector<std::string>{std::string(kFilesLost)});
  // One request empties the queue: the 64 lists of one path each are joined into a single answer,
  // oldest first.
  LinkReply files = ask(TaskKind::NextOpenFiles);
  ASSERT_TRUE(files->value);
  ASSERT_EQ(files->value->paths.size(), kOpenedFilesQueue);
  EXPECT_EQ(files->value->paths.front(), "/tmp/f2.txt");
  EXPECT_EQ(files->value->paths.back(), "/tmp/f65.txt");
  EXPECT_EQ(core.link_inbox.current_address, std::nullopt) << "a file is no address";

  // The request before emptied the queue, so this one waits and the next file goes straight to it.
  LinkReply waiting = ask(TaskKind::NextOpenFiles);
  deliver_link(core, "file:///tmp/late.txt", false, false, std::nullopt);
  ASSERT_TRUE(waiting->value);
  EXPECT_EQ(waiting->value->paths, std::vector<std::string>{"/tmp/late.txt"});
}

TEST_F(Inbox, TheAppsAddressStaysOnThePagesOrigin) {
  LinkReply none = ask(TaskKind::CurrentAddress);
  // The request is answered at once even when there is no address; the missing text then says so.
  ASSERT_TRUE(none->value);
  EXPECT_EQ(none->value->text, std::nullopt);
  // A page address is held to the http(s) rule and not to the manifest's links, so example.org
  // passes although no rule claims it.
  deliver_link(core, "https://example.org/start", true, false, std::nullopt);
  auto set = [&](std::string url, bool push) {
    task::TaskRecord record;
    record.kind = TaskKind::SetAppUrl;
    // No reply slot is given: the outcome shows in the current address and the log.
    record.payload = task::LinkTask{.text = std::move(url), .key = 0, .resume = false, .push = push, .reply = {}};
    frame::run_service_request(core, std::move(record));
  };
  set("https://example.org/next", true);
  EXPECT_EQ(core.link_inbox.current_address, "https://example.org/next");
  set("https://other.example/away", false);
  EXPECT_EQ(core.link_inbox.current_address, "https://example.org/next");
  set("not a url", false);
  EXPECT_EQ(core.link_inbox.current_address, "https://example.org/next") << "an address that does not parse";
  EXPECT_EQ(warnings_with("set_app_url"),
            (std::vector<std::string>{
                "WARN qel_core::state: set_app_url: https://other.example/away is not of the page's origin",
                "WARN qel_core::state: set_app_url: not a url is not of the page's origin"}));
  // A current address that does not parse holds no origin to keep to.
  core.link_inbox.current_address = "not a url";
  set("https://other.example/any", false);
  EXPECT_EQ(core.link_inbox.current_address, "https://other.example/any");
}

TEST_F(Inbox, TheRouterHandsOnUrlSchemeEventsToTheInbox) {
  using records::Field;
  const std::uint64_t key = live_task();
  LinkReply listener = ask(TaskKind::NextLink, {}, key);
  auto event = [](std::vector<Field> fields) {
    return records::ElementEvent{records::FieldList{std::move(fields)}, records::kRootNode, records::EventKind::UrlScheme};
  };
  // The result says whether the router took the event, not whether a link was delivered: the event
  // without a `url` further down also gives true.
  EXPECT_TRUE(events::route_platform_event(nullptr, core, event({{"url", std::string("myapp://launch")}})));
  EXPECT_EQ(link_of(listener), "myapp://launch");
  // A change of another name makes a quiet link; no url drops the event.
  LinkReply next = ask(TaskKind::NextLink, {}, key, true);
  EXPECT_TRUE(events::route_platform_event(
      nullptr, core, event({{"url", std::string("myapp://quiet")}, {"change", std::string("sideways")}})));
  EXPECT_EQ(link_of(next), std::nullopt);
  EXPECT_EQ(core.link_inbox.current_address, "myapp://quiet");
  EXPECT_TRUE(events::route_platform_event(nullptr, core, event({{"page", true}})));
  EXPECT_EQ(warnings_with("without a `url`").size(), 1u);
  // Only node 1 hears links.
  records::ElementEvent elsewhere = event({{"url", std::string("myapp://x")}});
  // For another node the router returns false, so the event counts as not taken, unlike one that
  // was taken and then dropped.
  elsewhere.target = 2;
  EXPECT_FALSE(events::route_platform_event(nullptr, core, elsewhere));
}

}  // namespace
}  // namespace qel_core::state
