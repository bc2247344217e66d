/*
 * Decodes a saved placement by recursive descent: the text entry point makes one RecordReader, and
 * the placement reader hands that same reader down to the bounds, mode, point, size and number
 * readers. They share its position, so a reader must consume exactly its own value before it
 * returns, or the next one starts in the wrong place. The first error travels up unchanged,
 * keeping the position recorded where it was raised.
 */
#include "qel_core/decode/placement.h"

#include <array>

namespace qel_core::placement {

namespace {

using qel_util::Result;
using qel_util::record::RecordReader;

// The position of a name is cast straight to WindowMode, so this order has to follow the
// enumerator values: "fullScreen" at index 2 becomes the enumerator with value 2.
constexpr std::array<std::string_view, 3> kModes = {"normal", "maximized", "fullScreen"};
constexpr std::string_view kModeExpected = "enum WindowMode";

// The match is exact, case included, so "fullscreen" fails. The name has already been consumed by
// then, so the error position lies after it.
Result<WindowMode> mode_named(RecordReader& reader, std::string_view name) {
  for (size_t i = 0; i < kModes.size(); ++i) {
    if (name == kModes[i]) return static_cast<WindowMode>(i);
  }
  return std::unexpected(reader.error(qel_util::record::unknown_variant(name, kModes)));
}

Result<float> read_f32(RecordReader& reader) {
  auto n = reader.read_number("f32");
  if (!n) return std::unexpected(n.error());
  return static_cast<float>(*n);
}

}  // namespace

// Peeking picks the form without consuming anything, so a value of another type, such as 1.5, is
// reported at the place where it starts.
Result<WindowMode> read_mode(RecordReader& reader) {
  if (reader.peek() == RecordReader::Next::String) {
    auto name = reader.read_string(kModeExpected);
    if (!name) return std::unexpected(name.error());
    return mode_named(reader, *name);
  }
  if (reader.peek() != RecordReader::Next::Object) return std::unexpected(reader.invalid_type(kModeExpected));
  if (auto r = reader.begin_object(kModeExpected); !r) return std::unexpected(r.error());
  auto key = reader.next_key();
  if (!key) return std::unexpected(key.error());
  // No key means the object was empty; `{}` names no mode and fails as a wrong type.
  if (!*key) return std::unexpected(reader.invalid_type(kModeExpected));
  auto mode = mode_named(reader, **key);
  if (!mode) return mode;
  if (auto r = reader.read_null("unit variant"); !r) return std::unexpected(r.error());
  // This second call has to find the end of the object. It refuses a second key and also moves the
  // reader past the closing brace, so that the enclosing record can go on from there.
  auto end = reader.next_key();
  if (!end) return std::unexpected(end.error());
  if (*end) return std::unexpected(reader.error("expected value"));
  return mode;
}

namespace {

// A record of two numbers, as an object with the two field names or as a
// two-element array.
Result<void> read_number_pair(RecordReader& reader, std::string_view record,
                              const std::string_view (&fields)[2], float& first, float& second) {
  // The index is the field's place in `fields`, not in the text: in `{"y": 20, "x": 10}` the first
  // call gets i = 1 and fills `second`.
  return qel_util::record::read_pair_record(reader, record, fields, [&](RecordReader& r, size_t i) -> Result<void> {
    auto v = read_f32(r);
    if (!v) return std::unexpected(v.error());
    (i == 0 ? first : second) = *v;
    return {};
  });
}

}  // namespace

Result<Point> read_point(RecordReader& reader) {
  static constexpr std::string_view kFields[2] = {"x", "y"};
  Point p;
  if (auto r = read_number_pair(reader, "struct Point", kFields, p.x, p.y); !r) return std::unexpected(r.error());
  return p;
}

Result<Size> read_size(RecordReader& reader) {
  static constexpr std::string_view kFields[2] = {"width", "height"};
  Size s;
  if (auto r = read_number_pair(reader, "struct Size", kFields, s.width, s.height); !r) {
    return std::unexpected(r.error());
  }
  return s;
}

Result<Bounds> read_bounds(RecordReader& reader) {
  static constexpr std::string_view kFields[2] = {"origin", "size"};
  Bounds b;
  // Origin and size may arrive in either order, so the index alone decides which nested reader
  // runs.
  auto r = qel_util::record::read_pair_record(reader, "struct Bounds", kFields, [&](RecordReader& r, size_t i) -> Result<void> {
    if (i == 0) {
      auto p = read_point(r);
      if (!p) return std::unexpected(p.error());
      b.origin = *p;
    } else {
      auto s = read_size(r);
      if (!s) return std::unexpected(s.error());
      b.size = *s;
    }
    return {};
  });
  if (!r) return std::unexpected(r.error());
  return b;
}

Result<WindowPlacement> read_placement(RecordReader& reader) {
  static constexpr std::string_view kFields[2] = {"bounds", "mode"};
  // The default mode here is what remains when the text has no `mode`, since the callback then
  // never runs for index 1.
  WindowPlacement placement;
  // The mode may be left out: the window is then in the normal mode.
  const qel_util::record::RecordForm form{.optional_fields = 0b10};
  // Bit 1 of the optional mask stands for index 1 of kFields, `mode`; bit 0 is clear, so a missing
  // `bounds` is an error. Reordering the names means changing the mask and the callback's indices
  // too.
  auto r = qel_util::record::read_record(reader, "struct WindowPlacement", kFields, form,
                                              [&](RecordReader& r, size_t i) -> Result<void> {
                                                if (i == 0) {
                                                  auto b = read_bounds(r);
                                                  if (!b) return std::unexpected(b.error());
                                                  placement.bounds = *b;
                                                } else {
                                                  auto m = read_mode(r);
                                                  if (!m) return std::unexpected(m.error());
                                                  placement.mode = *m;
                                                }
                                                return {};
                                              });
  if (!r) return std::unexpected(r.error());
  return placement;
}

Result<WindowPlacement> read_placement_text(std::string_view text) {
  RecordReader reader(text);
  auto placement = read_placement(reader);
  if (!placement) return placement;
  // A complete record followed by more text, such as `{...} x`, is refused here, and the placement
  // already read is dropped.
  if (auto end = reader.finish(); !end) return std::unexpected(end.error());
  return placement;
}

}  // namespace qel_core::placement
