#include "os/window/headless/backend.h"

namespace os::window::headless {

void HeadlessBackend::wait(clock::Instant deadline, clock::WakeToken& token) {
  clock::wait_until_on_installed(deadline, token);
}

}  // namespace os::window::headless
