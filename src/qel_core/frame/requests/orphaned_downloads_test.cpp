#include "qel_core/frame/requests/orphaned_downloads.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <fmt/format.h>

#include "qel_core/state/core_state.h"
#include "qel_core/records/event_kind.h"
#include "qel_core/frame/frame_test_support.h"

namespace qel_core::frame::requests {
namespace {

using event_kind::EventKind;

// Records every end it is told of, "node:id".
struct RecordingStaging final : downloads::DownloadStaging {
  std::vector<std::string> ended;
  void download_ended(node_id::NodeId node, std::string_view id) override {
    ended.push_back(fmt::format("{}:{}", node, id));
  }
};

struct DownloadFixture : testing::CoreFixture {
  std::shared_ptr<RecordingStaging> staging = std::make_shared<RecordingStaging>();
  std::vector<std::string> decisions;

  DownloadFixture() { core.downloads.staging = staging; }
  // A web view element under the root that listens for the given kinds.
  void web_view(node_id::NodeId id, std::initializer_list<EventKind> kinds) {
    create(id);
    insert(node_id::kRootNode, id);
    for (EventKind kind : kinds) listen(id, event_kind::to_byte(kind));
  }
  void unlisten(node_id::NodeId id, EventKind kind) {
    apply({op_record::SetEventListening{id, event_kind::to_byte(kind), 0}});
  }
  void start(node_id::NodeId node, std::string id, std::uint8_t state = 0, bool pending = false) {
    downloads::Download d{node, std::move(id), state, nullptr};
    if (pending) d.decision = [this](std::string message) { decisions.push_back(message); };
    core.downloads.downloads.push_back(std::move(d));
  }
  // The DownloadEnd events queued for the script, "node id reason message".
  std::vector<std::string> end_events() const {
    std::vector<std::string> out;
    for (const core::ScriptEvent& e : core.script_events) {
      const auto* event = std::get_if<element_event::ElementEvent>(&e.record);
      if (!event || event->kind != EventKind::DownloadEnd) continue;
      const qel_util::JsonValue& v = std::get<element_event::Json>(event->payload).value;
      out.push_back(fmt::format("{} {} {} {}", event->target, *v.get("id")->as_string(),
                                *v.get("reason")->as_number()->as_u64(), *v.get("message")->as_string()));
    }
    return out;
  }
  std::vector<std::string> running() const {
    std::vector<std::string> out;
    for (const downloads::Download& d : core.downloads.downloads) out.push_back(fmt::format("{}:{}", d.node, d.id));
    return out;
  }
};

TEST(OrphanedDownloads, AnElementThatDroppedOnDownloadEndsAllItsDownloadsInOneFrame) {
  DownloadFixture f;
  f.web_view(5, {EventKind::Download, EventKind::DownloadEnd});
  f.web_view(6, {EventKind::DownloadPending, EventKind::DownloadEnd});
  (void)f.step();
  f.start(5, "a");
  f.start(5, "b", 3, true);
  f.start(6, "kept");
  f.start(5, "c");
  (void)f.step();
  EXPECT_TRUE(f.staging->ended.empty()) << "both elements still listen";

  f.unlisten(5, EventKind::Download);
  f.unlisten(6, EventKind::Download);
  (void)f.step();
  const std::string m = std::string(kListenerRemoved);
  EXPECT_EQ(f.end_events(), (std::vector<std::string>{"5 a 3 " + m, "5 b 3 " + m, "5 c 3 " + m}));
  EXPECT_EQ(f.decisions, std::vector<std::string>{m}) << "the pending decision is answered with the message";
  EXPECT_EQ(f.staging->ended, (std::vector<std::string>{"5:a", "5:b", "5:c"}));
  EXPECT_EQ(f.running(), std::vector<std::string>{"6:kept"}) << "onDownloadPending alone keeps a download going";

  // Nothing runs for element 5 any more: the next frame ends nothing.
  f.core.script_events.clear();
  (void)f.step();
  EXPECT_TRUE(f.end_events().empty());
  EXPECT_EQ(f.staging->ended.size(), 3u);
}

TEST(OrphanedDownloads, RemovedElementsAreHandledOnceEachInIdOrderAndEndedDownloadsAreLeftAlone) {
  DownloadFixture f;
  f.web_view(9, {EventKind::Download, EventKind::DownloadEnd});
  f.web_view(3, {EventKind::Download, EventKind::DownloadEnd});
  f.web_view(4, {EventKind::Download});
  (void)f.step();
  f.start(9, "n1");
  f.start(3, "t");
  f.start(9, "n2");
  f.start(4, "done", downloads::kEnded);
  f.start(12, "gone-before", 0);  // an element that never existed
  f.start(13, "old", downloads::kEnded + 1);

  // 9 and 3 go in this turn; 4 goes but its only download has ended.
  f.remove(node_id::kRootNode, 9);
  f.release(9);
  f.remove(node_id::kRootNode, 3);
  f.release(3);
  f.remove(node_id::kRootNode, 4);
  f.release(4);
  (void)f.step();
  EXPECT_EQ(f.staging->ended, (std::vector<std::string>{"3:t", "9:n1", "9:n2", "12:gone-before"}));
  EXPECT_TRUE(f.end_events().empty()) << "a removed element hears nothing";
  EXPECT_EQ(f.running(), (std::vector<std::string>{"4:done", "13:old"}));
}

}  // namespace
}  // namespace qel_core::frame::requests
