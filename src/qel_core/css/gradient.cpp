/*
 * Turns the text of a gradient function into a Gradient record. parse_gradient splits the
 * arguments at top-level commas, cuts an interpolation clause out of the first piece and hands the
 * rest to the reader for its kind; if that reader refuses, the piece is read as a colour stop
 * instead. The other pieces go through read_stops, which appends to one list and clears a flag on
 * a non-legacy colour; without a clause, that flag picks the default space. resolve_gradient_stops
 * runs last, because it needs the complete list and the final space to place stops and insert
 * mixed ones.
 */
#include "qel_core/css/gradient.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "qel_core/css/values.h"

namespace qel_core::css {

namespace {

constexpr float kPi = 3.14159265f;

// Half-open range of offsets into the searched piece, so the caller can both extract the clause
// and cut it out. In "90deg in hsl longer hue" it is begin 6, end 23.
struct Clause {
  size_t begin = 0;  // of "in"
  size_t end = 0;    // after the last word of the clause
};

// The interpolation clause in a configuration piece: "in" (either case) at
// depth 0, at the start or after white space, followed by white space; then
// the space word, and a "<method> hue" pair when it follows.
std::optional<Clause> find_interpolation_clause(std::string_view piece) {
  int depth = 0;
  for (size_t i = 0; i + 2 < piece.size(); ++i) {
    const char c = piece[i];
    if (c == '(' || c == '[') ++depth;
    else if (c == ')' || c == ']') --depth;
    // Text inside brackets is passed over, so an "in" within a nested function such as
    // color-mix(in oklab, ...) is not taken for the gradient's own clause.
    if (depth != 0) continue;
    if ((c != 'i' && c != 'I') || (piece[i + 1] != 'n' && piece[i + 1] != 'N')) continue;
    if (i > 0 && !is_ascii_space(piece[i - 1])) continue;
    if (!is_ascii_space(piece[i + 2])) continue;
    // Walk the following words.
    size_t pos = i + 2;
    // Returns the next run of non-space characters and moves the offset past it; at the end of the
    // piece it returns an empty view.
    auto next_word = [&](size_t& from) -> std::string_view {
      while (from < piece.size() && is_ascii_space(piece[from])) ++from;
      const size_t start = from;
      while (from < piece.size() && !is_ascii_space(piece[from])) ++from;
      return piece.substr(start, from - start);
    };
    Clause clause{i, pos};
    std::string_view space = next_word(pos);
    clause.end = pos;
    if (space.empty()) return clause;
    // Remembers the end of the space word, because the look-ahead below moves pos on even when no
    // hue method turns out to follow.
    size_t after_space = pos;
    std::string_view third = next_word(pos);
    if (equals_ignoring_ascii_case(third, "shorter") || equals_ignoring_ascii_case(third, "longer") ||
        equals_ignoring_ascii_case(third, "increasing") ||
        equals_ignoring_ascii_case(third, "decreasing")) {
      std::string_view fourth = next_word(pos);
      if (equals_ignoring_ascii_case(fourth, "hue")) {
        clause.end = pos;
        return clause;
      }
    }
    // The word after the space is not part of a full "<method> hue" pair, so it stays outside the
    // clause and is left for the configuration reader. "in oklab 45deg" thus yields the clause "in
    // oklab" and leaves "45deg".
    clause.end = after_space;
    return clause;
  }
  return std::nullopt;
}

// The words from `from` to the end as one view: the words are views, in
// order, into the one text they were split from.
std::string_view words_from(const std::vector<std::string_view>& words, size_t from) {
  if (from >= words.size()) return {};
  const char* begin = words[from].data();
  const std::string_view last = words.back();
  // Spans from the first wanted word to the end of the last one, including the white space between
  // them. This holds only while all the words point into the same live buffer.
  return {begin, static_cast<size_t>(last.data() + last.size() - begin)};
}

// Fills shape, extent and centre over the defaults already in g. A false return tells
// parse_gradient that the piece may be a colour stop, and g may then be partly changed, which is
// why the caller resets it.
bool read_radial(const std::vector<std::string_view>& words, Gradient& g) {
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string_view w = words[i];
    if (w == "circle") g.circle = 1;
    else if (w == "ellipse") g.circle = 0;
    else if (w == "closest-side") g.extent = uint8_t(RadialExtent::ClosestSide);
    else if (w == "closest-corner") g.extent = uint8_t(RadialExtent::ClosestCorner);
    else if (w == "farthest-side") g.extent = uint8_t(RadialExtent::FarthestSide);
    else if (w == "farthest-corner") g.extent = uint8_t(RadialExtent::FarthestCorner);
    else if (w == "at") {
      // Everything after "at" belongs to the position, so shape and extent words have to come
      // before it.
      std::optional<GradientCentre> c = parse_gradient_position(words_from(words, i + 1));
      if (!c) return false;
      g.geometry[0] = c->x;
      g.geometry[1] = c->y;
      return true;
    } else {
      // The first word must be one of the keywords; later unknown words end
      // the scan and are ignored with the rest.
      return i > 0;
    }
  }
  return true;
}

// Reads "from <angle>" and "at <position>" over the defaults. The start angle goes to geometry[0],
// so the centre sits one slot later than in a radial gradient.
bool read_conic(const std::vector<std::string_view>& words, Gradient& g) {
  for (size_t i = 0; i < words.size(); ++i) {
    const std::string_view w = words[i];
    if (w == "from") {
      if (i + 1 >= words.size()) return false;
      std::optional<float> deg = parse_angle(words[i + 1]);
      if (!deg) return false;
      g.geometry[0] = *deg * kDegreesToRadians;
      // Skips the angle just consumed; otherwise the next pass would see it as an unknown word and
      // end the scan before a following "at".
      ++i;
    } else if (w == "at") {
      std::optional<GradientCentre> c = parse_gradient_position(words_from(words, i + 1));
      if (!c) return false;
      g.geometry[1] = c->x;
      g.geometry[2] = c->y;
      return true;
    } else {
      return i > 0;
    }
  }
  return true;
}

// Reads either "to" with side keywords or a leading angle. The words must not be empty, which
// parse_gradient checks before calling.
bool read_linear(const std::vector<std::string_view>& words, Gradient& g) {
  if (words[0] == "to") {
    if (words.size() < 2) return false;
    int horizontal = 0;  // -1 left, 1 right
    int vertical = 0;    // -1 top, 1 bottom
    for (size_t i = 1; i < words.size(); ++i) {
      const std::string_view w = words[i];
      if (w == "top") vertical = -1;
      else if (w == "bottom") vertical = 1;
      else if (w == "left") horizontal = -1;
      else if (w == "right") horizontal = 1;
      else return false;
    }
    // At least one keyword was accepted, so with no vertical side there must be a horizontal one:
    // "to right" gives pi/2 and "to left" gives 3pi/2.
    if (vertical == 0) {
      g.geometry[0] = horizontal > 0 ? kPi / 2.0f : 3.0f * kPi / 2.0f;
    } else if (horizontal == 0) {
      g.geometry[0] = vertical < 0 ? 0.0f : kPi;
    } else {
      // The angle towards a corner depends on the box's proportions, which are unknown here, so
      // only the corner is stored. "to top right" gives extent 1, circle 0 and geometry[0] = -1.
      g.kind = GradientKind::LinearCorner;
      g.extent = horizontal > 0 ? 1 : 0;
      g.circle = vertical > 0 ? 1 : 0;
      g.geometry[0] = float(vertical);
    }
    return true;
  }
  std::optional<float> deg = parse_angle(words[0]);
  if (!deg) return false;
  g.geometry[0] = *deg * kDegreesToRadians;
  return true;
}

// Reads one colour followed by at most two positions. Two positions add two stops of the same
// colour: "red 10% 30%" becomes red at 0.1 and red at 0.3. On failure a stop may already have been
// appended, so the caller must drop the whole list.
bool read_stops(std::string_view piece, GradientKind kind, std::vector<GradientStop>& stops,
                bool& all_legacy) {
  std::string_view tokens[3];
  size_t count = 0;
  bool ok = for_each_top_level_token(piece, [&](std::string_view t) {
    // Returning false stops the walk, so a fourth token refuses the piece.
    if (count == 3) return false;
    tokens[count++] = t;
    return true;
  });
  if (!ok || count == 0) return false;
  std::optional<PackedColor> color = parse_color(tokens[0]);
  if (!color) return false;
  // The flag is only ever cleared, so one non-legacy colour anywhere in the list decides for the
  // whole gradient.
  if (!is_legacy_color_syntax(tokens[0])) all_legacy = false;
  if (count == 1) {
    // The position stays open here, since it depends on neighbouring stops that may not have been
    // read yet.
    stops.push_back({StopPosition::None, 0.0f, *color});
    return true;
  }
  for (size_t i = 1; i < count; ++i) {
    const std::string_view t = tokens[i];
    GradientStop s{StopPosition::Fraction, 0.0f, *color};
    if (!t.empty() && t.back() == '%') {
      std::optional<float> p = parse_percentage(t);
      if (!p) return false;
      s.position = *p;
    } else if (kind == GradientKind::Conic) {
      std::optional<float> deg = parse_angle(t);
      if (!deg) return false;
      // Conic positions become fractions of a full turn, so 90deg is stored as 0.25 and can be
      // compared directly with percentages.
      s.position = *deg / 360.0f;
    } else {
      std::optional<float> px = parse_length_number(t);
      if (!px) return false;
      // A zero length keeps the Fraction kind, as zero is the same point in either unit. "red 0,
      // blue 100%" therefore still counts as a purely fractional list when the stops are resolved.
      if (*px != 0.0f) {
        s.kind = StopPosition::Pixels;
        s.position = *px;
      }
    }
    stops.push_back(s);
  }
  return true;
}

// Puts rem on the pixel scale so that two length stops can be ordered. Fractions pass through
// unchanged and must not be compared with lengths.
float comparable(const GradientStop& s) {
  return s.kind == StopPosition::Rem ? s.position * 16.0f : s.position;
}

// Holds both end colours already converted to the mixing space, so each sample of a segment skips
// that conversion and starts from the declared ends instead of rounded intermediate colours.
struct Mixer {
  ColorSpace space;
  HueMethod method;
  SpaceColor a, b;

