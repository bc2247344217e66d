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

  reactive::ReactiveRuntime runtime;
  std::shared_ptr<executor::TaskExecutor> executor = std::make_shared<executor::TaskExecutor>();
  std::shared_ptr<text::FixedAdvanceTextSystem> text_system = std::make_shared<text::FixedAdvanceTextSystem>();
  state::CoreState core{runtime, executor, text_system};

  void apply(messages::OpRecord op);
  void create(records::NodeId id, std::uint8_t kind = kViewKind);
  void create_text(records::NodeId id, std::string text);
  void insert(records::NodeId parent, records::NodeId child);
  void insert_before(records::NodeId parent, records::NodeId child, records::NodeId anchor);
  void remove(records::NodeId parent, records::NodeId child);
  void release(records::NodeId id);
  void listen(records::NodeId id, std::uint8_t kind);
  void unlisten(records::NodeId id, std::uint8_t kind);
  void style(records::NodeId id, std::initializer_list<StyleProperty> properties);
  // A view of a fixed size.
  void box(records::NodeId id, double width, double height);
  // A text element holding one plain text child.
  void paragraph(records::NodeId text, records::NodeId plain, std::string content);

  std::uint32_t key(records::NodeId id) const;

  // The watch step's batch, one line per update; empty for no batch.
  std::vector<std::string> step();
  // Only the lines that start with `prefix`.
  static std::vector<std::string> only(const std::vector<std::string>& lines, std::string_view prefix);

  // "Transaction" for a group without animation, else the curve and
  // duration of its update transition, then of its create and delete ones.
  static std::string describe_group(const records::Transaction& t);

  static std::string describe(const records::ViewUpdate& u);
};

}  // namespace qel_core::frame::testing
