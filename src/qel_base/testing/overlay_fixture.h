// A test fixture for the overlay components: the control fixture with a
// manual clock, an executor whose core requests the test keeps, and the
// clock moved to the end of an engine turn.
#pragma once

#include <cstdint>
#include <vector>

#include "qel_base/testing/control_fixture.h"
#include "qel_base/testing/manual_clock.h"
#include "qel_core/executor/task.h"

namespace qel_base::testing {

class OverlayFixture : public ControlFixture {
 protected:
  void SetUp() override {
    ControlFixture::SetUp();
    time_.install();
    executor_->set_request_runner(
        [this](qel_core::executor::TaskRecord record) { records_.push_back(std::move(record)); });
  }
  void TearDown() override {
    made_.clear();
    time_.restore();
    ControlFixture::TearDown();
  }
  // Moves the clock to `ms` after the start, then ends the turn.
  void at(uint64_t ms) {
    time_.at_ms(ms);
    settle();
  }
  // Moves the clock `ms` on, then ends the turn.
  void advance_ms(uint64_t ms) {
    time_.advance_ms(ms);
    settle();
  }

  ManualTime time_;
  std::vector<qel_core::executor::TaskRecord> records_;
};

}  // namespace qel_base::testing
