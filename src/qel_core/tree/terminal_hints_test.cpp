#include "qel_core/tree/terminal_hints.h"

#include <gtest/gtest.h>
#include <unicode/uchar.h>

#include <cmath>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "qel_core/layout/text_context.h"
#include "qel_core/style/computed_style.h"
#include "qel_core/tree/accessibility_record.h"
#include "qel_core/tree/element_tree.h"
#include "qel_util/utf.h"

namespace qel_core::tree {
namespace {

namespace th = layout::terminal;

struct HintsFixture : ::testing::Test {
  ElementTree tree;
  records::NodeId next_id = 2;
  std::uint32_t root = make(NodeKind::View);

  std::uint32_t make(NodeKind kind) {
    const std::uint32_t k = tree.create_element(next_id, ElementKind::view, kDefaultLayoutStyle, kind);
    next_id += 2;
    return k;
  }
  std::uint32_t child(NodeKind kind) {
    const std::uint32_t k = make(kind);
    tree.append_child(root, k);
    return k;
  }
  style::ComputedStyle& style_of(std::uint32_t k) {
    auto s = std::make_shared<style::ComputedStyle>(style::make_computed_style());
    style::ComputedStyle* raw = s.get();
    tree.element_mut(k).computed_style = std::move(s);
    return *raw;
  }
  AccessibilityRecord& a11y(std::uint32_t k) {
    auto& a = tree.element_mut(k).side_mut().accessibility;
    if (!a) a = std::make_unique<AccessibilityRecord>();
    return *a;
  }
  void set_text(std::uint32_t k, std::string text, std::uint32_t line_limit = 0) {
    const layout::NodeKey lk = *tree.element(k).layout;
    if (!layout::text_context(tree.layout_tree(), lk)) layout::add_text_context(tree.layout_tree(), lk);
    auto params = std::make_shared<text::TextParams>();
    params->styled.text = std::move(text);
    params->styled.line_limit = line_limit;
    layout::text_context(tree.layout_tree(), lk)->params = std::move(params);
  }
  th::TerminalHints hints(std::uint32_t k) { return compute_terminal_hints(tree, k); }
  th::TerminalHints stored(std::uint32_t k) { return tree.layout_tree().node(*tree.element(k).layout).terminal_hints; }
};

TEST_F(HintsFixture, KindsGiveTheirFlagsFromCreation) {
  struct Case {
    NodeKind kind;
    std::uint8_t surface, text_bearing, scroller, stacked, replaced, input, overlay;
  };
  const Case cases[] = {
      {NodeKind::View, 0, 0, 0, 0, 0, 0, 0},     {NodeKind::Image, 1, 0, 0, 0, 1, 0, 0},
      {NodeKind::Canvas, 2, 0, 0, 0, 0, 0, 0},   {NodeKind::WebView, 2, 0, 0, 0, 1, 0, 0},
      {NodeKind::Scroll, 0, 0, 1, 0, 0, 0, 0},   {NodeKind::List, 0, 0, 1, 0, 1, 0, 0},
      {NodeKind::Screen, 0, 0, 0, 1, 0, 0, 0},   {NodeKind::Modal, 0, 0, 0, 1, 0, 0, 0},
      {NodeKind::Input, 0, 1, 0, 0, 0, 1, 0},    {NodeKind::Overlay, 0, 0, 0, 0, 0, 0, 1},
      {NodeKind::Native, 0, 0, 0, 0, 1, 0, 0},   {NodeKind::GpuView, 2, 0, 0, 0, 1, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.kind));
    // What the layout node holds right after the element was made.
    const th::TerminalHints h = stored(child(c.kind));
    EXPECT_EQ(h.flags[th::kHintSurface], c.surface);
    EXPECT_EQ(h.flags[th::kHintTextBearing], c.text_bearing);
    EXPECT_EQ(h.flags[th::kHintScroller], c.scroller);
    EXPECT_EQ(h.flags[th::kHintStackedScreen], c.stacked);
    EXPECT_EQ(h.flags[th::kHintReplaced], c.replaced);
    EXPECT_EQ(h.flags[th::kHintInput], c.input);
    EXPECT_EQ(h.flags[th::kHintOverlay], c.overlay);
    EXPECT_EQ(h.flags[th::kHintRoot], 0);
    // An input's label always counts.
    EXPECT_EQ(h.flags[th::kHintLabelConsidered], c.input);
  }
  EXPECT_EQ(stored(root).flags[th::kHintRoot], 1);
}

TEST_F(HintsFixture, ScrollAxisHoldsUntilTheFirstScrollReport) {
  const std::uint32_t down = child(NodeKind::Scroll);
  const std::uint32_t across = child(NodeKind::Scroll);
  tree.element_mut(across).scroll_view()->horizontal = true;
  EXPECT_EQ(hints(down).flags[th::kHintScrollAxis], 1);
  EXPECT_EQ(hints(across).flags[th::kHintScrollAxis], 2);
  tree.element_mut(down).scroll_view()->position_valid = true;
  EXPECT_EQ(hints(down).flags[th::kHintScrollAxis], 0);
  EXPECT_EQ(hints(child(NodeKind::View)).flags[th::kHintScrollAxis], 0);
}

TEST_F(HintsFixture, BorderExtentColourAndMark) {
  const std::uint32_t k = child(NodeKind::View);
  style::ComputedStyle& s = style_of(k);
  // No width set: nothing of a border.
  th::TerminalHints h = hints(k);
  EXPECT_EQ(h.border_extent, 0.0f);
  EXPECT_EQ(h.border_color, 0u);
  EXPECT_EQ(h.border_mark, 0);

  // The widest side counts; the colour is the first painted side's, in
  // the order top, right, bottom, left.
  s.border_widths_specified = {0, 3, 5, 1};
  s.border_widths = {0, 3, 5, 1};
  s.border_colors = {0x11111111u, 0x22222222u, 0x33333333u, 0x44444444u};
  h = hints(k);
  EXPECT_EQ(h.border_extent, 5.0f);
  EXPECT_EQ(h.border_color, 0x22222222u);
  EXPECT_EQ(h.border_mark, 1);

  // A border style of none paints no side but keeps the specified widths.
  s.border_widths = {0, 0, 0, 0};
  h = hints(k);
  EXPECT_EQ(h.border_extent, 5.0f);
  EXPECT_EQ(h.border_color, 0u);
  EXPECT_EQ(h.border_mark, 0);

  // Negative widths never give a negative extent.
  s.border_widths_specified = {-4, -1, -2, -3};
  EXPECT_EQ(hints(k).border_extent, 0.0f);
  s.border_widths_specified = {1, NAN, 0, 0};
  EXPECT_TRUE(std::isnan(hints(k).border_extent));
}

TEST_F(HintsFixture, ResizeCursorsGiveTheRuleAxis) {
  const std::uint32_t k = child(NodeKind::View);
  style::ComputedStyle& s = style_of(k);
  // 13 zoom-out, 14 col-resize .. 24 w-resize, 25 ne-resize.
  const std::uint8_t expected[] = {0, 1, 2, 0, 0, 0, 1, 2, 2, 1, 2, 1, 0};
  for (std::uint8_t cursor = 13; cursor <= 25; ++cursor) {
    s.cursor = cursor;
    EXPECT_EQ(hints(k).flags[th::kHintRuleAxis], expected[cursor - 13]) << int(cursor);
  }
}

TEST_F(HintsFixture, LabelStartsByLabelMode) {
  constexpr std::uint8_t kUnset = 2;
  struct Case {
    std::uint8_t accessible;
    const char* label;
    std::uint16_t label_start, word_start;
    std::uint8_t flag, off;
  };
  const Case cases[] = {
      // A set flag with a text: both starts moved up by 2.
      {1, "  Go", ' ' + 2, 'G' + 2, 1, 0},
      {1, "Open file", 'O' + 2, 'O' + 2, 1, 0},
      // A flag with an empty text, and a clear flag: both starts 1.
      {1, "", 1, 1, 1, 0},
      {0, "Hidden", 1, 1, 0, 1},
      // No label mode: the code points as they are.
      {kUnset, "  Go", ' ', 'G', 0, 0},
      {kUnset, " \t ", ' ', 0xFFFF, 0, 0},
      {kUnset, "", 0, 0, 0, 0},
      // Above the 16-bit range: capped, and the offset saturates.
      {kUnset, "\xF0\x9F\x98\x80", 0xFFFF, 0xFFFF, 0, 0},
      {1, "\xEF\xBF\xBE", 0xFFFF, 0xFFFF, 1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::uint32_t k = child(NodeKind::View);
    AccessibilityRecord& a = a11y(k);
    a.role = 1;
    a.byte_a = c.accessible;
    a.label = std::make_shared<const std::string>(c.label);
    const th::TerminalHints h = hints(k);
    EXPECT_EQ(h.flags[th::kHintLabelConsidered], 1);
    EXPECT_EQ(h.label_start, c.label_start);
    EXPECT_EQ(h.word_start, c.word_start);
    EXPECT_EQ(h.flags[th::kHintLabelFlag], c.flag);
    EXPECT_EQ(h.flags[th::kHintLabelOff], c.off);
  }
}

TEST_F(HintsFixture, LabelCountsOnlyForPressHandlersLabelRolesAndInputs) {
  auto labelled = [&](NodeKind kind, std::uint8_t role, std::uint64_t handlers, bool inline_text) {
    const std::uint32_t k = child(kind);
    AccessibilityRecord& a = a11y(k);
    a.role = role;
    a.label = std::make_shared<const std::string>("Save");
    tree.element_mut(k).side_mut().listeners.words[0] = handlers;
    tree.element_mut(k).inline_text = inline_text;
    return hints(k);
  };
  // Press (bit 0), long press (1), press down (13), press up (14).
  for (std::uint64_t bit : {0, 1, 13, 14}) {
    EXPECT_EQ(labelled(NodeKind::View, 0, std::uint64_t{1} << bit, false).label_start, 'S') << bit;
  }
  // An inline text piece's press handler does not make its label count.
  const th::TerminalHints piece = labelled(NodeKind::Text, 0, 1, true);
  EXPECT_EQ(piece.flags[th::kHintLabelConsidered], 0);
  EXPECT_EQ(piece.label_start, 0);
  for (std::uint8_t role : {1, 2, 3, 4, 6, 9, 10, 13, 15, 16, 17, 28, 38, 39}) {
    EXPECT_EQ(labelled(NodeKind::View, role, 0, false).label_start, 'S') << int(role);
  }
  for (std::uint8_t role : {0, 5, 7, 8, 11, 12, 14, 18, 27, 40}) {
    const th::TerminalHints h = labelled(NodeKind::View, role, 0, false);
    EXPECT_EQ(h.flags[th::kHintLabelConsidered], 0) << int(role);
    EXPECT_EQ(h.label_start, 0) << int(role);
    EXPECT_EQ(h.word_start, 0) << int(role);
  }
  EXPECT_EQ(labelled(NodeKind::View, 18, 0, false).flags[th::kHintRole18], 1);
  // An input without an accessibility record: considered, nothing else.
  const th::TerminalHints input = hints(child(NodeKind::Input));
  EXPECT_EQ(input.flags[th::kHintLabelConsidered], 1);
  EXPECT_EQ(input.label_start, 0);
}

TEST_F(HintsFixture, GestureHandlersSetTheHandlerFlag) {
  const std::uint32_t k = child(NodeKind::View);
  // Bits of the mask 0x80000F600F, and a few outside it.
  for (unsigned bit = 0; bit < 64; ++bit) {
    tree.element_mut(k).side_mut().listeners.words[0] = std::uint64_t{1} << bit;
    const bool in_mask = ((kGestureHandlerMask >> bit) & 1) != 0;
    EXPECT_EQ(hints(k).flags[th::kHintHandlers], in_mask ? 1 : 0) << bit;
  }
}

TEST_F(HintsFixture, TextElementsReadTheirBlock) {
  struct Case {
    const char* text;
    std::uint32_t line_limit;
    std::uint8_t printable, alphanumeric, single_line, disclosure;
  };
  const Case cases[] = {
      {" \t  \t", 0, 0, 0, 0, 0},
      {"\xE2\x96\xB8 Details", 0, 1, 1, 0, 1},  // U+25B8
      {"\xE2\x96\xBF", 1, 1, 0, 1, 1},          // U+25BF alone, one line
      {"x \xE2\x96\xB8", 0, 1, 1, 0, 0},        // not the first character
      {"\xE2\x80\x94 \xE2\x80\x94", 0, 1, 0, 0, 0},  // em dashes only
      {"\xC2\xBD", 0, 1, 1, 0, 0},              // U+00BD, a numeric fraction
      {"\xC2\xA9", 0, 1, 0, 0, 0},              // U+00A9 is neither
      {"", 2, 0, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::uint32_t k = child(NodeKind::Text);
    set_text(k, c.text, c.line_limit);
    const th::TerminalHints h = hints(k);
    EXPECT_EQ(h.flags[th::kHintTextBearing], 1);
    EXPECT_EQ(h.flags[th::kHintPrintable], c.printable);
    EXPECT_EQ(h.flags[th::kHintAlphanumeric], c.alphanumeric);
    EXPECT_EQ(h.flags[th::kHintSingleLine], c.single_line);
    EXPECT_EQ(h.flags[th::kHintDisclosure], c.disclosure);
  }
  // A text element without a block yet bears text and nothing more.
  const th::TerminalHints bare = hints(child(NodeKind::Text));
  EXPECT_EQ(bare.flags[th::kHintTextBearing], 1);
  EXPECT_EQ(bare.flags[th::kHintPrintable], 0);
}

TEST_F(HintsFixture, StoringMarksLayoutOnlyInTerminalMode) {
  const std::uint32_t k = child(NodeKind::View);
  layout::LayoutTree& layout = tree.layout_tree();
  auto settle = [&] {
    layout.node_mut(*tree.element(root).layout).changed = false;
    layout.node_mut(*tree.element(k).layout).changed = false;
    tree.set_frame_needed(false);
  };
  settle();
  // Unchanged hints: nothing happens.
  EXPECT_FALSE(update_terminal_hints(tree, k));
  EXPECT_FALSE(tree.frame_needed());

  // Outside terminal mode new hints are kept and lay nothing out again.
  style_of(k).background_color = 0xFF0000FFu;
  EXPECT_TRUE(update_terminal_hints(tree, k));
  EXPECT_EQ(stored(k).fill, 0xFF0000FFu);
  EXPECT_TRUE(tree.frame_needed());
  EXPECT_FALSE(layout.node(*tree.element(k).layout).changed);
  EXPECT_FALSE(layout.node(*tree.element(root).layout).changed);

  // In terminal mode the node and its parent are marked.
  layout.set_terminal(th::TerminalSettings{8, 16, 0});
  settle();
  style_of(k).border_radius = 4;
  EXPECT_TRUE(update_terminal_hints(tree, k));
  EXPECT_TRUE(layout.node(*tree.element(k).layout).changed);
  EXPECT_TRUE(layout.node(*tree.element(root).layout).changed);
  settle();
  EXPECT_FALSE(update_terminal_hints(tree, k));
  EXPECT_FALSE(layout.node(*tree.element(k).layout).changed);
}

// Whatever the element's kind, with or without a layout style, as the root
// or below it, its layout node holds right after creation the hints that
// computing them from the element gives; a kind that gives the default
// hints keeps them after its node's slot held another element's.
TEST_F(HintsFixture, NewElementsHoldTheirComputedHintsForEveryKind) {
  for (int k = 0; k <= static_cast<int>(NodeKind::GpuView); ++k) {
    const auto kind = static_cast<NodeKind>(k);
    SCOPED_TRACE(k);
    const std::uint32_t made = child(kind);
    EXPECT_EQ(stored(made), hints(made));
    const std::uint32_t styled = tree.create_element(next_id, ElementKind::view, layout::LayoutStyleRecord{}, kind);
    next_id += 2;
    EXPECT_EQ(stored(styled), hints(styled));
    // A root of another tree, of this kind.
    ElementTree other;
    const std::uint32_t other_root = other.create_element(2, ElementKind::view, kDefaultLayoutStyle, kind);
    EXPECT_EQ(th::TerminalHints(other.layout_tree().node(*other.element(other_root).layout).terminal_hints),
              compute_terminal_hints(other, other_root));
    EXPECT_EQ(other.layout_tree().node(*other.element(other_root).layout).terminal_hints->flags[th::kHintRoot], 1);
  }
  // An element whose hints were not the default leaves its slots; a view
  // made in them starts from the default hints.
  const std::uint32_t image = child(NodeKind::Image);
  style_of(image).background_color = 0x00FF00FFu;
  ASSERT_TRUE(update_terminal_hints(tree, image));
  tree.detach_node(image, {});
  (void)tree.remove_element(image);
  const std::uint32_t view = child(NodeKind::View);
  EXPECT_EQ(stored(view), th::TerminalHints{});
  EXPECT_EQ(hints(view), th::TerminalHints{});
}

// Elements updated in turn store the hints computed for each, whichever
// element was updated before: elements sharing one style record that
// differ in kind, handlers, inline flag, root flag or accessibility
// record, a record changed in place, and records freed and made again.
TEST_F(HintsFixture, StoredHintsAreEachElementsOwnWhateverWasStoredBefore) {
  auto shared = std::make_shared<style::ComputedStyle>(style::make_computed_style());
  shared->background_color = 0xFF0000FFu;
  shared->border_widths_specified = {1, 1, 1, 1};
  shared->border_widths = {1, 1, 1, 1};
  struct Case {
    const char* name;
    NodeKind kind;
    std::uint64_t handlers;
    bool inline_text;
    bool labelled;
  };
  const Case cases[] = {
      {"view", NodeKind::View, 0, false, false},
      {"second view", NodeKind::View, 0, false, false},
      {"image", NodeKind::Image, 0, false, false},
      {"press handler", NodeKind::View, 1, false, false},
      {"gesture-only handler", NodeKind::View, std::uint64_t{1} << 2, false, false},
      {"handler outside both masks", NodeKind::View, std::uint64_t{1} << 5, false, false},
      {"inline piece with a press handler", NodeKind::View, 1, true, false},
      {"input", NodeKind::Input, 0, false, false},
      {"overlay", NodeKind::Overlay, 0, false, false},
      {"labelled button", NodeKind::View, 0, false, true},
  };
  std::vector<std::pair<const char*, std::uint32_t>> elements;
  for (const Case& c : cases) {
    const std::uint32_t k = child(c.kind);
    ElementNode& n = tree.element_mut(k);
    n.computed_style = shared;
    n.side_mut().listeners.words[0] = c.handlers;
    n.inline_text = c.inline_text;
    if (c.labelled) {
      a11y(k).role = 1;
      a11y(k).label = std::make_shared<const std::string>("Go");
    }
    elements.emplace_back(c.name, k);
  }
  tree.element_mut(root).computed_style = shared;
  elements.emplace_back("root", root);
  const auto update_all = [&](const char* stage) {
    for (int pass = 0; pass < 2; ++pass) {
      for (std::size_t i = 0; i < elements.size(); ++i) {
        const auto& [name, k] = elements[pass == 0 ? i : elements.size() - 1 - i];
        SCOPED_TRACE(std::string(stage) + ": " + name);
        const bool differs = !(stored(k) == hints(k));
        EXPECT_EQ(update_terminal_hints(tree, k), differs);
        EXPECT_EQ(stored(k), hints(k));
      }
    }
  };
  update_all("shared record");
  // The shared record changed in place.
  shared->border_radius = 6;
  shared->cursor = 14;
  update_all("changed in place");
  shared->background_color = 0x00FF00FFu;
  update_all("fill changed in place");
  // Each element given a record of its own, freed and made again between
  // updates, with other values each time: a new record may stand where a
  // freed one stood.
  for (std::uint32_t fill = 1; fill <= 4; ++fill) {
    for (const auto& [name, k] : elements) {
      auto own = std::make_shared<style::ComputedStyle>(*shared);
      own->background_color = fill * 0x01010100u + 0xFFu;
      tree.element_mut(k).computed_style = std::move(own);
    }
    update_all("records of their own");
  }
  // Back to no style at all.
  for (const auto& [name, k] : elements) tree.element_mut(k).computed_style.reset();
  update_all("no style");
}

// Hints differing in any one field, or in any one flag byte, are unequal;
// a NaN border is unequal even to itself, and the two zeros are equal.
TEST(TerminalHintsEquality, EveryFieldAndFlagByteCounts) {
  const th::TerminalHints base = [] {
    th::TerminalHints h;
    h.border_extent = 1.5f;
    h.radius = 2.0f;
    h.border_color = 0x11223344u;
    h.fill = 0x55667788u;
    h.border_mark = 1;
    h.label_start = 3;
    h.word_start = 4;
    h.count_a = -5;
    h.count_b = 6;
    for (std::size_t i = 0; i < h.flags.size(); ++i) h.flags[i] = static_cast<std::uint8_t>(i + 1);
    return h;
  }();
  EXPECT_EQ(base, th::TerminalHints(base));
  using Change = void (*)(th::TerminalHints&);
  const Change changes[] = {
      [](th::TerminalHints& h) { h.border_extent = 1.25f; }, [](th::TerminalHints& h) { h.radius = 0.0f; },
      [](th::TerminalHints& h) { h.border_color ^= 1u; },     [](th::TerminalHints& h) { h.fill ^= 0x80000000u; },
      [](th::TerminalHints& h) { h.border_mark = 0; },        [](th::TerminalHints& h) { h.label_start = 0; },
      [](th::TerminalHints& h) { h.word_start = 0xFFFF; },    [](th::TerminalHints& h) { h.count_a = 5; },
      [](th::TerminalHints& h) { h.count_b = 0; },
  };
  for (std::size_t i = 0; i < std::size(changes); ++i) {
    th::TerminalHints other = base;
    changes[i](other);
    EXPECT_NE(base, other) << "field " << i;
    EXPECT_NE(other, base) << "field " << i;
  }
  for (std::size_t i = 0; i < base.flags.size(); ++i) {
    th::TerminalHints other = base;
    other.flags[i] = 0;
    EXPECT_NE(base, other) << "flag " << i;
  }
  th::TerminalHints nan = base;
  nan.border_extent = NAN;
  EXPECT_NE(nan, th::TerminalHints(nan));
  th::TerminalHints zero = base, negative_zero = base;
  zero.radius = 0.0f;
  negative_zero.radius = -0.0f;
  EXPECT_EQ(zero, negative_zero);
}

TEST_F(HintsFixture, ElementsWithoutLayoutNodesAreLeftAlone) {
  const std::uint32_t k = tree.create_element(next_id, ElementKind::text, std::nullopt, NodeKind::TextNode);
  tree.set_frame_needed(false);
  EXPECT_FALSE(update_terminal_hints(tree, k));
  EXPECT_FALSE(tree.frame_needed());
}

TEST(TerminalHintCharacters, AgreeWithIcuForEveryCodePoint) {
  std::string text;
  for (UChar32 c = 0; c <= 0x10FFFF; ++c) {
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    text.clear();
    qel_util::utf::append_utf8(text, static_cast<char32_t>(c));
    const bool space = u_hasBinaryProperty(c, UCHAR_WHITE_SPACE) != 0;
    const bool alnum = u_hasBinaryProperty(c, UCHAR_ALPHABETIC) != 0 ||
                       u_getIntPropertyValue(c, UCHAR_NUMERIC_TYPE) != U_NT_NONE;
    ASSERT_EQ(text_is_printable(text), !space) << std::hex << c;
    ASSERT_EQ(text_is_alphanumeric(text), alnum) << std::hex << c;
    ASSERT_EQ(label_starts(text).word == kNoWordStart, space || c >= 0xFFFF) << std::hex << c;
  }
}

}  // namespace
}  // namespace qel_core::tree
