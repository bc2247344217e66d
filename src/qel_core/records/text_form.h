// The diagnostic text form of the records the core sends to the platform:
// one writer, compact or pretty, that both threads use to print a request
// (the platform's warning for a request it does not carry out names the
// request by the start of its compact form).
//
// Compact: `Name { field: value, ... }` for records and variants with named
// fields, `Name(value, ...)` for tuple records and variants with unnamed
// fields, the bare name for a variant without fields, `[a, b]` lists,
// `(a, b)` tuples, `{key: value}` maps, `Some(v)` / `None`, strings quoted
// with escapes. Pretty: the same tokens with each field, value or entry on
// its own line, four spaces deeper than its container and followed by ",";
// an empty list or map stays `[]` or `{}`.
//
// Numbers: unit values (points, pixels, percentages, radians) print their
// shortest decimal without exponent and without a fractional part when
// whole, followed by their unit (`12pt`, `50%`); plain f32 and f64 fields
// print the shortest decimal with at least one digit after the point
// (`12.0`), in exponent form from 1e16 up and below 1e-4 (`1.5e-5`).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qel_core::records::text_form {

// Unit values: one number each, printed with its unit.
struct Pt {
  float value = 0;
};
struct ScaledPx {
  float value = 0;
};
struct DevicePx {
  std::int32_t value = 0;
};
// A proportion stored as a fraction: 0.5 prints as 50%.
struct Percent {
  float value = 0;
};
struct Radians {
  float value = 0;
};
// A packed colour 0xRRGGBBAA, printed as `Color(<decimal>)`.
struct Color {
  std::uint32_t value = 0;
};
// A span of time, printed in the largest unit of "s", "ms", "µs" and "ns"
// that it fills, with as much of a fraction as it needs: 1.5s, 250ms, 10µs.
struct Duration {
  std::uint64_t seconds = 0;
  std::uint32_t nanoseconds = 0;
  static Duration from_ms(double ms);
};
// Image bytes shared with the platform: decoded pixels print their size
// ("ImageData(16x16 RGBA)"), encoded bytes their length only
// ("ImageData(4096 bytes)"), so no image content reaches a message.
struct ImageData {
  std::uint64_t bytes = 0;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool decoded = false;
};

// The shortest decimal that reads back as the same f32, never in exponent
// form, without ".0" when whole ("NaN", "inf", "-inf" otherwise).
std::string plain_number(float value);
// The debug form of a plain f32 or f64 field.
std::string debug_number(float value);
std::string debug_number(double value);
// `text` in double quotes, with \t \r \n \\ \" \0 and \u{..} for the other
// control characters.
void append_quoted(std::string& out, std::string_view text);

class Writer {
 public:
  explicit Writer(bool pretty = false) : pretty_(pretty) {}

  // Containers, closed by end(). A record's or tuple's name is written
  // before its opening.
  Writer& record(std::string_view name);
  Writer& tuple(std::string_view name);
  Writer& list();
  Writer& map();
  Writer& some();
  Writer& end();

  // The next value is a record field (or, in a map, the entry) of this
  // name.
  Writer& field(std::string_view name);
  Writer& key(std::string_view quoted_key);

  // Values.
  Writer& name(std::string_view variant);  // a variant without fields
  Writer& none();
  Writer& boolean(bool v);
  Writer& integer(std::int64_t v);
  Writer& unsigned_integer(std::uint64_t v);
  Writer& number(float v);
  Writer& number(double v);
  Writer& string(std::string_view v);
  Writer& raw(std::string_view text);  // text as it is (a JSON tree's form, say)
  Writer& value(Pt v);
  Writer& value(ScaledPx v);
  Writer& value(DevicePx v);
  Writer& value(Percent v);
  Writer& value(Radians v);
  Writer& value(Color v);
  Writer& value(Duration v);
  Writer& value(ImageData v);
  // A character in single quotes, escaped like a string and the quote too.
  Writer& character(char32_t c);
  // A file path as a string; the encoded halves of a UTF-16 surrogate that
  // had no partner (as a lossless wide-to-UTF-8 conversion leaves them)
  // print as \u{d800}.
  Writer& path(std::string_view utf8);
  // The geometry records over points.
  Writer& point(float x, float y);
  Writer& size(float width, float height);
  Writer& bounds(float x, float y, float width, float height);

  const std::string& text() const { return out_; }
  std::string take() { return std::move(out_); }

 private:
  enum class Kind : std::uint8_t { Record, Tuple, List, Map, Some };
  struct Open {
    Kind kind;
    std::uint32_t count = 0;
  };
  void begin_value();
  void end_value();
  void open(Kind kind, std::string_view opening);
  void indent(std::size_t depth);

  bool pretty_;
  std::string out_;
  std::vector<Open> stack_;
  std::string pending_field_;
  bool has_field_ = false;
};

// The name the platform reports an unsupported request by: the leading run
// of letters, digits and "_" of its compact form (the whole text when it
// does not begin with an upper-case letter or the run reaches its end),
// extended by "(" and the next run when a "(" and an upper-case letter
// follow: "ZoomTo { ... }" gives "ZoomTo", "Haptic(Selection)" gives
// "Haptic(Selection".
std::string_view request_name(std::string_view compact);

}  // namespace qel_core::records::text_form
