#include "qel_core/messages/op_record.h"

#include <gtest/gtest.h>

namespace qel_core::messages {
namespace {

static_assert(to_word(OpTag::EvaluateScript) == 78);
static_assert(to_word(OpTag::SetStyle) == 84);
static_assert(to_word(OpTag::SetNativeProp) == 85);
static_assert(to_word(OpTag::SetEventListening) == 86);
static_assert(to_word(OpTag::InsertChild) == 87);
static_assert(to_word(OpTag::ReleaseNodeRecord) == 90);
static_assert(to_word(OpTag::Animate) == 91);
static_assert(to_word(OpTag::CoreCall) == 93);
static_assert(to_byte(ViewCommandKind::Focus) == 10);
static_assert(to_byte(ViewCommandKind::ScrollTo) == 14);
static_assert(to_byte(ViewCommandKind::ExitApp) == 16);
static_assert(to_byte(ViewCommandKind::ScrollToIndex) == 31);
static_assert(to_byte(ViewCommandKind::Reveal) == 33);
static_assert(to_byte(ViewCommandKind::SetJsResponder) == 41);
static_assert(to_byte(ViewCommandKind::Measure) == 52);
static_assert(to_byte(ViewCommandKind::SetClipboardItem) == 55);
static_assert(to_byte(ViewCommandKind::OpenUrl) == 62);
static_assert(to_byte(ViewCommandKind::RenderCanvas) == 65);
static_assert(to_byte(ViewCommandKind::Desktop) == 71);
static_assert(to_byte(ViewCommandKind::HostCall) == 72);
static_assert(to_byte(ViewCommandKind::WebViewRequest) == 77);
static_assert(to_byte(ViewCommandKind::WebViewRequest) == to_word(OpTag::ViewCommandLast));
// A batch of a large page holds tens of thousands of commands; the view
// command, several times larger than the rest, is kept out of line.
static_assert(sizeof(OpRecord) <= 96);

TEST(OpRecordTest, VariantOfEveryTag) {
  for (std::uint32_t tag = 0; tag <= 77; ++tag) EXPECT_EQ(variant_of(tag), kViewCommandVariant) << tag;
  for (std::uint32_t tag = 78; tag <= 91; ++tag) EXPECT_EQ(variant_of(tag), tag - 78) << tag;
  EXPECT_EQ(variant_of(93), 15u);
  EXPECT_EQ(variant_of(92), std::nullopt);
  EXPECT_EQ(variant_of(94), std::nullopt);
  EXPECT_EQ(variant_of(0xFFFF'FFFF), std::nullopt);
}

TEST(OpRecordTest, CodesBelowTenAreLayoutAnimation) {
  for (std::uint32_t code = 0; code < 10; ++code) {
    EXPECT_TRUE(is_layout_animation(code));
    EXPECT_EQ(view_command_of(code), ViewCommandKind::LayoutAnimation) << code;
  }
  EXPECT_FALSE(is_layout_animation(10));
  EXPECT_EQ(view_command_of(10), ViewCommandKind::Focus);
  EXPECT_EQ(view_command_of(15), std::nullopt);
  EXPECT_EQ(view_command_of(16), ViewCommandKind::ExitApp);
  EXPECT_EQ(view_command_of(77), ViewCommandKind::WebViewRequest);
  EXPECT_EQ(view_command_of(78), std::nullopt);
}

// A view command reads as if it were inline: its tag is its written code,
// `get_if` finds it, and a copied record is a command of its own.
TEST(OpRecordTest, AViewCommandKeptOutOfLineReadsAndCopiesAsAValue) {
  const struct {
    ViewCommand command;
    std::uint32_t tag;
  } cases[] = {
      {ViewCommand{ViewCommandKind::Desktop, 4, WindowCommand{.form = kWindowRequestForm, .inner = kShowWindow}}, 71},
      {ViewCommand{ViewCommandKind::LayoutAnimation, 2, LayoutAnimationCommand{}, 3}, 3},
      {ViewCommand{ViewCommandKind::Focus, 6, {}}, 10},
  };
  for (const auto& c : cases) {
    const OpRecord record{c.command};
    EXPECT_EQ(record.tag(), c.tag);
    ASSERT_NE(record.get_if<ViewCommand>(), nullptr) << c.tag;
    EXPECT_EQ(*record.get_if<ViewCommand>(), c.command) << c.tag;
    EXPECT_EQ(record.get_if<InsertChild>(), nullptr);
    OpRecord copy = record;
    EXPECT_EQ(copy, record);
    std::get<qel_util::OutOfLine<ViewCommand>>(copy.payload)->node = 99;
    EXPECT_EQ(record.get_if<ViewCommand>()->node, c.command.node) << "the copy has its own command";
    EXPECT_NE(copy, record);
  }
  const OpRecord insert{InsertChild{0, records::kNoNode, 1, 2}};
  EXPECT_EQ(insert.tag(), to_word(OpTag::InsertChild));
  EXPECT_EQ(insert.get_if<ViewCommand>(), nullptr);
}

}  // namespace
}  // namespace qel_core::messages
