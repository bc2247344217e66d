/*
 * Plays back a scripted event query: end() snapshots process-wide settings into the query, and
 * get_data() then replays them poll by poll.
 */
#include "os/gfx/query.h"

#include <mutex>

#include "os/gfx/gfx_values.h"

namespace os::gfx {
namespace {

struct Behaviour {
  std::mutex mutex;
  testing::QueryBehaviour value;
};

Behaviour& behaviour() {
  static Behaviour b;
  return b;
}

}  // namespace

void Query::end() {
  testing::QueryBehaviour b;
  {
    Behaviour& shared = behaviour();
    std::lock_guard lock(shared.mutex);
    // Copied under the lock, so a later set_query_behaviour() reaches this query only at its next
    // end().
    b = shared.value;
  }
  ended_ = true;
  pending_ = b.pending_polls;
  result_ = b.result;
  never_ = b.never_completes;
}

HResult Query::get_data(bool) {
  // Checked first, so device loss ends even a query that never completes.
  if (device_->lost()) return DXGI_ERROR_DEVICE_REMOVED;
  if (!ended_) return DXGI_ERROR_INVALID_CALL;
  if (never_) return S_FALSE;
  // With pending_polls at 2, two polls return S_FALSE and the third returns result_.
  if (pending_ > 0) {
    --pending_;
    return S_FALSE;
  }
  return result_;
}

HrResult<Ref<Query>> create_event_query(Device& device) {
  // An injected fault takes precedence over a lost device.
  if (auto code = os::testing::take_fault(kFaultCreateQuery, "")) return hr_error(HResult{static_cast<int32_t>(*code)});
  if (device.lost()) return hr_error(DXGI_ERROR_DEVICE_REMOVED);
  return make_ref<Query>(Ref<Device>::retain(&device));
}

namespace testing {

void set_query_behaviour(const QueryBehaviour& b) {
  Behaviour& shared = behaviour();
  std::lock_guard lock(shared.mutex);
  shared.value = b;
}

}  // namespace testing
}  // namespace os::gfx
