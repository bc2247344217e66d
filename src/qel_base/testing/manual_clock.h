// A manual clock for the tests of the controls: installed as the thread's
// clock, it reads 10 s until the test moves it, so that timers and
// animation starts fall on the readings the test chose.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "qel_core/records/time.h"

namespace qel_base::testing {

class ManualTime {
 public:
  // Makes it the thread's clock; `restore` puts the earlier one back.
  void install() {
    previous_ = qel_core::records::set_thread_clock(qel_core::records::ClockSetting{true, clock_});
  }
  void restore() { qel_core::records::set_thread_clock(std::move(previous_)); }

  // Moves the clock `ms` on.
  void advance_ms(uint64_t ms) { move_to(qel_core::records::add(now_, qel_core::records::Duration::from_millis(ms))); }
  // Moves the clock to `ms` after the start.
  void at_ms(uint64_t ms) { move_to(qel_core::records::add(start_, qel_core::records::Duration::from_millis(ms))); }
  // Makes the reading now the start `at_ms` counts from.
  void restart() { start_ = now_; }

 private:
  void move_to(qel_core::records::Instant at) {
    now_ = at;
    clock_->set(qel_core::records::to_steady(now_));
  }

  qel_core::records::Instant start_{10, 0};
  qel_core::records::Instant now_ = start_;
  std::shared_ptr<qel_core::records::ManualClock> clock_ =
      std::make_shared<qel_core::records::ManualClock>(qel_core::records::to_steady(now_));
  qel_core::records::ClockSetting previous_;
};

}  // namespace qel_base::testing
