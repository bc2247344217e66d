#include "qel_engine/event_senders.h"

#include <cmath>

namespace qel_engine::event_senders {

using qel_util::JsonValue;
namespace engine_event = qel_core::messages;

void DownloadCleanupRegistry::stage(StagedDownload download) {
  std::lock_guard lock(mutex_);
  Key key{download.node_id, download.id};
  entries_.insert_or_assign(std::move(key), Entry{std::move(download), false});
}

void DownloadCleanupRegistry::track_request(uint64_t request_id, uint32_t node_id, const std::string& download_id) {
  std::lock_guard lock(mutex_);
  requests_.insert_or_assign(request_id, Key{node_id, download_id});
}

std::optional<DownloadCleanupRegistry::StagedDownload> DownloadCleanupRegistry::release_locked(const Key& key) {
  std::erase_if(requests_, [&](const auto& request) { return request.second == key; });
  auto entry = entries_.find(key);
  if (entry == entries_.end()) return std::nullopt;
  entry->second.released = true;
  if (!shutting_down_) return std::nullopt;  // the coordinator removes or publishes it
  StagedDownload download = std::move(entry->second.download);
  entries_.erase(entry);
  return download;
}

std::optional<DownloadCleanupRegistry::StagedDownload> DownloadCleanupRegistry::record_outcome(
    uint32_t node_id, const std::string& download_id) {
  std::lock_guard lock(mutex_);
  return release_locked(Key{node_id, download_id});
}

std::optional<DownloadCleanupRegistry::StagedDownload> DownloadCleanupRegistry::mark_answered(uint32_t node_id,
                                                                                             uint64_t request_id) {
  std::lock_guard lock(mutex_);
  auto request = requests_.find(request_id);
  if (request == requests_.end() || request->second.first != node_id) return std::nullopt;
  Key key = std::move(request->second);
  requests_.erase(request);
  return release_locked(key);
}

void DownloadCleanupRegistry::download_ended(uint32_t node_id, std::string_view download_id) {
  std::lock_guard lock(mutex_);
  Key key{node_id, std::string(download_id)};
  (void)release_locked(key);
  entries_.erase(key);
}

std::vector<DownloadCleanupRegistry::StagedDownload> DownloadCleanupRegistry::shut_down() {
  std::lock_guard lock(mutex_);
  shutting_down_ = true;
  std::vector<StagedDownload> released;
  for (auto entry = entries_.begin(); entry != entries_.end();) {
    if (!entry->second.released) {
      ++entry;
      continue;
    }
    released.push_back(std::move(entry->second.download));
    entry = entries_.erase(entry);
  }
  return released;
}

bool DownloadCleanupRegistry::holds(uint32_t node_id, const std::string& download_id) const {
  std::lock_guard lock(mutex_);
  return entries_.contains(Key{node_id, download_id});
}

bool DownloadCleanupRegistry::tracks_request(uint64_t request_id) const {
  std::lock_guard lock(mutex_);
  return requests_.contains(request_id);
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

void send_element_event(const EngineSender& engine, DownloadCleanupRegistry& downloads,
                        qel_core::records::ElementEvent event) {
  if (const auto* json = std::get_if<qel_core::records::Json>(&event.payload)) {
    if (event.kind == kDownloadOutcomeKind) {
      if (auto outcome = read_outcome(json->value)) downloads.record_outcome(event.target, outcome->id);
    } else if (event.kind == kDownloadAnsweredKind) {
      const JsonValue* ok = json->value.get("ok");
      const JsonValue* id = json->value.get("id");
      if (ok != nullptr && ok->as_bool() == true && id != nullptr) {
        if (auto request_id = number_to_id(*id)) downloads.mark_answered(event.target, *request_id);
      }
    }
  }
  (void)engine.send(std::move(event));
}

void send_view_value(const EngineSender& engine, NodeId node, uint32_t state, float amount) {
  (void)engine.send(engine_event::ViewValue{node, state, amount});
}

void send_screens_report(const EngineSender& engine, std::vector<qel_core::ambient::Display> screens) {
  (void)engine.send(
      engine_event::ScreensReport{std::make_shared<const std::vector<qel_core::ambient::Display>>(std::move(screens))});
}

void send_environment_changed(const EngineSender& engine) { (void)engine.send(engine_event::EnvironmentChanged{}); }

void send_external_anchor_area(const EngineSender& engine, NodeId window, bool present, qel_core::records::RectF area) {
  (void)engine.send(engine_event::ExternalAnchorArea{window, present, area});
}

}  // namespace qel_engine::event_senders
