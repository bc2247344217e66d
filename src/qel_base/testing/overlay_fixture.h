// A test fixture for the overlay components: the control fixture with a
// manual clock, an executor whose core requests the test keeps, and the
// clock moved to the end of an engine turn; the parts an overlay shows
// through flows rendered and given node ids.
#pragma once

#include <cstdint>
#include <vector>

#include "qel_base/testing/control_fixture.h"
#include "qel_base/testing/manual_clock.h"
#include "qel_core/components/flow/flow_child.h"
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

  // The children a conditional or dynamic flow renders now, as the
  // component runtime would build them.
  static std::vector<c::ElementBuilder> render(const c::ElementBuilder& flow) {
    const c::FlowChild& child = std::get<c::FlowPayload>(flow.payload).child;
    if (const auto* dynamic = std::get_if<c::Dynamic>(&child)) return *dynamic->render->render();
    return *std::get<c::Show>(child).children->render();
  }
  // Whether a conditional flow's condition holds now.
  static bool shown(const c::ElementBuilder& flow) {
    const c::Show& show = std::get<c::Show>(std::get<c::FlowPayload>(flow.payload).child);
    return *std::get<c::ConditionRef>(show.condition)->test();
  }
  // The node id of a built element, set as the tree mounts it.
  static qel_core::records::NodeId& node_of(const c::ElementBuilder& element) {
    return *c::node_handle_cell(element.props.extras->node_handle);
  }

  ManualTime time_;
  std::vector<qel_core::executor::TaskRecord> records_;
};

}  // namespace qel_base::testing
