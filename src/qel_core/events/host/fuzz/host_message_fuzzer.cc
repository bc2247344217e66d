// libFuzzer target: a message of the embedding application, as any JSON
// text, taken apart by the core with a call waiting and a native listener
// of one name. Whatever comes, the backlog stays within its bound, and a
// message that is not an object is never consumed.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string_view>

#include "qel_core/events/host/channel.h"
#include "qel_core/frame/frame_test_support.h"
#include "qel_util/json.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto message = qel_util::json::parse(text);
  if (!message) return 0;
  static qel_core::frame::testing::CoreFixture* fixture = [] {
    auto* made = new qel_core::frame::testing::CoreFixture();
    qel_core::events::host::add_host_listener(
        made->core, "heard", std::make_shared<qel_core::state::HostMessageListener>([](const qel_util::JsonValue&) {}));
    return made;
  }();
  qel_core::state::CoreState& core = fixture->core;
  auto slot = qel_core::executor::make_reply<qel_core::executor::HostCallReply>();
  core.host_state.call_slots.insert_or_assign(7, slot);
  const bool consumed = qel_core::events::host::take_message(core, *message);
  if (consumed && !message->is_object()) std::abort();
  if (core.host_state.host_messages.size() > qel_core::events::host::kHostBacklogLimit) std::abort();
  core.host_state.call_slots.clear();
  return 0;
}
