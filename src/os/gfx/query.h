// Event queries: a point in the device's work that callers wait for before
// reading back pixels. `end` records the point; `get_data` answers S_FALSE
// while the point is not reached and S_OK once it is (with or without the
// do-not-flush flag: the CPU device has no command queue to flush).
//
// The CPU device finishes its work as it is issued, so a query would always
// be done at once; tests set how a query behaves instead
// (testing::set_query_behaviour): S_FALSE for a number of polls and then
// S_OK, or an error, or never done (for the callers' deadline).
#pragma once

#include <cstdint>

#include "os/gfx/device.h"
#include "os/ref.h"
#include "os/status.h"
#include "os/testing/fault.h"

namespace os::gfx {

inline constexpr os::testing::FaultPoint kFaultCreateQuery{"os::gfx::create_event_query"};

class Query final : public RefCounted {
 public:
  explicit Query(Ref<Device> device) : device_(std::move(device)) {}

  // Records the point; a later end records it again (and the polls start
  // over).
  void end();
  // S_OK, S_FALSE, the behaviour's error; DXGI_ERROR_INVALID_CALL before
  // any end, DXGI_ERROR_DEVICE_REMOVED on a lost device.
  HResult get_data(bool do_not_flush);

 private:
  Ref<Device> device_;
  bool ended_ = false;
  uint32_t pending_ = 0;
  HResult result_ = S_OK;
  bool never_ = false;
};

// Fails with the fault point's code, or DXGI_ERROR_DEVICE_REMOVED on a lost
// device.
HrResult<Ref<Query>> create_event_query(Device& device);

namespace testing {

// How queries ended from now on behave: `pending_polls` answers of S_FALSE,
// then `result`; with `never_completes`, S_FALSE for ever. The default is
// done at the first poll.
struct QueryBehaviour {
  uint32_t pending_polls = 0;
  HResult result = S_OK;
  bool never_completes = false;
};
void set_query_behaviour(const QueryBehaviour& behaviour);

}  // namespace testing
}  // namespace os::gfx
