// The system requests' workers under test: a UI thread with its dispatcher
// window, a main window's surface linked to a test engine, and the headless
// shell. A worker posts its answer to the dispatcher window, so
// `next_answer` pumps this thread's messages until the engine's end of the
// link holds an element event (or the wait runs out).
#pragma once

#include <chrono>
#include <memory>
#include <optional>
#include <thread>

#include "os/shell/testing.h"
#include "os/testing/fault.h"
#include "os/window/queue.h"
#include "os/window/window_values.h"
#include "qel_core/messages/engine_event.h"
#include "qel_core/messages/op_record.h"
#include "qel_platform_windows/system/platform_commands.h"
#include "qel_platform_windows/testing/ui_fixture.h"
#include "qel_platform_windows/window/ui_thread.h"
#include "qel_util/channel.h"

namespace qel_platform_windows::testing {

inline std::optional<qel_core::records::ElementEvent> next_answer(
    qel_util::Receiver<qel_core::messages::EngineEvent>& engine,
    std::chrono::milliseconds within = std::chrono::milliseconds(5000)) {
  const auto deadline = std::chrono::steady_clock::now() + within;
  while (std::chrono::steady_clock::now() < deadline) {
    os::window::Msg msg{};
    while (os::window::peek_message(msg, {}, 0, 0, os::window::PM_REMOVE)) (void)os::window::dispatch_message(msg);
    while (auto event = engine.try_recv()) {
      if (auto* element = std::get_if<qel_core::messages::ElementEventMessage>(&event->payload)) return element->event;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return std::nullopt;
}

class WorkerFixture : public UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    os::shell::testing::reset_for_testing();
    window::init_ui_thread();
    surface = surface_with_window();
    engine.emplace(link_engine(*surface));
  }
  void TearDown() override {
    os::shell::testing::reset_for_testing();
    os::testing::clear_faults();
    surface.reset();
    UiFixture::TearDown();
  }
  // Hands the surface a platform command with a boxed payload.
  void run(qel_core::messages::ViewCommandKind kind, std::shared_ptr<const void> payload) {
    namespace rec = qel_core::records;
    system::run_platform_command(
        *surface, rec::ViewCommand{qel_core::messages::to_byte(kind), rec::ViewCommand::Boxed(std::move(payload))});
  }
  std::optional<qel_core::records::ElementEvent> next_answer(
      std::chrono::milliseconds within = std::chrono::milliseconds(5000)) {
    return testing::next_answer(*engine, within);
  }

  surface::SurfaceRef surface;
  std::optional<qel_util::Receiver<qel_core::messages::EngineEvent>> engine;
};

}  // namespace qel_platform_windows::testing
