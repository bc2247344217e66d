/*
 * Checks that component events queued on the reactive runtime leave `send_component_events` as
 * native event requests in queue order, and that the call drains the queue, so a second call sends
 * nothing.
 */
#include "qel_core/state/component_delivery.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "qel_core/frame/frame_test_support.h"
#include "qel_core/state/component_requests.h"

namespace qel_core::state {
namespace {

namespace cr = component_requests;

TEST(ComponentEvents, QueuedEventsBecomeNativeEventRequestsInOrder) {
  frame::testing::CoreFixture f;
  {
    // The queue calls below take no runtime argument; this scope makes `f.runtime` the one they
    // reach.
    reactive::RuntimeScope scope(f.runtime);
    reactive::queue_component_event(7, std::make_unique<cr::JsonEventBox>("openChange", qel_util::JsonValue(true)));
    reactive::queue_component_event(3, nullptr);
    reactive::queue_component_event(5, std::make_unique<cr::JsonEventBox>("close", qel_util::JsonValue()));
  }
  send_component_events(f.core);
  EXPECT_TRUE(f.runtime.component_events.empty());
  std::vector<std::string> seen;
  for (ScriptEvent& event : f.core.script_events) {
    // Either `std::get` throws when the record holds another alternative, so a wrong kind of
    // record fails the test too.
    auto& request = std::get<cr::NativeEvent>(std::get<cr::Request>(event.record));
    seen.push_back(std::to_string(request.host) + " " + std::string(request.event->name()));
  }
  // An entry without an event is dropped; the others keep their order.
  EXPECT_EQ(seen, (std::vector<std::string>{"7 openChange", "5 close"}));
  // Nothing new: nothing sent.
  f.core.script_events.clear();
  send_component_events(f.core);
  EXPECT_TRUE(f.core.script_events.empty());
}

}  // namespace
}  // namespace qel_core::state
