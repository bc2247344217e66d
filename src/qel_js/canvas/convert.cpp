/*
 * Turns a flat list of cells, in which each numeric call id is followed by that call's operands,
 * into a display list of typed operations. convert_calls walks the cells, looks up how many
 * operands an id takes, slices them off and passes them to convert_one, which picks the operation
 * kind and reads the operands through the small helpers above it. One Converter lives for the
 * whole walk, so an animated node used by several calls shares one slot in the output. Two
 * outcomes differ throughout: a malformed stream returns an error and no list, while a call with
 * an unusable value is dropped and the walk goes on.
 */
#include "qel_js/canvas/convert.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <unordered_map>

#include "qel_core/paint/path_data.h"
#include "qel_core/css/color.h"
#include "qel_core/css/current_color.h"
#include "qel_core/paint/composite_names.h"
#include "qel_core/style/font.h"
#include "qel_core/style/font_variant.h"

namespace qel_js::canvas {

namespace paint = qel_core::paint;
using paint::CanvasOp;
using paint::OpKind;
using paint::OpListError;

namespace {

// Operand count indexed by call id. It must agree with the operand indexes used in convert_one,
// because that function reads a[0], a[3] and so on without checking the size. For example, calls
// 40 and 41 take 4 cells and call 42 takes 6.
constexpr std::array<std::uint8_t, kLastCall + 1> kOperands = {
    0, 0, 2, 2, 1, 6, 6, 0, 2, 2, 4, 6, 6, 5, 8, 4, 8, 0, 2, 1, 2, 4,
    4, 4, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 4, 4, 6, 1,
};

// Casting an out-of-range or NaN double to an integer is undefined, so those cases are settled
// before the cast. Fractions truncate towards zero. A negative id such as -1 survives here and
// turns into 4294967295 once the caller casts it to unsigned, which then fails the id range
// checks.
std::int32_t saturate(double d) {
  if (std::isnan(d)) return 0;
  if (d <= static_cast<double>(std::numeric_limits<std::int32_t>::min())) return std::numeric_limits<std::int32_t>::min();
  if (d >= static_cast<double>(std::numeric_limits<std::int32_t>::max())) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(d);
}

OpListError error(OpListError::Kind kind, std::uint32_t detail = 0) { return OpListError{kind, detail}; }

// A number operand: its value, or the slot of its animated node.
struct Scalar {
  float value = 0;
  std::optional<std::uint32_t> slot;
};

// Hands out slots for animated nodes. It keeps a reference to the list being built, so that list
// has to outlive it, and index_ has to stay in step with out_.slots: each entry maps a node to its
// position there.
class Converter {
 public:
  explicit Converter(paint::DisplayList& out) : out_(out) {}

  // The node's slot; none once the list holds kMaxSlots other nodes.
  std::optional<std::uint32_t> slot_of(std::uint32_t node) {
    if (auto it = index_.find(node); it != index_.end()) return it->second;
    if (out_.slots.size() >= kMaxSlots) return std::nullopt;
    // The size before the push is the new entry's index, so the first node gets 0 and the second
    // 1.
    const auto slot = static_cast<std::uint32_t>(out_.slots.size());
    out_.slots.push_back({paint::kSlotUnset, node});
    index_.emplace(node, slot);
    return slot;
  }

  // Once the slots run out, an animated cell yields 0 with no slot, just like a cell that is
  // neither a number nor animated. The call is kept either way.
  Scalar scalar(const Cell& c) {
    if (const double* d = c.as_number()) return {static_cast<float>(*d), std::nullopt};
    if (const auto* a = std::get_if<AnimatedId>(&c.value)) return {0, slot_of(a->id)};
    return {};
  }

  paint::DisplayList& out_;

