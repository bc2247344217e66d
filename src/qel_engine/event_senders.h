// The UI side's helpers that build one EngineEvent each and send it to the
// engine. A send to an engine that is gone is dropped silently.
//
// `send_element_event`, which every surface uses, first keeps the web-view
// download bookkeeping up to date: a finished or failed download (event kind
// 89) is recorded, and an answered download request (kind 85) is marked.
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

#include "qel_engine/engine_event.h"

namespace qel_engine::event_senders {

inline constexpr uint8_t kDownloadOutcomeKind = 89;
inline constexpr uint8_t kDownloadAnsweredKind = 85;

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

void send_element_event(const EngineSender& engine, DownloadCleanupRegistry& downloads, uint32_t node_id,
                        uint8_t kind, ElementEventPayload payload);
void send_kind_33(const EngineSender& engine, uint32_t first, uint32_t second, float value);
void send_display_list(const EngineSender& engine, std::vector<DisplayRecord> records);
void send_kind_44(const EngineSender& engine);
void send_kind_50(const EngineSender& engine, float value, std::array<std::byte, 24> data);

}  // namespace qel_engine::event_senders
