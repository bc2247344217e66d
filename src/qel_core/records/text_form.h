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
