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
#include "qel_core/webview/downloads/shutdown.h"
#include "qel_core/ambient/ambient.h"
#include "qel_core/messages/engine_event.h"

namespace qel_engine::event_senders {

using qel_core::messages::EngineSender;
using qel_core::records::NodeId;

inline constexpr qel_core::records::EventKind kDownloadOutcomeKind = qel_core::records::EventKind::DownloadEnd;
inline constexpr qel_core::records::EventKind kDownloadAnsweredKind = qel_core::records::EventKind::WebViewReply;

// The staged downloads the web view still writes, shared by the engine's
// download coordinator and the UI thread's web-view event path
// (webview/downloads/shutdown.h): a finished or failed download and an
// answered stop request release the download's entry, and once the
// coordinator has shut down each released file is removed by a clean-up
// thread of its own.
using DownloadCleanupRegistry = qel_core::webview::downloads::DownloadCleanupRegistry;

// A download outcome: {"id", "outcome": "finished" with "bytes" (0 when
// missing or not a whole number), or "failed" with "message" (empty when
// missing) and "code" (empty when missing)}.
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
                        qel_core::records::ElementEvent event);
// A scroll view's state report (ViewValue).
void send_view_value(const EngineSender& engine, NodeId node, uint32_t state, float amount);
// The displays (ScreensReport), shared once sent.
void send_screens_report(const EngineSender& engine, std::vector<qel_core::ambient::Display> screens);
void send_environment_changed(const EngineSender& engine);
// A window's monitor area (ExternalAnchorArea); `present` false once the
// window is gone.
void send_external_anchor_area(const EngineSender& engine, NodeId window, bool present, qel_core::records::RectF area);

}  // namespace qel_engine::event_senders
