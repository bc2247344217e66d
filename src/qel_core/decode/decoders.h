// The option value decoders: every native service reads the option objects
// and values the script hands it, and the manifest loader reads its window
// block, through these functions, so one value passes the same checks and
// fails with the same words wherever it comes from. A decoder is given an
// input (a ValueHost and a value) and returns the typed value or a message.
//
// Messages: "expected {what}, got {kind}" ({kind} the host's `describe` of
// the value), behind "`{name}`: " for a property and "[{index}]: " for an
// array element, innermost first. Decoders never throw or log, never
// convert a value of the wrong kind and never clamp: the only change made
// to an accepted value is rounding a double to a 32-bit float. Every value
// a decoder obtains itself is released before it returns.
//
// Presence: a required decoder tests nothing (a missing property reads as
// undefined and fails its check); an optional one gives none for undefined
// and null; a three-state one (FieldState) tells null (clear) from not
// given (leave as it is).
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qel_core/element/value_host.h"

namespace qel_core::decode {

using element::HostValue;
using element::ValueHost;
using element::ValueKind;

template <class T>
using DecodeResult = std::expected<T, std::string>;

struct Input {
  ValueHost& host;
  HostValue value;
};

enum class Presence : uint8_t { NotGiven, Null, Given };

template <class T>
struct FieldState {
  Presence presence = Presence::NotGiven;
  std::optional<T> value;  // with Given
  static FieldState not_given() { return {}; }
  static FieldState null() { return {Presence::Null, std::nullopt}; }
  static FieldState given(T v) { return {Presence::Given, std::move(v)}; }
  // Where a caller makes no difference between null and not given.
  const std::optional<T>& as_optional() const { return value; }
  friend bool operator==(const FieldState&, const FieldState&) = default;
};

// An immutable, counted text.
using SharedString = std::shared_ptr<const std::string>;

struct Point {
  float x = 0;
  float y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};
struct Size {
  float width = 0;
  float height = 0;
  friend bool operator==(const Size&, const Size&) = default;
};
struct Bounds {
  Point origin;
  Size size;
  friend bool operator==(const Bounds&, const Bounds&) = default;
};

enum class WindowMode : uint8_t { Normal = 0, Maximized = 1, FullScreen = 2 };
enum class ProgressState : uint8_t { Normal = 0, Indeterminate = 1, Paused = 2, Error = 3 };
enum class TitleBarStyle : uint8_t { Default = 0, Hidden = 1 };
enum class StdinMode : uint8_t { Pipe = 0, Null = 1 };

struct FileFilter {
  std::string name;
  std::vector<std::string> extensions;
  friend bool operator==(const FileFilter&, const FileFilter&) = default;
};

struct IconSpec {
  enum class Kind : uint8_t { Symbol, Svg, SvgWithSymbol };
  Kind kind = Kind::Symbol;
  SharedString symbol;  // Symbol, SvgWithSymbol
  SharedString svg;     // Svg, SvgWithSymbol
};

// ---- helpers ---------------------------------------------------------------

// A value a decoder obtained itself (an element, a property), given back to
// its host when this goes out of scope.
class OwnedValue {
 public:
  OwnedValue(ValueHost& host, HostValue value) : host_(host), value_(value) {}
  OwnedValue(const OwnedValue&) = delete;
  OwnedValue& operator=(const OwnedValue&) = delete;
  ~OwnedValue() { host_.release(value_); }
  Input input() const { return Input{host_, value_}; }

 private:
  ValueHost& host_;
  HostValue value_;
};

// "expected {what}, got {kind}".
std::string expected_error(std::string_view what, Input in);
// "`{name}`: {inner}" and "[{index}]: {inner}".
std::string field_prefix(std::string_view name, std::string_view inner);
std::string index_prefix(size_t index, std::string_view inner);
// A new input for the property's value on the same host, which the caller
// releases; a failed lookup gives the host's text unchanged.
DecodeResult<Input> field_source(Input in, std::string_view name);
// The position of the text among the choices, compared byte for byte,
// else "expected one of \"a\" | \"b\", got {kind}".
DecodeResult<size_t> enumeration(Input in, std::span<const std::string_view> choices);

// ---- value decoders (required) -----------------------------------------------

DecodeResult<bool> expect_bool(Input in);
DecodeResult<double> expect_number(Input in);
DecodeResult<float> expect_f32(Input in);
// Optional: none for undefined and null.
DecodeResult<std::optional<float>> opt_f32(Input in);
DecodeResult<int32_t> expect_i32(Input in);
DecodeResult<uint32_t> expect_u32(Input in);
DecodeResult<uint16_t> expect_u16(Input in);
// 0 to 2^64 - 1.
DecodeResult<uint64_t> expect_usize(Input in);
DecodeResult<std::string> expect_string(Input in);
DecodeResult<SharedString> expect_shared_string(Input in);
DecodeResult<std::vector<std::string>> string_list(Input in);
DecodeResult<Point> point(Input in);
DecodeResult<Size> size(Input in);
DecodeResult<WindowMode> window_mode(Input in);
DecodeResult<uint64_t> display_id(Input in);

// ---- field decoders (the input is the option object) ----------------------------

DecodeResult<float> required_field_f32(Input in, std::string_view name);
DecodeResult<std::optional<bool>> field_bool(Input in, std::string_view name);
DecodeResult<FieldState<bool>> field_opt_bool(Input in, std::string_view name);
DecodeResult<std::optional<double>> field_number(Input in, std::string_view name);
DecodeResult<FieldState<double>> field_opt_number(Input in, std::string_view name);
DecodeResult<FieldState<uint32_t>> field_opt_u32(Input in, std::string_view name);
DecodeResult<std::optional<std::string>> field_string(Input in, std::string_view name);
DecodeResult<FieldState<std::string>> field_opt_string(Input in, std::string_view name);
DecodeResult<std::optional<SharedString>> field_shared_string(Input in, std::string_view name);
DecodeResult<FieldState<SharedString>> field_opt_shared_string(Input in, std::string_view name);
DecodeResult<FieldState<IconSpec>> field_opt_icon(Input in, std::string_view name);
DecodeResult<std::optional<std::vector<std::string>>> field_extensions(Input in);
DecodeResult<FieldState<std::vector<FileFilter>>> field_file_filters(Input in);
// true for "push".
DecodeResult<FieldState<bool>> field_opt_history(Input in);
// true for "current".
DecodeResult<FieldState<bool>> field_opt_format(Input in);
DecodeResult<FieldState<StdinMode>> field_opt_stdin(Input in);
DecodeResult<FieldState<int32_t>> field_opt_max_dimension(Input in);
DecodeResult<std::optional<uint16_t>> field_port(Input in);
DecodeResult<std::optional<Bounds>> field_bounds(Input in);
DecodeResult<std::optional<WindowMode>> field_window_mode(Input in);
DecodeResult<FieldState<float>> field_opt_title_bar_height(Input in);
DecodeResult<FieldState<Point>> field_controls_offset(Input in);
DecodeResult<std::optional<TitleBarStyle>> field_title_bar_style(Input in);
DecodeResult<FieldState<float>> field_opt_progress_value(Input in);
DecodeResult<std::optional<ProgressState>> field_progress_state(Input in);

}  // namespace qel_core::decode
