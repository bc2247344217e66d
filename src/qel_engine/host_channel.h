// The host channel: the shared records that connect a running engine's script
// with an embedding application.
//
// This runner has no embedding application: start-up creates the link empty
// and unavailable, and nothing fills it. The link belongs to the
// application and outlives engine restarts; each engine attaches at start and
// detaches at stop.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>
#include <variant>
#include <vector>

#include "qel_util/json.h"

namespace qel_engine::host_channel {

class HostHandler;
class UrlHandler;
struct EngineAttachment;

// One function of a UI set: a JSON value, or a text.
struct UiSetEntry {
  std::string set_name;
  std::string function_name;
  std::variant<qel_util::JsonValue, std::string> value;
};

// The channel's shared record. One mutex guards every field.
struct HostLink {
  std::mutex mutex;
  std::deque<std::pair<std::string, qel_util::JsonValue>> kept_events;
  std::vector<UiSetEntry> ui_sets;
  std::unordered_map<std::string, std::shared_ptr<HostHandler>> handlers;
  std::unordered_map<std::string, std::shared_ptr<HostHandler>> substitutes;
  std::map<std::string, qel_util::JsonValue, std::less<>> params;
  std::shared_ptr<UrlHandler> url_handler;
  uint64_t attachment_number = 0;
  std::shared_ptr<EngineAttachment> attachment;
  bool available = false;
};

// Calls handed to a handler and not answered yet, and replies that ended.
struct HostCallCounter {
  std::atomic<uint64_t> in_flight{0};
  std::atomic<uint64_t> finished{0};
};

// The empty, unavailable link and its call counter, made at application
// start.
std::pair<std::shared_ptr<HostLink>, std::shared_ptr<HostCallCounter>> new_host_link();

}  // namespace qel_engine::host_channel
