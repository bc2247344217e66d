/*
 * Exercises the block setters, record copying, value conversion and colour masks of the shared
 * style. The block tests start from an empty reference that the setters replace in place, then use
 * a second reference or a weak_ptr to see what became of the earlier block.
 */
#include "qel_core/style/shared_style.h"

#include <gtest/gtest.h>

#include "qel_core/css/gradient.h"

namespace qel_core::style {
namespace {

const StoredShadow kShadow{1, 2, 3, 0, 0xFF0000FF, 0};
const StoredFilter kBlur{css::FilterKind::Blur, 4, 0, 0, 0};

TEST(SharedStyle, FirstSetMakesABlockWithTheRestEmpty) {
  SharedStyleRef ref;
  set_box_shadows(ref, {kShadow});
  ASSERT_TRUE(ref);
  EXPECT_EQ(ref->box_shadows, std::vector<StoredShadow>{kShadow});
  EXPECT_TRUE(ref->background_images.empty());
  EXPECT_TRUE(ref->filters.empty());
  EXPECT_FALSE(ref->clip_path);
}

TEST(SharedStyle, EmptyingTheOnlyListDropsTheBlock) {
  SharedStyleRef ref;
  set_filters(ref, {kBlur});
  // A weak_ptr watches the block without owning it, so expired() below proves that the setter let
  // go of the last reference.
  std::weak_ptr<const SharedStyle> old = ref;
  set_filters(ref, {});
  EXPECT_FALSE(ref);
  EXPECT_TRUE(old.expired());
}

TEST(SharedStyle, HoldersKeepTheirSnapshot) {
  SharedStyleRef ref;
  set_box_shadows(ref, {kShadow});
  set_clip_path(ref, ClipShape{{1, 2, 3, 4}, {}, {}});
  // The second owner keeps the old block alive, so the next set must show up in ref alone.
  const SharedStyleRef holder = ref;
  set_filters(ref, {kBlur});
  EXPECT_NE(ref.get(), holder.get());
  EXPECT_TRUE(holder->filters.empty());
  EXPECT_EQ(ref->filters, std::vector<StoredFilter>{kBlur});
  EXPECT_EQ(ref->box_shadows, holder->box_shadows);
  EXPECT_EQ(ref->clip_path, holder->clip_path);
}

TEST(SharedStyle, EverySetPublishesAFreshBlock) {
  SharedStyleRef ref;
  set_box_shadows(ref, {kShadow});
  std::weak_ptr<const SharedStyle> old = ref;
  // An equal value is still published as a new block; the setter has no shortcut for unchanged
  // input.
  set_box_shadows(ref, {kShadow});
  EXPECT_TRUE(old.expired());
  EXPECT_TRUE(ref);
  EXPECT_EQ(share_record(SharedStyle{}), nullptr);
}

TEST(SharedStyle, GradientsAreCopiedDeeply) {
  std::optional<css::Gradient> g = css::parse_gradient("linear-gradient(red, blue)");
  ASSERT_TRUE(g);
  SharedStyleRef ref;
  set_background_images(ref, gradients_from_value({*g}));
  SharedStyle copy = copy_record(*ref);
  EXPECT_EQ(copy, *ref);
  // Different stop buffers show that the copy owns its stops.
  EXPECT_NE(copy.background_images[0].stops.data(), ref->background_images[0].stops.data());
}

TEST(SharedStyle, ColorMasksCoverTheFirst64) {
  // One more than the mask has bits: index 64 has no colour either, yet must leave no trace. Only
  // bit 1 is clear, hence the ~2.
  std::vector<css::Shadow> shadows(65);
  for (css::Shadow& s : shadows) s.has_color = 0;
  shadows[1].has_color = 1;
  EXPECT_EQ(shadow_color_mask(shadows), ~uint64_t(0) & ~uint64_t(2));
  std::vector<css::FilterFunction> filters(2);
  filters[0].kind = css::FilterKind::DropShadow;
  filters[0].has_color = 0;
  filters[1].kind = css::FilterKind::Blur;
  EXPECT_EQ(filter_color_mask(filters), 1u);
  EXPECT_EQ(shadows_from_value({css::Shadow{1, 2, 3, 4, 0x11223344, 1, 0}}),
            (std::vector<StoredShadow>{{1, 2, 3, 4, 0x11223344, 1}}));
}

}  // namespace
}  // namespace qel_core::style
