/*
 * Turns values read from a ValueHost into typed C++ values, or into a message that leads to the
 * part that failed. Value decoders test a single value; field decoders look a property up, hold it
 * in an OwnedValue and pass it on, mostly through the required, optional and three-state
 * templates. Errors travel outward as text, and a layer that decoded a named or indexed part puts
 * its prefix in front, so the outermost name ends up first. Nothing is kept between calls.
 */
#include "qel_core/decode/decoders.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

namespace qel_core::decode {

namespace {

// Limits the first allocation of a list, not its length: for 5000 elements room for 1024 is
// reserved and the vector grows from there as they are pushed.
constexpr size_t kMaxReserve = 1024;

std::unexpected<std::string> decode_failure(std::string text) { return std::unexpected(std::move(text)); }

bool absent(Input in) {
  const ValueKind k = in.host.kind(in.value);
  return k == ValueKind::Undefined || k == ValueKind::Null;
}

// A field read by a value decoder: the lookup's failure unchanged, the
// decoder's behind the field prefix.
template <class Decode>
auto required_field(Input in, std::string_view name, Decode decode) -> decltype(decode(in)) {
  // A missing property is not a failed lookup: it arrives as undefined and fails in the decoder,
  // for example as "`y`: expected a number, got undefined".
  auto value = in.host.property(in.value, name);
  if (!value) return decode_failure(std::move(value.error()));
  // Owns the property value from here, so it is released on the failing path as well as on
  // success. The decoded result must therefore not refer to the host's value.
  OwnedValue owned(in.host, *value);
  auto decoded = decode(owned.input());
  if (!decoded) return decode_failure(field_prefix(name, decoded.error()));
  return decoded;
}

// Like required_field, but undefined and null end in an empty optional before the decoder, which
// would reject them, is called.
template <class Decode>
auto optional_field(Input in, std::string_view name, Decode decode)
    -> DecodeResult<std::optional<typename decltype(decode(in))::value_type>> {
  using T = typename decltype(decode(in))::value_type;
  auto value = in.host.property(in.value, name);
  if (!value) return decode_failure(std::move(value.error()));
  OwnedValue owned(in.host, *value);
  if (absent(owned.input())) return std::optional<T>();
  auto decoded = decode(owned.input());
  if (!decoded) return decode_failure(field_prefix(name, decoded.error()));
  return std::optional<T>(std::move(*decoded));
}

// Keeps null and undefined apart: a missing property gives NotGiven, null gives Null, and anything
// else must satisfy the decoder. With expect_bool, 1 gives an error, not true.
template <class Decode>
auto three_state_field(Input in, std::string_view name, Decode decode)
    -> DecodeResult<FieldState<typename decltype(decode(in))::value_type>> {
  using T = typename decltype(decode(in))::value_type;
  auto value = in.host.property(in.value, name);
  if (!value) return decode_failure(std::move(value.error()));
  OwnedValue owned(in.host, *value);
  const ValueKind k = in.host.kind(*value);
  if (k == ValueKind::Undefined) return FieldState<T>::not_given();
  if (k == ValueKind::Null) return FieldState<T>::null();
  auto decoded = decode(owned.input());
  if (!decoded) return decode_failure(field_prefix(name, decoded.error()));
  return FieldState<T>::given(std::move(*decoded));
}

// A number that is finite, integral and within [low, high).
template <class T>
DecodeResult<T> integer(Input in, double low, double high, std::string_view what) {
  const std::optional<double> n = in.host.as_number(in.value);
  if (!n) return decode_failure(expected_error("a number", in));
  // These tests must precede the cast, since converting a double outside T's range is undefined
  // behaviour. The upper bound is exclusive because a double holds 2^64 exactly but not 2^64 - 1.
  // With a low of 0, negative zero passes and becomes 0.
  if (!std::isfinite(*n) || std::trunc(*n) != *n || *n < low || *n >= high) return decode_failure(expected_error(what, in));
  return static_cast<T>(*n);
}

// Maps a text to the enumerator whose value equals its position in choices, so the array must list
// the texts in the order of E's values. A reordered array would still compile and give the wrong
// enumerator.
template <class E, size_t N>
DecodeResult<E> choice(Input in, const std::array<std::string_view, N>& choices) {
  auto index = enumeration(in, choices);
  if (!index) return decode_failure(std::move(index.error()));
  return static_cast<E>(*index);
}

constexpr std::array<std::string_view, 3> kWindowModes = {"normal", "maximized", "fullScreen"};

}  // namespace

std::string expected_error(std::string_view what, Input in) {
  return fmt::format("expected {}, got {}", what, in.host.describe(in.value));
}

std::string field_prefix(std::string_view name, std::string_view inner) { return fmt::format("`{}`: {}", name, inner); }

std::string index_prefix(size_t index, std::string_view inner) { return fmt::format("[{}]: {}", index, inner); }

DecodeResult<Input> field_source(Input in, std::string_view name) {
  auto value = in.host.property(in.value, name);
  if (!value) return decode_failure(std::move(value.error()));
  return Input{in.host, *value};
}

DecodeResult<size_t> enumeration(Input in, std::span<const std::string_view> choices) {
  if (std::optional<std::string> text = in.host.as_string(in.value)) {
    for (size_t i = 0; i < choices.size(); ++i) {
      if (*text == choices[i]) return i;
    }
  }
  std::string phrase = "one of ";
  for (size_t i = 0; i < choices.size(); ++i) {
    if (i > 0) phrase += " | ";
    phrase += fmt::format("\"{}\"", choices[i]);
  }
  return decode_failure(expected_error(phrase, in));
}

DecodeResult<bool> expect_bool(Input in) {
  if (std::optional<bool> b = in.host.as_bool(in.value)) return *b;
  return decode_failure(expected_error("a boolean", in));
}

DecodeResult<double> expect_number(Input in) {
  if (std::optional<double> n = in.host.as_number(in.value)) return *n;
  return decode_failure(expected_error("a number", in));
}

DecodeResult<float> expect_f32(Input in) {
  auto n = expect_number(in);
  if (!n) return decode_failure(std::move(n.error()));
  return static_cast<float>(*n);
}

DecodeResult<std::optional<float>> opt_f32(Input in) {
  if (absent(in)) return std::optional<float>();
  auto n = expect_f32(in);
  if (!n) return decode_failure(std::move(n.error()));
  return std::optional<float>(*n);
}

DecodeResult<int32_t> expect_i32(Input in) {
  return integer<int32_t>(in, -2147483648.0, 2147483648.0, "an integer that fits i32");
}

DecodeResult<uint32_t> expect_u32(Input in) {
  return integer<uint32_t>(in, 0, 4294967296.0, "an integer that fits u32");
}

DecodeResult<uint16_t> expect_u16(Input in) { return integer<uint16_t>(in, 0, 65536.0, "an integer that fits u16"); }

// Integers above 2^53 can only be those a double holds exactly; the largest accepted is
// 18446744073709549568.
DecodeResult<uint64_t> expect_usize(Input in) {
  return integer<uint64_t>(in, 0, 18446744073709551616.0, "an integer that fits usize");
}

DecodeResult<std::string> expect_string(Input in) {
  if (std::optional<std::string> text = in.host.as_string(in.value)) return std::move(*text);
  return decode_failure(expected_error("a string", in));
}

// On success the pointer is never null, even for an empty text. field_opt_icon relies on this to
// tell a present part from an absent one.
DecodeResult<SharedString> expect_shared_string(Input in) {
  auto text = expect_string(in);
  if (!text) return decode_failure(std::move(text.error()));
  return std::make_shared<const std::string>(std::move(*text));
}

DecodeResult<std::vector<std::string>> string_list(Input in) {
  auto length = in.host.array_length(in.value);
  if (!length) return decode_failure(std::move(length.error()));
  if (!*length) return decode_failure(expected_error("an array", in));
  std::vector<std::string> out;
  out.reserve(std::min<uint64_t>(**length, kMaxReserve));
  for (uint64_t i = 0; i < **length; ++i) {
    auto element = in.host.element(in.value, static_cast<uint32_t>(i));
    if (!element) return decode_failure(std::move(element.error()));
    // Scoped to one pass, so an element is released before the next one is fetched and a long list
    // does not pile up held values.
    OwnedValue owned(in.host, *element);
    auto text = expect_string(owned.input());
    if (!text) return decode_failure(index_prefix(i, text.error()));
    out.push_back(std::move(*text));
  }
  return out;
}

// The kind is tested first, so an array such as [1, 2] is refused as a whole instead of failing on
// x. Other members are ignored, and with both wrong the message names x.
DecodeResult<Point> point(Input in) {
  if (in.host.kind(in.value) != ValueKind::Object) return decode_failure(expected_error("an object with x and y", in));
  auto x = required_field_f32(in, "x");
  if (!x) return decode_failure(std::move(x.error()));
  auto y = required_field_f32(in, "y");
  if (!y) return decode_failure(std::move(y.error()));
  return Point{*x, *y};
}

DecodeResult<Size> size(Input in) {
  if (in.host.kind(in.value) != ValueKind::Object) return decode_failure(expected_error("an object with width and height", in));
  auto width = required_field_f32(in, "width");
  if (!width) return decode_failure(std::move(width.error()));
  auto height = required_field_f32(in, "height");
  if (!height) return decode_failure(std::move(height.error()));
  return Size{*width, *height};
}

DecodeResult<WindowMode> window_mode(Input in) { return choice<WindowMode>(in, kWindowModes); }

DecodeResult<uint64_t> display_id(Input in) {
  std::optional<std::string> text = in.host.as_string(in.value);
  // digits is a view into text, which therefore has to stay alive and unmoved to the end of the
  // function. A non-string gives an empty view and fails the test below.
  std::string_view digits = text ? std::string_view(*text) : std::string_view();
  if (digits.starts_with('+')) digits.remove_prefix(1);
  // all_of is true for an empty range, so emptiness is tested apart; without that "" and "+" would
  // be read as 0.
  const bool hex = !digits.empty() && std::ranges::all_of(digits, [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  });
  if (!text || !hex) return decode_failure(expected_error("a display id", in));
  // Leading zeros go before the length test, so 20 characters with 4 zeros in front still fit. For
  // all zeros find_first_not_of gives npos; min cuts that to the text's length, leaving nothing,
  // and the id is 0.
  digits.remove_prefix(std::min(digits.find_first_not_of('0'), digits.size()));
  // Sixteen hex digits fill 64 bits. One more would push the top digit out of id in the loop
  // below.
  if (digits.size() > 16) return decode_failure(expected_error("a display id", in));
  uint64_t id = 0;
  // Digits sort below letters in ASCII, and setting bit 0x20 turns upper case into lower, so 'B'
  // becomes 'b' and counts 11. "1a2B" runs 1, 26, 418, 6699, which is 0x1a2b.
  for (char c : digits) id = id * 16 + static_cast<uint64_t>(c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10);
  return id;
}

DecodeResult<float> required_field_f32(Input in, std::string_view name) { return required_field(in, name, expect_f32); }

DecodeResult<std::optional<bool>> field_bool(Input in, std::string_view name) {
  return optional_field(in, name, expect_bool);
}

DecodeResult<FieldState<bool>> field_opt_bool(Input in, std::string_view name) {
  return three_state_field(in, name, expect_bool);
}

DecodeResult<std::optional<double>> field_number(Input in, std::string_view name) {
  return optional_field(in, name, expect_number);
}

DecodeResult<FieldState<double>> field_opt_number(Input in, std::string_view name) {
  return three_state_field(in, name, expect_number);
}

DecodeResult<FieldState<uint32_t>> field_opt_u32(Input in, std::string_view name) {
  return three_state_field(in, name, expect_u32);
}

DecodeResult<std::optional<std::string>> field_string(Input in, std::string_view name) {
  return optional_field(in, name, expect_string);
}

DecodeResult<FieldState<std::string>> field_opt_string(Input in, std::string_view name) {
  return three_state_field(in, name, expect_string);
}

DecodeResult<std::optional<SharedString>> field_shared_string(Input in, std::string_view name) {
  return optional_field(in, name, expect_shared_string);
}

DecodeResult<FieldState<SharedString>> field_opt_shared_string(Input in, std::string_view name) {
  return three_state_field(in, name, expect_shared_string);
}

// Accepts a plain text as a symbol name, or an object with symbol, svg or both. A missing or null
// part counts as not there; an empty text counts as present, because the pointer to it is not
// null.
DecodeResult<FieldState<IconSpec>> field_opt_icon(Input in, std::string_view name) {
  auto value = in.host.property(in.value, name);
  if (!value) return decode_failure(std::move(value.error()));
  OwnedValue owned(in.host, *value);
  const Input icon = owned.input();
  const ValueKind k = in.host.kind(icon.value);
  if (k == ValueKind::Undefined) return FieldState<IconSpec>::not_given();
  if (k == ValueKind::Null) return FieldState<IconSpec>::null();
  if (k == ValueKind::String) {
    return FieldState<IconSpec>::given(IconSpec{IconSpec::Kind::Symbol, *expect_shared_string(icon), nullptr});
  }
  if (k == ValueKind::Object) {
    // Reads one part of the icon object, with a null pointer for absent. It does not add the key
    // to its errors, so a symbol of 5 is reported as "`icon`: expected a string, got 5".
    auto part = [&](std::string_view key) -> DecodeResult<SharedString> {
      auto source = field_source(icon, key);
      if (!source) return decode_failure(std::move(source.error()));
      OwnedValue held(in.host, source->value);
      if (absent(held.input())) return SharedString();
      return expect_shared_string(held.input());
    };
    auto symbol = part("symbol");
    if (!symbol) return decode_failure(field_prefix(name, symbol.error()));
    auto svg = part("svg");
    if (!svg) return decode_failure(field_prefix(name, svg.error()));
    // Both parts must be tested before either alone, or an icon with both would lose its svg.
    if (*symbol && *svg) return FieldState<IconSpec>::given(IconSpec{IconSpec::Kind::SvgWithSymbol, *symbol, *svg});
    if (*symbol) return FieldState<IconSpec>::given(IconSpec{IconSpec::Kind::Symbol, *symbol, nullptr});
    if (*svg) return FieldState<IconSpec>::given(IconSpec{IconSpec::Kind::Svg, nullptr, *svg});
  }
  return decode_failure(field_prefix(
      name, expected_error("a symbol name or an <Icon symbol={\xE2\x80\xA6} /> / <Icon svg={\xE2\x80\xA6} />", icon)));
}

DecodeResult<std::optional<std::vector<std::string>>> field_extensions(Input in) {
  return optional_field(in, "extensions", string_list);
}

DecodeResult<FieldState<std::vector<FileFilter>>> field_file_filters(Input in) {
  using State = FieldState<std::vector<FileFilter>>;
  auto value = in.host.property(in.value, "filters");
  if (!value) return decode_failure(std::move(value.error()));
  OwnedValue owned(in.host, *value);
  const Input filters = owned.input();
  const ValueKind k = in.host.kind(filters.value);
  if (k == ValueKind::Undefined) return State::not_given();
  if (k == ValueKind::Null) return State::null();
  auto behind = [](std::string_view inner) { return decode_failure(field_prefix("filters", inner)); };
  auto length = in.host.array_length(filters.value);
  if (!length) return behind(length.error());
  if (!*length) return behind(expected_error("an array", filters));
  std::vector<FileFilter> out;
  out.reserve(std::min<uint64_t>(**length, kMaxReserve));
  for (uint64_t i = 0; i < **length; ++i) {
    auto element = in.host.element(filters.value, static_cast<uint32_t>(i));
    if (!element) return behind(element.error());
    OwnedValue held(in.host, *element);
    const Input filter = held.input();
    auto at = [&](std::string_view inner) { return behind(index_prefix(i, inner)); };
    if (in.host.kind(filter.value) != ValueKind::Object) return at(expected_error("an object", filter));
    auto keys = in.host.keys(filter.value);
    if (!keys) return at(keys.error());
    // Unknown keys are refused before name and extensions are read, so a filter with both a stray
    // key and a missing name is reported for the key.
    for (const std::string& key : *keys) {
      if (key != "name" && key != "extensions") return at(fmt::format("unknown field `{}`", key));
    }
    auto name = field_string(filter, "name");
    if (!name) return at(name.error());
    // field_string gives none for undefined and null alike, so a null name is also reported as
    // missing. An empty text is accepted.
    if (!*name) return at("`name` is missing");
    auto extensions = field_extensions(filter);
    if (!extensions) return at(extensions.error());
    if (!*extensions) return at("`extensions` is missing");
    out.push_back(FileFilter{std::move(**name), std::move(**extensions)});
  }
  return State::given(std::move(out));
}

DecodeResult<FieldState<bool>> field_opt_history(Input in) {
  static constexpr std::array<std::string_view, 2> kChoices = {"replace", "push"};
  // Position 1 is "push", which makes the order of the array part of the meaning: swapping the two
  // texts would invert the flag.
  return three_state_field(in, "history", [](Input v) -> DecodeResult<bool> {
    auto index = enumeration(v, kChoices);
    if (!index) return decode_failure(std::move(index.error()));
    return *index == 1;
  });
}

DecodeResult<FieldState<bool>> field_opt_format(Input in) {
  static constexpr std::array<std::string_view, 2> kChoices = {"compatible", "current"};
  return three_state_field(in, "format", [](Input v) -> DecodeResult<bool> {
    auto index = enumeration(v, kChoices);
    if (!index) return decode_failure(std::move(index.error()));
    return *index == 1;
  });
}

DecodeResult<FieldState<StdinMode>> field_opt_stdin(Input in) {
  static constexpr std::array<std::string_view, 2> kChoices = {"pipe", "null"};
  // The text "null" is a mode of its own here and gives StdinMode::Null, while a null value gives
  // the state Null with no mode.
  return three_state_field(in, "stdin", [](Input v) { return choice<StdinMode>(v, kChoices); });
}

DecodeResult<FieldState<int32_t>> field_opt_max_dimension(Input in) {
  return three_state_field(in, "maxDimension", expect_i32);
}

DecodeResult<std::optional<uint16_t>> field_port(Input in) { return optional_field(in, "port", expect_u16); }

// Reads origin in full before size, so with both wrong the message names the origin. A missing
// part reaches point or size as undefined and fails there, with both names in front.
DecodeResult<std::optional<Bounds>> field_bounds(Input in) {
  auto value = in.host.property(in.value, "bounds");
  if (!value) return decode_failure(std::move(value.error()));
  OwnedValue owned(in.host, *value);
  const Input bounds = owned.input();
  if (absent(bounds)) return std::optional<Bounds>();
  auto behind = [](std::string_view inner) { return decode_failure(field_prefix("bounds", inner)); };
  if (in.host.kind(bounds.value) != ValueKind::Object) {
    return behind(expected_error("an object with origin and size", bounds));
  }
  auto origin = field_source(bounds, "origin");
  // A failed lookup gets only the bounds prefix. The part's own name is added just when its
  // decoding fails.
  if (!origin) return behind(origin.error());
  OwnedValue origin_owned(in.host, origin->value);
  auto p = point(*origin);
  if (!p) return behind(field_prefix("origin", p.error()));
  auto size_source = field_source(bounds, "size");
  if (!size_source) return behind(size_source.error());
  OwnedValue size_owned(in.host, size_source->value);
  auto s = size(*size_source);
  if (!s) return behind(field_prefix("size", s.error()));
  return std::optional<Bounds>(Bounds{*p, *s});
}

DecodeResult<std::optional<WindowMode>> field_window_mode(Input in) { return optional_field(in, "mode", window_mode); }

DecodeResult<FieldState<float>> field_opt_title_bar_height(Input in) {
  return three_state_field(in, "height", expect_f32);
}

// Prefixes nest through point: an offset without x gives "`controlsOffset`: `x`: expected a
// number, got undefined".
DecodeResult<FieldState<Point>> field_controls_offset(Input in) {
  return three_state_field(in, "controlsOffset", point);
}

DecodeResult<std::optional<TitleBarStyle>> field_title_bar_style(Input in) {
  static constexpr std::array<std::string_view, 2> kChoices = {"default", "hidden"};
  return optional_field(in, "style", [](Input v) { return choice<TitleBarStyle>(v, kChoices); });
}

DecodeResult<FieldState<float>> field_opt_progress_value(Input in) { return three_state_field(in, "value", expect_f32); }

DecodeResult<std::optional<ProgressState>> field_progress_state(Input in) {
  static constexpr std::array<std::string_view, 4> kChoices = {"normal", "indeterminate", "paused", "error"};
  return optional_field(in, "state", [](Input v) { return choice<ProgressState>(v, kChoices); });
}

}  // namespace qel_core::decode
