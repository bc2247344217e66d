// A component runtime over a real dispatcher and element tree for tests:
// the reactive runtime installed, an owner, a host instance, builders in a
// few lines, and every command the runtime sends recorded in order.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qel_core/components/instances/component_state.h"
#include "qel_core/components/rows/placement.h"
#include "qel_core/reactive/owner.h"
#include "qel_util/log.h"
#include "qel_core/reactive/reactive_slots.h"

namespace qel_core::core::components::testing {

namespace r = element::reactive;

struct LoggedLine {
  qel_util::log::Level level;
  std::string target;
  std::string message;
};

class LineLogger : public qel_util::log::Logger {
 public:
  bool enabled(qel_util::log::Level, std::string_view) const override { return true; }
  void log(const qel_util::log::Record& record) override;
  std::vector<LoggedLine> lines;
};

// A handler that does nothing when called.
class NoOpHandler final : public EventHandler {
 public:
  void call(const element_event::EventPayload&) override {}
};
inline EventHandlerRef no_op_handler() { return EventHandlerRef(new NoOpHandler); }

inline ElementBuilder element(std::string key = {}, uint8_t kind = element_kind::kView) {
  ElementBuilder b;
  if (!key.empty()) b.key = StrRef::copy_of(key);
  b.element_kind = kind;
  return b;
}

inline ElementBuilder text(std::string content, std::string key = {}) {
  ElementBuilder b = element(std::move(key), element_kind::kText);
  b.payload = BareTextPayload{};
  b.text = StrRef::copy_of(content);
  return b;
}

template <class Payload>
ElementBuilder of(Payload payload) {
  ElementBuilder b;
  b.payload = std::move(payload);
  return b;
}

// A list of move-only records, in order.
template <class T, class... Items>
std::vector<T> vector_of(Items... items) {
  std::vector<T> out;
  (out.push_back(std::move(items)), ...);
  return out;
}
template <class... Builders>
std::vector<ElementBuilder> list(Builders... builders) {
  return vector_of<ElementBuilder>(std::move(builders)...);
}

inline op_record::InsertChild append(NodeId parent, NodeId child) { return {0, node_id::kNoNode, parent, child}; }
inline op_record::InsertChild before(NodeId anchor, NodeId parent, NodeId child) { return {1, anchor, parent, child}; }

inline ViewRow outlet_row(const char* name) {
  ViewRow row;
  row.kind = RowKind::SlotOutlet;
  row.name = StrRef::from_static(name);
  return row;
}

inline constexpr NodeId kHost = 2;

class ComponentFixture : public ::testing::Test {
 protected:
  ComponentFixture();
  ~ComponentFixture() override;

  void SetUp() override;
  void TearDown() override;

  // Places builders as the host view's children of `parent`.
  void place(NodeId parent, std::vector<ElementBuilder> builders);

  // Makes a node the script side would have made (even ids), under a parent.
  NodeId script_node(NodeId id, NodeId parent = 0);

  std::vector<op_record::OpRecord> take_sent() { return std::exchange(sent, {}); }

  template <class T>
  std::vector<T> sent_of() const {
    std::vector<T> out;
    for (const op_record::OpRecord& command : sent) {
      if (const T* p = command.get_if<T>()) out.push_back(*p);
    }
    return out;
  }

  size_t errors_saying(std::string_view message) const {
    size_t n = 0;
    for (const LoggedLine& line : logger.lines) {
      if (line.level == qel_util::log::Level::Error && line.message == message) ++n;
    }
    return n;
  }

  // The key of a row node by its key text, among the rows under a parent.
  NodeId node_keyed(NodeId parent, std::string_view key);

  std::vector<NodeId> children_of(NodeId parent) const { return d.child_ids(parent); }

  LineLogger logger;
  r::ReactiveRuntime runtime;
  r::OptionalHandle owner;
  r::EnterOwnerGuard entered;
  commands::Dispatcher d;
  ComponentState state{d};
  ComponentInstance* instance = nullptr;
  std::vector<op_record::OpRecord> sent;
  std::unordered_map<NodeId, std::vector<ViewRow>> rows_under;
};

}  // namespace qel_core::core::components::testing
