/*
 * Turns measured texts, button widths and a window size into boxes by arithmetic alone, keeping
 * nothing between calls. Both layouts settle widths first, because a text's height depends on the
 * width it wraps at, then add up the heights, then place the whole and its parts. Buttons are
 * pushed in the caller's order wherever they stand on screen, so the index that hit_test finds is
 * the caller's own button index.
 */
#include "qel_platform_windows/dialogs/geometry.h"

#include <algorithm>
#include <cmath>

namespace qel_platform_windows::dialogs {

namespace {

constexpr float kPadding = 24;
constexpr float kButtonPadding = 24;
constexpr float kGap = 8;
constexpr float kButtonHeight = 32;
constexpr float kRowFooter = 80;
constexpr float kMinCard = 320;
constexpr float kMaxCard = 548;
constexpr float kMaxSheet = 420;
constexpr float kSheetRow = 40;
constexpr float kCancelBlock = 48;

// A button without a text layout still needs its padding, so the result is at least 24 for any
// text width that is not negative.
float natural_button_width(const std::optional<float>& text_width) {
  return (text_width ? std::ceil(*text_width) : 0) + kButtonPadding;
}

}  // namespace

DialogLayout alert_layout(const DialogTexts& texts, float width, float height) {
  DialogLayout layout;
  const std::size_t count = texts.button_widths.size();
  float widest = 0;
  for (const auto& w : texts.button_widths) widest = std::max(widest, natural_button_width(w));
  // Counting at least one button keeps the division for the share valid and the gaps from going
  // negative when there are none.
  const float n = static_cast<float>(std::max<std::size_t>(count, 1));
  const float gaps = (n - 1) * kGap;
  const float row_width = widest * n + gaps;
  const float title_width = texts.title.present ? std::ceil(texts.title.natural_width) : 0;
  const float message_width = texts.message.present ? std::ceil(texts.message.natural_width) : 0;
  // Button widths of 40 and 60 give 84 for the wider, a row of 84 * 2 + 8 = 176, and with the
  // padding 224, which is raised to 320. The window limit comes after the clamp, so a narrow
  // window can take the card below 320.
  const float wanted = std::clamp(std::max({title_width, message_width, row_width}) + 2 * kPadding, kMinCard, kMaxCard);
  const float card_width = std::min(wanted, std::max(width - 32, 0.0f));
  const float inner = std::max(card_width - 2 * kPadding, 0.0f);
  const float share = (inner - gaps) / n;
  // The share can be negative in a very narrow card, but then no label fits and the buttons are
  // stacked at the inner width instead. With no buttons the test holds for the empty list, so the
  // footer keeps the row's height.
  layout.row = count < 4 && std::ranges::all_of(texts.button_widths, [&](const auto& w) {
                 return natural_button_width(w) <= share;
               });
  // Texts are measured at no less than 1, even when the card has no inner width left.
  const float text_width = std::max(card_width - 2 * kPadding, 1.0f);
  const float th = texts.title.present ? std::ceil(texts.title.height(text_width)) : 0;
  const float mh = texts.message.present ? std::ceil(texts.message.height(text_width)) : 0;
  const float gap = texts.title.present && texts.message.present ? 12 : 0;
  const float field_gap = texts.field && (texts.title.present || texts.message.present) ? 12 : 0;
  const float fh = texts.field ? field_gap + kFieldHeight : 0;
  const float header = kPadding + th + gap + mh + fh + kPadding;
  // Four stacked buttons take 24 + 128 + 24 + 24 = 200.
  const float footer = layout.row ? kRowFooter : kPadding + kButtonHeight * n + kGap * (n - 1) + kPadding;
  const float card_height = header + footer;
  const float x = std::round((width - card_width) / 2);
  const float y = std::max(std::round((height - card_height) / 2), 0.0f);
  layout.cards.push_back({x, y, card_width, card_height});
  layout.footer = Box{x, y + header, card_width, footer};
  for (std::size_t i = 0; i < count; ++i) {
    const float k = static_cast<float>(i);
    if (layout.row) {
      layout.buttons.push_back({x + kPadding + k * (share + kGap), y + header + kPadding, share, kButtonHeight});
    } else {
      layout.buttons.push_back({x + kPadding, y + header + kPadding + (kButtonHeight + kGap) * k, inner, kButtonHeight});
    }
  }
  if (texts.title.present) layout.title = TextPlace{x + kPadding, y + kPadding, inner, th};
  if (texts.message.present) layout.message = TextPlace{x + kPadding, y + kPadding + th + gap, inner, mh};
  if (texts.field) layout.field = Box{x + kPadding, y + kPadding + th + gap + mh + field_gap, inner, kFieldHeight};
  return layout;
}

DialogLayout sheet_layout(const DialogTexts& texts, std::optional<std::size_t> cancel, float width, float height) {
  DialogLayout layout;
  const std::size_t count = texts.button_widths.size();
  // An index past the buttons counts as no cancel button. Without this, an empty list with a
  // cancel index would make the unsigned count below wrap around.
  if (cancel && *cancel >= count) cancel.reset();
  const float sw = std::min(std::max(width - 16, 0.0f), kMaxSheet);
  const float x = std::round((width - sw) / 2);
  const float text_width = std::max(sw - 24, 1.0f);
  const bool has_title = texts.title.present;
  const bool has_message = texts.message.present;
  const float th = has_title ? std::ceil(texts.title.height(text_width)) : 0;
  const float mh = has_message ? std::ceil(texts.message.height(text_width)) : 0;
  const bool has_header = has_title || has_message || texts.field;
  const float texts_height = th + (has_title && has_message ? 4 : 0) + mh;
  const float field_gap = texts.field && (has_title || has_message) ? 8 : 0;
  const float fh = texts.field ? field_gap + kFieldHeight : 0;
  const float header = has_header ? 12 + texts_height + fh + 12 : 0;
  const std::size_t m = count - (cancel ? 1 : 0);
  const bool main_block = has_header || m > 0;
  const bool separated = has_header && m > 0;
  float main_height = header;
  if (separated) main_height += 1;
  // The 8 is split into 4 above the first row and 4 below the last.
  if (m > 0) main_height += kSheetRow * static_cast<float>(m) + 8;
  const float gap = main_block && cancel ? 8 : 0;
  const float cancel_height = cancel ? kCancelBlock : 0;
  // When the blocks are taller than the window less 16, the bottom moves down so that the top
  // stands at 0 and the overflow is at the lower end. With a height of 500 and blocks of 133, 8
  // and 48, the bottom is 484 and the top 295.
  const float bottom = std::max(height - 16, main_height + gap + cancel_height);
  const float top = bottom - cancel_height - gap - main_height;
  if (main_block) layout.cards.push_back({x, top, sw, main_height});
  if (cancel) layout.cards.push_back({x, bottom - kCancelBlock, sw, kCancelBlock});
  if (separated) layout.separator = Box{x, top + header, sw, 1};
  std::size_t j = 0;
  for (std::size_t i = 0; i < count; ++i) {
    if (cancel && i == *cancel) {
      layout.buttons.push_back({x + 4, bottom - kCancelBlock + 4, sw - 8, kSheetRow});
      continue;
    }
    // The row number j advances only for buttons outside the cancel block, so a cancel button in
    // the middle of the list leaves no empty row.
    const float row_top = top + header + (separated ? 1 : 0) + 4 + kSheetRow * static_cast<float>(j++);
    layout.buttons.push_back({x + 4, row_top, sw - 8, kSheetRow});
  }
  const float place_width = std::max(sw - 24, 0.0f);
  if (has_title) layout.title = TextPlace{x + 12, top + 12, place_width, th};
  if (has_message) layout.message = TextPlace{x + 12, top + 12 + th + (has_title ? 4 : 0), place_width, mh};
  if (texts.field) layout.field = Box{x + 12, top + 12 + texts_height + field_gap, place_width, kFieldHeight};
  return layout;
}

Hit hit_test(const DialogLayout& layout, float x, float y) {
  // Buttons lie on top of the cards, so they have to be tried first; otherwise a card would claim
  // each of their points.
  for (std::size_t i = 0; i < layout.buttons.size(); ++i) {
    if (layout.buttons[i].contains(x, y)) return {Place::Button, i};
  }
  for (const Box& card : layout.cards) {
    if (card.contains(x, y)) return {Place::Card, 0};
  }
  return {Place::Outside, 0};
}

}  // namespace qel_platform_windows::dialogs
