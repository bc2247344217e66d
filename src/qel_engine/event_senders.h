// The UI side's helpers that build one EngineEvent each and send it to the
// engine. A send to an engine that is gone is dropped silently.
//
// `send_element_event`, which every surface uses, first keeps the web-view
// download bookkeeping up to date: a finished or failed download (a JSON
// `DownloadEnd` event) and an answered download request (a JSON
// `WebViewReply` with "ok" true) release the download's staging entry.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "qel_core/net/downloads.h"
#include "qel_core/ambient/ambient.h"
#include "qel_core/messages/engine_event.h"

namespace qel_engine::event_senders {

using qel_core::engine_event::EngineSender;
using qel_core::node_id::NodeId;

inline constexpr qel_core::event_kind::EventKind kDownloadOutcomeKind = qel_core::event_kind::EventKind::DownloadEnd;
inline constexpr qel_core::event_kind::EventKind kDownloadAnsweredKind = qel_core::event_kind::EventKind::WebViewReply;

// The staged downloads the web view still writes, shared by the engine's
// download coordinator and the UI thread's web-view event path. An entry
// stays only while its download runs: a download that ended or a stop
// request that was answered releases it, and once the coordinator has shut
// down a released entry leaves the registry for its clean-up. Nothing stages
// downloads yet, so releasing hands back none today. A download that the
// core's coordinator ends (`download_ended`) leaves the registry at once.
class DownloadCleanupRegistry final : public qel_core::downloads::DownloadStaging {
 public:
  struct StagedDownload {
    uint32_t node_id = 0;
    std::string id;
  };
  // The coordinator's bookkeeping: a download staged, a stop request sent.
  void stage(StagedDownload download);
  void track_request(uint64_t request_id, uint32_t node_id, const std::string& download_id);

  // The download ended: its requests are dropped and its entry released;
  // after shut-down the entry is handed back to be cleaned up.
  std::optional<StagedDownload> record_outcome(uint32_t node_id, const std::string& download_id);
  // A stop request of that node was answered: as record_outcome for its
  // download. An unknown id, or one of another node, changes nothing.
  std::optional<StagedDownload> mark_answered(uint32_t node_id, uint64_t request_id);
  // The coordinator ended the download: its requests and its entry go.
  void download_ended(uint32_t node_id, std::string_view download_id) override;
  // The coordinator's teardown: the released entries, taken out; later
  // releases hand their entries back at once.
  std::vector<StagedDownload> shut_down();

  bool holds(uint32_t node_id, const std::string& download_id) const;
  bool tracks_request(uint64_t request_id) const;

 private:
  using Key = std::pair<uint32_t, std::string>;
  struct Entry {
    StagedDownload download;
    bool released = false;
  };
  std::optional<StagedDownload> release_locked(const Key& key);

  mutable std::mutex mutex_;
  std::map<Key, Entry> entries_;           // guarded by mutex_
  std::map<uint64_t, Key> requests_;       // guarded by mutex_
  bool shutting_down_ = false;             // guarded by mutex_
};

// A download outcome: {"id", "outcome": "finished" with "bytes", or "failed"
// with "code" and "message"}.
struct DownloadOutcome {
  std::string id;
  bool finished = false;
  uint64_t bytes = 0;
  std::string code;
  std::string message;
};
std::optional<DownloadOutcome> read_outcome(const qel_util::JsonValue& value);

// A u64 for a number that is finite, integral and not negative (minus zero
// gives 0, values above the range the largest u64).
std::optional<uint64_t> number_to_id(const qel_util::JsonValue& value);

void send_element_event(const EngineSender& engine, DownloadCleanupRegistry& downloads,
                        qel_core::element_event::ElementEvent event);
// A scroll view's state report (ViewValue).
void send_view_value(const EngineSender& engine, NodeId node, uint32_t state, float amount);
// The displays (ScreensReport), shared once sent.
void send_screens_report(const EngineSender& engine, std::vector<qel_core::element::ambient::Display> screens);
void send_environment_changed(const EngineSender& engine);
// A window's monitor area (ExternalAnchorArea); `present` false once the
// window is gone.
void send_external_anchor_area(const EngineSender& engine, NodeId window, bool present,
                               qel_core::element_event::RectF area);

}  // namespace qel_engine::event_senders
