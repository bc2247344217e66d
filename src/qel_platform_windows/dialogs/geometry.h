// The geometry of the dialogs the runner draws in its windows, for one host
// size: an alert's one centred card, or an action sheet's blocks anchored to
// the bottom, with the buttons, the title's and message's places and the
// bands between. All values are device-independent pixels.
//
// Alert: an input field, when the dialog has one, stands under the title
// and the message, one line of kFieldHeight across the card's text width.
// Buttons stand in one row when there are fewer than four and every
// label fits its share of the card; otherwise they are stacked. The card is
// 320 to 548 wide (never wider than the window less 32) and centred, its
// top never above the window's.
//
// Sheet: at most 420 wide, 8 from the window's edges; the main block (the
// title, the message, the input field under them, and the buttons other
// than the cancel button) stands above the cancel block, both anchored 16
// above the bottom.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

namespace qel_platform_windows::dialogs {

struct Box {
  float x = 0, y = 0, width = 0, height = 0;
  bool contains(float px, float py) const { return px >= x && py >= y && px < x + width && py < y + height; }
  friend bool operator==(const Box&, const Box&) = default;
};

// Where a text stands: its origin, the width it wraps at and its height.
struct TextPlace {
  float x = 0, y = 0, max_width = 0, height = 0;
  friend bool operator==(const TextPlace&, const TextPlace&) = default;
};

inline constexpr float kFieldHeight = 32;

struct DialogLayout {
  std::vector<Box> cards;
  std::optional<Box> field;
  std::vector<Box> buttons;
  std::optional<Box> footer;
  std::optional<Box> separator;
  std::optional<TextPlace> title;
  std::optional<TextPlace> message;
  bool row = false;
  friend bool operator==(const DialogLayout&, const DialogLayout&) = default;
};

// What the layout measures of one text: its width without a limit and its
// height when it wraps at a width (both rounded up by the caller's
// measure). An absent text measures 0.
struct TextMeasure {
  bool present = false;
  float natural_width = 0;
  std::function<float(float max_width)> height_at;
  float height(float max_width) const { return present && height_at ? height_at(max_width) : 0; }
};

struct DialogTexts {
  TextMeasure title;
  TextMeasure message;
  // One natural width per button with a text layout (none: 0).
  std::vector<std::optional<float>> button_widths;
  // A dialog with an input field.
  bool field = false;
};

DialogLayout alert_layout(const DialogTexts& texts, float width, float height);
// `cancel` is the cancel button's index, if any.
DialogLayout sheet_layout(const DialogTexts& texts, std::optional<std::size_t> cancel, float width, float height);

// Where a point lands: on a button (its index), inside a card, or outside.
enum class Place : std::uint8_t { Button = 0, Card = 1, Outside = 2 };
struct Hit {
  Place place = Place::Outside;
  std::size_t button = 0;
};
Hit hit_test(const DialogLayout& layout, float x, float y);

}  // namespace qel_platform_windows::dialogs
