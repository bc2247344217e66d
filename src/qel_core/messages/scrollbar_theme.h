// The scroll-bar theme: when the built-in bars of scroll views show, how
// they come into view and fade, how short a thumb may get, and per axis the
// classes, styles and accessibility label of the bar and of its thumb. An
// axis without a style gets no bar.
//
// A theme travels between the script side, the core and the view-scrollbar
// hook as one counted box of `ScrollbarTheme` (its own type identity);
// `take_scrollbar_theme` takes it out, moving it when the box has no other
// owner. Copies share the texts and the style's shared parts.
#pragma once

#include <optional>

#include "qel_core/messages/prop_slots.h"
#include "qel_core/messages/prop_values.h"

namespace qel_core::messages {

enum class EntrancePreset : uint8_t { Fade = 0, SlideAndFade = 1 };

struct ScrollbarAxisStyle {
  PropText bar_class;
  StyleProp style;
  PropText thumb_class;
  StyleProp thumb_style;
  PropText accessibility_label;
  // Field by field, texts by their bytes, styles by the style's equality.
  friend bool operator==(const ScrollbarAxisStyle&, const ScrollbarAxisStyle&) = default;
};

struct ScrollbarTheme {
  ScrollbarMode mode = ScrollbarMode::Scrolling;
  ScrollbarMotion motion;
  float min_thumb_length = 48;
  std::optional<ScrollbarAxisStyle> vertical;
  std::optional<ScrollbarAxisStyle> horizontal;
  // Floats by IEEE equality (a NaN never equal); two absent axes are equal.
  friend bool operator==(const ScrollbarTheme&, const ScrollbarTheme&) = default;
};

// The theme in a box, or none for a box of another type (or none). The box
// is released either way.
std::optional<ScrollbarTheme> take_scrollbar_theme(reactive::ValueRef value);

// The ViewScrollbar's props: `theme` (the default theme when not given),
// `target` (none) and `horizontal` (false). A value of another type is
// refused with "`{name}`: a value of another type" and stores nothing.
UpdateResult update_scrollbar_theme_from_props(PropSlot& slot, reactive::ValueRef value);
UpdateResult update_scroll_target_from_props(PropSlot& slot, reactive::ValueRef value);
UpdateResult update_horizontal_from_props(PropSlot& slot, reactive::ValueRef value);

}  // namespace qel_core::messages