 private:
  std::unordered_map<std::uint32_t, std::uint32_t> index_;
};

// For operands that can't be animated: an animated cell reads as 0 here, the same as any other
// non-number, and takes no slot.
float plain(const Cell& c) {
  const double* d = c.as_number();
  return d ? static_cast<float>(*d) : 0.0f;
}

bool boolean(const Cell& c) {
  const bool* b = std::get_if<bool>(&c.value);
  return b != nullptr && *b;
}

// The index in the word list is the stored code, so the order of the words matters: "bevel" among
// miter, round, bevel gives 2. Unmatched text and non-text cells give 0, which makes the first
// word the fallback.
template <std::size_t N>
std::uint8_t keyword(const Cell& c, const std::array<std::string_view, N>& words) {
  const std::string* t = c.as_text();
  if (t == nullptr) return 0;
  for (std::size_t i = 0; i < N; ++i)
    if (*t == words[i]) return static_cast<std::uint8_t>(i);
  return 0;
}

// Fills numbers from scalar operands, binding those of animated values.
template <std::size_t V, std::size_t N>
void scalars(Converter& cv, std::array<float, V>& values, paint::OperandSlots<N>& slots,
             std::span<const Cell> cells) {
  // Stops at the shortest of the three sizes, so surplus cells are ignored and values without a
  // cell keep what they had.
  for (std::size_t i = 0; i < cells.size() && i < V && i < N; ++i) {
    Scalar s = cv.scalar(cells[i]);
    values[i] = s.value;
    // The slot index is narrowed to 16 bits, so kMaxSlots has to keep every index within that
    // range.
    if (s.slot) slots.bind(i, static_cast<std::uint16_t>(*s.slot));
  }
}

void scalars(Converter& cv, CanvasOp& op, std::span<const Cell> cells) { scalars(cv, op.values, op.slots, cells); }

// Expects a call from 8 to 17 with exactly its operands from kOperands. The verb table follows
// call order, so call 8 is entry 0 and call 17 is entry 9.
paint::PathElement element_of(Converter& cv, std::uint32_t call, std::span<const Cell> cells) {
  static constexpr std::array<paint::PathVerb, 10> kVerbs = {
      paint::PathVerb::MoveTo,  paint::PathVerb::LineTo,  paint::PathVerb::QuadTo,  paint::PathVerb::CubicTo,
      paint::PathVerb::Arc,     paint::PathVerb::ArcTo,   paint::PathVerb::Ellipse, paint::PathVerb::Rect,
      paint::PathVerb::RoundRect, paint::PathVerb::Close};
  paint::PathElement e;
  e.verb = kVerbs[call - 8];
  // arc and ellipse end with their direction flag.
  const bool has_ccw = call == 12 || call == 14;
  // Call 12 has 6 cells, of which 5 are numbers and the last is the flag; call 14 has 8, of which
  // 7 are numbers. The flag has to be kept out of the numeric values.
  const std::size_t numbers = has_ccw ? cells.size() - 1 : cells.size();
  scalars(cv, e.values, e.slots, cells.first(numbers));
  if (has_ccw) e.ccw = boolean(cells.back());
  return e;
}

void append_path_text(std::vector<paint::PathElement>& into, std::string_view text) {
  for (const qel_core::paint::PathOp& p : qel_core::paint::parse_path_data(text)) {
    paint::PathElement e;
    // Converts by numeric value, so the parser's kinds and PathVerb must number the same verbs
    // alike.
    e.verb = static_cast<paint::PathVerb>(p.kind);
    std::copy(p.coords.begin(), p.coords.end(), e.values.begin());
    into.push_back(e);
  }
}

// A path data cell's segments, parsed the first time and kept in the cell.
const std::shared_ptr<const paint::CanvasPath>& parsed(const PathText& p) {
  if (!p.parsed) {
    auto path = std::make_shared<paint::CanvasPath>();
    append_path_text(path->elements, p.text);
    p.parsed = std::move(path);
  }
  return p.parsed;
}

// The path a Path2D's cells describe.
std::expected<std::shared_ptr<const paint::CanvasPath>, OpListError> path_of(Converter& cv, const CellList& cells) {
  // A path made of nothing but one cached path text returns the cached object itself, so drawing
  // it repeatedly neither parses nor copies. Anything else is assembled into a new path below.
  if (cells.size() == 2 && cells[0].as_number() && *cells[0].as_number() == kPathTextCall) {
    if (const auto* p = std::get_if<std::shared_ptr<const PathText>>(&cells[1].value)) return parsed(**p);
  }
  auto path = std::make_shared<paint::CanvasPath>();
  std::size_t i = 0;
  while (i < cells.size()) {
    const double* id = cells[i].as_number();
    if (id == nullptr) return std::unexpected(error(OpListError::Kind::MissingOperation));
    const auto call = static_cast<std::uint32_t>(saturate(*id));
    ++i;
    std::size_t n = 0;
    // Only path-building calls may appear inside a path; any other id, including ones valid at the
    // top level, fails the whole conversion. Cells 8, 1, 2, 9, 5, 6 give a MoveTo and a LineTo.
    if (call >= 8 && call <= 17) {
      n = kOperands[call];
    } else if (call == kPathTextCall) {
      n = 1;
    } else {
      return std::unexpected(error(OpListError::Kind::MisplacedOperation, call));
    }
    // The id has already been passed, so i is at most cells.size() and the subtraction can't wrap.
    if (cells.size() - i < n) return std::unexpected(error(OpListError::Kind::Truncated));
    std::span<const Cell> ops(cells.data() + i, n);
    i += n;
    if (call == kPathTextCall) {
      if (const auto* p = std::get_if<std::shared_ptr<const PathText>>(&ops[0].value)) {
        const auto& segments = parsed(**p)->elements;
        // Copied rather than moved, since the cached path is shared and must stay unchanged.
        path->elements.insert(path->elements.end(), segments.begin(), segments.end());
      } else {
        const std::string* t = ops[0].as_text();
        append_path_text(path->elements, t ? std::string_view(*t) : std::string_view());
      }
    } else {
      path->elements.push_back(element_of(cv, call, ops));
    }
  }
  return path;
}

std::optional<std::uint32_t> color_of(const Cell& c) {
  const std::string* t = c.as_text();
  if (t == nullptr) return std::nullopt;
  return qel_core::css::parse_color(*t);
}

// Sorting needs a strict weak order, which plain < on floats breaks as soon as a NaN is present.
// Comparing the bit patterns as integers avoids that; negative floats have their magnitude bits
// flipped so that larger magnitudes sort lower. For example, 0.0 maps to 0, -0.0 to -1, and 1.0 to
// 1065353216.
bool total_less(float a, float b) {
  // IEEE total order for the offsets: NaN sorts after every number.
  auto key = [](float f) {
    auto bits = std::bit_cast<std::int32_t>(f);
    return bits < 0 ? ~bits ^ std::numeric_limits<std::int32_t>::min() : bits;
  };
  return key(a) < key(b);
}

// The layout is the kind, its shape numbers, then one list of stops, so stops_at is one more than
// the count of shape numbers: 5, 7 or 4. Missing numbers read as 0. An unknown kind yields
// nothing, but a gradient with no stops is still returned.
std::optional<paint::Paint> gradient_of(const CellList& g) {
  if (g.empty() || !g[0].as_number()) return std::nullopt;
  const double kind = *g[0].as_number();
  auto num = [&](std::size_t i) { return i < g.size() ? plain(g[i]) : 0.0f; };
  auto gradient = std::make_shared<paint::CanvasGradient>();
  std::size_t stops_at = 0;
  if (kind == 0) {
    gradient->shape = paint::LinearShape{num(1), num(2), num(3), num(4)};
    stops_at = 5;
  } else if (kind == 1) {
    gradient->shape = paint::RadialShape{num(1), num(2), num(3), num(4), num(5), num(6)};
    stops_at = 7;
  } else if (kind == 2) {
    gradient->shape = paint::ConicShape{num(1), num(2), num(3)};
    stops_at = 4;
  } else {
    return std::nullopt;
  }
  if (stops_at < g.size()) {
    if (const SharedCells* stops = g[stops_at].as_list()) {
      const CellList& s = **stops;
      // Stops are flat offset and colour pairs. A trailing offset without a colour is ignored, and
      // a pair whose colour doesn't parse is skipped without losing the others.
      for (std::size_t i = 0; i + 1 < s.size(); i += 2) {
        auto colour = color_of(s[i + 1]);
        if (!colour) continue;
        float offset = plain(s[i]);
        if (!std::isnan(offset)) offset = std::clamp(offset, 0.0f, 1.0f);
        gradient->stops.emplace_back(offset, *colour);
      }
    }
  }
  // Stability matters: stops with equal offsets keep the order they were given in, which decides
  // the colour on each side of a hard edge.
  std::stable_sort(gradient->stops.begin(), gradient->stops.end(),
                   [](const auto& a, const auto& b) { return total_less(a.first, b.first); });
  paint::Paint p;
  p.kind = paint::PaintKind::Gradient;
  p.gradient = std::move(gradient);
  return p;
}

// Text is a colour, an animated id becomes a slot index stored in the paint's value, and a list is
// a gradient. No result, also when the slots have run out, makes convert_one drop the call.
std::optional<paint::Paint> paint_of(Converter& cv, const Cell& c) {
  if (c.as_text()) {
    auto colour = color_of(c);
    if (!colour) return std::nullopt;
    return paint::Paint{paint::PaintKind::Color, *colour, nullptr};
  }
  if (const auto* a = std::get_if<AnimatedId>(&c.value)) {
    const auto slot = cv.slot_of(a->id);
    if (!slot) return std::nullopt;
    return paint::Paint{paint::PaintKind::Slot, *slot, nullptr};
  }
  if (const SharedCells* l = c.as_list()) return gradient_of(**l);
  return std::nullopt;
}

// Null means the pattern is rejected and the call is dropped, whereas an empty list is a valid
// result, which is also what a cell that isn't a list gives. One negative or non-finite entry
// rejects the whole pattern; entries that aren't numbers are just skipped.
paint::DashList dash_of(const Cell& c) {
  std::vector<float> dash;
  if (const SharedCells* l = c.as_list()) {
    for (const Cell& item : **l) {
      const double* d = item.as_number();
      if (d == nullptr) continue;
      const auto f = static_cast<float>(*d);
      if (!std::isfinite(f) || f < 0) return nullptr;
      dash.push_back(f);
    }
  }
  // An odd pattern is repeated once so dashes and gaps pair up: 5, 10, 15 becomes 5, 10, 15, 5,
  // 10, 15. The length is saved first because the vector grows inside the loop.
  if (dash.size() % 2 == 1) {
    const std::size_t n = dash.size();
    for (std::size_t i = 0; i < n; ++i) dash.push_back(dash[i]);
  }
  return std::make_shared<const std::vector<float>>(std::move(dash));
}

// Text already held as SharedText is shared without copying the characters. Other text is copied,
// and a non-text cell gives an empty string, so the result of that branch is never null.
std::shared_ptr<const std::string> shared_text(const Cell& c) {
  if (const auto* t = std::get_if<SharedText>(&c.value)) return *t;
  const std::string* s = c.as_text();
  return std::make_shared<const std::string>(s ? *s : std::string());
}

// One call into its operation; none drops the call.
std::expected<std::optional<CanvasOp>, OpListError> convert_one(Converter& cv, std::uint32_t call,
                                                                std::span<const Cell> a) {
  CanvasOp op;
  // This switch finishes the calls without operands and only sets the kind for the purely numeric
  // ones, whose operands are read together below. A new numeric call needs both a case here and a
  // place in the condition that follows.
  switch (call) {
    case 0: op.kind = OpKind::Save; return op;
    case 1: op.kind = OpKind::Restore; return op;
    case 7: op.kind = OpKind::BeginPath; return op;
    case 2: op.kind = OpKind::Translate; break;
    case 3: op.kind = OpKind::Scale; break;
    case 4: op.kind = OpKind::Rotate; break;
    case 5: op.kind = OpKind::Transform; break;
    case 6: op.kind = OpKind::SetTransform; break;
    case 21: op.kind = OpKind::FillRect; break;
    case 22: op.kind = OpKind::StrokeRect; break;
    case 23: op.kind = OpKind::ClearRect; break;
    case 26: op.kind = OpKind::LineWidth; break;
    case 31: op.kind = OpKind::LineDashOffset; break;
    case 32: op.kind = OpKind::GlobalAlpha; break;
    default: break;
  }
  if (call <= 6 || (call >= 21 && call <= 23) || call == 26 || call == 31 || call == 32) {
    scalars(cv, op, a);
    return op;
  }
  if (call >= 8 && call <= 17) {
    op.kind = OpKind::Path;
    auto path = std::make_shared<paint::CanvasPath>();
    // Each path call becomes an operation holding a one-element path, and animated operands are
    // bound in the element's slots rather than the operation's.
    path->elements.push_back(element_of(cv, call, a));
    op.payload = std::move(path);
    return op;
  }
  switch (call) {
    case 18:
    case 19:
    case 20: {
      op.kind = call == 18 ? OpKind::Fill : call == 19 ? OpKind::Stroke : OpKind::Clip;
      // Without a list the payload stays empty, which keeps a call that names no path distinct
      // from one given an empty path.
      if (const SharedCells* l = a[0].as_list()) {
        auto path = path_of(cv, **l);
        if (!path) return std::unexpected(path.error());
        op.payload = std::move(*path);
      }
      // Call 19 has a single operand, so reading a[1] for it would run past the span.
      if (call != 19) {
        const std::string* rule = a[1].as_text();
        op.rule = rule != nullptr && *rule == "evenodd" ? 1 : 0;
      }
      return op;
    }
    case 24:
    case 25: {
      auto p = paint_of(cv, a[0]);
      if (!p) return std::nullopt;
      op.kind = call == 24 ? OpKind::FillStyle : OpKind::StrokeStyle;
      op.paint = std::move(*p);
      return op;
    }
    case 27: op.kind = OpKind::LineCap; op.rule = keyword(a[0], std::array<std::string_view, 3>{"butt", "round", "square"}); return op;
    case 28: op.kind = OpKind::LineJoin; op.rule = keyword(a[0], std::array<std::string_view, 3>{"miter", "round", "bevel"}); return op;
    case 38:
      op.kind = OpKind::TextAlign;
      op.rule = keyword(a[0], std::array<std::string_view, 5>{"start", "end", "left", "right", "center"});
      return op;
    case 39:
      op.kind = OpKind::TextBaseline;
      op.rule = keyword(a[0], std::array<std::string_view, 6>{"alphabetic", "top", "hanging", "middle", "ideographic",
                                                              "bottom"});
      return op;
    case 29: {
      op.kind = OpKind::MiterLimit;
      const float v = plain(a[0]);
      // NaN is tested first because std::max(v, 1.0f) would return it: the comparison NaN < 1 is
      // false, so the first argument wins.
      op.values[0] = std::isnan(v) ? 1.0f : std::max(v, 1.0f);
      return op;
    }
    case 35: {
      op.kind = OpKind::ShadowBlur;
      const float v = plain(a[0]);
      op.values[0] = std::isnan(v) ? 0.0f : std::max(v, 0.0f);
      return op;
    }
    case 36: op.kind = OpKind::ShadowOffset; op.values[0] = plain(a[0]); op.values[1] = plain(a[1]); return op;
    case 30: {
      op.dash = dash_of(a[0]);
      if (!op.dash) return std::nullopt;
      op.kind = OpKind::LineDash;
      return op;
    }
    case 33: {
      const std::string* t = a[0].as_text();
      const std::uint8_t code = t ? paint::composite_code(*t) : 255;
      if (code == 255) return std::nullopt;
      op.kind = OpKind::Composite;
      op.rule = code;
      return op;
    }
    case 34: {
      auto colour = color_of(a[0]);
      if (!colour) return std::nullopt;
      op.kind = OpKind::ShadowColor;
      op.paint.value = *colour;
      return op;
    }
    case 37: {
      const std::string* t = a[0].as_text();
      if (t == nullptr) return std::nullopt;
      auto font = qel_core::style::parse_font(*t);
      if (!font) return std::nullopt;
      op.kind = OpKind::Font;
      op.payload = std::make_shared<const paint::CanvasFont>(
          paint::CanvasFont{font->size, font->weight, font->style == 1, font->family, font->variant});
      return op;
    }
    case 43: {
      const std::string* t = a[0].as_text();
      if (t == nullptr) return std::nullopt;
      auto bits = qel_core::style::parse_font_variant_numeric(*t);
      if (!bits || (*bits & 1) != 0) return std::nullopt;
      op.kind = OpKind::FontVariantNumeric;
      op.rule = *bits;
      return op;
    }
    case 40:
    case 41: {
      op.kind = call == 40 ? OpKind::FillText : OpKind::StrokeText;
      paint::CanvasText text{shared_text(a[0]), std::nullopt};
      // The width limit is optional: any cell that isn't a number, an animated one included,
      // leaves it unset.
      if (const double* w = a[3].as_number()) text.max_width = static_cast<float>(*w);
      op.payload = std::make_shared<const paint::CanvasText>(std::move(text));
      // Only cells 1 and 2 are passed, so the position lands in values[0] and values[1] and can be
      // animated.
      scalars(cv, op, a.subspan(1, 2));
      return op;
    }
    case 42: {
      const std::string* source = a[0].as_text();
      // Checked before the position operands are read, so a dropped image doesn't use up slots.
      if (source == nullptr || source->empty()) return std::nullopt;
      op.kind = OpKind::DrawImage;
      paint::CanvasImageDraw image{shared_text(a[0]), std::nullopt};
      if (const SharedCells* l = a[1].as_list()) {
        // Starts at zero, so a list with fewer than four entries leaves the remaining ones 0,
        // while a cell that isn't a list leaves the source rectangle unset.
        std::array<float, 4> r{};
        for (std::size_t i = 0; i < 4 && i < (*l)->size(); ++i) r[i] = plain((**l)[i]);
        image.source = r;
      }
      op.payload = std::make_shared<const paint::CanvasImageDraw>(std::move(image));
      // Cells 2 to 5 fill values[0] to values[3]; unlike the source rectangle, they may be
      // animated.
      scalars(cv, op, a.subspan(2, 4));
      return op;
    }
    default: return std::unexpected(error(OpListError::Kind::UnknownOperation, call));
  }
}

}  // namespace

std::optional<std::size_t> operand_count(std::uint32_t call) {
  if (call > kLastCall) return std::nullopt;
  return kOperands[call];
}

// Reads at most count cells, even if the list holds more. With cells 2, 10, 20, 7, the first call
// takes two operands, the next id is read at index 3, and the result has a Translate and a
// BeginPath.
std::expected<paint::DisplayList, OpListError> convert_calls(const CellList& cells, std::size_t count) {
  count = std::min(count, cells.size());
  paint::DisplayList out;
  Converter cv(out);
  std::size_t i = 0;
  while (i < count) {
    const double* id = cells[i].as_number();
    if (id == nullptr) return std::unexpected(error(OpListError::Kind::MissingOperation));
    const auto call = static_cast<std::uint32_t>(saturate(*id));
    ++i;
    auto n = operand_count(call);
    if (!n) return std::unexpected(error(OpListError::Kind::UnknownOperation, call));
    // Measured against count, not the list size, so operands can't be taken from cells beyond the
    // requested range.
    if (count - i < *n) return std::unexpected(error(OpListError::Kind::Truncated));
    std::span<const Cell> operands(cells.data() + i, *n);
    i += *n;
    if (call == 24 || call == 25) {
      const std::string* t = operands[0].as_text();
      // Has to come before convert_one, which would treat the text as an ordinary colour. The
      // operation gets a fixed value, and view_paints records which operation refers to the
      // current colour and whether it is for fill or stroke.
      if (t != nullptr && qel_core::css::is_current_color(*t)) {
        CanvasOp op;
        op.kind = call == 24 ? OpKind::FillStyle : OpKind::StrokeStyle;
        op.paint.value = 0x000000FF;
        // Recorded before the operation is pushed, so ops.size() is the index it is about to get:
        // with three operations in the list, 3 is stored. Swapping the two pushes would make the
        // entry point one past it.
        out.view_paints.push_back({static_cast<std::uint32_t>(out.ops.size()),
                                   call == 24 ? decltype(paint::ViewPaint::paint){paint::FillCurrentColor{}}
                                              : decltype(paint::ViewPaint::paint){paint::StrokeCurrentColor{}}});
        out.ops.push_back(std::move(op));
        continue;
      }
    }
    auto op = convert_one(cv, call, operands);
    if (!op) return std::unexpected(op.error());
    // An empty result is a dropped call: its operands are already skipped, so the next id is still
    // read from the right cell.
    if (*op) out.ops.push_back(std::move(**op));
  }
  return out;
}

std::string error_message(const OpListError& e) { return "qel canvas: " + paint::to_string(e); }

}  // namespace qel_js::canvas
