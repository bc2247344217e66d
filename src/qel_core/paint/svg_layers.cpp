#include "qel_core/paint/svg_layers.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <functional>
#include <limits>
#include <string>
#include <unordered_map>
#include <utility>
#include <span>

#include "os/codec/codec.h"
#include "os/codec/xml_tree.h"
#include "qel_core/paint/path_data.h"
#include "qel_core/paint/svg_images.h"
#include "qel_core/url/data_url.h"

namespace qel_core::paint::svg_estimate {

Transform Transform::operator*(const Transform& u) const {
  return {sx * u.sx + kx * u.ky, sx * u.kx + kx * u.sy, ky * u.sx + sy * u.ky,
          ky * u.kx + sy * u.sy, sx * u.tx + kx * u.ty + tx, ky * u.tx + sy * u.ty + ty};
}

std::optional<Rect> map_bounds(const Rect& r, const Transform& t) {
  double min_x = std::numeric_limits<double>::infinity(), min_y = min_x, max_x = -min_x, max_y = -min_x;
  for (const auto [x, y] : {std::pair{r.x, r.y}, {r.x + r.width, r.y}, {r.x, r.y + r.height},
                            {r.x + r.width, r.y + r.height}}) {
    const double px = t.sx * x + t.kx * y + t.tx, py = t.ky * x + t.sy * y + t.ty;
    min_x = std::min(min_x, px);
    max_x = std::max(max_x, px);
    min_y = std::min(min_y, py);
    max_y = std::max(max_y, py);
  }
  const auto w = static_cast<float>(max_x - min_x), h = static_cast<float>(max_y - min_y);
  if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h) || !std::isfinite(min_x) || !std::isfinite(min_y)) {
    return std::nullopt;
  }
  return Rect{static_cast<float>(min_x), static_cast<float>(min_y), w, h};
}

