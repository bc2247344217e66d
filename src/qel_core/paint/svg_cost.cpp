/*
 * Estimates what drawing a parsed SVG would cost before it is drawn, and refuses a document whose
 * characters, nodes or nesting pass the limits. The walk visits the tree as a renderer would
 * expand it: a node adds its own cost, its children's, and that of what its attributes refer to,
 * which leads through the resource or link target back into the walk of nodes. Costs of link
 * targets and resources are remembered by id, and a stack of the ids being expanded cuts reference
 * cycles. The first failure is kept in the walk's state and makes the remaining steps return empty
 * costs. References in style sheets are added last, because they are multiplied by the totals of
 * the main walk. The result on success is whether the document has text to lay out.
 */
#include "qel_core/paint/svg_cost.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace qel_core::paint {
// Named inside the unnamed namespace: the unity build joins this file
// with the loader's, whose helpers share some of these names.
namespace {
namespace walk {

using os::codec::XmlNode;
using os::codec::XmlTree;

constexpr std::string_view kXlinkNs = "http://www.w3.org/1999/xlink";
constexpr uint64_t kMax64 = std::numeric_limits<uint64_t>::max();

// The cost of a node or a reference. Sums saturate.
struct Cost {
  // Characters and nodes are tested against the limits; shapes and vertices serve as the factors
  // by which markers are repeated.
  uint64_t text = 0, nodes = 0, shapes = 0, vertices = 0;
  bool has_text = false;
};

// The test subtracts from the maximum instead of adding first, so it cannot wrap itself.
uint64_t sat_add(uint64_t a, uint64_t b) { return a > kMax64 - b ? kMax64 : a + b; }

bool ws(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  while (!s.empty() && ws(s.back())) s.remove_suffix(1);
  return s;
}

bool ieq(std::string_view a, std::string_view b) {
  // The sizes must be compared first, since std::equal reads as many characters from b as a holds.
  // Case is folded for ASCII letters alone.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

// Unicode scalar values of UTF-8 text (the parser hands valid UTF-8).
uint64_t chars_of(std::string_view s) {
  // Counts the bytes that are not continuation bytes (10xxxxxx): "é" is C3 A9 and counts as 1.
  return static_cast<uint64_t>(std::count_if(s.begin(), s.end(), [](char c) { return (static_cast<uint8_t>(c) & 0xC0) != 0x80; }));
}

enum class Kind { none, clip, mask, pattern, marker, filter };

// Tells what kind of resource a property can refer to. Fill and stroke map to patterns, so a url
// to a gradient there finds no matching resource and costs nothing.
Kind property_kind(std::string_view name) {
  if (ieq(name, "clip-path")) return Kind::clip;
  if (ieq(name, "mask")) return Kind::mask;
  if (ieq(name, "fill") || ieq(name, "stroke")) return Kind::pattern;
  if (ieq(name, "marker-start") || ieq(name, "marker-mid") || ieq(name, "marker-end")) return Kind::marker;
  if (ieq(name, "filter")) return Kind::filter;
  return Kind::none;
}

// Unlike property names, element names are compared with their case.
Kind resource_kind(std::string_view element) {
  if (element == "clipPath") return Kind::clip;
  if (element == "mask") return Kind::mask;
  if (element == "pattern") return Kind::pattern;
  if (element == "marker") return Kind::marker;
  if (element == "filter") return Kind::filter;
  return Kind::none;
}

// The declarations of a style attribute or style sheet rule body, in order:
// name and value, split at ";" outside quotes and parentheses.
std::vector<std::pair<std::string_view, std::string_view>> declarations(std::string_view css) {
  // The returned views point into `css`, which must outlive them. "fill:url(a;b);stroke:red" gives
  // fill with "url(a;b)" and stroke with "red".
  std::vector<std::pair<std::string_view, std::string_view>> out;
  size_t start = 0;
  char quote = 0;
  int parens = 0;
  // Runs one step past the end with a made-up ";", which closes a last declaration that has none
  // of its own.
  for (size_t i = 0; i <= css.size(); ++i) {
    const char c = i < css.size() ? css[i] : ';';
    if (quote != 0) {
      if (c == quote) quote = 0;
      // At that extra step an unclosed quote falls through, so the text after it still ends up in
      // a declaration; an unclosed parenthesis is let through the same way below.
      if (i < css.size()) continue;
    } else if (c == '"' || c == '\'') {
      quote = c;
      continue;
    } else if (c == '(') {
      ++parens;
      continue;
    } else if (c == ')') {
      if (parens > 0) --parens;
      continue;
    }
    if (c != ';' || (parens > 0 && i < css.size())) continue;
    const std::string_view decl = css.substr(start, i - start);
    start = i + 1;
    const size_t colon = decl.find(':');
    if (colon == std::string_view::npos) continue;
    const std::string_view name = trim(decl.substr(0, colon));
    if (!name.empty()) out.emplace_back(name, trim(decl.substr(colon + 1)));
  }
  return out;
}

// The id of the url(#id) reference at the first "url(" of `value` at or
// after `from`; `next` is set past the ")" that follows that "url(" (npos
// when none, or when there is no "url(").
std::optional<std::string_view> url_reference(std::string_view value, size_t from, size_t* next) {
  const size_t open = value.find("url(", from);
  if (next) *next = std::string_view::npos;
  if (open == std::string_view::npos) return std::nullopt;
  if (next) {
    // Set before the id is read, so that a caller can go on to later references even when this one
    // yields no id.
    const size_t close = value.find(')', open + 4);
    *next = close == std::string_view::npos ? close : close + 1;
  }
  size_t i = open + 4;
  while (i < value.size() && ws(value[i])) ++i;
  char quote = 0;
  if (i < value.size() && (value[i] == '"' || value[i] == '\'')) quote = value[i++];
  while (i < value.size() && ws(value[i])) ++i;
  if (i >= value.size() || value[i] != '#') return std::nullopt;
  const size_t id_start = ++i;
  while (i < value.size() && value[i] != ')' && !ws(value[i]) && (quote == 0 || value[i] != quote)) ++i;
  // An id has to be ended by ")", white space or its quote: "url(#a" gives none, "url(#a)" gives
  // "a".
  if (i >= value.size() || i == id_start) return std::nullopt;
  return value.substr(id_start, i - id_start);
}

std::vector<std::string_view> all_url_references(std::string_view value) {
  std::vector<std::string_view> ids;
  size_t at = 0;
  // Ends because each `next` lies past the "url(" just found, or is npos. Repeated ids are kept.
  while (at != std::string_view::npos) {
    size_t next = 0;
    if (auto id = url_reference(value, at, &next)) ids.push_back(*id);
    at = next;
  }
  return ids;
}

// The id an `href` names within the document: "#id", optionally followed
// by white space.
std::optional<std::string_view> link_target(const XmlNode& e) {
  // The XLink attribute wins over a plain href; without it, the first attribute with the local
  // name href is taken.
  const std::string* href = e.attribute("href", kXlinkNs);
  if (href == nullptr) {
    for (const auto& a : e.attributes) {
      if (a.name == "href") {
        href = &a.value;
        break;
      }
    }
  }
  if (href == nullptr) return std::nullopt;
  std::string_view s = *href;
  while (!s.empty() && ws(s.front())) s.remove_prefix(1);
  if (!s.starts_with('#')) return std::nullopt;
  s.remove_prefix(1);
  const size_t space = s.find(' ');
  const std::string_view id = s.substr(0, space);
  if (id.empty()) return std::nullopt;
  // "#a" followed by spaces gives "a", while "#a b" names nothing.
  if (space != std::string_view::npos && !std::all_of(s.begin() + static_cast<std::ptrdiff_t>(space), s.end(), ws)) {
    return std::nullopt;
  }
  return id;
}

bool is_shape(std::string_view n) {
  return n == "path" || n == "line" || n == "rect" || n == "circle" || n == "ellipse" || n == "polygon" ||
         n == "polyline";
}

uint64_t vertex_weight(const XmlNode& e) {
  const auto length_of = [&](std::string_view attr) -> uint64_t {
    const std::string* v = e.attribute(attr);
    return v == nullptr || v->empty() ? 1 : v->size();
  };
  if (e.name == "path") return length_of("d");
  if (e.name == "line") return 2;
  if (e.name == "rect" || e.name == "circle" || e.name == "ellipse") return 8;
  if (e.name == "polygon" || e.name == "polyline") return length_of("points");
  return 0;
}

// Whether a resource is counted once for the whole document instead of once per reference. One
// laid out relative to the bounding box of its user differs from user to user. Masks and filters
// must name userSpaceOnUse explicitly, since SVG defaults their units to the bounding box.
bool shareable(const XmlNode& e, Kind kind) {
  const auto is = [&](std::string_view attr, std::string_view value) {
    const std::string* v = e.attribute(attr);
    return v != nullptr && *v == value;
  };
  switch (kind) {
    case Kind::clip: return !is("clipPathUnits", "objectBoundingBox");
    case Kind::mask: return is("maskUnits", "userSpaceOnUse") && !is("maskContentUnits", "objectBoundingBox");
    case Kind::filter: return is("filterUnits", "userSpaceOnUse") && !is("primitiveUnits", "objectBoundingBox");
    case Kind::pattern: return true;
    case Kind::marker:
    case Kind::none: return false;
  }
  return false;
}

// Serves one run over one tree. The maps and the stack hold views into the tree's strings, so the
// tree must outlive the walk and stay unchanged.
class CostWalk {
 public:
  explicit CostWalk(const XmlTree& t) : t_(t) {}

  std::expected<bool, SvgError> run() {
    // Must come first: references and links are resolved through the tables it fills.
    index();
    Cost main;
    for (uint32_t child : t_.top) {
      if (!add(main, node(child, false, false, 0))) return failure();
    }
    // `main` stays as it is from here on, because its node and vertex totals are the factors
    // below.
    Cost total = main;
    std::vector<std::string_view> named;
    std::unordered_set<std::string_view> seen;
    for (const XmlNode& n : t_.nodes) {
      if (n.kind != XmlNode::Kind::element || n.name != "style" || n.children.empty()) continue;
      const XmlNode& first = t_.nodes[n.children.front()];
      if (first.kind != XmlNode::Kind::text) continue;
      for (std::string_view id : all_url_references(first.text)) {
        if (seen.insert(id).second) named.push_back(id);
      }
    }
    for (std::string_view id : named) {
      const auto r = resources_.find(id);
      if (r == resources_.end()) continue;
      const bool shared = shareable(t_.nodes[r->second.element], r->second.kind);
      // An attribute reference in the main walk has already paid for this one.
      if (shared && counted_shared_.contains(id)) continue;
      Cost c = resource(id, 0);
      if (failed_) return failure();
      // Selectors are not matched, so a style sheet reference is taken to apply everywhere: a
      // marker at each vertex, an unshared resource at each node. With 200 nodes in the main walk,
      // an unshared mask holding 30 characters adds 6,000.
      const uint64_t k = r->second.kind == Kind::marker ? std::max<uint64_t>(main.vertices, 1)
                         : shared                       ? 1
                                                        : std::max<uint64_t>(main.nodes, 1);
      c = scale(c, k);
      if (failed_ || !add(total, {.text = c.text, .nodes = c.nodes, .has_text = c.has_text})) return failure();
    }
    return total.has_text;
  }

 private:
  struct Resource {
    uint32_t element;
    Kind kind;
  };

  std::unexpected<SvgError> failure() const { return std::unexpected(SvgError{failed_.value_or(SvgError::Kind::too_complex)}); }

  // Adds c to sum and tests the limits; false (with the failure kept)
  // when one is passed or a step below failed.
  bool add(Cost& sum, const Cost& c) {
    // Once a step has failed, later sums are left alone, so callers may nest a walk in the
    // argument and test just the result here.
    if (failed_) return false;
    sum.text = sat_add(sum.text, c.text);
    sum.nodes = sat_add(sum.nodes, c.nodes);
    sum.shapes = sat_add(sum.shapes, c.shapes);
    sum.vertices = sat_add(sum.vertices, c.vertices);
    sum.has_text = sum.has_text || c.has_text;
    // Reaching a limit exactly is allowed. When both are passed, the text failure is the one
    // reported.
    if (sum.text > kMaxSvgText) failed_ = SvgError::Kind::too_much_text;
    else if (sum.nodes > kMaxSvgNodes) failed_ = SvgError::Kind::too_complex;
    return !failed_;
  }

  // Keeps the earliest failure. The empty cost it returns looks like a free node, so callers have
  // to look at failed_ or go through add.
  Cost fail(SvgError::Kind kind) {
    if (!failed_) failed_ = kind;
    return {};
  }

  void index() {
    for (uint32_t i = 0; i < t_.nodes.size(); ++i) {
      const XmlNode& n = t_.nodes[i];
      if (n.kind != XmlNode::Kind::element) continue;
      const std::string* id = n.attribute("id");
      if (id == nullptr) continue;
      // Of elements that repeat an id, use and tref take the first, while feImage and resource
      // references take the last.
      first_by_id_.try_emplace(*id, i);
      last_by_id_[*id] = i;
    }
    // Built from the last holder of each id: if a clipPath and then a rect share an id, that id
    // names no resource.
    for (const auto& [id, element] : last_by_id_) {
      const Kind kind = resource_kind(t_.nodes[element].name);
      if (kind != Kind::none) resources_.emplace(id, Resource{element, kind});
    }
  }

  bool expanding(std::string_view id) const { return std::find(expanding_.begin(), expanding_.end(), id) != expanding_.end(); }

  // Returns the cost of the subtree at `index`. `in_text` makes character data count, and
  // `instance` says the node was reached through a link or as a direct child of a resource, which
  // lets a symbol be expanded.
  Cost node(uint32_t index, bool in_text, bool instance, uint32_t depth) {
    if (failed_) return {};
    if (depth > kMaxSvgDepth) return fail(SvgError::Kind::too_complex);
    const XmlNode& n = t_.nodes[index];
    if (n.kind == XmlNode::Kind::text) {
      if (!in_text) return {};
      const uint64_t chars = chars_of(n.text);
      if (chars > kMaxSvgText) return fail(SvgError::Kind::too_much_text);
      return {.text = chars, .has_text = true};
    }
    // Counts visits to elements, including those that add no cost, to bound the walk itself as
    // well as its sum.
    if (visits_ < std::numeric_limits<uint32_t>::max()) ++visits_;
    if (visits_ > kMaxSvgNodes) return fail(SvgError::Kind::too_complex);
    const std::string_view name = n.name;
    if (name == "use") return use(n, in_text, depth);
    // These draw nothing where they stand; their content is charged when something refers to them.
    if (name == "defs" || name == "desc" || name == "title" || name == "metadata" || name == "script" ||
        name == "style" || name == "mask" || name == "marker" || name == "filter" || name == "pattern" ||
        name == "clipPath" || name == "linearGradient" || name == "radialGradient" || (name == "symbol" && !instance)) {
      return {};
    }
    if (name == "text") return text(n, depth);
    if (name == "tref") return tref(n, depth);
    Cost c{.nodes = 1, .shapes = is_shape(name) ? 1u : 0u, .vertices = vertex_weight(n)};
    for (uint32_t child : n.children) {
      if (!add(c, node(child, in_text, false, depth + 1))) return {};
    }
    // Passes the subtree's totals, so a marker on a group is repeated for the shapes below it: 5
    // characters in a marker-start over 3 rects add 15.
    add(c, references(n, c.shapes, c.vertices, depth));
    return c;
  }

  Cost use(const XmlNode& e, bool in_text, uint32_t depth) {
    const auto id = link_target(e);
    if (!id) return {};
    // A missing target or a cycle costs nothing, but the use element itself still counts as one
    // node.
    Cost c = link(*id, in_text, /*image=*/false, depth + 2);
    if (!add(c, {.nodes = 1})) return {};
    const uint64_t shapes = c.shapes, vertices = c.vertices;
    add(c, references(e, shapes, vertices, depth));
    c.shapes = shapes;
    c.vertices = vertices;
    return c;
  }

  Cost text(const XmlNode& e, uint32_t depth) {
    Cost c{.nodes = 1};
    for (uint32_t child : e.children) {
      if (!add(c, node(child, true, false, depth + 1))) return {};
    }
    add(c, references(e, 0, 0, depth));
    // Set even when the element holds no characters.
    c.has_text = true;
    return c;
  }

  Cost tref(const XmlNode& e, uint32_t depth) {
    const auto id = link_target(e);
    if (!id) return {};
    // The count is kept by id, so many tref elements with one target walk its subtree once. An
    // unknown target is kept as 0.
    auto known = tref_text_.find(*id);
    if (known == tref_text_.end()) {
      uint64_t count = 0;
      if (const auto target = first_by_id_.find(*id); target != first_by_id_.end()) {
        // An explicit stack replaces recursion, so deep nesting under the target cannot exhaust
        // the call stack.
        std::vector<uint32_t> stack{target->second};
        while (!stack.empty()) {
          const XmlNode& n = t_.nodes[stack.back()];
          stack.pop_back();
          if (n.kind == XmlNode::Kind::text) count = sat_add(count, chars_of(n.text));
          stack.insert(stack.end(), n.children.begin(), n.children.end());
          if (count > kMaxSvgText) return fail(SvgError::Kind::too_much_text);
        }
      }
      known = tref_text_.emplace(*id, count).first;
    }
    Cost c{.text = known->second, .nodes = 1, .has_text = known->second > 0};
    add(c, references(e, 0, 0, depth));
    return c;
  }

  Cost references(const XmlNode& e, uint64_t shapes, uint64_t vertices, uint32_t depth) {
    Cost c;
    if (e.name == "feImage") {
      if (const auto id = link_target(e)) {
        const Cost linked = link(*id, false, /*image=*/true, depth + 2);
        if (!add(c, {.text = linked.text, .nodes = linked.nodes, .has_text = linked.has_text})) return {};
      }
    }
    for (const auto& a : e.attributes) {
      if (a.name == "style") {
        for (const auto& [name, value] : declarations(a.value)) {
          if (ieq(name, "marker")) {
            // The shorthand sets all three markers. On a path with a weight of 10, a marker of 4
            // characters adds 4 for the start, 40 for the middle and 4 for the end.
            for (std::string_view m : {"marker-start", "marker-mid", "marker-end"}) {
              if (!add(c, property(e, m, value, shapes, vertices, depth))) return {};
            }
          } else if (!add(c, property(e, name, value, shapes, vertices, depth))) {
            return {};
          }
        }
      }
      // For the style attribute itself this adds nothing, as "style" is not a referring property.
      // An attribute and a style declaration of the same property are both charged, whichever of
      // them wins.
      if (!add(c, property(e, a.name, a.value, shapes, vertices, depth))) return {};
    }
    return c;
  }

  // The value of `name` on element n for "inherit": its first attribute of
  // exactly this name, else the last declaration of it in its first style
  // attribute.
  static std::optional<std::string_view> own_value(const XmlNode& n, std::string_view name) {
    for (const auto& a : n.attributes) {
      if (a.name == name) return trim(a.value);
    }
    for (const auto& a : n.attributes) {
      if (a.name != "style") continue;
      std::optional<std::string_view> last;
      for (const auto& [decl, value] : declarations(a.value)) {
        if (ieq(decl, name)) last = value;
      }
      return last;
    }
    return std::nullopt;
  }

  Cost property(const XmlNode& e, std::string_view name, std::string_view value, uint64_t shapes, uint64_t vertices,
                uint32_t depth) {
    const Kind kind = property_kind(name);
    if (kind == Kind::none) return {};
    value = trim(value);
    if (ieq(value, "inherit")) {
      if (kind == Kind::marker) return {};
      uint32_t up = e.parent;
      // Climbs as long as ancestors also say "inherit", and gives up at the first one that sets no
      // value of its own.
      for (;;) {
        if (up == XmlNode::kNone) return {};
        const auto v = own_value(t_.nodes[up], name);
        if (!v) return {};
        if (!ieq(*v, "inherit")) {
          value = *v;
          break;
        }
        up = t_.nodes[up].parent;
      }
    }
    Cost c;
    // A filter property may list several functions, so each url in it counts; the other properties
    // use their first.
    if (kind == Kind::filter) {
      for (std::string_view id : all_url_references(value)) {
        if (!add(c, reference(id, kind, name, shapes, vertices, depth))) return {};
      }
    } else if (const auto id = url_reference(value, 0, nullptr)) {
      add(c, reference(*id, kind, name, shapes, vertices, depth));
    }
    return c;
  }

  Cost reference(std::string_view id, Kind kind, std::string_view name, uint64_t shapes, uint64_t vertices,
                 uint32_t depth) {
    const auto r = resources_.find(id);
    if (r == resources_.end() || r->second.kind != kind) return {};
    // The first reference to a shared resource records it and pays; later ones cost nothing.
    if (shareable(t_.nodes[r->second.element], kind) && !counted_shared_.insert(r->first).second) return {};
    Cost c = resource(r->first, depth + 4);
    if (kind == Kind::marker) c = scale(c, ieq(name, "marker-mid") ? vertices : shapes);
    // Shapes inside a resource do not belong to the element that refers to it, and must not
    // multiply markers set on its ancestors.
    c.shapes = c.vertices = 0;
    return c;
  }

  Cost link(std::string_view id, bool in_text, bool image, uint32_t depth) {
    if (failed_) return {};
    if (depth > kMaxSvgDepth) return fail(SvgError::Kind::too_complex);
    if (expanding(id)) return {};
    // The tables are separate because the cost of one id depends on how it is reached: character
    // data counts in text alone, and images resolve repeated ids differently.
    auto& table = (image ? image_costs_ : use_costs_)[in_text ? 1 : 0];
    if (const auto known = table.find(id); known != table.end()) return known->second;
    const auto& by_id = image ? last_by_id_ : first_by_id_;
    const auto target = by_id.find(id);
    if (target == by_id.end()) return {};
    expanding_.push_back(target->first);
    const Cost c = node(target->second, in_text, true, depth);
    expanding_.pop_back();
    if (failed_) return {};
    table.emplace(target->first, c);
    return c;
  }

  // The cost of one use of a resource: its children, its own references, and the resource of the
  // same kind that its href builds on. The base is added even when the resource has children of
  // its own.
  Cost resource(std::string_view id, uint32_t depth) {
    if (failed_) return {};
    if (const auto known = resource_costs_.find(id); known != resource_costs_.end()) return known->second;
    if (expanding(id)) return {};
    if (depth > kMaxSvgDepth) return fail(SvgError::Kind::too_complex);
    const auto r = resources_.find(id);
    if (r == resources_.end()) return {};
    const XmlNode& e = t_.nodes[r->second.element];
    expanding_.push_back(r->first);
    Cost c;
    if (const auto linked = link_target(e)) {
      const auto base = resources_.find(*linked);
      if (base != resources_.end() && base->second.kind == r->second.kind) add(c, resource(base->first, depth + 4));
    }
    for (uint32_t child : e.children) {
      // Leaves the loop instead of returning, so that the pop below still matches its push.
      if (!add(c, node(child, false, true, depth + 1))) break;
    }
    add(c, references(e, c.shapes, c.vertices, depth));
    expanding_.pop_back();
    if (failed_) return {};
    resource_costs_.emplace(r->first, c);
    return c;
  }

  // A resource counted k times: repeated without text it adds nothing.
  Cost scale(const Cost& c, uint64_t k) {
    // A count of 0 is treated as 1, so a marker on an element without shapes is still charged
    // once.
    if (k <= 1) return c;
    if (c.text == 0) return {};
    // Dividing the limit avoids an overflowing product: with a limit of 20 and k of 3, 7
    // characters are refused because 20 / 3 is 6.
    if (c.text > kMaxSvgText / k) return fail(SvgError::Kind::too_much_text);
    if (c.nodes > kMaxSvgNodes / k) return fail(SvgError::Kind::too_complex);
    return {.text = c.text * k, .nodes = c.nodes * k, .has_text = c.has_text};
  }

  const XmlTree& t_;
  std::unordered_map<std::string_view, uint32_t> first_by_id_, last_by_id_;
  std::unordered_map<std::string_view, Resource> resources_;
  // Costs are stored here and in the link tables after a complete expansion, never after a
  // failure.
  std::unordered_map<std::string_view, Cost> resource_costs_;
  std::unordered_map<std::string_view, Cost> use_costs_[2], image_costs_[2];  // by in-text flag
  std::unordered_map<std::string_view, uint64_t> tref_text_;
  std::unordered_set<std::string_view> counted_shared_;
  // Shared by links and resources, so a cycle that passes through both is found too.
  std::vector<std::string_view> expanding_;
  uint32_t visits_ = 0;
  std::optional<SvgError::Kind> failed_;
};

}  // namespace walk
}  // namespace

// Each call starts a new walk, so no counts carry over when a document is checked again after its
// text has changed.
std::expected<bool, SvgError> check_cost(const os::codec::XmlTree& document) { return walk::CostWalk(document).run(); }

}  // namespace qel_core::paint
