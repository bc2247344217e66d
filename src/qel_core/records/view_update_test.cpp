#include "qel_core/records/view_update.h"

#include <gtest/gtest.h>

#include <vector>

namespace qel_core::records {
namespace {

static_assert(to_word(ViewUpdateTag::SetImage) == 0);
static_assert(to_word(ViewUpdateTag::SetTraversalOrder) == 2);
static_assert(to_word(ViewUpdateTag::CreateView) == 3);
static_assert(to_word(ViewUpdateTag::InsertView) == 6);
static_assert(to_word(ViewUpdateTag::RemoveView) == 7);
static_assert(to_word(ViewUpdateTag::ReleaseView) == 8);
static_assert(to_word(ViewUpdateTag::SetFrame) == 9);
static_assert(to_word(ViewUpdateTag::HitRect) == 10);
static_assert(to_word(ViewUpdateTag::SetTransform) == 11);
static_assert(to_word(ViewUpdateTag::SetTextLayout) == 12);
static_assert(to_word(ViewUpdateTag::SetEventMask) == 13);
static_assert(to_word(ViewUpdateTag::SetImageSource) == 14);
static_assert(to_word(ViewUpdateTag::Transaction) == 34);
static_assert(to_word(ViewUpdateTag::SetNativeProps) == 44);
static_assert(to_word(ViewUpdateTag::Command) == 45);
static_assert(static_cast<int>(ViewKind::Navigator) == 5);
static_assert(static_cast<int>(ViewKind::Modal) == 9);
static_assert(static_cast<int>(ViewKind::HeaderItem) == 14);
static_assert(static_cast<int>(ViewKind::InputAccessory) == 15);
// A frame of a large page carries tens of thousands of view updates, each
// as large as the largest kind: the large and rare payloads (images, layout
// animations, text paints) are shared records and the kinds above 40 bytes
// are kept out of line, so one update stays within 48 bytes.
static_assert(sizeof(ViewUpdate) <= 48);

TEST(ViewUpdateTest, ImageUpdateHasThreeTags) {
  std::vector<ViewUpdateTag> image;
  for (std::uint32_t t = 0; t <= to_word(ViewUpdateTag::Command); ++t) {
    if (is_image_update(static_cast<ViewUpdateTag>(t))) image.push_back(static_cast<ViewUpdateTag>(t));
  }
  EXPECT_EQ(image, (std::vector{ViewUpdateTag::SetImage, ViewUpdateTag::SetImageSecondForm,
                                ViewUpdateTag::SetImageSource}));
}

TEST(ViewUpdateTest, LayoutAnimationExemptKindsAreTheNavigationModalAndLayerViews) {
  std::vector<int> exempt;
  for (int k = 0; k <= 15; ++k) {
    if (exempt_from_layout_animation(static_cast<ViewKind>(k))) exempt.push_back(k);
  }
  EXPECT_EQ(exempt, (std::vector{5, 6, 7, 8, 9, 14, 15}));
}

TEST(ViewUpdateTest, TagComesFromThePayload) {
  std::vector<ViewUpdate> batch;
  batch.emplace_back(CreateView{4, ViewKind::Scroll});
  batch.emplace_back(InsertView{std::nullopt, 1, 4});
  batch.emplace_back(SetFrame{{0, 0, 100, 50}, 4});
  batch.emplace_back(Transaction{});
  std::vector<ViewUpdateTag> tags;
  for (const auto& u : batch) tags.push_back(u.tag());
  EXPECT_EQ(tags, (std::vector{ViewUpdateTag::CreateView, ViewUpdateTag::InsertView, ViewUpdateTag::SetFrame,
                               ViewUpdateTag::Transaction}));
  const auto* t = batch[3].get_if<Transaction>();
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->id, kNoTransaction);
  EXPECT_FALSE(t->animation);
}

// The kinds kept in blocks of their own read as the inline ones do: their
// tag, their node, `get_if`, and copies that own their record.
TEST(ViewUpdateTest, KindsKeptOutOfLineReadAndCopyAsInlineOnes) {
  std::vector<ViewUpdate> batch;
  batch.emplace_back(SetTextLayout{.node = 5, .params = nullptr, .layout = nullptr, .box = {1, 2, 30, 40}});
  batch.emplace_back(Command{6, ViewCommand{14, ViewCommand::ScrollTo{0, 80, 1}}});
  batch.emplace_back(SetInputValue{7, "typed", 3});
  const std::vector<ViewUpdate> copy = batch;
  std::vector<std::pair<ViewUpdateTag, std::uint32_t>> keys;
  for (const ViewUpdate& u : copy) keys.emplace_back(u.tag(), view_update_node(u));
  EXPECT_EQ(keys, (std::vector<std::pair<ViewUpdateTag, std::uint32_t>>{
                      {ViewUpdateTag::SetTextLayout, 5}, {ViewUpdateTag::Command, 6}, {ViewUpdateTag::SetInputValue, 7}}));
  batch[0].get_if<SetTextLayout>()->box.width = 99;
  batch[2].get_if<SetInputValue>()->value = "changed";
  EXPECT_EQ(copy[0].get_if<SetTextLayout>()->box.width, 30);
  EXPECT_EQ(copy[2].get_if<SetInputValue>()->value, "typed");
  EXPECT_EQ(batch[2].get_if<SetInputValue>()->value, "changed");
  const auto* scroll = std::get_if<ViewCommand::ScrollTo>(&copy[1].get_if<Command>()->command.args);
  ASSERT_NE(scroll, nullptr);
  EXPECT_EQ(scroll->y, 80);
  EXPECT_EQ(copy[1].get_if<SetTextLayout>(), nullptr);
  EXPECT_EQ(copy[0].get_if<Command>(), nullptr);
}

}  // namespace
}  // namespace qel_core::records

namespace qel_core::records {
namespace {

// The coalescing pass keys updates by the node they are about: an inserted
// view is keyed by its child, records about no single node by 0.
TEST(ViewUpdateTest, NodeLookupNamesTheViewEachPayloadIsAbout) {
  struct Case {
    ViewUpdate update;
    std::uint32_t tag;
    std::uint32_t node;
  };
  const Case cases[] = {
      {SetTransform{7, std::make_shared<const NodeTransform>()}, 11, 7},
      {SetPaint{9, std::make_shared<const NodePaint>()}, 32, 9},
      {SetTextLayout{11, nullptr, nullptr, {}}, 12, 11},
      {InsertView{3u, 1, 5}, 6, 5},
      {SetFrame{{1, 2, 3, 4}, 13}, 9, 13},
      {SetTraversalOrder{{1, 2}}, 2, 0},
      {Transaction{}, 34, 0},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(view_update_tag(c.update), c.tag);
    EXPECT_EQ(view_update_node(c.update), c.node) << c.tag;
  }
}

}  // namespace
}  // namespace qel_core::records
