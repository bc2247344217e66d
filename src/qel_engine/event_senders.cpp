#include "qel_engine/event_senders.h"

#include <cmath>

namespace qel_engine::event_senders {

using qel_util::JsonValue;

std::optional<DownloadCleanupRegistry::StagedDownload> DownloadCleanupRegistry::record_outcome(
    uint32_t node_id, const std::string& download_id) {
  std::lock_guard lock(mutex_);
  ended_.emplace(node_id, download_id);
  return std::nullopt;
}

void DownloadCleanupRegistry::mark_answered(uint32_t node_id, uint64_t request_id) {
  std::lock_guard lock(mutex_);
  answered_.emplace(node_id, request_id);
}

bool DownloadCleanupRegistry::outcome_recorded(uint32_t node_id, const std::string& download_id) const {
  std::lock_guard lock(mutex_);
  return ended_.contains({node_id, download_id});
}

bool DownloadCleanupRegistry::answered(uint32_t node_id, uint64_t request_id) const {
  std::lock_guard lock(mutex_);
  return answered_.contains({node_id, request_id});
}

std::optional<DownloadOutcome> read_outcome(const JsonValue& value) {
  const JsonValue* id = value.get("id");
  const JsonValue* outcome = value.get("outcome");
  if (id == nullptr || !id->is_string() || outcome == nullptr || !outcome->is_string()) return std::nullopt;
  DownloadOutcome read;
  read.id = *id->as_string();
  if (*outcome->as_string() == "finished") {
    const JsonValue* bytes = value.get("bytes");
    auto n = bytes != nullptr ? number_to_id(*bytes) : std::nullopt;
    if (!n) return std::nullopt;
    read.finished = true;
    read.bytes = *n;
    return read;
  }
  if (*outcome->as_string() == "failed") {
    const JsonValue* code = value.get("code");
    const JsonValue* message = value.get("message");
    if (code == nullptr || !code->is_string() || message == nullptr || !message->is_string()) return std::nullopt;
    read.code = *code->as_string();
    read.message = *message->as_string();
    return read;
  }
  return std::nullopt;
}

std::optional<uint64_t> number_to_id(const JsonValue& value) {
  const auto* number = value.as_number();
  if (number == nullptr) return std::nullopt;
  if (auto u = number->as_u64()) return *u;
  if (number->is_integer()) return std::nullopt;  // a negative integer
  const double d = number->as_f64();
  if (!std::isfinite(d) || d != std::floor(d)) return std::nullopt;
  if (d == 0) return 0;  // minus zero too
  if (d < 0) return std::nullopt;
  if (d >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<uint64_t>(d);
}

void send_element_event(const EngineSender& engine, DownloadCleanupRegistry& downloads, uint32_t node_id,
                        uint8_t kind, ElementEventPayload payload) {
  if (payload.tag == kJsonPayloadTag) {
    if (kind == kDownloadOutcomeKind) {
      if (auto outcome = read_outcome(payload.json)) downloads.record_outcome(node_id, outcome->id);
    } else if (kind == kDownloadAnsweredKind) {
      const JsonValue* ok = payload.json.get("ok");
      const JsonValue* id = payload.json.get("id");
      if (ok != nullptr && ok->as_bool() == true && id != nullptr) {
        if (auto request_id = number_to_id(*id)) downloads.mark_answered(node_id, *request_id);
      }
    }
  }
  (void)engine.send(ElementEvent{node_id, kind, std::move(payload)});
}

void send_kind_33(const EngineSender& engine, uint32_t first, uint32_t second, float value) {
  (void)engine.send(WindowValuesEvent{first, second, value});
}

void send_display_list(const EngineSender& engine, std::vector<DisplayRecord> records) {
  (void)engine.send(DisplayListEvent{std::make_shared<const std::vector<DisplayRecord>>(std::move(records))});
}

void send_kind_44(const EngineSender& engine) { (void)engine.send(PlainEvent{}); }

void send_kind_50(const EngineSender& engine, float value, std::array<std::byte, 24> data) {
  (void)engine.send(PopupValueEvent{value, data});
}

}  // namespace qel_engine::event_senders
