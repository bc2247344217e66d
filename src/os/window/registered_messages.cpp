#include "os/window/registered_messages.h"

#include <map>
#include <mutex>
#include <string>

namespace os::window {
namespace {

constexpr uint32_t kFirstRegisteredMessage = 0xC000;
constexpr uint32_t kRegisteredMessageCount = 0x4000;

struct MessageNames {
  std::mutex mutex;
  std::map<std::u16string, uint32_t> ids;  // by the name with ASCII letters in lower case; guarded by mutex
};

// Never destroyed: ids handed out stay valid until the process ends.
MessageNames& message_names() {
  static auto* const names = new MessageNames();
  return *names;
}

}  // namespace

uint32_t register_window_message(std::u16string_view name) {
  if (name.empty()) return 0;
  std::u16string key(name);
  for (char16_t& c : key) {
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  }
  MessageNames& table = message_names();
  std::lock_guard lock(table.mutex);
  if (auto it = table.ids.find(key); it != table.ids.end()) return it->second;
  if (table.ids.size() >= kRegisteredMessageCount) return 0;
  const uint32_t id = kFirstRegisteredMessage + static_cast<uint32_t>(table.ids.size());
  table.ids.emplace(std::move(key), id);
  return id;
}

}  // namespace os::window