namespace {

using os::codec::XmlNode;
using os::codec::XmlTree;

constexpr std::string_view kSvgNs = "http://www.w3.org/2000/svg";
constexpr std::string_view kXlinkNs = "http://www.w3.org/1999/xlink";
constexpr LayerEstimate kFailed{false, 0};

// A maximum that ignores NaN.
double max_of(double a, double b) {
  if (std::isnan(a)) return b;
  if (std::isnan(b)) return a;
  return std::max(a, b);
}
// The first value when the limit is NaN.
double min_of(double v, double limit) { return std::isnan(limit) ? v : std::min(v, limit); }

bool visit(uint32_t& counter) { return ++counter <= kMaxVisits; }

LayerEstimate child_cost(const LayerTree& tree, uint32_t& counter, const Child& c, const Transform& t, double x,
                         double y) {
  switch (c.kind) {
    case ChildKind::group:
    case ChildKind::text: return group(tree, counter, c.index, t, x, y);
    case ChildKind::path: return path(tree, counter, tree.paths[c.index], t, x, y);
    case ChildKind::image: return {true, image(tree.images[c.index])};
  }
  return {};
}

// ---- Reading the document

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

std::optional<double> number(std::string_view s) {
  PathParser p{s};
  std::optional<float> v = next_path_number(p);
  return v ? std::optional<double>(*v) : std::nullopt;
}

// A declaration's value with its "!important" mark taken off.
struct Declared {
  std::string_view value;
  bool important = false;
};

Declared value_of(std::string_view v) {
  v = trim(v);
  if (const size_t bang = v.rfind('!'); bang != std::string_view::npos && trim(v.substr(bang + 1)) == "important") {
    return {trim(v.substr(0, bang)), true};
  }
  return {v, false};
}

// Whether a declared property's name is `name` (a lower-case name): the
// case of property names does not count.
bool same_name(std::string_view declared_name, std::string_view name) {
  return std::ranges::equal(declared_name, name, [](char a, char b) {
    return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
  });
}

// The last declaration of `name` in a declaration list ("a: b; c: d") of
// the given weight: marked "!important" or not.
std::optional<std::string_view> declared(std::string_view list, std::string_view name, bool important) {
  std::optional<std::string_view> found;
  while (!list.empty()) {
    const size_t semi = list.find(';');
    const std::string_view decl = list.substr(0, semi);
    const size_t colon = decl.find(':');
    if (colon != std::string_view::npos && same_name(trim(decl.substr(0, colon)), name)) {
      const Declared d = value_of(decl.substr(colon + 1));
      if (d.important == important) found = d.value;
    }
    if (semi == std::string_view::npos) break;
    list.remove_prefix(semi + 1);
  }
  return found;
}

// One rule of a style sheet, as the estimate reads it: the rightmost
// compound selector of each selector of its list (a type or "*", an id,
// classes; attribute selectors and pseudo-classes left out), so that a rule
// applies to at least every element it names, and its declarations.
struct SheetRule {
  struct Compound {
    std::string_view type, id;
    std::vector<std::string_view> classes;
    // Whether the compound is the whole selector, so that an element it
    // names is certainly named; and then its specificity.
    bool exact = true;
    uint32_t specificity = 0;
  };
  std::vector<Compound> selectors;
  std::string_view body;
  // A rule inside an at-rule (a media query, a feature test) may not apply.
  bool conditional = false;
};

// Where the bracketed part opening at `open` closes (its nesting kept),
// or the end of `s`.
size_t closing(std::string_view s, size_t open, char opener, char closer) {
  int depth = 0;
  for (size_t i = open; i < s.size(); ++i) {
    if (s[i] == opener) ++depth;
    if (s[i] == closer && --depth == 0) return i;
  }
  return s.size();
}
// The end of the parenthesised part opening at `open`.
size_t close_of(std::string_view s, size_t open) { return closing(s, open, '(', ')'); }

SheetRule::Compound compound_of(std::string_view selector) {
  SheetRule::Compound c;
  // The rightmost compound: after the last combinator or blank outside
  // parentheses.
  size_t cut = std::string_view::npos;
  for (size_t i = 0; i < selector.size(); ++i) {
    if (selector[i] == '(') i = close_of(selector, i);
    else if (std::string_view(" \t\r\n>+~").find(selector[i]) != std::string_view::npos) cut = i;
  }
  if (cut != std::string_view::npos) {
    selector.remove_prefix(cut + 1);
    c.exact = false;
  }
  if (selector.find_first_of("|\\") != std::string_view::npos) c.exact = false;
  size_t i = 0;
  auto name_end = [&](size_t from) {
    size_t j = from;
    while (j < selector.size() && std::string_view("#.[:(").find(selector[j]) == std::string_view::npos) ++j;
    return j;
  };
  size_t end = name_end(0);
  if (end > 0 && selector.substr(0, end) != "*") c.type = selector.substr(0, end);
  i = end;
  while (i < selector.size()) {
    const char mark = selector[i];
    if (mark == '[' || mark == ':' || mark == '(') {
      // Left out: the compound then names more elements than it does.
      c.exact = false;
      if (mark == '[') {
        const size_t close = selector.find(']', i);
        i = close == std::string_view::npos ? selector.size() : close + 1;
      } else if (mark == '(') {
        i = std::min(close_of(selector, i) + 1, selector.size());
      } else {
        i = name_end(i + 1);
      }
      continue;
    }
    end = name_end(i + 1);
    if (mark == '#') c.id = selector.substr(i + 1, end - i - 1);
    if (mark == '.') c.classes.push_back(selector.substr(i + 1, end - i - 1));
    i = end;
  }
  c.specificity = (c.id.empty() ? 0u : 1u << 16) + (static_cast<uint32_t>(c.classes.size()) << 8) + (c.type.empty() ? 0u : 1u);
  return c;
}

// The selectors of a list, split at its commas outside parentheses.
std::vector<SheetRule::Compound> selector_list(std::string_view list) {
  std::vector<SheetRule::Compound> out;
  size_t from = 0;
  for (size_t i = 0; i <= list.size(); ++i) {
    if (i < list.size() && list[i] == '(') {
      i = close_of(list, i);
      continue;
    }
    if (i < list.size() && list[i] != ',') continue;
    const std::string_view one = trim(list.substr(from, std::min(i, list.size()) - from));
    if (!one.empty()) out.push_back(compound_of(one));
    from = i + 1;
  }
  return out;
}

// The rules of a style sheet's text (its comments taken out), in order;
// the rules inside an at-rule's block are read as conditional, other
// at-rules passed over.
void sheet_rules(std::string_view css, bool conditional, std::vector<SheetRule>& rules) {
  std::string_view rest = css;
  while (true) {
    const size_t open = rest.find('{');
    if (open == std::string_view::npos) break;
    std::string_view prelude = rest.substr(0, open);
    // Statement at-rules ("@import ...;") end at their semicolon.
    while (trim(prelude).starts_with('@')) {
      const size_t semi = prelude.find(';');
      if (semi == std::string_view::npos) break;
      prelude.remove_prefix(semi + 1);
    }
    prelude = trim(prelude);
    const size_t close = closing(rest, open, '{', '}');
    const std::string_view body = rest.substr(open + 1, close - std::min(close, open + 1));
    rest = close >= rest.size() ? std::string_view() : rest.substr(close + 1);
    if (prelude.starts_with('@')) {
      if (body.find('{') != std::string_view::npos) sheet_rules(body, true, rules);
      continue;
    }
    if (prelude.empty()) continue;
    SheetRule rule;
    rule.selectors = selector_list(prelude);
    rule.body = body;
    rule.conditional = conditional;
    rules.push_back(std::move(rule));
  }
}

// A style sheet's text without its comments.
std::string without_comments(std::string_view css) {
  std::string out;
  out.reserve(css.size());
  while (!css.empty()) {
    const size_t start = css.find("/*");
    out.append(css.substr(0, start));
    if (start == std::string_view::npos) break;
    const size_t end = css.find("*/", start + 2);
    if (end == std::string_view::npos) break;
    out.push_back(' ');
    css.remove_prefix(end + 2);
  }
  return out;
}

// The next name of a class attribute's list, taken off `rest`; empty at
// its end.
std::string_view next_class(std::string_view& rest) {
  const size_t at = rest.find_first_not_of(" \t\r\n");
  if (at == std::string_view::npos) {
    rest = {};
    return {};
  }
  rest.remove_prefix(at);
  const size_t end = std::min(rest.find_first_of(" \t\r\n"), rest.size());
  const std::string_view name = rest.substr(0, end);
  rest.remove_prefix(end);
  return name;
}

bool matches(const SheetRule::Compound& c, const XmlNode& e) {
  if (!c.type.empty() && c.type != e.name) return false;
  if (!c.id.empty()) {
    const std::string* id = e.attribute("id");
    if (!id || *id != c.id) return false;
  }
  if (c.classes.empty()) return true;
  const std::string* names = e.attribute("class");
  if (!names) return false;
  return std::ranges::all_of(c.classes, [&](std::string_view wanted) {
    std::string_view rest = *names;
    for (std::string_view name = next_class(rest); !name.empty(); name = next_class(rest)) {
      if (name == wanted) return true;
    }
    return false;
  });
}

double length(const XmlNode& e, std::string_view name, double fallback = 0) {
  const std::string* v = e.attribute(name);
  if (!v) return fallback;
  return number(*v).value_or(fallback);
}

// The id of "url(#id)", quotes allowed; none for anything else.
std::optional<std::string_view> url_id(std::string_view v) {
  v = trim(v);
  if (!v.starts_with("url(")) return std::nullopt;
  const size_t close = v.find(')');
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view inner = trim(v.substr(4, close - 4));
  if (inner.size() >= 2 && (inner.front() == '"' || inner.front() == '\'') && inner.back() == inner.front()) {
    inner = inner.substr(1, inner.size() - 2);
  }
  if (!inner.starts_with('#')) return std::nullopt;
  return inner.substr(1);
}

const std::string* href_of(const XmlNode& e) {
  if (const std::string* h = e.attribute("href")) return h;
  return e.attribute("href", kXlinkNs);
}

// https://www.w3.org/TR/SVG11/coords.html#TransformAttribute
Transform parse_transform(std::string_view s) {
  Transform out;
  size_t at = 0;
  while (at < s.size()) {
    const size_t open = s.find('(', at);
    if (open == std::string_view::npos) break;
    const size_t close = s.find(')', open);
    if (close == std::string_view::npos) break;
    std::string_view name = trim(s.substr(at, open - at));
    while (!name.empty() && name.front() == ',') name = trim(name.substr(1));
    PathParser p{s.substr(open + 1, close - open - 1)};
    double v[6] = {0, 0, 0, 0, 0, 0};
    size_t n = 0;
    while (n < 6) {
      std::optional<float> x = next_path_number(p);
      if (!x) break;
      v[n++] = *x;
    }
    Transform t;
    constexpr double kRadians = 3.14159265358979323846 / 180;
    if (name == "matrix" && n == 6) t = {v[0], v[2], v[1], v[3], v[4], v[5]};
    else if (name == "translate" && n >= 1) t = Transform::translate(v[0], n >= 2 ? v[1] : 0);
    else if (name == "scale" && n >= 1) t = Transform::scale(v[0], n >= 2 ? v[1] : v[0]);
    else if (name == "rotate" && n >= 1) {
      const double c = std::cos(v[0] * kRadians), sn = std::sin(v[0] * kRadians);
      t = {c, -sn, sn, c, 0, 0};
      if (n >= 3) t = Transform::translate(v[1], v[2]) * t * Transform::translate(-v[1], -v[2]);
    } else if (name == "skewX" && n >= 1) t = {1, std::tan(v[0] * kRadians), 0, 1, 0, 0};
    else if (name == "skewY" && n >= 1) t = {1, 0, std::tan(v[0] * kRadians), 1, 0, 0};
    out = out * t;
    at = close + 1;
  }
  return out;
}

std::optional<Rect> unite(const std::optional<Rect>& a, const std::optional<Rect>& b) {
  if (!a) return b;
  if (!b) return a;
  const float x0 = std::min(a->x, b->x), y0 = std::min(a->y, b->y);
  const float x1 = std::max(a->x + a->width, b->x + b->width), y1 = std::max(a->y + a->height, b->y + b->height);
  return Rect{x0, y0, x1 - x0, y1 - y0};
}

// Bounds of a set of points; a line or a point has none of its own area but
// still bounds its group, so sides of 0 are kept here.
struct PointBounds {
  double x0 = std::numeric_limits<double>::infinity(), y0 = x0, x1 = -x0, y1 = -x0;
  void take(double x, double y) {
    x0 = std::min(x0, x), y0 = std::min(y0, y), x1 = std::max(x1, x), y1 = std::max(y1, y);
  }
  std::optional<Rect> rect() const {
    if (!(x1 >= x0) || !(y1 >= y0)) return std::nullopt;
    return Rect{static_cast<float>(x0), static_cast<float>(y0), static_cast<float>(x1 - x0), static_cast<float>(y1 - y0)};
  }
};

std::optional<Rect> shape_bounds(const XmlNode& e) {
  PointBounds b;
  if (e.name == "rect" || e.name == "image") {
    const double x = length(e, "x"), y = length(e, "y"), w = length(e, "width"), h = length(e, "height");
    if (!(w > 0) || !(h > 0)) return std::nullopt;
    return Rect{static_cast<float>(x), static_cast<float>(y), static_cast<float>(w), static_cast<float>(h)};
  }
  if (e.name == "circle" || e.name == "ellipse") {
    const double cx = length(e, "cx"), cy = length(e, "cy");
    const double rx = e.name == "circle" ? length(e, "r") : length(e, "rx");
    const double ry = e.name == "circle" ? rx : length(e, "ry");
    if (!(rx > 0) || !(ry > 0)) return std::nullopt;
    return Rect{static_cast<float>(cx - rx), static_cast<float>(cy - ry), static_cast<float>(2 * rx),
                static_cast<float>(2 * ry)};
  }
  if (e.name == "line") {
    b.take(length(e, "x1"), length(e, "y1"));
    b.take(length(e, "x2"), length(e, "y2"));
  } else if (e.name == "polyline" || e.name == "polygon") {
    const std::string* points = e.attribute("points");
    PathParser p{points ? std::string_view(*points) : std::string_view()};
    while (true) {
      std::optional<float> x = next_path_number(p), y = next_path_number(p);
      if (!x || !y) break;
      b.take(*x, *y);
    }
  } else if (e.name == "path") {
    const std::string* d = e.attribute("d");
    for (const PathOp& op : parse_path_data(d ? std::string_view(*d) : std::string_view())) {
      for (size_t k = 0; k + 1 < op.count(); k += 2) b.take(op.coords[k], op.coords[k + 1]);
    }
  }
  return b.rect();
}

// The viewBox of an element (four numbers, the sides above 0); none for
// any other value.
std::optional<Rect> view_box(const XmlNode& e) {
  const std::string* v = e.attribute("viewBox");
  if (!v) return std::nullopt;
  PathParser p{*v};
  std::optional<float> x = next_path_number(p), y = next_path_number(p), w = next_path_number(p),
                       h = next_path_number(p);
  if (!x || !y || !w || !h || !(*w > 0) || !(*h > 0)) return std::nullopt;
  return Rect{*x, *y, *w, *h};
}

// How a nested `svg` element maps its viewBox onto its viewport (width and
// height, the viewBox's own size for a side not given as a length):
// uniformly and centred, or stretched with preserveAspectRatio "none".
Transform view_box_transform(const XmlNode& e, const Rect& box) {
  auto side = [&](std::string_view name, double fallback) {
    const std::string* v = e.attribute(name);
    if (!v || trim(*v).ends_with('%')) return fallback;
    const std::optional<double> n = number(*v);
    return n && *n > 0 ? *n : fallback;
  };
  const double w = side("width", box.width), h = side("height", box.height);
  double sx = w / box.width, sy = h / box.height;
  double tx = 0, ty = 0;
  const std::string* aspect = e.attribute("preserveAspectRatio");
  if (!aspect || !trim(*aspect).starts_with("none")) {
    const bool slice = aspect && aspect->find("slice") != std::string::npos;
    const double s = slice ? std::max(sx, sy) : std::min(sx, sy);
    tx = (w - box.width * s) / 2;
    ty = (h - box.height * s) / 2;
    sx = sy = s;
  }
  return Transform::translate(tx, ty) * Transform::scale(sx, sy) * Transform::translate(-box.x, -box.y);
}

bool is_shape(std::string_view n) {
  return n == "rect" || n == "circle" || n == "ellipse" || n == "line" || n == "polyline" || n == "polygon" ||
         n == "path";
}
bool is_container(std::string_view n) { return n == "svg" || n == "g" || n == "a" || n == "switch"; }

size_t utf8_chars(std::string_view s) {
  return static_cast<size_t>(std::ranges::count_if(s, [](char c) { return (static_cast<uint8_t>(c) & 0xC0) != 0x80; }));
}

struct IdHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

class Builder {
 public:
  explicit Builder(const XmlTree& doc) : doc_(doc), active_(doc.nodes.size(), 0), built_(doc.nodes.size()) {
    for (uint32_t i = 0; i < doc.nodes.size(); ++i) {
      const XmlNode& n = doc.nodes[i];
      if (n.kind != XmlNode::Kind::element) continue;
      if (const std::string* id = n.attribute("id")) ids_.try_emplace(*id, i);
      // The text of every style sheet, its rules in document order.
      if (n.name == "style" && n.ns == kSvgNs) {
        for (uint32_t c : n.children) {
          if (doc.nodes[c].kind != XmlNode::Kind::text) continue;
          sheet_rules(sheets_.emplace_back(without_comments(doc.nodes[c].text)), false, rules_);
        }
      }
    }
    // Each rule is filed under one name of each of its compounds (its id,
    // else its first class, else its type), so that an element looks only
    // at the rules that may name it.
    for (uint32_t r = 0; r < rules_.size(); ++r) {
      for (const SheetRule::Compound& c : rules_[r].selectors) {
        std::vector<uint32_t>& list = !c.id.empty()        ? rules_by_id_[c.id]
                                      : !c.classes.empty() ? rules_by_class_[c.classes.front()]
                                      : !c.type.empty()    ? rules_by_type_[c.type]
                                                           : rules_for_all_;
        if (list.empty() || list.back() != r) list.push_back(r);
      }
    }
  }

