/*
 * Turns path text into segments with absolute coordinates in one pass from left to right.
 * parse_path_data picks the command, and the number and flag readers move a shared position
 * through the text. Between commands it carries the current point, the subpath's start and the
 * last control points, which relative commands, closes and smooth curves build on. Arcs go through
 * arc_to_cubics, which finds the ellipse's centre and cuts the turn into cubic curves.
 */
#include "qel_core/paint/path_data.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <string>
#include <tuple>
#include <cmath>
#include <numbers>

namespace qel_core::paint {

namespace {

bool is_separator(char c) { return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == ','; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

void skip_separators(PathParser& p) {
  while (p.pos < p.text.size() && is_separator(p.text[p.pos])) ++p.pos;
}

// An arc flag: a single "0" or "1" after separators.
std::optional<bool> next_flag(PathParser& p) {
  skip_separators(p);
  if (p.pos >= p.text.size()) return std::nullopt;
  const char c = p.text[p.pos];
  if (c != '0' && c != '1') return std::nullopt;
  // Exactly one character is taken, so "0110" gives the flags 0 and 1 and leaves "10" for the x
  // coordinate.
  ++p.pos;
  return c == '1';
}

struct Point {
  float x = 0, y = 0;
};

PathOp op(PathOpKind kind, std::initializer_list<float> values) { return PathOp::of(kind, values); }

// The endpoint-to-centre conversion of an elliptical arc, cut into cubic
// pieces of at most a quarter turn; computed in doubles.
void arc_to_cubics(std::vector<PathOp>& out, Point from, double rx, double ry, double degrees, bool large,
                   bool sweep, Point to) {
  rx = std::fabs(rx);
  ry = std::fabs(ry);
  const double phi = degrees * std::numbers::pi / 180.0;
  const double cos_phi = std::cos(phi), sin_phi = std::sin(phi);
  // Half the chord, then turned back by the rotation so that the ellipse's axes lie along x and y.
  const double dx = (static_cast<double>(from.x) - to.x) / 2.0;
  const double dy = (static_cast<double>(from.y) - to.y) / 2.0;
  const double x1p = cos_phi * dx + sin_phi * dy;
  const double y1p = -sin_phi * dx + cos_phi * dy;
  // Above 1 the radii are too small to span the two points. Scaling both by the root puts the
  // centre midway: radius 1 for points 10 apart gives 25, so the radii become 5.
  const double lambda = (x1p * x1p) / (rx * rx) + (y1p * y1p) / (ry * ry);
  if (lambda > 1) {
    const double root = std::sqrt(lambda);
    rx *= root;
    ry *= root;
  }
  const double rx2 = rx * rx, ry2 = ry * ry;
  const double denominator = rx2 * y1p * y1p + ry2 * x1p * x1p;
  double factor = 0;
  // Rounding can leave the numerator slightly below 0 once the radii were scaled, and the root of
  // that would be NaN.
  if (denominator > 0) factor = std::sqrt(std::max(0.0, (rx2 * ry2 - rx2 * y1p * y1p - ry2 * x1p * x1p) / denominator));
  // Two ellipses fit the points; the sign picks the centre that agrees with both flags.
  if (large == sweep) factor = -factor;
  const double cxp = factor * rx * y1p / ry;
  const double cyp = -factor * ry * x1p / rx;
  const double cx = cos_phi * cxp - sin_phi * cyp + (static_cast<double>(from.x) + to.x) / 2.0;
  const double cy = sin_phi * cxp + cos_phi * cyp + (static_cast<double>(from.y) + to.y) / 2.0;
  auto angle = [](double ux, double uy, double vx, double vy) {
    const double a = std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
    return a;
  };
  const double ux = (x1p - cxp) / rx, uy = (y1p - cyp) / ry;
  const double vx = (-x1p - cxp) / rx, vy = (-y1p - cyp) / ry;
  const double start = angle(1, 0, ux, uy);
  double delta = angle(ux, uy, vx, vy);
  // atan2 gives the shorter way round, so a full turn is added or taken off when that goes against
  // the sweep flag. From (10, 0) to (0, 10) around the origin, 90° becomes -270° with sweep 0.
  if (!sweep && delta > 0) delta -= 2 * std::numbers::pi;
  if (sweep && delta < 0) delta += 2 * std::numbers::pi;
  // |delta| is at most a full turn: at most four pieces. Numbers that are no
  // longer finite (radii or points at the float limits) make one piece.
  int pieces = 1;
  if (std::isfinite(delta)) {
    // The small allowance keeps a half turn whose ratio rounds to just above 2 from taking three
    // pieces. The lower limit of 1 avoids dividing by 0 when delta is 0.
    pieces = std::clamp(static_cast<int>(std::ceil(std::fabs(delta) / (std::numbers::pi / 2) - 1e-12)), 1, 4);
  }
  const double step = delta / pieces;
  // How far a control point lies from its end along the tangent of the unit circle: about 0.5523
  // for a quarter turn, and negative when the angle decreases.
  const double k = 4.0 / 3.0 * std::tan(step / 4.0);
  // A point (ox, oy) of the unit circle, scaled by the radii, rotated and
  // moved to the centre.
  auto point = [&](double ox, double oy) {
    const double px = rx * ox, py = ry * oy;
    return std::pair<double, double>{cos_phi * px - sin_phi * py + cx, sin_phi * px + cos_phi * py + cy};
  };
  double t = start;
  for (int i = 0; i < pieces; ++i) {
    const double t2 = t + step;
    const double c1 = std::cos(t), s1 = std::sin(t), c2 = std::cos(t2), s2 = std::sin(t2);
    const auto [ax, ay] = point(c1 - k * s1, s1 + k * c1);
    const auto [bx, by] = point(c2 + k * s2, s2 - k * c2);
    double ex = 0, ey = 0;
    // The last piece ends on the given point itself, so rounding leaves no gap before the next
    // segment.
    if (i + 1 == pieces) {
      ex = to.x;
      ey = to.y;
    } else {
      std::tie(ex, ey) = point(c2, s2);
    }
    out.push_back(op(PathOpKind::BezierCurveTo, {static_cast<float>(ax), static_cast<float>(ay), static_cast<float>(bx),
                                                 static_cast<float>(by), static_cast<float>(ex), static_cast<float>(ey)}));
    t = t2;
  }
}

}  // namespace

std::size_t PathOp::count() const {
  switch (kind) {
    case PathOpKind::MoveTo:
    case PathOpKind::LineTo: return 2;
    case PathOpKind::QuadraticCurveTo: return 4;
    case PathOpKind::BezierCurveTo: return 6;
    case PathOpKind::ClosePath: return 0;
  }
  return 0;
}

std::optional<float> next_path_number(PathParser& p) {
  skip_separators(p);
  const std::string_view t = p.text;
  std::size_t i = p.pos;
  const std::size_t begin = i;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
  // Counted on both sides of the point together, so ".5" and "5." are numbers and "." is not.
  std::size_t digits = 0;
  while (i < t.size() && is_digit(t[i])) ++i, ++digits;
  if (i < t.size() && t[i] == '.') {
    ++i;
    while (i < t.size() && is_digit(t[i])) ++i, ++digits;
  }
  if (digits == 0) return std::nullopt;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    // Looks ahead without moving i: in "2e" the number ends after the 2, and the "e" is read next
    // as a command letter.
    std::size_t j = i + 1;
    if (j < t.size() && (t[j] == '+' || t[j] == '-')) ++j;
    std::size_t exponent_digits = 0;
    while (j < t.size() && is_digit(t[j])) ++j, ++exponent_digits;
    if (exponent_digits > 0) i = j;
  }
  // from_chars takes no leading "+"; the text read is otherwise its format.
  std::size_t from = begin;
  if (t[from] == '+') ++from;
  float value = 0;
  const auto [end, ec] = std::from_chars(t.data() + from, t.data() + i, value);
  if (ec == std::errc::result_out_of_range) {
    // Too large or too small for a float: strtof rounds it to an infinity
    // or a zero (or a subnormal) of the sign read.
    const std::string copy(t.substr(from, i - from));
    // The copy supplies the terminating null that strtof needs and a string_view need not have.
    value = std::strtof(copy.c_str(), nullptr);
  } else if (ec != std::errc() || end != t.data() + i) {
    return std::nullopt;
  }
  p.pos = i;
  return value;
}

// Each pass of the loop handles one command with one set of arguments. The arguments are read
// before anything is appended, so an incomplete set adds no segment.
std::vector<PathOp> parse_path_data(std::string_view text) {
  std::vector<PathOp> out;
  PathParser p{text, 0};
  Point current, subpath_start;
  char last = 0;
  Point last_cubic, last_quad;
  bool had_cubic = false, had_quad = false;
  for (;;) {
    skip_separators(p);
    if (p.pos >= text.size()) break;
    // Numbers without a letter repeat the last command, but after a move they are lines: "m10 10 5
    // 5" is a move to (10, 10) and a line to (15, 15).
    char command = 0;
    if (is_letter(text[p.pos])) {
      command = text[p.pos++];
    } else if (last == 'M') {
      command = 'L';
    } else if (last == 'm') {
      command = 'l';
    } else if (last != 0) {
      command = last;
    } else {
      break;
    }
    const bool relative = command >= 'a' && command <= 'z';
    // Fixed before current changes, so the control points and the end of a relative curve count
    // from the same point.
    const float ox = relative ? current.x : 0, oy = relative ? current.y : 0;
    auto read = [&](float& v) {
      std::optional<float> n = next_path_number(p);
      if (!n) return false;
      v = *n;
      return true;
    };
    bool cubic = false, quad = false;
    switch (command) {
      case 'M':
      case 'm': {
        float x, y;
        if (!read(x) || !read(y)) return out;
        current = subpath_start = {x + ox, y + oy};
        out.push_back(op(PathOpKind::MoveTo, {current.x, current.y}));
        break;
      }
      case 'L':
      case 'l': {
        float x, y;
        if (!read(x) || !read(y)) return out;
        current = {x + ox, y + oy};
        out.push_back(op(PathOpKind::LineTo, {current.x, current.y}));
        break;
      }
      case 'H':
      case 'h': {
        float x;
        if (!read(x)) return out;
        current.x = x + ox;
        out.push_back(op(PathOpKind::LineTo, {current.x, current.y}));
        break;
      }
      case 'V':
      case 'v': {
        float y;
        if (!read(y)) return out;
        current.y = y + oy;
        out.push_back(op(PathOpKind::LineTo, {current.x, current.y}));
        break;
      }
      case 'C':
      case 'c': {
        float x1, y1, x2, y2, x, y;
        if (!read(x1) || !read(y1) || !read(x2) || !read(y2) || !read(x) || !read(y)) return out;
        last_cubic = {x2 + ox, y2 + oy};
        current = {x + ox, y + oy};
        out.push_back(op(PathOpKind::BezierCurveTo, {x1 + ox, y1 + oy, last_cubic.x, last_cubic.y, current.x, current.y}));
        cubic = true;
        break;
      }
      case 'S':
      case 's': {
        // The last control point mirrored through the current point, worked out before current
        // moves: after "C1 1 2 2 3 3" it is 2 * 3 - 2 = 4 on both axes.
        const Point first = had_cubic ? Point{2 * current.x - last_cubic.x, 2 * current.y - last_cubic.y} : current;
        float x2, y2, x, y;
        if (!read(x2) || !read(y2) || !read(x) || !read(y)) return out;
        last_cubic = {x2 + ox, y2 + oy};
        current = {x + ox, y + oy};
        out.push_back(op(PathOpKind::BezierCurveTo, {first.x, first.y, last_cubic.x, last_cubic.y, current.x, current.y}));
        cubic = true;
        break;
      }
      case 'Q':
      case 'q': {
        float x1, y1, x, y;
        if (!read(x1) || !read(y1) || !read(x) || !read(y)) return out;
        last_quad = {x1 + ox, y1 + oy};
        current = {x + ox, y + oy};
        out.push_back(op(PathOpKind::QuadraticCurveTo, {last_quad.x, last_quad.y, current.x, current.y}));
        quad = true;
        break;
      }
      case 'T':
      case 't': {
        const Point control = had_quad ? Point{2 * current.x - last_quad.x, 2 * current.y - last_quad.y} : current;
        float x, y;
        if (!read(x) || !read(y)) return out;
        // The mirrored control is kept so that a further T mirrors it in turn.
        last_quad = control;
        current = {x + ox, y + oy};
        out.push_back(op(PathOpKind::QuadraticCurveTo, {control.x, control.y, current.x, current.y}));
        quad = true;
        break;
      }
      case 'A':
      case 'a': {
        float rx, ry, rotation, x, y;
        if (!read(rx) || !read(ry) || !read(rotation)) return out;
        const std::optional<bool> large = next_flag(p);
        if (!large) return out;
        const std::optional<bool> sweep = next_flag(p);
        if (!sweep || !read(x) || !read(y)) return out;
        const Point end{x + ox, y + oy};
        const bool same_point = end.x == current.x && end.y == current.y;
        // arc_to_cubics divides by both radii, so zero ones are dealt with here.
        if (rx == 0 || ry == 0 || same_point) {
          if (!same_point) out.push_back(op(PathOpKind::LineTo, {end.x, end.y}));
        } else {
          arc_to_cubics(out, current, rx, ry, rotation, *large, *sweep, end);
        }
        current = end;
        break;
      }
      case 'Z':
      case 'z':
        out.push_back(op(PathOpKind::ClosePath, {}));
        current = subpath_start;
        // With the close kept as the last command, a number after it would repeat the close
        // without using up any text, and the loop would not end.
        last = 0;
        had_cubic = had_quad = false;
        continue;
      default:
        return out;
    }
    last = command;
    // Replaced after each drawing command, so that a line or a move between two curves makes the
    // smooth one start from the current point.
    had_cubic = cubic;
    had_quad = quad;
  }
  return out;
}

}  // namespace qel_core::paint
