// Path data: the text of a vector path (as in a `d` attribute) turned into
// the segments a canvas path records: move, line, quadratic curve, cubic
// curve and close. Elliptical arcs become cubic curves.
//
// The reader is lenient: it stops at the first thing it cannot read and
// keeps what it read before; it reports no error. Any thread.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string_view>
#include <vector>

namespace qel_core::paint {

// The segment kinds, numbered as the canvas path records number them.
enum class PathOpKind : std::uint8_t {
  MoveTo = 0,
  LineTo = 1,
  QuadraticCurveTo = 2,
  BezierCurveTo = 3,
  ClosePath = 9,
};

// One segment; `coords` holds the kind's points in x, y order (the controls
// first, the end point last), the unused ones zero.
struct PathOp {
  PathOpKind kind = PathOpKind::MoveTo;
  std::array<float, 6> coords{};

  // A segment of the kind with the given coordinates, in order.
  static PathOp of(PathOpKind kind, std::initializer_list<float> values) {
    PathOp out;
    out.kind = kind;
    std::size_t i = 0;
    for (float v : values) out.coords[i++] = v;
    return out;
  }
  // The number of coordinates the kind uses.
  std::size_t count() const;
  friend bool operator==(const PathOp&, const PathOp&) = default;
};

// The reader's position in the text.
struct PathParser {
  std::string_view text;
  std::size_t pos = 0;
};

// Skips separators (tab, line feed, form feed, carriage return, space,
// comma) and reads one number: a sign, digits, a point and digits (at least
// one digit in all), then an exponent with at least one digit. An "e"
// without digits ends the number and is left unread. Without a number, none,
// and the position stays after the separators.
std::optional<float> next_path_number(PathParser& parser);

std::vector<PathOp> parse_path_data(std::string_view text);

}  // namespace qel_core::paint