  LayerTree build() {
    tree_.groups.emplace_back();  // the root
    const uint32_t root = doc_.root();
    if (root != XmlNode::kNone) {
      if (std::optional<Child> c = element(root)) add_child(0, *c);
    }
    tree_.root = 0;
    return std::move(tree_);
  }

 private:
  // The values of a property an element may take, the one it takes when
  // the document's rules are all known to apply first: its `style`
  // attribute's and the matching rules' in the order of the cascade
  // (weight, then specificity, then order), down to the first that
  // certainly applies, then its attribute. A rule whose selector the
  // estimate reads only in part, or inside an at-rule, may or may not
  // apply, so it never hides the values below it.
  std::vector<std::string_view> candidates(const XmlNode& e, std::string_view name) const {
    std::vector<std::string_view> out;
    const std::string* style = e.attribute("style");
    const std::vector<NamedRule>& named = rules_naming(e);
    for (const bool important : {true, false}) {
      if (style) {
        if (std::optional<std::string_view> found = declared(*style, name, important)) {
          out.push_back(*found);
          return out;
        }
      }
      for (const NamedRule& r : named) {
        if (std::optional<std::string_view> found = declared(rules_[r.rule].body, name, important)) {
          out.push_back(*found);
          if (r.certain) return out;
        }
      }
    }
    if (const std::string* v = e.attribute(name)) out.push_back(trim(*v));
    return out;
  }

