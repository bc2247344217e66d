/*
 * Turns a script or JSON value into scroll-bar theme messages, field by field, stopping at the
 * first error. `decode_theme` drives the field readers in a fixed order. Readers of optional
 * fields share `read_field`, which maps undefined and null to none and puts the field's name
 * before an inner error; texts and motion numbers use the core's own optional-field decoders
 * instead. Messages start from their defaults, and a present field overwrites its default.
 */
#include "qel_base/scrollbar/theme.h"

#include <memory>
#include <utility>

namespace qel_base::scrollbar {

namespace {

using decode::DecodeResult;
using decode::Input;
using decode::OwnedValue;
using decode::ValueKind;

// The common field reading: the field's value on the object's host, none
// when undefined or null, else `read`'s answer with its error behind the
// field's name. A failing lookup's text comes back unchanged.
template <class T, class Read>
DecodeResult<std::optional<T>> read_field(Input object, std::string_view name, Read read) {
  DecodeResult<Input> field = decode::field_source(object, name);
  if (!field) return std::unexpected(std::move(field.error()));
  // Placed right after the lookup so that it covers every later return, the absent and failing
  // ones included, and lives until `read` has finished with the value.
  OwnedValue owned(field->host, field->value);
  ValueKind kind = field->host.kind(field->value);
  if (kind == ValueKind::Undefined || kind == ValueKind::Null) return std::optional<T>();
  DecodeResult<T> value = read(*field);
  // Each level adds its own name. For {"motion": {"entrance": "slide"}} the inner call gives
  // "`entrance`: expected one of ..." and the outer one makes it "`motion`: `entrance`: expected
  // one of ...".
  if (!value) return std::unexpected(decode::field_prefix(name, value.error()));
  return std::optional<T>(std::move(*value));
}

bool is_object(Input in) { return in.host.kind(in.value) == ValueKind::Object; }

// The decoder's error already carries the field's name, so it is passed on without another prefix.
DecodeResult<messages::PropText> text_field(Input object, std::string_view name) {
  DecodeResult<decode::FieldState<decode::SharedString>> text = decode::field_opt_shared_string(object, name);
  if (!text) return std::unexpected(std::move(text.error()));
  // Two levels are tested before the dereference below: the field's value and what it holds. If
  // either is unset, the result is a PropText without a text.
  if (!text->value || !*text->value) return messages::PropText();
  return messages::PropText(messages::ItemText(std::move(*text->value)));
}

}  // namespace

DecodeResult<messages::ScrollbarMode> decode_mode(Input in) {
  // The answer is the index in `kModes`, cast straight to the enum, so the array must keep the
  // enumerators' order: "hover" is index 1 and must be `ScrollbarMode::Hover`.
  DecodeResult<size_t> at = decode::enumeration(in, kModes);
  if (!at) return std::unexpected(std::move(at.error()));
  return static_cast<messages::ScrollbarMode>(*at);
}

DecodeResult<std::optional<messages::EntrancePreset>> decode_entrance(Input object, std::string_view name) {
  return read_field<messages::EntrancePreset>(object, name, [](Input in) -> DecodeResult<messages::EntrancePreset> {
    // As with the modes, the index in `kEntrances` becomes the enum value, so both orders must
    // change together.
    DecodeResult<size_t> at = decode::enumeration(in, kEntrances);
    if (!at) return std::unexpected(std::move(at.error()));
    return static_cast<messages::EntrancePreset>(*at);
  });
}

DecodeResult<messages::ScrollbarMotion> decode_motion(Input in) {
  if (!is_object(in)) return std::unexpected(decode::expected_error("an object", in));
  messages::ScrollbarMotion motion;
  // Pairs each name with a pointer into the local `motion`. An absent field writes nothing, so
  // {"idle": 500} changes `idle` and leaves the other defaults. These numbers are read before the
  // entrances, so a bad `exit` is reported ahead of a bad `entrance`.
  for (auto [name, field] : {std::pair{std::string_view("idle"), &motion.idle},
                             std::pair{std::string_view("enter"), &motion.enter},
                             std::pair{std::string_view("exit"), &motion.exit}}) {
    DecodeResult<decode::FieldState<double>> number = decode::field_opt_number(in, name);
    if (!number) return std::unexpected(std::move(number.error()));
    if (number->value) *field = *number->value;
  }
  for (auto [name, field] : {std::pair{std::string_view("entrance"), &motion.entrance},
                             std::pair{std::string_view("thumbHoverEntrance"), &motion.thumb_hover_entrance}}) {
    DecodeResult<std::optional<messages::EntrancePreset>> preset = decode_entrance(in, name);
    if (!preset) return std::unexpected(std::move(preset.error()));
    // The message keeps the preset as a plain number: "slideAndFade" is stored as 1. "fade" is 0,
    // the same as the default, so giving it equals leaving the field out.
    if (*preset) *field = static_cast<uint8_t>(**preset);
  }
  return motion;
}

DecodeResult<std::optional<messages::ScrollbarMode>> decode_mode_field(Input object) {
  return read_field<messages::ScrollbarMode>(object, "mode", decode_mode);
}

DecodeResult<std::optional<messages::ScrollbarMotion>> decode_motion_field(Input object) {
  return read_field<messages::ScrollbarMotion>(object, "motion", decode_motion);
}

DecodeResult<std::optional<float>> decode_min_thumb_length_field(Input object) {
  // A number too large for a 32-bit float is not refused: 1e40 is read as infinity.
  return read_field<float>(object, "minThumbLength", decode::expect_f32);
}

DecodeResult<messages::StyleProp> decode_style_field(Input object, std::string_view name) {
  DecodeResult<std::optional<messages::StyleProp>> style =
      read_field<messages::StyleProp>(object, name, [](Input in) -> DecodeResult<messages::StyleProp> {
        qel_core::element::HostResult<qel_core::style::StyleEntries> entries = in.host.style(in.value);
        if (!entries) return std::unexpected(std::move(entries.error()));
        messages::StyleProp prop;
        // Entries are set only when there is at least one, so an empty style object equals an
        // absent one and a non-null pointer means there is something to apply.
        if (!entries->empty()) prop.entries = std::make_shared<const qel_core::style::StyleEntries>(std::move(*entries));
        return prop;
      });
  if (!style) return std::unexpected(std::move(style.error()));
  return style->value_or(messages::StyleProp{});
}

// Keeps an absent axis apart from an empty one: {"vertical": {}} gives a look with nothing set,
// while a missing or null `vertical` gives none. The view-scrollbar hook depends on this, as it
// makes no bar for an axis without a look.
DecodeResult<std::optional<messages::ScrollbarAxisStyle>> decode_axis_style(Input object, std::string_view name) {
  return read_field<messages::ScrollbarAxisStyle>(
      object, name, [](Input in) -> DecodeResult<messages::ScrollbarAxisStyle> {
        if (!is_object(in)) return std::unexpected(decode::expected_error("an object", in));
        messages::ScrollbarAxisStyle axis;
        auto bar_class = text_field(in, "class");
        if (!bar_class) return std::unexpected(std::move(bar_class.error()));
        axis.bar_class = std::move(*bar_class);
        auto style = decode_style_field(in, "style");
        if (!style) return std::unexpected(std::move(style.error()));
        axis.style = std::move(*style);
        auto thumb_class = text_field(in, "thumbClass");
        if (!thumb_class) return std::unexpected(std::move(thumb_class.error()));
        axis.thumb_class = std::move(*thumb_class);
        auto thumb_style = decode_style_field(in, "thumbStyle");
        if (!thumb_style) return std::unexpected(std::move(thumb_style.error()));
        axis.thumb_style = std::move(*thumb_style);
        auto label = text_field(in, "accessibilityLabel");
        if (!label) return std::unexpected(std::move(label.error()));
        axis.accessibility_label = std::move(*label);
        return axis;
      });
}

DecodeResult<messages::ScrollbarTheme> decode_theme(Input in) {
  if (!is_object(in)) return std::unexpected(decode::expected_error("an object", in));
  messages::ScrollbarTheme theme;
  auto mode = decode_mode_field(in);
  if (!mode) return std::unexpected(std::move(mode.error()));
  // When the field is absent the default mode stays; the motion and the minimum length below
  // follow the same rule.
  if (*mode) theme.mode = **mode;
  auto motion = decode_motion_field(in);
  if (!motion) return std::unexpected(std::move(motion.error()));
  if (*motion) theme.motion = **motion;
  auto min_thumb = decode_min_thumb_length_field(in);
  if (!min_thumb) return std::unexpected(std::move(min_thumb.error()));
  if (*min_thumb) theme.min_thumb_length = **min_thumb;
  auto vertical = decode_axis_style(in, "vertical");
  if (!vertical) return std::unexpected(std::move(vertical.error()));
  // Stored as an optional, unlike the fields above, because the absence of an axis has a meaning
  // of its own and must not turn into a default look.
  theme.vertical = std::move(*vertical);
  auto horizontal = decode_axis_style(in, "horizontal");
  if (!horizontal) return std::unexpected(std::move(horizontal.error()));
  theme.horizontal = std::move(*horizontal);
  return theme;
}

}  // namespace qel_base::scrollbar
