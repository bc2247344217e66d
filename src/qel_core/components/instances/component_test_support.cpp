/*
 * Sets up and tears down the environment the component tests run in. SetUp installs the logger and
 * the reactive runtime, enters a fresh owner, then attaches a host view to the root and stores an
 * instance for it; TearDown leaves the owner, disposes it and clears the runtime last. The helpers
 * add nodes through the dispatcher or rows through `place_children`, and keep each parent's rows
 * for the next placement.
 */
#include "qel_core/components/instances/component_test_support.h"

namespace qel_core::core::components::testing {

void LineLogger::log(const qel_util::log::Record& record) {
  lines.push_back({record.level, std::string(record.target), std::string(record.message)});
}

ComponentFixture::ComponentFixture() = default;
ComponentFixture::~ComponentFixture() = default;

void ComponentFixture::SetUp() {
  qel_util::log::reset_for_testing();
  qel_util::log::set_logger(&logger, qel_util::log::Level::Trace);
  r::set_current_runtime(&runtime);
  uint32_t o = r::create_owner();
  owner = r::OptionalHandle::of({o, r::slot_generation(runtime, o)});
  entered = r::enter_owner(owner);
  EXPECT_TRUE(d.apply_op({op_record::CreateElement{kHost, element_kind::kView}}));
  EXPECT_TRUE(d.apply_op({op_record::InsertChild{0, node_id::kNoNode, node_id::kRootNode, kHost}}));
  instance = &state.put(kHost, new_instance_record(NoObject{}, nullptr, {}, std::nullopt));
  state.on_send = [this](const op_record::OpRecord& command) { sent.push_back(command); };
}

void ComponentFixture::TearDown() {
  state.on_send = nullptr;
  // The owner is left before it is disposed, and the runtime stays current until both are done,
  // since neither call is handed one.
  r::restore_owner(entered);
  element::owner::dispose_owner_handle(owner);
  r::set_current_runtime(nullptr);
  qel_util::log::reset_for_testing();
}

void ComponentFixture::place(NodeId parent, std::vector<ElementBuilder> builders) {
  std::vector<ViewRow>& rows = rows_under[parent];
  // The rows of the previous call go back in, so placing twice under one parent updates its rows
  // instead of starting from none.
  rows = place_children(state, parent, std::move(rows), std::move(builders), kHost, instance);
}

NodeId ComponentFixture::script_node(NodeId id, NodeId parent) {
  EXPECT_TRUE(d.apply_op({op_record::CreateElement{id, element_kind::kView}}));
  // With parent 0 the node is made but stays detached.
  if (parent != 0) {
    EXPECT_TRUE(d.apply_op({op_record::InsertChild{0, node_id::kNoNode, parent, id}}));
  }
  return id;
}

NodeId ComponentFixture::node_keyed(NodeId parent, std::string_view key) {
  for (const ViewRow& row : rows_under[parent]) {
    if (row.key.view() == key) return row.node;
  }
  // The failure is not fatal: the test goes on with 0 as the node.
  ADD_FAILURE() << "no row keyed " << key;
  return 0;
}

}  // namespace qel_core::core::components::testing