  // The value a property most likely takes (the first of its candidates).
  std::optional<std::string_view> prop(const XmlNode& e, std::string_view name) const {
    const std::vector<std::string_view> values = candidates(e, name);
    if (values.empty()) return std::nullopt;
    return values.front();
  }

  // A rule naming an element, with where it stands in the cascade among the
  // element's: a rule not certain to apply is taken as the most specific.
  struct NamedRule {
    uint64_t rank;
    uint32_t rule;
    bool certain;
  };

  // The rules whose selectors name the element, the first in the cascade
  // first; kept for the element asked of last, whose properties are read
  // one after another.
  const std::vector<NamedRule>& rules_naming(const XmlNode& e) const {
    if (named_for_ == &e) return named_;
    named_for_ = &e;
    named_.clear();
    if (rules_.empty()) return named_;
    std::vector<uint32_t>& found = found_;
    found.clear();
    auto add = [&](const auto& index, std::string_view key) {
      if (const auto it = index.find(key); it != index.end()) found.insert(found.end(), it->second.begin(), it->second.end());
    };
    if (const std::string* id = e.attribute("id")) add(rules_by_id_, *id);
    if (const std::string* names = e.attribute("class")) {
      std::string_view rest = *names;
      for (std::string_view name = next_class(rest); !name.empty(); name = next_class(rest)) add(rules_by_class_, name);
    }
    add(rules_by_type_, e.name);
    found.insert(found.end(), rules_for_all_.begin(), rules_for_all_.end());
    std::ranges::sort(found);
    found.erase(std::unique(found.begin(), found.end()), found.end());
    for (const uint32_t r : found) {
      const SheetRule& rule = rules_[r];
      bool any = false, certain = !rule.conditional;
      uint32_t specificity = 0;
      for (const SheetRule::Compound& c : rule.selectors) {
        if (!matches(c, e)) continue;
        any = true;
        certain = certain && c.exact;
        specificity = std::max(specificity, c.specificity);
      }
      if (!any) continue;
      const uint64_t rank = (uint64_t{certain ? specificity : UINT32_MAX} << 32) | r;
      named_.push_back({rank, r, certain});
    }
    std::ranges::sort(named_, std::greater<>(), &NamedRule::rank);
    return named_;
  }

