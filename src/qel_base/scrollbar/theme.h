// Reading a scroll-bar theme from a script or JSON value: the theme object
// of `Scrollbar.setTheme` and of a scroll view's `scrollbar` prop, and the
// Scrollbar component's own `mode` and `motion`.
//
// Each reader gives its value or the first error text, nested outward as
// "`{field}`: {inner}"; nothing of a half-read theme survives. Undefined and
// null count as absent everywhere. Numbers are not bounded.
#pragma once

#include <array>
#include <optional>
#include <string_view>

#include "qel_core/decode/decoders.h"
#include "qel_core/messages/scrollbar_theme.h"

namespace qel_base::scrollbar {

namespace decode = qel_core::decode;
namespace messages = qel_core::messages;

inline constexpr std::array<std::string_view, 3> kModes = {"scrolling", "hover", "always"};
inline constexpr std::array<std::string_view, 2> kEntrances = {"fade", "slideAndFade"};

decode::DecodeResult<messages::ScrollbarMode> decode_mode(decode::Input in);
decode::DecodeResult<messages::ScrollbarMotion> decode_motion(decode::Input in);
// The entrance field `name` of a motion object; none when absent.
decode::DecodeResult<std::optional<messages::EntrancePreset>> decode_entrance(decode::Input object,
                                                                            std::string_view name);

// Field readers on a theme object; none when the field is absent.
decode::DecodeResult<std::optional<messages::ScrollbarMode>> decode_mode_field(decode::Input object);
decode::DecodeResult<std::optional<messages::ScrollbarMotion>> decode_motion_field(decode::Input object);
decode::DecodeResult<std::optional<float>> decode_min_thumb_length_field(decode::Input object);
// "vertical" or "horizontal".
decode::DecodeResult<std::optional<messages::ScrollbarAxisStyle>> decode_axis_style(decode::Input object,
                                                                                  std::string_view name);
// "style" or "thumbStyle" of an axis object; the empty style when absent.
decode::DecodeResult<messages::StyleProp> decode_style_field(decode::Input object, std::string_view name);

// The whole theme object.
decode::DecodeResult<messages::ScrollbarTheme> decode_theme(decode::Input in);

}  // namespace qel_base::scrollbar
