// A test fixture for the overlay components: the control fixture with a
// manual clock, an executor whose core requests the test keeps, and the
// end of an engine turn (ready tasks, deferred calls, queued requests).
#pragma once

#include <memory>
#include <vector>

#include "qel_base/testing/control_fixture.h"
#include "qel_core/executor/task.h"
#include "qel_core/records/time.h"

namespace qel_base::testing {

class OverlayFixture : public ControlFixture {
 protected:
  void SetUp() override {
    ControlFixture::SetUp();
    previous_clock_ = qel_core::records::set_thread_clock(qel_core::records::ClockSetting{true, clock_});
    executor_->set_request_runner(
        [this](qel_core::executor::TaskRecord record) { records_.push_back(std::move(record)); });
  }
  void TearDown() override {
    made_.clear();
    qel_core::records::set_thread_clock(std::move(previous_clock_));
    ControlFixture::TearDown();
  }
  // The turn's end: ready tasks, the deferred calls, the requests.
  void settle() {
    namespace ex = qel_core::executor;
    executor_->run_ready();
    ex::hand_over_pending(*executor_);
    ex::run_after_answer(*executor_, rt_, [this] { executor_->run_queued_records(); });
    executor_->run_ready();
  }
  // Moves the clock to `ms` after the start, then ends the turn.
  void at(uint64_t ms) {
    now_ = qel_core::records::add(start_, qel_core::records::Duration::from_millis(ms));
    clock_->set(qel_core::records::to_steady(now_));
    settle();
  }

  qel_core::records::Instant start_{10, 0};
  qel_core::records::Instant now_ = start_;
  std::shared_ptr<qel_core::records::ManualClock> clock_ =
      std::make_shared<qel_core::records::ManualClock>(qel_core::records::to_steady(now_));
  qel_core::records::ClockSetting previous_clock_;
  std::vector<qel_core::executor::TaskRecord> records_;
};

}  // namespace qel_base::testing