  const XmlNode* by_id(std::string_view id, std::string_view name) const {
    auto it = ids_.find(id);
    if (it == ids_.end()) return nullptr;
    const XmlNode& n = doc_.nodes[it->second];
    return n.ns == kSvgNs && (name.empty() || n.name == name) ? &n : nullptr;
  }
  uint32_t index_of(const XmlNode& n) const { return static_cast<uint32_t>(&n - doc_.nodes.data()); }
  bool enter(uint32_t index) { return !std::exchange(active_[index], 1); }
  void leave(uint32_t index) { active_[index] = 0; }

  uint32_t new_group() {
    tree_.groups.emplace_back();
    return static_cast<uint32_t>(tree_.groups.size() - 1);
  }

  // Adds a child and widens the group's box by the child's.
  void add_child(uint32_t g, const Child& c) {
    std::optional<Rect> box;
    switch (c.kind) {
      case ChildKind::group:
      case ChildKind::text: {
        const Group& child = tree_.groups[c.index];
        if (child.layer_box) box = map_bounds(*child.layer_box, child.transform);
        break;
      }
      case ChildKind::path:
      case ChildKind::image: box = pending_box_; break;
    }
    tree_.groups[g].children.push_back(c);
    tree_.groups[g].layer_box = unite(tree_.groups[g].layer_box, box);
  }

  // The element's properties that decide its layer, on group g. A guard
  // must not count low: every value the element may take is counted (the
  // most costly of them decides), since the estimate cannot tell which of
  // several rules that may apply the renderer applies.
  void layer_properties(const XmlNode& e, uint32_t g) {
    for (const std::string_view v : candidates(e, "opacity")) {
      const std::optional<double> o = number(v);
      const float opacity = o ? static_cast<float>(v.ends_with('%') ? *o / 100 : *o) : 1.0f;
      if (opacity != 1.0f) tree_.groups[g].opacity = opacity;
    }
    for (const std::string_view v : candidates(e, "isolation")) {
      if (v == "isolate") tree_.groups[g].isolate = true;
    }
    for (const std::string_view v : candidates(e, "mix-blend-mode")) {
      if (v != "normal" && !v.empty()) tree_.groups[g].normal_blend = false;
    }
    chain_candidates(e, "clip-path", g, &Group::clip_path, tree_.clip_paths, &ClipPath::clip_path, &Builder::clip_of);
    chain_candidates(e, "mask", g, &Group::mask, tree_.masks, &Mask::mask, &Builder::mask_of);
    // Each filter the element may take is a layer of its own; the group
    // costs the largest.
    for (const std::string_view v : candidates(e, "filter")) {
      if (auto id = url_id(v)) filter_of(*id, g);
    }
  }

  // Each clip path (or mask) the element's `name` may refer to, made by
  // `make`, on group g: more than one are chained, each applied after the
  // one before, which costs at least as much as any of them.
  template <typename Link>
  void chain_candidates(const XmlNode& e, std::string_view name, uint32_t g, int32_t Group::*head,
                        std::vector<Link>& links, int32_t Link::*next, int32_t (Builder::*make)(std::string_view)) {
    for (const std::string_view v : candidates(e, name)) {
      const std::optional<std::string_view> id = url_id(v);
      const int32_t made = id ? (this->*make)(*id) : kNone;
      if (made == kNone) continue;
      int32_t* last = &(tree_.groups[g].*head);
      while (*last != kNone) last = &(links[static_cast<size_t>(*last)].*next);
      *last = made;
    }
  }

  // A group for the element's own transform and layer, holding `inner`.
  // Each element's group is built once; every `use` of it refers to that
  // group, so the tree grows with the document, not with its expansion.
  std::optional<Child> element(uint32_t index) {
    const XmlNode& e = doc_.nodes[index];
    if (e.kind != XmlNode::Kind::element || e.ns != kSvgNs) return std::nullopt;
    if (built_[index]) return *built_[index];
    if (!enter(index)) return std::nullopt;  // refers back into itself
    std::optional<Child> out = element_inner(e);
    active_[index] = 0;
    built_[index] = out;
    return out;
  }

  std::optional<Child> element_inner(const XmlNode& e) {
    const bool container = is_container(e.name), shape = is_shape(e.name);
    if (!container && !shape && e.name != "use" && e.name != "text" && e.name != "image") return std::nullopt;
    const uint32_t g = new_group();
    Transform t;
    if (const std::string* tr = e.attribute("transform")) t = parse_transform(*tr);
    if (e.name == "use" || (e.name == "svg" && e.parent != XmlNode::kNone)) {
      t = t * Transform::translate(length(e, "x"), length(e, "y"));
    }
    if (e.name == "svg" && e.parent != XmlNode::kNone) {
      if (std::optional<Rect> box = view_box(e)) t = t * view_box_transform(e, *box);
    }
    tree_.groups[g].transform = t;
    if (container) {
      for (uint32_t c : e.children) {
        if (std::optional<Child> child = element(c)) add_child(g, *child);
      }
    } else if (e.name == "use") {
      const std::string* href = href_of(e);
      if (href && href->starts_with('#')) {
        if (const XmlNode* target = by_id(std::string_view(*href).substr(1), {})) {
          if (target->name == "symbol") {
            if (enter(index_of(*target))) {
              for (uint32_t c : target->children) {
                if (std::optional<Child> child = element(c)) add_child(g, *child);
              }
              leave(index_of(*target));
            }
          } else if (std::optional<Child> child = element(index_of(*target))) {
            add_child(g, *child);
          }
        }
      }
    } else if (shape) {
      const std::optional<Rect> box = shape_bounds(e);
      pending_box_ = box;  // the box a pattern's object units refer to
      Path p;
      if (auto v = prop(e, "fill")) {
        if (auto id = url_id(*v)) p.fill_pattern = pattern_of(*id);
      }
      if (auto v = prop(e, "stroke")) {
        if (auto id = url_id(*v)) p.stroke_pattern = pattern_of(*id);
      }
      tree_.paths.push_back(p);
      // The layer reaches past the outline by half the stroke's width.
      pending_box_ = box;
      if (const double reach = stroke_reach(e); box && reach > 0) {
        pending_box_ = Rect{static_cast<float>(box->x - reach), static_cast<float>(box->y - reach),
                            static_cast<float>(box->width + 2 * reach), static_cast<float>(box->height + 2 * reach)};
      }
      add_child(g, {ChildKind::path, static_cast<uint32_t>(tree_.paths.size() - 1)});
    } else if (e.name == "image") {
      const std::string* href = href_of(e);
      // The href is read once: its type and its bytes.
      std::optional<url::DataUrl> data = href ? data_href(*href) : std::nullopt;
      const std::string media_type = data ? media_type_of(*data) : std::string();
      Image image;
      if (media_type == kSvgImageType) {
        // A nested document costs more than any budget: the document
        // holding it is refused.
        image.kind = ImageKind::svg;
      } else {
        if (!data || !is_drawable_image_type(media_type)) return Child{ChildKind::group, g};
        const std::string_view type = data->media_type;
        image.kind = type.find("gif") != std::string_view::npos    ? ImageKind::gif
                     : type.find("webp") != std::string_view::npos ? ImageKind::webp
                     : type.find("png") != std::string_view::npos  ? ImageKind::png
                                                                   : ImageKind::jpeg;
        image.bytes = std::move(data->body);
      }
      tree_.images.push_back(std::move(image));
      pending_box_ = shape_bounds(e);
      add_child(g, {ChildKind::image, static_cast<uint32_t>(tree_.images.size() - 1)});
    } else {  // text: one flattened group as large as its font size by its characters
      const uint32_t flat = new_group();
      const double size = font_size(e);
      const size_t chars = text_chars(e);
      if (chars > 0 && size > 0) {
        tree_.groups[flat].layer_box = Rect{static_cast<float>(length(e, "x")), static_cast<float>(length(e, "y") - size),
                                            static_cast<float>(size * chars), static_cast<float>(size)};
      }
      add_child(g, {ChildKind::text, flat});
    }
    layer_properties(e, g);
    // A filtered group's layer covers the filter's region too.
    for (const Filter& f : tree_.groups[g].filters) tree_.groups[g].layer_box = unite(tree_.groups[g].layer_box, f.region);
    return Child{ChildKind::group, g};
  }

