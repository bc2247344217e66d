/*
 * Runs `set_theme` on JSON arguments and looks at what reaches the task executor. The fixture
 * installs a runtime with its own executor. Its `call` helper builds the argument list, makes the
 * call, runs the returned operation and drains the queue, so the tests can compare either the
 * queued records or the refusal text.
 */
#include "qel_base/scrollbar/set_theme.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "qel_core/components/flow/element_builder.h"
#include "qel_core/element/json_host.h"
#include "qel_core/executor/task.h"
#include "qel_core/messages/scrollbar_theme.h"
#include "qel_util/json.h"

namespace qel_base::scrollbar {
namespace {

namespace ex = qel_core::executor;
namespace m = qel_core::messages;
namespace r = qel_core::reactive;
using qel_core::element::JsonHost;

// Never called here: the test only compares its address with the hook pointer carried by the
// queued task.
std::optional<qel_core::components::ElementBuilder> no_bar(const qel_core::tree::BarArgs&) { return std::nullopt; }

class SetThemeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The operation takes no executor, so it can reach this one only through the current runtime.
    rt_.executor = executor_;
    r::set_current_runtime(&rt_);
  }
  // Clears the pointer before `rt_` is destroyed with the fixture.
  void TearDown() override { r::set_current_runtime(nullptr); }

  // Calls with the JSON argument (none for a call without one) and answers
  // the call's refusal, or the records it queued.
  std::expected<std::vector<ex::TaskRecord>, std::string> call(std::optional<std::string_view> json) {
    JsonHost host;
    std::vector<qel_core::decode::Input> arguments;
    // No JSON leaves the list empty, a missing argument, while the text `null` pushes one null
    // argument. The parse result is dereferenced unchecked, so the text must be valid JSON.
    if (json) arguments.push_back({host, qel_core::element::push_node(host, *qel_util::json::parse(*json))});
    auto operation = set_theme(arguments, &no_bar);
    if (!operation) return std::unexpected(operation.error());
    EXPECT_EQ(executor_->queued(), 0u) << "the call itself queues nothing";
    (*operation)();
    std::deque<ex::TaskRecord> queued = executor_->take_all();
    return std::vector<ex::TaskRecord>(std::make_move_iterator(queued.begin()), std::make_move_iterator(queued.end()));
  }

  std::shared_ptr<ex::TaskExecutor> executor_ = std::make_shared<ex::TaskExecutor>();
  r::ReactiveRuntime rt_;
};

TEST_F(SetThemeTest, AThemeOrNoneQueuesOneRequestWithTheHook) {
  struct Case {
    std::optional<std::string_view> json;
    std::optional<m::ScrollbarTheme> theme;
  };
  m::ScrollbarTheme vertical_only;
  // An empty axis object counts as present, so the expected theme holds a default axis, not none.
  vertical_only.vertical = m::ScrollbarAxisStyle{};
  const Case cases[] = {
      {R"({})", m::ScrollbarTheme{}},
      {R"({"vertical": {}})", vertical_only},
      {R"(null)", std::nullopt},
      {std::nullopt, std::nullopt},
  };
  for (const Case& c : cases) {
    auto records = call(c.json);
    ASSERT_TRUE(records) << records.error();
    ASSERT_EQ(records->size(), 1u);
    const ex::TaskRecord& record = records->front();
    EXPECT_EQ(record.kind, ex::TaskRecord::Kind::ScrollbarTheme);
    const auto* task = std::get_if<ex::ScrollbarHooksTask>(&record.payload);
    ASSERT_NE(task, nullptr);
    EXPECT_EQ(task->view_hook, &no_bar);
    // Clearing still sends a record with the hook; only its theme box is null.
    if (c.theme) {
      const m::ScrollbarTheme* theme = r::value_as<m::ScrollbarTheme>(task->theme);
      ASSERT_NE(theme, nullptr) << c.json.value_or("(none)");
      EXPECT_EQ(*theme, *c.theme);
    } else {
      EXPECT_FALSE(task->theme);
    }
  }
}

TEST_F(SetThemeTest, ABadThemeIsRefusedWithTheArgumentsName) {
  struct Case {
    std::string_view json;
    std::string_view message;
  };
  // The texts stop at "got " because only the start of the error is compared.
  const Case cases[] = {
      {"5", "Scrollbar.setTheme: `theme`: expected an object, got "},
      {R"({"mode": "sometimes"})",
       "Scrollbar.setTheme: `theme`: `mode`: expected one of \"scrolling\" | \"hover\" | \"always\", got "},
  };
  for (const Case& c : cases) {
    auto records = call(c.json);
    ASSERT_FALSE(records) << c.json;
    EXPECT_TRUE(records.error().starts_with(c.message)) << records.error();
    EXPECT_EQ(executor_->queued(), 0u);
  }
}

}  // namespace
}  // namespace qel_base::scrollbar