  PackedColor at(float tm) const {
    // The mixer takes the share of the first colour, hence 1 - tm: at tm = 0.25 the result is
    // three quarters a.
    SpaceColor m = mix_in_space(a, b, 1.0f - tm, space, method);
    return from_space(m, m.alpha, space);
  }
};

// Scaling by alpha makes channel differences count only as far as they show; at alpha 0 every
// channel compares as 0.
float premultiplied(PackedColor c, int channel) {
  const float alpha = alpha_of(c) / 255.0f;
  const uint8_t v = channel == 0 ? red_of(c) : channel == 1 ? green_of(c) : blue_of(c);
  return v / 255.0f * alpha;
}

// https://www.w3.org/TR/css-images-4/#coloring-gradient-line: the segment
// between stops a and b is split at its midpoint until the straight sRGB
// line between the ends is within one 8-bit step of the mixed colour.
void subdivide_gradient_segment(const Mixer& mix, const GradientStop& a, const GradientStop& b,
                                bool fractional, float t0, float t1, PackedColor c0,
                                PackedColor c1, int depth, int min_depth,
                                std::vector<GradientStop>& out) {
  // Caps the recursion at five levels, so one segment gains at most 1 + 2 + 4 + 8 + 16 = 31 stops.
  if (depth >= 5) return;
  const float tm = (t0 + t1) / 2.0f;
  const PackedColor m = mix.at(tm);
  float error = std::fabs(alpha_of(m) / 255.0f - (alpha_of(c0) + alpha_of(c1)) / 255.0f / 2.0f);
  for (int ch = 0; ch < 3; ++ch) {
    const float e =
        std::fabs(premultiplied(m, ch) - (premultiplied(c0, ch) + premultiplied(c1, ch)) / 2.0f);
    error = std::max(error, e);
  }
  error *= 255.0f;
  // Below min_depth a small error is not trusted: a path through hues can meet the straight line
  // at the midpoint and still leave it on either side.
  if (depth >= min_depth && error <= 1.0f) return;
  ++depth;
  // Left half, midpoint, right half: this order appends the stops in ascending position without a
  // sort.
  subdivide_gradient_segment(mix, a, b, fractional, t0, tm, c0, m, depth, min_depth, out);
  out.push_back({fractional ? StopPosition::Fraction : StopPosition::Pixels,
                 (b.position - a.position) * tm + a.position, m});
  subdivide_gradient_segment(mix, a, b, fractional, tm, t1, m, c1, depth, min_depth, out);
}

// Gives the values that hold when the text leaves a part out. parse_gradient calls it a second
// time to discard what a refused configuration wrote.
Gradient default_gradient(GradientKind kind, bool repeating) {
  Gradient g;
  g.kind = kind;
  g.repeating = repeating ? 1 : 0;
  switch (kind) {
    case GradientKind::Linear:
    case GradientKind::LinearCorner:
      g.geometry[0] = kPi;  // towards the bottom
      break;
    case GradientKind::Radial:
      g.extent = uint8_t(RadialExtent::FarthestCorner);
      g.geometry[0] = g.geometry[1] = g.geometry[2] = 0.5f;
      break;
    case GradientKind::Conic:
      g.geometry[1] = g.geometry[2] = 0.5f;
      break;
  }
  return g;
}

}  // namespace

