/*
 * Lays a patch of window attributes over the current ones, field by field, and separately brings
 * the numbers of a set of attributes into range. Both functions change their first argument in
 * place and depend on how a field says "not given": an empty outer optional, or a reserved byte
 * that differs between flags and keywords. Merging does no range checks, so a merged value is in
 * range only after sanitising.
 */
#include "qel_core/style/window_attributes.h"

#include <algorithm>
#include <cmath>

namespace qel_core::style {

namespace {

bool positive_finite(float v) { return std::isfinite(v) && v > 0; }

template <class T>
void take_optional(std::optional<T>& current, const std::optional<T>& patch) {
  // For a Clearable field T is itself an optional, so this tests the outer level only: a present
  // none is taken over and clears the current value. A title bar is replaced whole, so a patch
  // giving just its height drops the current controls offset.
  if (patch) current = patch;
}

void take_byte(uint8_t& current, uint8_t patch, uint8_t not_given) {
  if (patch != not_given) current = patch;
}

template <class Clear>
void drop_unless_valid_size(Clear& field) {
  // A cleared field has no inner size to check and stays cleared. A bad size such as 0x300 resets
  // the outer level, which makes it not given rather than cleared.
  if (field && *field && !(positive_finite((*field)->width) && positive_finite((*field)->height))) field.reset();
}

}  // namespace

void window_value(WindowAttributes& c, const WindowAttributes& p) {
  take_optional(c.title, p.title);
  take_optional(c.title_bar, p.title_bar);
  take_optional(c.min_size, p.min_size);
  take_optional(c.max_size, p.max_size);
  take_optional(c.aspect_ratio, p.aspect_ratio);
  take_optional(c.progress, p.progress);
  for (auto field : {&WindowAttributes::frame, &WindowAttributes::resizable, &WindowAttributes::movable,
                     &WindowAttributes::minimizable, &WindowAttributes::maximizable, &WindowAttributes::closable,
                     &WindowAttributes::focusable, &WindowAttributes::activate, &WindowAttributes::close_on_press,
                     &WindowAttributes::close_on_escape, &WindowAttributes::close_on_blur, &WindowAttributes::taskbar,
                     &WindowAttributes::transparent, &WindowAttributes::shadow}) {
    take_byte(c.*field, p.*field, kFlagNotGiven);
  }
  for (auto field : {&WindowAttributes::size_to_content, &WindowAttributes::level, &WindowAttributes::workspaces,
                     &WindowAttributes::pointer_events, &WindowAttributes::backdrop}) {
    // Keywords need their own marker because 2, the flags' marker, is a valid keyword index.
    take_byte(c.*field, p.*field, kKeywordNotGiven);
  }
}

void sanitize_window_attributes(WindowAttributes& a) {
  drop_unless_valid_size(a.min_size);
  drop_unless_valid_size(a.max_size);
  if (a.aspect_ratio && *a.aspect_ratio && !positive_finite(**a.aspect_ratio)) a.aspect_ratio.reset();
  if (a.progress && *a.progress && (*a.progress)->value) {
    std::optional<float>& value = (*a.progress)->value;
    // The finite test comes first because clamping would let NaN through and turn infinity into 1.
    if (std::isfinite(*value)) {
      value = std::clamp(*value, 0.0f, 1.0f);
    } else {
      // Only the number goes; the progress state stays, so a paused bar remains paused.
      value.reset();
    }
  }
  if (a.title_bar && a.title_bar->height) {
    std::optional<float>& height = a.title_bar->height;
    if (!positive_finite(*height)) {
      height.reset();
    } else {
      height = std::min(*height, kMaxTitleBarHeight);
    }
  }
}

}  // namespace qel_core::style
