/*
 * Puts events on the engine's channel, discarding the result of each send. Element events are
 * first examined for download reports, since a finished, failed or accepted download may release a
 * staging entry from the registry, which is then cleaned up on a thread of its own.
 */
#include "qel_engine/event_senders.h"

#include <cmath>

namespace qel_engine::event_senders {

using qel_util::JsonValue;
namespace engine_event = qel_core::messages;

// Gives nothing unless `id` and `outcome` are both strings and the outcome is "finished" or
// "failed". The fields of the other outcome keep their defaults.
std::optional<DownloadOutcome> read_outcome(const JsonValue& value) {
  const JsonValue* id = value.get("id");
  const JsonValue* outcome = value.get("outcome");
  if (id == nullptr || !id->is_string() || outcome == nullptr || !outcome->is_string()) return std::nullopt;
  DownloadOutcome read;
  read.id = *id->as_string();
  const auto text_of = [&](const char* name) {
    const JsonValue* field = value.get(name);
    return field != nullptr && field->is_string() ? *field->as_string() : std::string();
  };
  if (*outcome->as_string() == "finished") {
    const JsonValue* bytes = value.get("bytes");
    read.finished = true;
    // A missing, negative or fractional count becomes 0, and the download still counts as
    // finished.
    read.bytes = (bytes != nullptr ? number_to_id(*bytes) : std::nullopt).value_or(0);
    return read;
  }
  if (*outcome->as_string() == "failed") {
    read.code = text_of("code");
    read.message = text_of("message");
    return read;
  }
  return std::nullopt;
}

// Accepts whole numbers from zero up, also when held as a double: 7.0 gives 7, while 7.5, -3 and
// NaN give nothing.
std::optional<uint64_t> number_to_id(const JsonValue& value) {
  const auto* number = value.as_number();
  if (number == nullptr) return std::nullopt;
  if (auto u = number->as_u64()) return *u;
  if (number->is_integer()) return std::nullopt;  // a negative integer
  const double d = number->as_f64();
  if (!std::isfinite(d) || d != std::floor(d)) return std::nullopt;
  if (d == 0) return 0;  // minus zero too
  if (d < 0) return std::nullopt;
  // This is 2^64, the first double beyond the range; casting it or anything larger would be
  // undefined, so 1e30 becomes UINT64_MAX.
  if (d >= 18446744073709551616.0) return UINT64_MAX;
  return static_cast<uint64_t>(d);
}

void send_element_event(const EngineSender& engine, DownloadCleanupRegistry& downloads,
                        qel_core::records::ElementEvent event) {
  // Filled while the payload can still be read, because `event` is moved into the channel at the
  // end. The event is sent whether or not an entry was released.
  std::optional<qel_core::webview::downloads::StagingInfo> released;
  if (const auto* json = std::get_if<qel_core::records::Json>(&event.payload)) {
    if (event.kind == kDownloadOutcomeKind) {
      if (auto outcome = read_outcome(json->value)) released = downloads.release_by_key(event.target, outcome->id);
    } else if (event.kind == kDownloadAnsweredKind) {
      const JsonValue* ok = json->value.get("ok");
      const JsonValue* id = json->value.get("id");
      // An answer whose `ok` is absent or false releases nothing here.
      if (ok != nullptr && ok->as_bool() == true && id != nullptr) {
        if (auto request_id = number_to_id(*id)) released = downloads.release_by_request(event.target, *request_id);
      }
    }
  }
  // Released after the coordinator's shutdown: nobody else will remove it.
  if (released) (void)qel_core::webview::downloads::spawn_cleanup_thread(std::move(*released));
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
