// Address waits: sleep while a 32-bit atomic holds a value, until another
// thread changes it and wakes the address.
//
// wait_on_address answers at once (true) when the value differs from
// `undesired`; otherwise it sleeps until woken by wake_by_address_* or until
// timeout_ms pass (false: timed out; callers treat it as ERROR_TIMEOUT 1460).
// The comparison is atomic with the sleep, so a change and wake between the
// caller's check and the sleep is not lost. On the real clock the kernel's
// futex does both; under another installed source the wait sleeps on that
// source (a manual clock times it out when moved past the deadline) and the
// comparison is made under the lock the wakers take.
#pragma once

#include <atomic>
#include <cstdint>

namespace os::sync {

bool wait_on_address(const std::atomic<uint32_t>& address, uint32_t undesired, uint32_t timeout_ms);
void wake_by_address_single(const std::atomic<uint32_t>& address);
void wake_by_address_all(const std::atomic<uint32_t>& address);

}  // namespace os::sync
