#include "qel_platform_windows/dialogs/geometry.h"

#include <gtest/gtest.h>

#include "qel_platform_windows/dialogs/palette.h"
#include "qel_platform_windows/dialogs/system_dialog.h"

namespace qel_platform_windows::dialogs {
namespace {

// A text that is `width` wide on one line and wraps into lines of 20 at
// narrower widths.
TextMeasure measured_text(float width) {
  // A width of 100 wrapped at 60 gives ceil(100 / 60) = 2 lines, so 40 high. The lower bound of 1
  // keeps the division valid for a zero width.
  return TextMeasure{true, width, [width](float max_width) { return 20 * std::ceil(width / std::max(max_width, 1.0f)); }};
}

// Sets only the button widths; title, message and field stay absent until a test adds them.
DialogTexts with_buttons(std::initializer_list<float> widths) {
  DialogTexts texts;
  for (const float w : widths) texts.button_widths.push_back(w);
  return texts;
}

TEST(DialogIndicesTest, CancelPrimaryAndFirstFocusFollowTheRoles) {
  struct Case {
    std::vector<std::uint8_t> roles;
    bool sheet;
    ButtonIndices indices;
  };
  // The expected indices are in the order of the test's name. In the first alert the last default
  // button, 2, is primary and has the focus; where no button is a default one, button 0 is
  // primary. The sheets have no primary button.
  const Case cases[] = {
      {{kRoleCancel, kRoleDefault, kRoleDefault}, false, {0, 2, 2}},
      {{kRoleCancel, kRoleCancel}, false, {0, 0, 0}},
      {{kRoleDestructive, kRoleCancel}, false, {1, 0, 0}},
      {{kRoleDefault, kRoleDestructive}, false, {std::nullopt, 0, 0}},
      {{kRoleDefault, kRoleCancel, kRoleDefault}, true, {1, std::nullopt, 0}},
      {{kRoleCancel, kRoleDestructive, kRoleDefault}, true, {0, std::nullopt, 0}},
      {{kRoleCancel}, true, {0, std::nullopt, 0}},
      {{}, false, {}},
      {{}, true, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.roles.size() << " buttons, sheet " << c.sheet);
    EXPECT_EQ(button_indices(c.roles, c.sheet), c.indices);
  }
}

TEST(DialogIndicesTest, FocusMovesWrapAndASheetsCancelButtonComesLast) {
  const std::vector<std::size_t> sheet = focus_order(3, 0, true);
  EXPECT_EQ(sheet, (std::vector<std::size_t>{1, 2, 0}));
  EXPECT_EQ(focus_order(3, 0, false), (std::vector<std::size_t>{0, 1, 2}));
  // With nothing focused, moving forward enters at the first of the order and moving back at its
  // last. The values are button indices and not positions: after button 2, the second in this
  // order, comes button 0.
  EXPECT_EQ(moved_focus(sheet, std::nullopt, true), 1u);
  EXPECT_EQ(moved_focus(sheet, std::nullopt, false), 0u);
  EXPECT_EQ(moved_focus(sheet, 0, true), 1u) << "wraps from the last";
  EXPECT_EQ(moved_focus(sheet, 1, false), 0u) << "wraps from the first";
  EXPECT_EQ(moved_focus(sheet, 2, true), 0u);
  EXPECT_EQ(moved_focus({}, std::nullopt, true), std::nullopt);
}

TEST(DialogGeometryTest, AnAlertCardCentresItsTextsAndAButtonRow) {
  DialogTexts texts = with_buttons({40, 60});
  // At the inner width of 500 each text takes one line, since ceil(100 / 500) and ceil(500 / 500)
  // are both 1.
  texts.title = measured_text(100);
  texts.message = measured_text(500);
  const DialogLayout layout = alert_layout(texts, 800, 600);
  ASSERT_EQ(layout.cards.size(), 1u);
  // 500 + 48 reaches the widest card.
  const Box& card = layout.cards[0];
  EXPECT_EQ(card.width, 548);
  EXPECT_EQ(card.x, 126);
  // The message wraps into two lines at 500 within 500: one line.
  const float header = 24 + 20 + 12 + 20 + 24;
  // The header adds up to 100, so the card is 180 high and its top is at (600 - 180) / 2 = 210.
  EXPECT_EQ(card.height, header + 80);
  EXPECT_EQ(card.y, std::round((600 - card.height) / 2));
  EXPECT_TRUE(layout.row);
  ASSERT_EQ(layout.buttons.size(), 2u);
  // Each button gets 246, well over the 84 that the wider label needs, so the row holds.
  const float share = (500 - 8) / 2.0f;
  EXPECT_EQ(layout.buttons[0], (Box{card.x + 24, card.y + header + 24, share, 32}));
  EXPECT_EQ(layout.buttons[1], (Box{card.x + 24 + share + 8, card.y + header + 24, share, 32}));
  EXPECT_EQ(layout.footer, (Box{card.x, card.y + header, 548, 80}));
  EXPECT_EQ(layout.title, (TextPlace{card.x + 24, card.y + 24, 500, 20}));
  EXPECT_EQ(layout.message, (TextPlace{card.x + 24, card.y + 24 + 20 + 12, 500, 20}));
  EXPECT_FALSE(layout.separator);
}

// The field stands 12 under the message (right under the padding without a
// title or message), as wide as the texts, and pushes the footer down.
TEST(DialogGeometryTest, AnInputFieldStandsBetweenTheTextsAndTheButtons) {
  struct Case {
    const char* name;
    bool title;
    float field_top;  // from the card's top
  };
  const Case cases[] = {{"under a title", true, 24 + 20 + 12}, {"alone", false, 24}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DialogTexts texts = with_buttons({40, 60});
    if (c.title) texts.title = measured_text(100);
    // The same texts without a field give the height to compare with. Under a title the card grows
    // from 148 to 192, by the field's 32 and the gap of 12; alone it grows from 128 to 160, since
    // there is no text to keep apart from.
    const DialogLayout plain = alert_layout(texts, 800, 600);
    texts.field = true;
    const DialogLayout layout = alert_layout(texts, 800, 600);
    const Box& card = layout.cards.at(0);
    EXPECT_EQ(layout.field, (Box{card.x + 24, card.y + c.field_top, card.width - 48, kFieldHeight}));
    EXPECT_EQ(card.height, plain.cards.at(0).height + kFieldHeight + (c.title ? 12 : 0));
    EXPECT_EQ(layout.footer->y, layout.field->y + kFieldHeight + 24) << "the footer follows the field";
    EXPECT_FALSE(plain.field);
  }
}

// What the field's text becomes: a character goes at the end (replacing a
// selected text), control characters type nothing, Backspace takes one
// character (a whole UTF-8 sequence) or a selected text.
TEST(DialogFieldTest, TypingAndBackspaceEditTheEnd) {
  struct Case {
    const char* name;
    DialogField start;
    std::vector<std::string> typed;  // "\b" is Backspace
    DialogField end;
  };
  // Whole fields are compared, so the two members fixed here must also come through the editing
  // unchanged.
  const auto f = [](std::string text, bool selected) { return DialogField{std::move(text), std::nullopt, selected, false}; };
  // The case with whole characters ends in a two-byte and a three-byte sequence; two Backspaces
  // must take five bytes and leave the one letter before them.
  const Case cases[] = {
      {"typed at the end", f("ab", false), {"c", " "}, f("abc ", false)},
      {"a selection replaced", f("draft", true), {"A", "d"}, f("Ad", false)},
      {"controls type nothing", f("ab", false), {"\r", "\t", "\x7f", ""}, f("ab", false)},
      {"Backspace", f("abc", false), {"\b", "\b"}, f("a", false)},
      {"Backspace on a selection", f("draft", true), {"\b"}, f("", false)},
      {"Backspace takes a whole character", f("a\xc3\xa9\xe2\x82\xac", false), {"\b", "\b"}, f("a", false)},
      {"Backspace on nothing", f("", false), {"\b"}, f("", false)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DialogField field = c.start;
    for (const std::string& t : c.typed) {
      if (t == "\b") {
        erase_back(field);
      } else {
        type_into(field, t);
      }
    }
    EXPECT_EQ(field, c.end);
  }
}

TEST(DialogGeometryTest, FourButtonsOrALongLabelStack) {
  struct Case {
    const char* name;
    DialogTexts texts;
    bool row;
  };
  // Four short labels would fit, as each needs 34 and would get (272 - 24) / 4 = 62; the count
  // alone stacks them. The label of 300 needs 324 but gets only 246 in the widest card.
  const Case cases[] = {
      {"three short", with_buttons({10, 10, 10}), true},
      {"four short", with_buttons({10, 10, 10, 10}), false},
      {"one label too wide for its share", with_buttons({10, 300}), false},
      {"no buttons", with_buttons({}), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DialogLayout layout = alert_layout(c.texts, 800, 600);
    EXPECT_EQ(layout.row, c.row);
    // Mirrors the layout's own count of at least one button, which the case without buttons relies
    // on.
    const float n = static_cast<float>(std::max<std::size_t>(c.texts.button_widths.size(), 1));
    EXPECT_EQ(layout.footer->height, c.row ? 80 : 24 + 32 * n + 8 * (n - 1) + 24);
    if (c.row) continue;
    for (std::size_t i = 0; i < layout.buttons.size(); ++i) {
      EXPECT_EQ(layout.buttons[i].width, layout.cards[0].width - 48);
      // Stacked buttons follow each other by their height of 32 and the gap of 8.
      EXPECT_EQ(layout.buttons[i].y, layout.buttons[0].y + 40 * static_cast<float>(i));
    }
  }
}

TEST(DialogGeometryTest, AWindowNarrowerThan32GivesAnEmptyCardAtItsCentre) {
  // The window less 32 is negative here, so the card's width stops at 0 and its left edge is half
  // of 20.
  const DialogLayout layout = alert_layout(with_buttons({10}), 20, 600);
  EXPECT_EQ(layout.cards[0].width, 0);
  EXPECT_EQ(layout.cards[0].x, 10);
  // A card taller than the window starts at its top.
  EXPECT_EQ(alert_layout(with_buttons({10}), 800, 50).cards[0].y, 0);
}

TEST(DialogGeometryTest, ASheetStandsAboveTheBottomWithItsCancelBlockApart) {
  DialogTexts texts = with_buttons({10, 10, 10});
  texts.title = measured_text(50);
  const DialogLayout layout = sheet_layout(texts, 1, 600, 500);
  ASSERT_EQ(layout.cards.size(), 2u);
  const float header = 12 + 20 + 12;
  // The header is 44 and the block 44 + 1 + 80 + 8 = 133, which puts its top at 295. Only two rows
  // count, as the cancel button has its own block.
  const float main_height = header + 1 + 40 * 2 + 8;
  EXPECT_EQ(layout.cards[1], (Box{90, 500 - 16 - 48, 420, 48}));
  EXPECT_EQ(layout.cards[0], (Box{90, 500 - 16 - 48 - 8 - main_height, 420, main_height}));
  const float top = layout.cards[0].y;
  EXPECT_EQ(layout.separator, (Box{90, top + header, 420, 1}));
  EXPECT_EQ(layout.buttons[0], (Box{94, top + header + 1 + 4, 412, 40}));
  // Button 2 stands in the second row, directly under button 0, because button 1 is the cancel
  // button and takes no row here.
  EXPECT_EQ(layout.buttons[2], (Box{94, top + header + 1 + 4 + 40, 412, 40}));
  EXPECT_EQ(layout.buttons[1], (Box{94, 500 - 16 - 48 + 4, 412, 40}));
  EXPECT_EQ(layout.title, (TextPlace{102, top + 12, 396, 20}));

  // Only a cancel button: no main block, no separator.
  const DialogLayout cancel_only = sheet_layout(with_buttons({10}), 0, 600, 500);
  ASSERT_EQ(cancel_only.cards.size(), 1u);
  EXPECT_EQ(cancel_only.cards[0].height, 48);
  EXPECT_FALSE(cancel_only.separator);
  // Buttons without a title or message: no separator either.
  EXPECT_FALSE(sheet_layout(with_buttons({10, 10}), std::nullopt, 600, 500).separator);
}

// A sheet's field stands in its main block under the title and message (8
// below them, 12 from the block's top without them), across the texts'
// width, and pushes the separator and the buttons down; a sheet of a cancel
// button alone still gets a main block for its field.
TEST(DialogGeometryTest, ASheetsInputFieldStandsUnderItsTexts) {
  struct Case {
    const char* name;
    bool title;
    std::size_t buttons;
    float field_top;  // from the main block's top
  };
  const Case cases[] = {{"under a title", true, 3, 12 + 20 + 8}, {"alone", false, 3, 12}, {"over a cancel button only", false, 1, 12}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DialogTexts texts = c.buttons == 3 ? with_buttons({10, 10, 10}) : with_buttons({10});
    if (c.title) texts.title = measured_text(50);
    // The cancel button is the last one, so in the case with a single button it is the only one
    // and the main block holds nothing but the field.
    const std::size_t cancel = c.buttons - 1;
    const DialogLayout plain = sheet_layout(texts, cancel, 600, 500);
    texts.field = true;
    const DialogLayout layout = sheet_layout(texts, cancel, 600, 500);
    ASSERT_EQ(layout.cards.size(), 2u) << "the main block and the cancel block";
    const Box& block = layout.cards[0];
    const float header = c.field_top + kFieldHeight + 12;
    EXPECT_EQ(layout.field, (Box{102, block.y + c.field_top, 396, kFieldHeight}));
    // Taken from the back because the plain sheet has one card or two: with only a cancel button
    // and no texts it has no main block.
    EXPECT_EQ(layout.cards[1], plain.cards.back()) << "the cancel block stays at the bottom";
    EXPECT_FALSE(plain.field);
    // With only a cancel button there are no rows to separate from the field, and the plain sheet
    // has no main block whose height could be compared.
    if (c.buttons == 1) continue;
    EXPECT_EQ(layout.separator, (Box{90, block.y + header, 420, 1}));
    EXPECT_EQ(layout.buttons[0].y, block.y + header + 1 + 4) << "the buttons follow the field";
    // Without a title the plain block has no header at all, so the field brings its paddings of 12
    // and 12 and the separator's 1 along with its own 32: the block grows from 88 to 145.
    EXPECT_EQ(block.height, plain.cards[0].height + kFieldHeight + (c.title ? 8 : 12 + 12 + 1));
  }
}

TEST(DialogGeometryTest, AHitTakesTheButtonThenTheCardLeftAndTopEdgesInclusive) {
  const DialogLayout layout = alert_layout(with_buttons({10}), 800, 600);
  const Box& b = layout.buttons[0];
  const Box& card = layout.cards[0];
  struct Case {
    float x, y;
    Place place;
  };
  // A point on a right or bottom edge already belongs to what lies beyond: the card for a button,
  // the outside for the card. Boxes that share an edge therefore never both claim a point on it.
  const Case cases[] = {{b.x, b.y, Place::Button},
                        {b.x + b.width, b.y, Place::Card},
                        {b.x, b.y + b.height, Place::Card},
                        {card.x, card.y, Place::Card},
                        {card.x - 1, card.y, Place::Outside},
                        {card.x + card.width, card.y + 1, Place::Outside}};
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.x << ", " << c.y);
    EXPECT_EQ(hit_test(layout, c.x, c.y).place, c.place);
  }
}

TEST(DialogPaletteTest, ShadowsAndHoveredFillsFollowTheirRules) {
  // The product is about 27.3 and comes out as 27; the next one is about 11.4 and gives 11.
  EXPECT_EQ(shadow_alpha(0.6f, 1), 27u);   // 255 * 0.6 / 14 * 2.5
  EXPECT_EQ(shadow_alpha(0.25f, 1), 11u);
  EXPECT_EQ(shadow_alpha(0.6f, 14), 0u);
  // 10 % toward white, alpha toward opaque.
  EXPECT_EQ(toward(0x005FB8FFu, 0xFFFFFFFFu, 0.1f), 0x1A6FBFFFu);
  // Alpha is the lowest byte and moves like the colours: 0x80 is 128, a fifth of the way to 255 is
  // 153, or 0x99, while each colour goes from 0 to 51, or 0x33.
  EXPECT_EQ(toward(0x00000080u, 0xFFFFFFFFu, 0.2f), 0x33333399u);
  EXPECT_EQ(doubled_alpha(0xFFFFFF0Fu), 0xFFFFFF1Eu);
  // Twice 0xF0 is 480, which no longer fits a byte, so alpha stops at 255 and does not spill into
  // the colour next to it.
  EXPECT_EQ(doubled_alpha(0x000000F0u), 0x000000FFu);
  // Both accent colours are given with alpha 0, so the FF expected below shows that the palette
  // makes the accent opaque itself.
  const Palette system_accent = palette_for(true, surface::AccentColours{0x11223300u, 0x44556600u});
  EXPECT_EQ(system_accent.accent, 0x445566FFu) << "the dark theme takes the light shade";
  EXPECT_EQ(palette_for(false, std::nullopt).accent, 0x005FB8FFu);
}

}  // namespace
}  // namespace qel_platform_windows::dialogs