// Keywords write their axis at once, while numbers are collected and applied afterwards, first to
// x and then to y. Numbers therefore override keywords: "left 20%" ends as x 0.2, y 0.5. An axis
// that nothing sets stays at 0.5.
std::optional<GradientCentre> parse_gradient_position(std::string_view words) {
  GradientCentre c;
  float numbers[2];
  size_t count = 0;
  bool ok = for_each_top_level_token(words, [&](std::string_view w) {
    if (w == "left") c.x = 0.0f;
    else if (w == "right") c.x = 1.0f;
    else if (w == "top") c.y = 0.0f;
    else if (w == "bottom") c.y = 1.0f;
    else if (w == "center") {
    } else {
      std::optional<float> v = parse_number_or_percentage(w);
      // A third number refuses the position, which also keeps the write below inside the array.
      if (!v || count == 2) return false;
      numbers[count++] = *v;
    }
    return true;
  });
  if (!ok) return std::nullopt;
  if (count >= 1) c.x = numbers[0];
  if (count == 2) c.y = numbers[1];
  return c;
}

std::optional<Gradient> parse_gradient(std::string_view text) {
  text = trim(text);
  const size_t open = text.find('(');
  // With the last character a ')' and the '(' found before it, the text has at least open + 2
  // characters, so the length computed for the arguments cannot wrap.
  if (open == std::string_view::npos || text.back() != ')') return std::nullopt;
  std::string_view name = trim(text.substr(0, open));
  const bool repeating = starts_with(name, "repeating-");
  // Drops the 10 characters of "repeating-", leaving a name that the plain comparisons below can
  // match.
  if (repeating) name.remove_prefix(10);
  GradientKind kind;
  if (name == "linear-gradient") kind = GradientKind::Linear;
  else if (name == "radial-gradient") kind = GradientKind::Radial;
  else if (name == "conic-gradient") kind = GradientKind::Conic;
  else return std::nullopt;
  Gradient g = default_gradient(kind, repeating);
  const std::vector<std::string_view> pieces =
      split_top_level_commas(text.substr(open + 1, text.size() - open - 2));

  // The first piece: an optional interpolation clause and a configuration.
  std::optional<InterpolationMethod> method;
  std::string_view config_text = pieces[0];
  // Must outlive words, whose views point into it when a clause was cut out.
  std::string without_clause;  // the piece with its clause cut out, when it has one
  if (std::optional<Clause> clause = find_interpolation_clause(pieces[0])) {
    method = parse_interpolation_method(pieces[0].substr(clause->begin, clause->end - clause->begin));
    if (!method) return std::nullopt;
    without_clause = std::string(pieces[0].substr(0, clause->begin)) + " " +
                     std::string(pieces[0].substr(clause->end));
    config_text = without_clause;
  }
  const std::vector<std::string_view> words = split_top_level_whitespace(trim(config_text));
  bool valid = true;
  // A piece that held nothing but a clause leaves no words, so the defaults stand and the stops
  // start at the second piece.
  if (!words.empty()) {
    switch (g.kind) {
      case GradientKind::Linear: valid = read_linear(words, g); break;
      case GradientKind::Radial: valid = read_radial(words, g); break;
      case GradientKind::Conic: valid = read_conic(words, g); break;
      case GradientKind::LinearCorner: break;
    }
  }
  size_t first_stop = 1;
  if (!valid) {
    // A clause cannot be part of a colour stop, so the fallback below is open only to a piece
    // without one.
    if (method) return std::nullopt;
    // Not a configuration: the first piece is the first colour stop. Undo
    // whatever the failed configuration set.
    g = default_gradient(kind, repeating);
    first_stop = 0;
  }

  bool all_legacy = true;
  for (size_t i = first_stop; i < pieces.size(); ++i)
    if (!read_stops(pieces[i], g.kind, g.stops, all_legacy)) return std::nullopt;
  if (g.stops.empty()) return std::nullopt;
  // Doubling a lone stop gives the list two ends; as both have the same colour, the resolver
  // leaves them as they are.
  if (g.stops.size() == 1) g.stops.push_back(g.stops[0]);

  InterpolationMethod m;
  if (method) m = *method;
  else m = {all_legacy ? ColorSpace::Srgb : ColorSpace::Oklab, HueMethod::Unspecified};
  g.stops = resolve_gradient_stops(std::move(g.stops), m.space, m.hue);
  return g;
}

