// A group fixture on a manual clock: timers of the controls fire when the
// test moves the clock on, and the requests the executor's turns find are
// kept for the test to read. With helpers that open the conditional
// children (`Show`) of built views.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "qel_base/testing/group_fixture.h"
#include "qel_core/components/flow/flow_child.h"
#include "qel_core/records/time.h"

namespace qel_base::testing {

class ClockedFixture : public GroupFixture {
 protected:
  void SetUp() override {
    GroupFixture::SetUp();
    previous_clock_ = rec::set_thread_clock(rec::ClockSetting{true, clock_});
    executor_->set_request_runner([this](ex::TaskRecord record) { records_.push_back(std::move(record)); });
  }
  void TearDown() override {
    rec::set_thread_clock(std::move(previous_clock_));
    GroupFixture::TearDown();
  }
  // Moves the clock `ms` on and runs what became ready.
  void advance_ms(uint64_t ms) {
    now_ms_ += ms;
    clock_->set(rec::to_steady(rec::Instant{10 + now_ms_ / 1000, static_cast<uint32_t>(now_ms_ % 1000) * 1'000'000u}));
    executor_->run_ready();
  }
  // The requests queued so far, taken.
  std::vector<ex::TaskRecord> take_records() {
    for (ex::TaskRecord& record : executor_->take_all()) records_.push_back(std::move(record));
    return std::exchange(records_, {});
  }

  // The conditional child a builder is, or that its `i`th child is.
  static const c::Show& show_of(const c::ElementBuilder& element) {
    return std::get<c::Show>(std::get<c::FlowPayload>(element.payload).child);
  }
  static const c::Show& show_at(const c::ElementBuilder& parent, size_t i) { return show_of(parent.children.at(i)); }
  // Whether its condition holds now.
  static bool holds(const c::Show& show) {
    auto on = std::get<c::ConditionRef>(show.condition)->test();
    EXPECT_TRUE(on);
    return on && *on;
  }
  // The first element a render gives.
  static c::ElementBuilder first_of(const c::RenderRef& render) {
    c::RenderResult made = render->render();
    EXPECT_TRUE(made);
    return std::move(made->at(0));
  }

 private:
  std::shared_ptr<rec::ManualClock> clock_ = std::make_shared<rec::ManualClock>(rec::to_steady(rec::Instant{10, 0}));
  rec::ClockSetting previous_clock_;
  uint64_t now_ms_ = 0;
  std::vector<ex::TaskRecord> records_;
};

}  // namespace qel_base::testing
