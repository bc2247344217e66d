#include "qel_core/frame/windows/opened_windows.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qel_core/frame/frame_test_support.h"
#include "qel_core/frame/windows/windows_test_support.h"

namespace qel_core::frame::windows {
namespace {

namespace op = messages;
using records::NodeId;
using Lines = std::vector<std::string>;

constexpr std::uint8_t kModalKind = 9;

struct OpenedWindows : ::testing::Test {
  frame::testing::CoreFixture fx;

  // A window element under the root and its OpenWindow, as the script
  // queues them.
  void open(NodeId id, std::string label, std::optional<std::string> parent) {
    fx.create(id, kModalKind);
    op::OpenWindowRecord record;
    record.options.id = std::move(label);
    record.options.parent = std::move(parent);
    style::WindowAttributes attributes;
    attributes.title = "Dialog";
    fx.apply({op::ViewCommand{op::ViewCommandKind::Desktop, id,
                              op::WindowCommand{.form = op::kOpenWindowForm,
                                                .attributes = std::make_shared<const style::WindowAttributes>(attributes),
                                                .open = std::make_shared<const op::OpenWindowRecord>(record)}}});
    fx.insert(records::kRootNode, id);
  }

  // The OpenWindow requests forwarded by a frame: node and owner.
  std::vector<std::pair<NodeId, std::optional<std::uint32_t>>> opened() {
    std::vector<std::pair<NodeId, std::optional<std::uint32_t>>> out;
    std::optional<std::vector<records::ViewUpdate>> updates = watch_step(fx.core);
    if (!updates) return out;
    for (const records::ViewUpdate& u : *updates) {
      const auto* c = u.get_if<records::Command>();
      if (c == nullptr) continue;
      const auto* boxed = std::get_if<records::ViewCommand::Boxed>(&c->command.args);
      const auto* w = boxed ? static_cast<const op::WindowCommand*>(boxed->get()) : nullptr;
      if (w && w->form == op::kOpenWindowForm && w->open) out.emplace_back(c->node, w->open->parent);
    }
    return out;
  }
};

TEST_F(OpenedWindows, AnOpenedWindowIsForwardedWithItsOwnerAndEntersTheWindowTable) {
  open(5, "settings", "main");
  using Opened = std::vector<std::pair<NodeId, std::optional<std::uint32_t>>>;
  EXPECT_EQ(opened(), (Opened{{5, 1}}));
  ASSERT_TRUE(fx.core.windows.contains(5));
  EXPECT_EQ(fx.core.windows.at(5).label, "settings");
  // The attributes it opened with count as sent: no SetAttributes follows.
  EXPECT_EQ(fx.core.windows.at(5).sent.title, "Dialog");

  // A window owned by another by its label; one whose parent is not open
  // has no owner.
  open(7, "about", "settings");
  open(9, "lonely", "nobody");
  EXPECT_EQ(opened(), (Opened{{7, 5}, {9, std::nullopt}}));
  EXPECT_EQ(testing::window_requests(watch_step(fx.core).value_or(std::vector<records::ViewUpdate>{})), Lines{});
}

}  // namespace
}  // namespace qel_core::frame::windows