// Takes the list by value and returns either that list unchanged or a denser one. Declared stops
// keep their colours and order, with mixed stops inserted between them.
std::vector<GradientStop> resolve_gradient_stops(std::vector<GradientStop> stops,
                                                 ColorSpace space, HueMethod method) {
  if (stops.empty()) return stops;
  if (space == ColorSpace::Srgb && method == HueMethod::Unspecified) return stops;
  if (std::all_of(stops.begin(), stops.end(),
                  [&](const GradientStop& s) { return s.color == stops[0].color; }))
    return stops;

  // Missing positions can be filled in here only when no stop is a length, because relating pixels
  // to fractions needs the length of the gradient line.
  const bool fractional = std::all_of(stops.begin(), stops.end(), [](const GradientStop& s) {
    return s.kind == StopPosition::Fraction || s.kind == StopPosition::None;
  });
  if (fractional) {
    // https://www.w3.org/TR/css-images-4/#color-stop-fixup
    if (stops.front().kind == StopPosition::None) stops.front() = {StopPosition::Fraction, 0.0f, stops.front().color};
    if (stops.back().kind == StopPosition::None) stops.back() = {StopPosition::Fraction, 1.0f, stops.back().color};
    float largest = stops.front().position;
    size_t i = 0;
    while (i < stops.size()) {
      if (stops[i].kind != StopPosition::None) {
        // Positions may not run backwards: a stop at 0.3 after one at 0.6 is moved up to 0.6.
        stops[i].position = std::max(stops[i].position, largest);
        largest = stops[i].position;
        ++i;
        continue;
      }
      // Finds the next stop with a position. The scan needs no bounds check because the last stop
      // was given one above.
      size_t run_end = i;
      while (stops[run_end].kind == StopPosition::None) ++run_end;
      const float before = largest;
      const float after = std::max(stops[run_end].position, before);
      const size_t n = run_end - i + 1;
      for (size_t k = i; k < run_end; ++k) {
        stops[k].kind = StopPosition::Fraction;
        // Spreads the run evenly between its neighbours: two open stops between 0.2 and 0.8 give n
        // = 3 and land at 0.4 and 0.6.
        stops[k].position = before + (after - before) * float(k - i + 1) / float(n);
      }
      i = run_end;
    }
  }

  // Spaces or methods that involve hue are always split at least two levels deep, giving stops at
  // 1/4, 1/2 and 3/4 before the error test may end the splitting.
  const int min_depth =
      (space == ColorSpace::Oklch || space == ColorSpace::Hsl || method != HueMethod::Unspecified)
          ? 2
          : 0;
  std::vector<GradientStop> out;
  out.reserve(stops.size() * 4);
  for (size_t i = 0; i + 1 < stops.size(); ++i) {
    const GradientStop& a = stops[i];
    const GradientStop& b = stops[i + 1];
    out.push_back(a);
    // An open position remains only in lists with lengths; such a segment has no known extent to
    // divide, so just its ends are kept.
    if (a.kind == StopPosition::None || b.kind == StopPosition::None || a.color == b.color)
      continue;
    const bool a_fraction = a.kind == StopPosition::Fraction;
    const bool b_fraction = b.kind == StopPosition::Fraction;
    // Only ends on the same scale and in ascending order are split. Stops at one point form a hard
    // edge and pass through unchanged, as does a fraction next to a length.
    bool split = false;
    if (a_fraction && b_fraction) split = a.position < b.position;
    else if (!a_fraction && !b_fraction) split = comparable(a) < comparable(b);
    if (!split) continue;
    Mixer mix{space, method, to_space(a.color, space), to_space(b.color, space)};
    subdivide_gradient_segment(mix, a, b, a_fraction, 0.0f, 1.0f, a.color, b.color, 0, min_depth,
                               out);
  }
  // The loop emits only the left end of each segment, so the final stop is added here, once.
  out.push_back(stops.back());
  return out;
}

}  // namespace qel_core::css