  // Half the width of the stroke a shape draws (stroke and stroke-width
  // inherited, the width 1 by default); 0 without a stroke or with "none".
  double stroke_reach(const XmlNode& e) const {
    std::optional<std::string_view> stroke, width;
    for (uint32_t at = index_of(e); at != XmlNode::kNone; at = doc_.nodes[at].parent) {
      if (!stroke) stroke = prop(doc_.nodes[at], "stroke");
      if (!width) width = prop(doc_.nodes[at], "stroke-width");
    }
    if (!stroke || stroke->empty() || *stroke == "none") return 0;
    const double w = width ? number(*width).value_or(1) : 1;
    return w > 0 ? w / 2 : 0;
  }

  double font_size(const XmlNode& e) const {
    for (uint32_t at = index_of(e); at != XmlNode::kNone; at = doc_.nodes[at].parent) {
      if (auto v = prop(doc_.nodes[at], "font-size")) {
        if (std::optional<double> n = number(*v)) return *n;
      }
    }
    return 16;
  }
  size_t text_chars(const XmlNode& e) const {
    size_t chars = 0;
    for (uint32_t c : e.children) {
      const XmlNode& n = doc_.nodes[c];
      chars += n.kind == XmlNode::Kind::text ? utf8_chars(n.text) : text_chars(n);
    }
    return chars;
  }

  // A resource's children as one group in its own space.
  uint32_t content_group(const XmlNode& e) {
    const uint32_t g = new_group();
    for (uint32_t c : e.children) {
      if (std::optional<Child> child = element(c)) add_child(g, *child);
    }
    return g;
  }

  int32_t clip_of(std::string_view id) {
    const XmlNode* c = by_id(id, "clipPath");
    if (!c || !enter(index_of(*c))) return kNone;
    ClipPath clip;
    if (const std::string* tr = c->attribute("transform")) clip.transform = parse_transform(*tr);
    clip.root = content_group(*c);
    if (auto v = prop(*c, "clip-path")) {
      if (auto inner = url_id(*v)) clip.clip_path = clip_of(*inner);
    }
    leave(index_of(*c));
    tree_.clip_paths.push_back(clip);
    return static_cast<int32_t>(tree_.clip_paths.size() - 1);
  }

  int32_t mask_of(std::string_view id) {
    const XmlNode* m = by_id(id, "mask");
    if (!m || !enter(index_of(*m))) return kNone;
    Mask mask;
    mask.root = content_group(*m);
    if (auto v = prop(*m, "mask")) {
      if (auto inner = url_id(*v)) mask.mask = mask_of(*inner);
    }
    leave(index_of(*m));
    tree_.masks.push_back(mask);
    return static_cast<int32_t>(tree_.masks.size() - 1);
  }

  int32_t pattern_of(std::string_view id) {
    const XmlNode* p = by_id(id, "pattern");
    if (!p || !enter(index_of(*p))) return kNone;
    Pattern pattern;
    if (const std::string* tr = p->attribute("patternTransform")) pattern.transform = parse_transform(*tr);
    double w = length(*p, "width"), h = length(*p, "height");
    // In the default object units the tile is a fraction of the shape's box.
    const std::string* units = p->attribute("patternUnits");
    if ((!units || *units != "userSpaceOnUse") && pending_box_) {
      w *= pending_box_->width;
      h *= pending_box_->height;
    }
    pattern.tile = {0, 0, static_cast<float>(w), static_cast<float>(h)};
    pattern.root = content_group(*p);
    leave(index_of(*p));
    tree_.patterns.push_back(pattern);
    return static_cast<int32_t>(tree_.patterns.size() - 1);
  }

