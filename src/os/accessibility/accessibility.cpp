#include "os/accessibility/accessibility.h"

#include <atomic>

namespace os::accessibility {
namespace {

std::atomic<bool> g_listening{false};

}  // namespace

bool clients_are_listening() { return g_listening.load(std::memory_order_relaxed); }

namespace testing {

void set_clients_listening(bool listening) { g_listening.store(listening, std::memory_order_relaxed); }

}  // namespace testing
}  // namespace os::accessibility
