/*
 * Checks invalidate_text_layouts from three sides: the outcomes handed to waiting fonts, the text
 * blocks reset and queued, and the probe heights kept by the text system. The first test needs
 * only the pending fonts and the thread's engine slot. The second builds a small tree and steps a
 * frame before and after the call, and the third compares counts of layout builds.
 */
#include "qel_core/state/text_invalidation.h"

#include <gtest/gtest.h>

#include "qel_core/frame/frame_test_support.h"
#include "qel_core/state/font_test_support.h"
#include "qel_core/frame/text_block.h"

namespace qel_core::state {
namespace {


std::vector<std::uint8_t> text_bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST(PendingFonts, WaitForTheTextEngineThenDeliverEachOutcome) {
  frame::testing::CoreFixture f;
  testing::WithThreadTextEngine engine_slot;
  auto slot_ok = std::make_shared<FontResultSlot>();
  auto slot_bad = std::make_shared<FontResultSlot>();
  int woken = 0;
  // Only this slot has a waker, so the count of 1 below belongs to it; the other slot shows that a
  // result is stored even with no waker set.
  slot_ok->waker = [&] { ++woken; };
  std::vector<std::string> failures;
  f.core.pending_fonts.push_back({text_bytes("font:Inter"), slot_ok});
  f.core.pending_fonts.push_back({text_bytes("nothing"), slot_bad});
  f.core.pending_fonts.push_back({text_bytes("font:bad"), [&](std::string m) { failures.push_back(m); }});
  // This font registers, so its failure callback must stay uncalled: a call would add an entry and
  // break the comparison of failures.
  f.core.pending_fonts.push_back({text_bytes("font:Mono"), [&](std::string m) { failures.push_back("unexpected " + m); }});
  // No text engine yet: everything stays.
  invalidate_text_layouts(f.core);
  EXPECT_EQ(f.core.pending_fonts.size(), 4u);
  EXPECT_FALSE(slot_ok->result);

  // The thread stores its text engine: the fonts register with it.
  auto registrar = std::make_shared<testing::FakeFontRegistrar>();
  text::store_thread_slot(registrar);
  invalidate_text_layouts(f.core);
  EXPECT_TRUE(f.core.pending_fonts.empty());
  EXPECT_EQ(slot_ok->result, (std::expected<std::string, std::string>("Inter")));
  EXPECT_EQ(slot_bad->result, (std::expected<std::string, std::string>(std::unexpected("the font has no family name"))));
  EXPECT_EQ(woken, 1);
  EXPECT_EQ(failures, (std::vector<std::string>{"font rejected: bad"}));
  // Successes alone, in queue order: font:Mono still registers although the two entries before it
  // failed.
  EXPECT_EQ(registrar->registered, (std::vector<std::string>{"font:Inter", "font:Mono"}));
}

TEST(InvalidateTextLayouts, ResetsEachTextBlockOnceAndLeavesInlineRunsToTheirText) {
  frame::testing::CoreFixture f;
  f.paragraph(2, 3, "outer ");
  f.paragraph(4, 5, "inner");
  // Text 4 becomes an inline run of text 2, which owns the block for both, so the queue checked
  // below holds the key of 2 alone.
  f.insert(2, 4);
  f.insert(1, 2);
  f.create(6);
  f.insert(1, 6);
  (void)f.step();
  const std::uint32_t text = f.key(2);
  layout::TextContext* block = layout::text_context(f.core.tree().layout_tree(), *f.core.tree().element(text).layout);
  ASSERT_NE(block, nullptr);
  ASSERT_TRUE(block->layout_params);
  invalidate_text_layouts(f.core);
  invalidate_text_layouts(f.core);
  EXPECT_EQ(f.core.text_layout_queue, (std::vector<std::uint32_t>{text}));
  // The block object outlives the reset, so the pointer taken earlier can still be read; only its
  // recorded layout is gone.
  EXPECT_FALSE(block->layout_params);
  EXPECT_TRUE(f.core.layout_needed);
  // The next frame lays the text out again and sends it.
  const std::vector<std::string> lines = f.step();
  EXPECT_EQ(frame::testing::CoreFixture::only(lines, "SetTextLayout 2").size(), 1u);
}

// New fonts change the height of the estimate's probe letter: the height
// kept for a style is laid out again after the invalidation.
TEST(InvalidateTextLayouts, TheEstimateLaysItsProbeLetterOutAgain) {
  frame::testing::CoreFixture f;
  text::StyledText styled;
  text::TextRunStyle style;
  style.size = 10;
  text::push_run(styled, "abc", style);
  (void)frame::estimate_text_size(*f.text_system, styled, text::kUnconstrained, 0, frame::TextRounding{1});
  const int builds = f.text_system->counts.builds;
  (void)frame::estimate_text_size(*f.text_system, styled, text::kUnconstrained, 0, frame::TextRounding{1});
  ASSERT_EQ(f.text_system->counts.builds, builds) << "kept before the fonts change";
  invalidate_text_layouts(f.core);
  (void)frame::estimate_text_size(*f.text_system, styled, text::kUnconstrained, 0, frame::TextRounding{1});
  EXPECT_EQ(f.text_system->counts.builds, builds + 1);
}

}  // namespace
}  // namespace qel_core::state