  void filter_of(std::string_view id, uint32_t g) {
    const XmlNode* f = by_id(id, "filter");
    if (!f || !enter(index_of(*f))) return;
    Filter filter;
    const std::optional<Rect> box = tree_.groups[g].layer_box;
    const std::string* units = f->attribute("filterUnits");
    if (units && *units == "userSpaceOnUse") {
      filter.region = Rect{static_cast<float>(length(*f, "x")), static_cast<float>(length(*f, "y")),
                           static_cast<float>(length(*f, "width")), static_cast<float>(length(*f, "height"))};
    } else if (box) {
      // Fractions of the box, by default 10% beyond it on every side.
      const auto part = [&](std::string_view name, double fallback) {
        const std::string* v = f->attribute(name);
        if (!v) return fallback;
        std::optional<double> n = number(*v);
        if (!n) return fallback;
        return trim(*v).ends_with('%') ? *n / 100 : *n;
      };
      filter.region = Rect{static_cast<float>(box->x + part("x", -0.1) * box->width),
                           static_cast<float>(box->y + part("y", -0.1) * box->height),
                           static_cast<float>(part("width", 1.2) * box->width),
                           static_cast<float>(part("height", 1.2) * box->height)};
    }
    for (uint32_t c : f->children) {
      const XmlNode& primitive = doc_.nodes[c];
      if (primitive.kind != XmlNode::Kind::element) continue;
      ++filter.primitives;
      if (primitive.name != "feImage") continue;
      const std::string* href = href_of(primitive);
      if (!href || !href->starts_with('#')) continue;
      if (const XmlNode* target = by_id(std::string_view(*href).substr(1), {})) {
        const uint32_t root = new_group();
        if (std::optional<Child> child = element(index_of(*target))) add_child(root, *child);
        filter.image_roots.push_back(root);
      }
    }
    leave(index_of(*f));
    tree_.groups[g].filters.push_back(std::move(filter));
  }

  const XmlTree& doc_;
  std::unordered_map<std::string, uint32_t, IdHash, std::equal_to<>> ids_;
  std::vector<SheetRule> rules_;
  // The rules by the name each compound is filed under; those of compounds
  // that name nothing apply to every element.
  std::unordered_map<std::string_view, std::vector<uint32_t>> rules_by_id_, rules_by_class_, rules_by_type_;
  std::vector<uint32_t> rules_for_all_;
  // The style sheets' texts the rules refer into.
  std::deque<std::string> sheets_;
  mutable const XmlNode* named_for_ = nullptr;
  mutable std::vector<NamedRule> named_;
  mutable std::vector<uint32_t> found_;
  // Per node: whether it is being built (a reference back into it refers
  // to nothing), and what it was built into.
  std::vector<uint8_t> active_;
  std::vector<std::optional<std::optional<Child>>> built_;
  std::optional<Rect> pending_box_;
  LayerTree tree_;
};

// The first frame's size of a GIF: the image descriptor after the header,
// the global colour table and any extensions.
std::optional<std::pair<uint32_t, uint32_t>> gif_first_frame(std::span<const uint8_t> b) {
  if (b.size() < 13 || std::string_view(reinterpret_cast<const char*>(b.data()), 3) != "GIF") return std::nullopt;
  size_t at = 13;
  if (b[10] & 0x80) at += 3u << ((b[10] & 7) + 1);
  while (at < b.size()) {
    if (b[at] == 0x2C) {
      if (at + 9 > b.size()) return std::nullopt;
      return std::pair{uint32_t{b[at + 5]} | uint32_t{b[at + 6]} << 8, uint32_t{b[at + 7]} | uint32_t{b[at + 8]} << 8};
    }
    if (b[at] != 0x21 || at + 2 > b.size()) return std::nullopt;
    at += 2;  // the introducer and the label, then sub-blocks up to an empty one
    while (at < b.size() && b[at] != 0) at += size_t{b[at]} + 1;
    ++at;
  }
  return std::nullopt;
}

}  // namespace

LayerTree build_layer_tree(const XmlTree& document) { return Builder(document).build(); }

LayerEstimate nodes(const LayerTree& tree, uint32_t& counter, uint32_t g, const Transform& t, double x, double y) {
  double cost = 0;
  for (const Child& c : tree.groups[g].children) {
    if (!visit(counter)) return kFailed;
    const LayerEstimate e = child_cost(tree, counter, c, t, x, y);
    if (!e.ok) return kFailed;
    cost = max_of(cost, e.cost);
  }
  return {true, cost};
}

LayerEstimate group(const LayerTree& tree, uint32_t& counter, uint32_t index, const Transform& t, double x, double y) {
  const Group& g = tree.groups[index];
  const Transform inner_t = t * g.transform;
  const bool plain = g.opacity == 1.0f && !g.isolate && g.clip_path == kNone && g.mask == kNone && g.filters.empty() &&
                     g.normal_blend;
  if (plain) return nodes(tree, counter, index, inner_t, x, y);
  const std::optional<Rect> bounds = g.layer_box ? map_bounds(*g.layer_box, inner_t) : std::nullopt;
  if (!bounds) return {true, 0};
  const double w = std::ceil(bounds->width), h = std::ceil(bounds->height);
  LayerEstimate inner = nodes(tree, counter, index, inner_t, x, y);
  if (!inner.ok) return kFailed;
  const double area = min_of(w + 4, x) * min_of(h + 4, y);
  const Transform scale_only = Transform::scale(std::hypot(inner_t.sx, inner_t.kx), std::hypot(inner_t.ky, inner_t.sy));
  for (const Filter& f : g.filters) {
    const std::optional<Rect> region = f.region ? map_bounds(*f.region, inner_t) : std::nullopt;
    if (!region) continue;
    const double fw = std::ceil(region->width) + 1, fh = std::ceil(region->height) + 1;
    double images = 0;
    for (uint32_t root : f.image_roots) {
      const LayerEstimate e = nodes(tree, counter, root, scale_only, fw, fh);
      if (!e.ok) return kFailed;
      images = max_of(images, e.cost);
    }
    inner.cost = max_of(inner.cost, (f.primitives + 2.0) * max_of(fw * fh, area) + images);
  }
  if (g.clip_path != kNone) {
    const LayerEstimate e = clip_path(tree, counter, static_cast<uint32_t>(g.clip_path), inner_t, area, x, y);
    if (!e.ok) return kFailed;
    inner.cost = max_of(inner.cost, e.cost);
  }
  if (g.mask != kNone) {
    const LayerEstimate e = mask(tree, counter, static_cast<uint32_t>(g.mask), inner_t, area, x, y);
    if (!e.ok) return kFailed;
    inner.cost = max_of(inner.cost, e.cost);
  }
  return {true, area + inner.cost};
}

