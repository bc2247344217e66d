/*
 * Turns a host value into a patch of window attributes, or into a window position. The attribute
 * decoder walks a fixed key list, fetches each value from the host and passes it to a dispatcher,
 * whose helper steps write into one shared record. A step returns only its own failure text; the
 * walk adds the key name, releases the value and stops at the first failure. The position decoder
 * stands apart and uses none of that state.
 */
#include "qel_core/decode/window_attributes.h"

#include <array>

namespace qel_core::decode {

namespace {

namespace s = style;

// Returning the bare error type lets one helper serve every result type here, since it converts to
// a DecodeResult of a byte, of void or of a whole record.
std::unexpected<std::string> attribute_failure(std::string text) { return std::unexpected(std::move(text)); }

using AttributeStep = DecodeResult<void>;

// The result is the index of the matched name, so the order of `choices` fixes the stored number,
// and the list must stay short enough for an index to fit in a byte.
template <size_t N>
DecodeResult<uint8_t> keyword(Input in, const std::array<std::string_view, N>& choices) {
  auto index = enumeration(in, choices);
  if (!index) return attribute_failure(std::move(index.error()));
  return static_cast<uint8_t>(*index);
}

// `out` is written only after the value has decoded, so a failure leaves the field as it was.
AttributeStep flag(Input in, uint8_t& out) {
  auto b = expect_bool(in);
  if (!b) return attribute_failure(std::move(b.error()));
  out = *b ? 1 : 0;
  return {};
}

// `frame`: "default" is the system's frame (the attribute's yes), "none"
// none.
AttributeStep window_frame(Input in, uint8_t& out) {
  // The index runs opposite to the stored value: "default" is index 0 and stores 1, "none" is
  // index 1 and stores 0. That is why the index is not stored directly as for the other keywords.
  static constexpr std::array<std::string_view, 2> kChoices = {"default", "none"};
  auto index = keyword(in, kChoices);
  if (!index) return attribute_failure(std::move(index.error()));
  out = *index == 0 ? 1 : 0;
  return {};
}

// There are three outcomes to keep apart: a size, an explicit clear, and not given. Null assigns a
// typed empty optional, which records the clear; not given is the state of a field that was never
// assigned.
AttributeStep opt_size(Input in, s::Clearable<s::WindowSize>& out) {
  if (in.host.kind(in.value) == ValueKind::Null) {
    out = std::optional<s::WindowSize>();
    return {};
  }
  auto decoded = size(in);
  if (!decoded) return attribute_failure(std::move(decoded.error()));
  out = std::optional(s::WindowSize{decoded->width, decoded->height});
  return {};
}

AttributeStep size_to_content(Input in, uint8_t& out) {
  if (std::optional<bool> b = in.host.as_bool(in.value)) {
    out = *b ? s::kSizeToContentBoth : s::kSizeToContentNone;
    return {};
  }
  // A value that is neither boolean nor string gives an empty optional, which equals neither name
  // and so ends in the error branch.
  std::optional<std::string> axis = in.host.as_string(in.value);
  if (axis == "width") {
    out = s::kSizeToContentWidth;
  } else if (axis == "height") {
    out = s::kSizeToContentHeight;
  } else {
    return attribute_failure(expected_error("a boolean, \"width\" or \"height\"", in));
  }
  return {};
}

AttributeStep title_bar(Input in, std::optional<s::TitleBar>& out) {
  if (in.host.kind(in.value) != ValueKind::Object) return attribute_failure(expected_error("an object", in));
  // Filled locally and copied out at the end, so a bad height or offset does not leave a half-read
  // title bar in the record.
  s::TitleBar bar;
  auto style = field_title_bar_style(in);
  if (!style) return attribute_failure(std::move(style.error()));
  // A title bar object without a style still counts as given and takes the Default style.
  bar.style = static_cast<uint8_t>(style->value_or(TitleBarStyle::Default));
  auto height = field_opt_title_bar_height(in);
  if (!height) return attribute_failure(std::move(height.error()));
  bar.height = height->value;
  auto offset = field_controls_offset(in);
  if (!offset) return attribute_failure(std::move(offset.error()));
  if (offset->value) bar.controls_offset = std::pair{offset->value->x, offset->value->y};
  out = bar;
  return {};
}

AttributeStep progress(Input in, s::Clearable<s::TaskbarProgress>& out) {
  const ValueKind k = in.host.kind(in.value);
  if (k == ValueKind::Null || k == ValueKind::Undefined) {
    out = std::optional<s::TaskbarProgress>();
    return {};
  }
  if (k != ValueKind::Object) return attribute_failure(expected_error("an object", in));
  auto value = field_opt_progress_value(in);
  if (!value) return attribute_failure(std::move(value.error()));
  auto state = field_progress_state(in);
  if (!state) return attribute_failure(std::move(state.error()));
  // A missing state reads as Normal. The cast carries the number across two enums, so the
  // decoder's ProgressState and the style's must keep matching values.
  out = std::optional(s::TaskbarProgress{static_cast<s::ProgressState>(state->value_or(ProgressState::Normal)),
                                         value->value});
  return {};
}

// Reads one key's value (not undefined) into the record.
AttributeStep read_key(std::string_view key, Input in, s::WindowAttributes& a) {
  // The places in these four lists are the stored codes: "aboveDock" is stored as level 2.
  // Inserting a name in the middle renumbers those after it.
  static constexpr std::array<std::string_view, 4> kLevels = {"normal", "floating", "aboveDock", "desktopIcon"};
  static constexpr std::array<std::string_view, 2> kWorkspaces = {"current", "all"};
  static constexpr std::array<std::string_view, 3> kPointerEvents = {"auto", "none", "box-none"};
  static constexpr std::array<std::string_view, 5> kBackdrops = {"none", "window", "sidebar", "popover", "hud"};
  // Stores a keyword's index or passes its failure on, leaving the field untouched in that case.
  auto into = [](DecodeResult<uint8_t> r, uint8_t& out) -> AttributeStep {
    if (!r) return attribute_failure(std::move(r.error()));
    out = *r;
    return {};
  };
  if (key == "title") {
    auto title = expect_string(in);
    if (!title) return attribute_failure(std::move(title.error()));
    a.title = std::move(*title);
    return {};
  }
  if (key == "titleBar") return title_bar(in, a.title_bar);
  if (key == "frame") return window_frame(in, a.frame);
  if (key == "minSize") return opt_size(in, a.min_size);
  if (key == "maxSize") return opt_size(in, a.max_size);
  // Null is accepted here and clears the ratio, so the optional result is assigned as it is,
  // without a test for emptiness.
  if (key == "aspectRatio") {
    auto ratio = opt_f32(in);
    if (!ratio) return attribute_failure(std::move(ratio.error()));
    a.aspect_ratio = *ratio;
    return {};
  }
  if (key == "sizeToContent") return size_to_content(in, a.size_to_content);
  if (key == "level") return into(keyword(in, kLevels), a.level);
  if (key == "workspaces") return into(keyword(in, kWorkspaces), a.workspaces);
  if (key == "pointerEvents") return into(keyword(in, kPointerEvents), a.pointer_events);
  if (key == "backdrop") return into(keyword(in, kBackdrops), a.backdrop);
  if (key == "progress") return progress(in, a.progress);
  // Pairs each boolean key with the member it sets, so one loop serves them all. A new flag needs
  // an entry here and in kWindowAttributeKeys, since only keys from that list are ever looked up.
  static constexpr std::pair<std::string_view, uint8_t s::WindowAttributes::*> kFlags[] = {
      {"resizable", &s::WindowAttributes::resizable},
      {"movable", &s::WindowAttributes::movable},
      {"minimizable", &s::WindowAttributes::minimizable},
      {"maximizable", &s::WindowAttributes::maximizable},
      {"closable", &s::WindowAttributes::closable},
      {"focusable", &s::WindowAttributes::focusable},
      {"activate", &s::WindowAttributes::activate},
      {"closeOnPress", &s::WindowAttributes::close_on_press},
      {"closeOnEscape", &s::WindowAttributes::close_on_escape},
      {"closeOnBlur", &s::WindowAttributes::close_on_blur},
      {"taskbar", &s::WindowAttributes::taskbar},
      {"transparent", &s::WindowAttributes::transparent},
      {"shadow", &s::WindowAttributes::shadow}};
  for (const auto& [name, field] : kFlags) {
    if (key == name) return flag(in, a.*field);
  }
  // A key with no branch above succeeds without writing anything, so a name added only to the key
  // list would be ignored silently.
  return {};
}

}  // namespace

DecodeResult<s::WindowAttributes> window_attributes(Input in) {
  if (in.host.kind(in.value) != ValueKind::Object) {
    return attribute_failure(expected_error("an object of window attributes", in));
  }
  s::WindowAttributes attributes;
  // The list's order, not the object's, decides which failure is reported: with both `level` and
  // `title` wrong, the message is about `title`.
  for (std::string_view key : kWindowAttributeKeys) {
    auto source = field_source(in, key);
    if (!source) return attribute_failure(std::move(source.error()));
    const Input value = *source;
    // An undefined value skips the dispatcher and counts as success, which keeps the field not
    // given. The outcome is held rather than returned at once, because the value must be released
    // first.
    AttributeStep read = in.host.kind(value.value) == ValueKind::Undefined ? AttributeStep() : read_key(key, value, attributes);
    // Runs on success and failure alike, so an early stop does not keep the handle. The failure
    // text is an owned string and outlives the release.
    in.host.release(value.value);
    if (!read) return attribute_failure(field_prefix(key, read.error()));
  }
  return attributes;
}

DecodeResult<WindowPosition> window_position(Input in) {
  // Strings are settled entirely in this branch: an unknown word fails here with the message
  // naming all three forms and is never tried as a point.
  if (std::optional<std::string> text = in.host.as_string(in.value)) {
    // The unused point is value-initialized, so two centered positions compare equal under the
    // defaulted comparison, which includes the point.
    if (*text == "center") return WindowPosition{WindowPosition::Kind::Center, {}};
    if (*text == "parentCenter") return WindowPosition{WindowPosition::Kind::ParentCenter, {}};
    return attribute_failure(expected_error("a point, \"center\" or \"parentCenter\"", in));
  }
  auto p = point(in);
  if (!p) return attribute_failure(std::move(p.error()));
  return WindowPosition{WindowPosition::Kind::Point, *p};
}

}  // namespace qel_core::decode
