// A group fixture on a manual clock: timers of the controls fire when the
// test moves the clock on, and the requests the executor's turns find are
// kept for the test to read. With helpers that open the conditional
// children (`Show`) of built views.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "qel_base/testing/group_fixture.h"
#include "qel_base/testing/manual_clock.h"
#include "qel_core/components/flow/flow_child.h"

namespace qel_base::testing {

class ClockedFixture : public GroupFixture {
 protected:
  void SetUp() override {
    GroupFixture::SetUp();
    time_.install();
    executor_->set_request_runner([this](ex::TaskRecord record) { records_.push_back(std::move(record)); });
  }
  void TearDown() override {
    time_.restore();
    GroupFixture::TearDown();
  }
  // Moves the clock `ms` on and runs what became ready.
  void advance_ms(uint64_t ms) {
    time_.advance_ms(ms);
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
  ManualTime time_;
  std::vector<ex::TaskRecord> records_;
};

}  // namespace qel_base::testing
