// A core state for tests and benchmarks of the frame pipeline: the fixed
// advance text system, a reactive runtime and an executor, with small
// helpers that apply node commands and describe view updates as text.
#pragma once

#include <fmt/format.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "qel_core/state/core_state.h"
#include "qel_core/frame/watch.h"
#include "qel_core/style/style_object.h"
#include "qel_core/text/fixed_advance_text_fixture.h"
#include "qel_util/panic.h"

namespace qel_core::frame::testing {

inline constexpr std::uint8_t kViewKind = 0;
inline constexpr std::uint8_t kTextKind = 1;

struct StyleProperty {
  std::string_view name;
  style::StyleInput value;
};

struct CoreFixture {
  CoreFixture();
  ~CoreFixture();

  element::reactive::ReactiveRuntime runtime;
  std::shared_ptr<element::task::TaskExecutor> executor = std::make_shared<element::task::TaskExecutor>();
  std::shared_ptr<text::FixedAdvanceTextSystem> text_system = std::make_shared<text::FixedAdvanceTextSystem>();
  core::CoreState core{runtime, executor, text_system};

  void apply(op_record::OpRecord op);
  void create(node_id::NodeId id, std::uint8_t kind = kViewKind);
  void create_text(node_id::NodeId id, std::string text);
  void insert(node_id::NodeId parent, node_id::NodeId child);
  void insert_before(node_id::NodeId parent, node_id::NodeId child, node_id::NodeId anchor);
  void remove(node_id::NodeId parent, node_id::NodeId child);
  void release(node_id::NodeId id);
  void listen(node_id::NodeId id, std::uint8_t kind);
  void style(node_id::NodeId id, std::initializer_list<StyleProperty> properties);
  // A view of a fixed size.
  void box(node_id::NodeId id, double width, double height);
  // A text element holding one plain text child.
  void paragraph(node_id::NodeId text, node_id::NodeId plain, std::string content);

  std::uint32_t key(node_id::NodeId id) const;

  // The watch step's batch, one line per update; empty for no batch.
  std::vector<std::string> step();
  // Only the lines that start with `prefix`.
  static std::vector<std::string> only(const std::vector<std::string>& lines, std::string_view prefix);

  // "Transaction" for a group without animation, else its update
  // transition's curve and duration.
  static std::string describe_group(const view_update::Transaction& t);

  static std::string describe(const view_update::ViewUpdate& u);
};

}  // namespace qel_core::frame::testing
