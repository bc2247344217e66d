// The UI side's helpers that build one EngineEvent each and send it to the
// engine. A send to an engine that is gone is dropped silently.
//
// `send_element_event`, which every surface uses, first keeps the web-view
// download bookkeeping up to date: a finished or failed download (a JSON
// `DownloadEnd` event) is recorded, and an answered download request (a JSON
// `WebViewReply` with "ok" true) is marked.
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

#include "qel_core/element/ambient.h"
#include "qel_core/engine_event/engine_event.h"

namespace qel_engine::event_senders {

using qel_core::engine_event::EngineSender;
using qel_core::node_id::NodeId;

inline constexpr qel_core::event_kind::EventKind kDownloadOutcomeKind = qel_core::event_kind::EventKind::DownloadEnd;
inline constexpr qel_core::event_kind::EventKind kDownloadAnsweredKind = qel_core::event_kind::EventKind::WebViewReply;

// The record of which web-view downloads ended and which download requests
// were answered, per node. Nothing stages downloads yet, so recording an
// outcome never hands back one to clean up.
class DownloadCleanupRegistry {
 public:
  struct StagedDownload {
    uint32_t node_id = 0;
    std::string id;
  };
  std::optional<StagedDownload> record_outcome(uint32_t node_id, const std::string& download_id);
  void mark_answered(uint32_t node_id, uint64_t request_id);

  bool outcome_recorded(uint32_t node_id, const std::string& download_id) const;
  bool answered(uint32_t node_id, uint64_t request_id) const;

 private:
  mutable std::mutex mutex_;
  std::set<std::pair<uint32_t, std::string>> ended_;  // guarded by mutex_
  std::set<std::pair<uint32_t, uint64_t>> answered_;  // guarded by mutex_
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
