#include "qel_platform_windows/surface/engine_thread.h"

#include <thread>

namespace qel_platform_windows::surface {

void send_quit(const qel_core::messages::EngineSender& sender) { (void)sender.send(qel_core::messages::Stop{}); }

void stop_engine_thread(EngineThread record) {
  if (record.quit_listeners && record.quit_listeners->load()) {
    send_quit(record.sender);
    const auto deadline = std::chrono::steady_clock::now() + kQuitListenerWait;
    if (record.join) {
      while (!record.join->try_join()) {
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(kQuitListenerPoll);
      }
    }
  }
  if (record.stop_flag) record.stop_flag->store(1);
  send_quit(record.sender);
  if (record.join) record.join->join();
  // The handle's part (sender, wake flag, coalescing record) and the shared
  // flags go with `record`.
}

}  // namespace qel_platform_windows::surface
