// Test seams of the window system.
#pragma once

#include <cstddef>
#include <cstdint>

namespace os::window::testing {

// Destroys the calling thread's windows without messages, unregisters every
// class, clears the thread's hooks and timers, and puts the quota, the timer
// id rule and the headless backend back. Fixtures call it on the test's own
// thread while no other thread uses the window system: the classes and the
// backend are the process's, and a thread's end drops its own windows.
void reset_for_testing();

// Retrieves and dispatches (with translate_message) everything deliverable
// on the calling thread at the clock's current time, without blocking;
// answers the number of messages dispatched. Stops after 100,000 messages
// (a procedure that never validates its WM_PAINT would loop for ever).
size_t pump_until_idle();

// The posted-message quota of every queue (10,000 by default).
void set_posted_quota(uint32_t quota);

// Thread timer ids: lowest free (the default) or always increasing.
void set_monotonic_timer_ids(bool monotonic);

}  // namespace os::window::testing
