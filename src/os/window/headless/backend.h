// The headless display backend: windows exist only in the window system's
// tables; a blocked queue sleeps on the installed clock source, so a
// ManualClock drives timers deterministically.
#pragma once

#include "os/window/backend.h"

namespace os::window::headless {

inline constexpr std::string_view kName = "headless";

class HeadlessBackend final : public Backend {
 public:
  std::string_view name() const override { return kName; }
  void wait(clock::Instant deadline, clock::WakeToken& token) override;
};

}  // namespace os::window::headless
