#include "qel_core/messages/op_record.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "qel_core/messages/prop_value.h"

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
// A batch of a large page holds tens of thousands of commands; the payloads
// larger than a text command are kept out of line.
static_assert(sizeof(OpRecord) <= 48);
static_assert(sizeof(SetStyle) <= sizeof(CreateText));
static_assert(std::is_nothrow_move_constructible_v<OpRecord>, "a growing list moves its records, not copies");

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


// The node a payload addresses, changed through a record's mutable
// `get_if`, so that a copy can be told from the record it was copied from.
struct NodeField {
  std::uint32_t tag;
  std::function<NodeId*(OpRecord&)> node;
};

PropValue image_source(std::string uri) {
  PropValue value;
  value.kind = to_byte(PropKind::ImageSource);
  value.payload = std::make_shared<const std::string>(std::move(uri));
  return value;
}

// Each payload kept out of line (and the style command, whose animated
// list is boxed) reads through the record as if it were inline: its tag,
// `get_if` of its own type and of no other, equality, and copies that own
// their payload. A moved record holds the payload; the one moved from
// still names its tag.
TEST(OpRecordTest, PayloadsKeptOutOfLineReadCopyAndMoveAsValues) {
  AnimationOp drive(AnimationOp::kDrive, 12);
  drive.value = 0.5f;
  drive.request = 9;
  std::vector<std::pair<OpRecord, NodeField>> cases = [&] {
    std::vector<std::pair<OpRecord, NodeField>> c;
    c.emplace_back(OpRecord{SetNativeProp{5, image_source("a.png")}},
                   NodeField{85, [](OpRecord& r) { return &r.get_if<SetNativeProp>()->node; }});
    c.emplace_back(OpRecord{Animate{drive}},
                   NodeField{91, [](OpRecord& r) { return &r.get_if<Animate>()->operation.id; }});
    c.emplace_back(OpRecord{CoreCall{CoreCallKind::SpawnTask, 4, nullptr, nullptr, 6}},
                   NodeField{93, [](OpRecord& r) { return &r.get_if<CoreCall>()->target; }});
    c.emplace_back(OpRecord{EvaluateScript{"1 + 1", 2, 500, 8, 3}},
                   NodeField{78, [](OpRecord& r) { return &r.get_if<EvaluateScript>()->node; }});
    SetStyle style;
    style.node = 7;
    style.animated = {{0, 11}, {1, 12}};
    c.emplace_back(OpRecord{std::move(style)},
                   NodeField{84, [](OpRecord& r) { return &r.get_if<SetStyle>()->node; }});
    return c;
  }();
  for (auto& [record, field] : cases) {
    SCOPED_TRACE(field.tag);
    EXPECT_EQ(record.tag(), field.tag);
    EXPECT_EQ(record.get_if<InsertChild>(), nullptr);
    EXPECT_EQ(record.get_if<ViewCommand>(), nullptr);
    EXPECT_EQ(record.get_if<SetNativeProp>() != nullptr, field.tag == 85);
    EXPECT_EQ(record.get_if<CoreCall>() != nullptr, field.tag == 93);
    EXPECT_EQ(record, record);

    OpRecord copy = record;
    EXPECT_EQ(copy, record);
    NodeId* node = field.node(copy);
    ASSERT_NE(node, nullptr);
    const NodeId before = *node;
    *node = 99;
    EXPECT_EQ(*field.node(record), before) << "the copy has its own payload";
    EXPECT_NE(copy, record);

    OpRecord source = record;
    OpRecord moved = std::move(source);
    EXPECT_EQ(moved, record);
    EXPECT_EQ(moved.tag(), field.tag);
    EXPECT_EQ(source.tag(), field.tag) << "a holder emptied by a move keeps its tag";
  }
  // Other records of the same kind and node are told apart by their payload.
  EXPECT_NE((OpRecord{SetNativeProp{5, image_source("a.png")}}), (OpRecord{SetNativeProp{5, image_source("b.png")}}));
  EXPECT_NE((OpRecord{EvaluateScript{"1 + 1", 2, 500, 8, 3}}), (OpRecord{EvaluateScript{"1 + 2", 2, 500, 8, 3}}));
  EXPECT_NE((OpRecord{Animate{drive}}), (OpRecord{Animate{AnimationOp(AnimationOp::kDrive, 13)}}));
}

// A style's animated properties read as their list: an empty holder is an
// empty list, copies and assignments own their list, a list moved out
// leaves the holder empty, and equality is the lists'.
TEST(OpRecordTest, AnimatedPropertiesHoldTheirOwnList) {
  const AnimatedProperties none;
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(none.size(), 0u);
  EXPECT_EQ(none.begin(), none.end());
  EXPECT_EQ(none, AnimatedProperties(AnimatedProperties::List{})) << "an empty list is none";

  AnimatedProperties two{{0, 11}, {6, 12}};
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two.list()[1], (AnimatedStyleProperty{6, 12}));
  AnimatedProperties copy = two;
  copy.push_back({7, 13});
  EXPECT_EQ(two.size(), 2u) << "a copy changes its own list";
  EXPECT_NE(copy, two);
  copy = two;
  EXPECT_EQ(copy, two);
  copy = copy;
  EXPECT_EQ(copy, two) << "a list assigned to itself stays";

  AnimatedProperties grown;
  grown.push_back({3, 1});
  EXPECT_EQ(grown.list(), (AnimatedProperties::List{{3, 1}}));

  AnimatedProperties::List taken = std::move(copy).take();
  EXPECT_EQ(taken, two.list());
  EXPECT_TRUE(copy.empty()) << "a list moved out leaves none";
  EXPECT_TRUE(AnimatedProperties{}.take().empty());
}

}  // namespace
}  // namespace qel_core::messages
