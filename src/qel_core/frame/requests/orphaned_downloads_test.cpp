/*
 * Drives whole frames over a hand-filled download list and checks what the orphan phase leaves
 * behind. Each test builds web views, steps once so they are in place, queues downloads in chosen
 * states, then takes away a listener or an element and steps again. Results are read from the sent
 * stop requests, the list's states and reasons, and the messages given to decision callbacks.
 */
#include "qel_core/frame/requests/orphaned_downloads.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "qel_core/state/core_state.h"
#include "qel_core/records/event_kind.h"
#include "qel_core/frame/frame_test_support.h"

namespace qel_core::frame::requests {
namespace {

using records::EventKind;

struct DownloadFixture : testing::CoreFixture {
  std::vector<std::string> decisions;

  // A web view element under the root that listens for the given kinds.
  void web_view(records::NodeId id, std::initializer_list<EventKind> kinds) {
    create(id);
    insert(records::kRootNode, id);
    for (EventKind kind : kinds) listen(id, records::to_byte(kind));
  }
  void unlisten(records::NodeId id, EventKind kind) {
    apply({messages::SetEventListening{id, records::to_byte(kind), 0}});
  }
  void start(records::NodeId node, std::string id, net::DownloadState state, bool asked, bool pending = false) {
    net::Download d{node, std::move(id), net::to_byte(state), nullptr};
    d.asked = asked;
    // Only a pending download gets a callback; it captures the fixture, which must stay where it
    // is while the download is held.
    if (pending) d.decision = [this](std::string message) { decisions.push_back(message); };
    core.downloads.downloads.push_back(std::move(d));
  }
  // Each download as "node:id state reason".
  std::vector<std::string> downloads() const {
    std::vector<std::string> out;
    for (const net::Download& d : core.downloads.downloads) {
      out.push_back(fmt::format("{}:{} {} {}", d.node, d.id, d.state, net::reason_name(d.reason)));
    }
    return out;
  }
  // The stop requests sent, "node:id".
  std::vector<std::string> stops() const {
    std::vector<std::string> out;
    for (const auto& [request, sent] : core.downloads.requests) {
      if (sent.operation == net::kCancelDownload) out.push_back(fmt::format("{}:{}", sent.node, sent.id));
    }
    // Sorted as text so the comparison does not depend on the order of `requests`; "12:never"
    // therefore comes before "3:t".
    std::sort(out.begin(), out.end());
    return out;
  }
};

constexpr auto kStopping = net::to_byte(net::DownloadState::Stopping);

TEST(OrphanedDownloads, ARemovedPendingListenerStopsTheDownloadsOfferedToIt) {
  DownloadFixture f;
  f.web_view(5, {EventKind::Download});
  f.web_view(6, {EventKind::DownloadPending, EventKind::Download});
  (void)f.step();
  // Not asked, so the loss of a listener cannot orphan it; the two downloads of 6 were asked and
  // depend on DownloadPending.
  f.start(5, "auto", net::DownloadState::Started, false);
  f.start(6, "a", net::DownloadState::Offered, true);
  f.start(6, "b", net::DownloadState::Accepted, true, true);
  (void)f.step();
  EXPECT_TRUE(f.stops().empty()) << "both elements still listen";

  // Element 5 loses its Download listener too, which shows that only DownloadPending counts.
  f.unlisten(5, EventKind::Download);
  f.unlisten(6, EventKind::DownloadPending);
  (void)f.step();
  EXPECT_EQ(f.stops(), (std::vector<std::string>{"6:a", "6:b"}));
  // "3 app" is the untouched entry: still Started, with the reason it had from the start.
  EXPECT_EQ(f.downloads(), (std::vector<std::string>{"5:auto 3 app", fmt::format("6:a {} noListener", kStopping),
                                                      fmt::format("6:b {} noListener", kStopping)}))
      << "a download nobody was asked about keeps going";
  // One message for two stopped downloads, because only "b" was started with a decision callback.
  EXPECT_EQ(f.decisions, std::vector<std::string>{std::string(net::kListenerRemoved)});

  // Once stopping, the next frame sends nothing more.
  const std::size_t sent = f.core.downloads.requests.size();
  (void)f.step();
  EXPECT_EQ(f.core.downloads.requests.size(), sent);
}

TEST(OrphanedDownloads, RemovedWebViewsStopTheirDownloadsButLeavePublishingOnes) {
  DownloadFixture f;
  f.web_view(9, {EventKind::Download});
  f.web_view(3, {EventKind::Download});
  (void)f.step();
  f.start(9, "n1", net::DownloadState::Started, false);
  f.start(3, "t", net::DownloadState::Offered, true);
  // Shares node 9 with "n1", so the stop for that node must pass over a download already
  // publishing.
  f.start(9, "p", net::DownloadState::Publishing, false);
  // The tree has no key for node 12, which gives the same teardown reason as a removed element.
  f.start(12, "never", net::DownloadState::Accepted, false);  // an element that never existed

  f.remove(records::kRootNode, 9);
  f.release(9);
  f.remove(records::kRootNode, 3);
  f.release(3);
  (void)f.step();
  EXPECT_EQ(f.stops(), (std::vector<std::string>{"12:never", "3:t", "9:n1"}));
  // The list keeps the order of the `start` calls, and "9:p" stays at 4 (Publishing) although its
  // element is gone.
  EXPECT_EQ(f.downloads(),
            (std::vector<std::string>{fmt::format("9:n1 {} teardown", kStopping),
                                      fmt::format("3:t {} teardown", kStopping), "9:p 4 app",
                                      fmt::format("12:never {} teardown", kStopping)}));
}

}  // namespace
}  // namespace qel_core::frame::requests