LayerEstimate path(const LayerTree& tree, uint32_t& counter, const Path& p, const Transform& t, double x, double y) {
  double cost = 0;
  for (int32_t index : {p.fill_pattern, p.stroke_pattern}) {
    if (index == kNone) continue;
    const Pattern& pattern = tree.patterns[static_cast<size_t>(index)];
    const Transform tt = t * pattern.transform;
    const double fx = std::hypot(tt.sx, tt.kx), fy = std::hypot(tt.ky, tt.sy);
    const LayerEstimate sub = nodes(tree, counter, pattern.root, Transform::scale(fx, fy), x, y);
    if (!sub.ok) return kFailed;
    const double tile = std::round(pattern.tile.width * fx) * std::round(pattern.tile.height * fy);
    cost = max_of(cost, tile + sub.cost);
  }
  return {true, cost};
}

double image(const Image& im) {
  switch (im.kind) {
    case ImageKind::svg: return std::numeric_limits<double>::max();
    case ImageKind::gif: {
      const auto frame = gif_first_frame(im.bytes);
      return frame ? double{frame->first} * frame->second * 9 * 0.25 : 0;
    }
    default: {
      const std::optional<os::draw::SizeU> size = os::codec::probe_size(im.bytes);
      return size ? double{size->width} * size->height : 0;
    }
  }
}

LayerEstimate clip_path(const LayerTree& tree, uint32_t& counter, uint32_t index, const Transform& t, double area,
                        double x, double y) {
  const ClipPath& c = tree.clip_paths[index];
  const LayerEstimate root = clip_nodes(tree, counter, c.root, t * c.transform, area, x, y);
  if (!root.ok) return kFailed;
  double nested = 0;
  if (c.clip_path != kNone) {
    const LayerEstimate e = clip_path(tree, counter, static_cast<uint32_t>(c.clip_path), t, area, x, y);
    if (!e.ok) return kFailed;
    nested = e.cost;
  }
  return {true, max_of(root.cost, nested) + 1.25 * area};
}

LayerEstimate mask(const LayerTree& tree, uint32_t& counter, uint32_t index, const Transform& t, double area, double x,
                   double y) {
  const Mask& m = tree.masks[index];
  // An empty mask hides all; one it is chained to may not.
  if (tree.groups[m.root].children.empty() && m.mask == kNone) return {true, 0};
  const LayerEstimate root = nodes(tree, counter, m.root, t, x, y);
  if (!root.ok) return kFailed;
  double nested = 0;
  if (m.mask != kNone) {
    const LayerEstimate e = mask(tree, counter, static_cast<uint32_t>(m.mask), t, area, x, y);
    if (!e.ok) return kFailed;
    nested = e.cost;
  }
  return {true, max_of(root.cost, nested) + 1.25 * area};
}

LayerEstimate clip_nodes(const LayerTree& tree, uint32_t& counter, uint32_t index, const Transform& t, double area,
                         double x, double y) {
  double cost = 0;
  for (const Child& c : tree.groups[index].children) {
    if (!visit(counter)) return kFailed;
    LayerEstimate e;
    switch (c.kind) {
      case ChildKind::group: {
        const Group& child = tree.groups[c.index];
        const Transform ct = t * child.transform;
        e = clip_nodes(tree, counter, c.index, ct, area, x, y);
        if (e.ok && child.clip_path != kNone) {
          const LayerEstimate clip = clip_path(tree, counter, static_cast<uint32_t>(child.clip_path), ct, area, x, y);
          e = clip.ok ? LayerEstimate{true, max_of(e.cost, clip.cost) + area} : kFailed;
        }
        break;
      }
      case ChildKind::text: e = clip_nodes(tree, counter, c.index, t, area, x, y); break;
      case ChildKind::path: e = path(tree, counter, tree.paths[c.index], t, x, y); break;
      case ChildKind::image: e = {true, image(tree.images[c.index])}; break;
    }
    if (!e.ok) return kFailed;
    cost = max_of(cost, e.cost);
  }
  return {true, cost};
}

namespace {

std::expected<double, SvgError> refused_over(const LayerEstimate& estimate);

}  // namespace

std::expected<double, SvgError> check_layers(const os::codec::XmlTree& document, const Transform& t, uint32_t width,
                                             uint32_t height) {
  const LayerTree tree = build_layer_tree(document);
  uint32_t counter = 0;
  return refused_over(nodes(tree, counter, tree.root, t, 5.0 * width, 5.0 * height));
}

std::expected<double, SvgError> check_layers(const SvgDocument& document, const Transform& t, uint32_t width,
                                             uint32_t height) {
  const LayerTree tree = document.tree ? build_layer_tree(*document.tree) : LayerTree{};
  uint32_t counter = 0;
  LayerEstimate estimate =
      document.tree ? nodes(tree, counter, tree.root, t, 5.0 * width, 5.0 * height) : LayerEstimate{};
  if (estimate.ok && document.holds_svg_image) estimate.cost = max_of(estimate.cost, image({ImageKind::svg, {}}));
  return refused_over(estimate);
}

namespace {

// The check's verdict on a finished estimate.
std::expected<double, SvgError> refused_over(const LayerEstimate& estimate) {
  if (!estimate.ok) return std::unexpected(SvgError{SvgError::Kind::too_complex});
  if (estimate.cost > static_cast<double>(kMaxLayerPixels)) {
    SvgError e{SvgError::Kind::too_many_layer_pixels};
    e.layer_pixels = estimate.cost >= 1.8446744073709552e19 ? UINT64_MAX
                     : estimate.cost > 0                    ? static_cast<uint64_t>(estimate.cost)
                                                            : 0;
    return std::unexpected(e);
  }
  return estimate.cost;
}

}  // namespace

}  // namespace qel_core::paint::svg_estimate
