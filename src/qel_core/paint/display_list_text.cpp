/*
 * Prints a canvas drawing as nested text by walking its lists in order and sending each value to
 * one shared tf::Writer. The DisplayList overload of write_text drives the rest: it hands entries
 * to the CanvasOp and CanvasNode overloads and to write_view_paint, and the op overload switches
 * on the kind to reach the helpers for paths, styles, text and images. The writer carries the
 * nesting, so a record, tuple, list or some that a function opens must get its own end() before
 * the function returns. Codes become names through tables indexed by the enum value.
 */
#include "qel_core/paint/display_list_text.h"

#include <array>
#include <span>
#include <string_view>
#include <type_traits>
#include <variant>

namespace qel_core::paint {

namespace {

namespace tf = records::text_form;

// Indexed by the numeric OpKind, so the order here has to follow the enumerators. Leaving out a
// name would still compile, with an empty view in the last place.
constexpr std::array<std::string_view, 35> kOpNames = {
    "Save",        "Restore",     "Translate",   "Scale",          "Rotate",       "Transform",
    "SetTransform", "BeginPath",  "Path",        "Fill",           "Stroke",       "Clip",
    "FillRect",    "StrokeRect",  "ClearRect",   "FillStyle",      "StrokeStyle",  "LineWidth",
    "LineCap",     "LineJoin",    "MiterLimit",  "LineDash",       "LineDashOffset", "GlobalAlpha",
    "Composite",   "ShadowColor", "ShadowBlur",  "ShadowOffset",   "Font",         "FontVariantNumeric",
    "TextAlign",   "TextBaseline", "FillText",   "StrokeText",     "DrawImage",
};
// Indexed by the op's rule, counted from zero: rule 11 is Multiply. SourceOver stands first
// because pick falls back to entry 0.
constexpr std::array<std::string_view, 26> kComposites = {
    "SourceOver", "SourceIn",   "SourceOut",  "SourceAtop", "DestinationOver", "DestinationIn", "DestinationOut",
    "DestinationAtop", "Lighter", "Copy",     "Xor",        "Multiply",        "Screen",        "Overlay",
    "Darken",     "Lighten",    "ColorDodge", "ColorBurn",  "HardLight",       "SoftLight",     "Difference",
    "Exclusion",  "Hue",        "Saturation", "Color",      "Luminosity",
};
// Indexed by the numeric PathVerb, in step with the switch in write_element.
constexpr std::array<std::string_view, 10> kVerbs = {"MoveTo", "LineTo", "QuadTo",  "CubicTo",   "Arc",
                                                     "ArcTo",  "Ellipse", "Rect",   "RoundRect", "Close"};

// An index past the end gives entry 0, so a table must not be empty. With three names, index 7
// prints the same as index 0. The returned view points at a string literal and stays valid after a
// temporary table is gone.
std::string_view pick(std::span<const std::string_view> names, std::size_t index) {
  return index < names.size() ? names[index] : names[0];
}

template <std::size_t N>
std::string_view pick(const std::array<std::string_view, N>& names, std::size_t index) {
  // The explicit span selects the overload above; passing the array itself would call this
  // template again without end.
  return pick(std::span<const std::string_view>(names), index);
}

// One number operand: its slot when an animated value stands for it.
template <std::size_t V, std::size_t N>
void write_number(tf::Writer& w, const std::array<float, V>& values, const OperandSlots<N>& slots, std::size_t index) {
  // A bound slot wins over the stored value, which is then not printed. With values {10, 20} and
  // slot 0 bound to the first operand, the two operands print as Slot(0) and Const(20.0).
  if (const std::optional<std::uint32_t> slot = slots.slot(index)) {
    w.tuple("Slot").unsigned_integer(*slot).end();
  } else {
    // The array access is unchecked, so callers must pass an index below V.
    w.tuple("Const").number(values[index]).end();
  }
}

// The operands of one operation.
class Numbers {
 public:
  explicit Numbers(const CanvasOp& op) : op_(op) {}
  void write(tf::Writer& w, std::size_t index) const { write_number(w, op_.values, op_.slots, index); }
  // Prints operands 0 to count - 1. Transform asks for six, the FillRect family and an image's
  // dest for four.
  void write_list(tf::Writer& w, std::size_t count) const {
    w.list();
    for (std::size_t i = 0; i < count; ++i) write(w, i);
    w.end();
  }

 private:
  // Held by reference, so a Numbers must not outlive the op it was made from.
  const CanvasOp& op_;
};

// The range is half open: from 4 with count 4 prints values 4, 5, 6 and 7.
void write_numbers(tf::Writer& w, const PathElement& e, std::size_t from, std::size_t count) {
  w.list();
  for (std::size_t i = from; i < from + count; ++i) write_number(w, e.values, e.slots, i);
  w.end();
}

// Verbs with plain operand runs print as tuples, while Arc and Ellipse print as records with named
// fields. Those cases return after closing what they opened; Close leaves the switch and prints as
// a bare name.
void write_element(tf::Writer& w, const PathElement& e) {
  const std::string_view verb = pick(kVerbs, static_cast<std::size_t>(e.verb));
  auto number = [&](std::size_t i) { write_number(w, e.values, e.slots, i); };
  switch (e.verb) {
    case PathVerb::MoveTo:
    case PathVerb::LineTo:
      w.tuple(verb);
      number(0);
      number(1);
      w.end();
      return;
    case PathVerb::QuadTo: w.tuple(verb); write_numbers(w, e, 0, 4); w.end(); return;
    case PathVerb::CubicTo: w.tuple(verb); write_numbers(w, e, 0, 6); w.end(); return;
    case PathVerb::ArcTo: w.tuple(verb); write_numbers(w, e, 0, 5); w.end(); return;
    case PathVerb::Rect: w.tuple(verb); write_numbers(w, e, 0, 4); w.end(); return;
    // Two lists of four: the first takes values 0 to 3, the second values 4 to 7.
    case PathVerb::RoundRect:
      w.tuple(verb);
      write_numbers(w, e, 0, 4);
      write_numbers(w, e, 4, 4);
      w.end();
      return;
    case PathVerb::Arc: {
      w.record(verb);
      // The same i picks the field name and the operand, so this order must match the order in
      // which an arc's values are stored. The direction is a separate bool and can't be bound to a
      // slot.
      constexpr std::array<std::string_view, 5> kFields = {"x", "y", "radius", "start", "end"};
      for (std::size_t i = 0; i < kFields.size(); ++i) {
        w.field(kFields[i]);
        number(i);
      }
      w.field("ccw").boolean(e.ccw).end();
      return;
    }
    case PathVerb::Ellipse:
      w.record(verb).field("geometry");
      // Operands 0 to 4 form one list; 5 and 6 are the start and end that follow.
      write_numbers(w, e, 0, 5);
      w.field("start");
      number(5);
      w.field("end");
      number(6);
      w.field("ccw").boolean(e.ccw).end();
      return;
    case PathVerb::Close: break;
  }
  w.name(verb);
}

// The payload's type is known only from op.kind, and the cast checks nothing at run time. Call
// this just for the kinds that carry a path, as Path, Fill, Clip and Stroke do here. A null
// payload gives a null pointer, which callers test.
const CanvasPath* path_of(const CanvasOp& op) { return static_cast<const CanvasPath*>(op.payload.get()); }

void write_optional_path(tf::Writer& w, const CanvasOp& op) {
  // No payload prints None, while a payload with no elements prints Some([]), so the two stay
  // distinct.
  const CanvasPath* path = path_of(op);
  if (path == nullptr) {
    w.none();
    return;
  }
  w.some().list();
  for (const PathElement& e : path->elements) write_element(w, e);
  w.end().end();
}

// Rule 1 is EvenOdd; any other value prints NonZero.
void write_fill_rule(tf::Writer& w, std::uint8_t rule) { w.name(rule == 1 ? "EvenOdd" : "NonZero"); }

// The meaning of paint.value depends on the kind: a slot number for Slot, a packed colour for
// Color.
void write_style(tf::Writer& w, const Paint& paint) {
  switch (paint.kind) {
    case PaintKind::Slot: w.tuple("Slot").unsigned_integer(paint.value).end(); return;
    case PaintKind::Gradient:
      // A Gradient kind with a null gradient leaves the switch and prints its value as a Color.
      if (paint.gradient) {
        w.tuple("Gradient");
        write_text(w, *paint.gradient);
        w.end();
        return;
      }
      break;
    case PaintKind::Color: break;
  }
  w.tuple("Color").value(tf::Color{paint.value}).end();
}

// Position and width come from different places: x and y are operands 0 and 1 and may print as
// slots, while max_width sits in the payload and prints as a fixed length in points. A missing
// payload or string prints as "".
void write_text_op(tf::Writer& w, std::string_view name, const CanvasOp& op) {
  const auto* text = static_cast<const CanvasText*>(op.payload.get());
  const Numbers numbers(op);
  w.record(name).field("text").string(text && text->text ? *text->text : std::string()).field("x");
  numbers.write(w, 0);
  w.field("y");
  numbers.write(w, 1);
  w.field("max_width");
  if (text && text->max_width) {
    w.some().value(tf::Pt{*text->max_width}).end();
  } else {
    w.none();
  }
  w.end();
}

void write_image_op(tf::Writer& w, const CanvasOp& op) {
  const auto* image = static_cast<const CanvasImageDraw*>(op.payload.get());
  w.record("DrawImage").field("image").record("CanvasImage").field("uri");
  // The end() here closes CanvasImage, so that source becomes a field of DrawImage.
  w.string(image && image->uri ? *image->uri : std::string()).end().field("source");
  if (image && image->source) {
    // The four floats are x, y, width and height: {1, 2, 3, 4} gives origin (1, 2) and size 3 by
    // 4. Of the three end() calls in a row, the first closes Size, the next Bounds and the last
    // Some.
    const auto& r = *image->source;
    w.some().record("Bounds").field("origin").record("Point").field("x").value(tf::ScaledPx{r[0]});
    w.field("y").value(tf::ScaledPx{r[1]}).end().field("size").record("Size").field("width").value(tf::ScaledPx{r[2]});
    w.field("height").value(tf::ScaledPx{r[3]}).end().end().end();
  } else {
    w.none();
  }
  w.field("dest");
  Numbers(op).write_list(w, 4);
  w.end();
}

void write_paint_value(tf::Writer& w, const FallbackPaint& paint) {
  // The exact match comes first, so the range test below can't print the current-colour kind as a
  // Color.
  if (paint.kind == kPaintCurrentColor) {
    w.name("CurrentColor");
  } else if (paint.kind >= kPaintColor) {
    w.tuple("Color").value(tf::Color{paint.color}).end();
  } else {
    w.name("None");
  }
}

// The unnamed tuple prints a bare pair of op number and paint, such as (0, Fill(CurrentColor)).
void write_view_paint(tf::Writer& w, const ViewPaint& v) {
  w.tuple("").unsigned_integer(v.op);
  std::visit(
      [&](const auto& p) {
        using T = std::decay_t<decltype(p)>;
        // The branch is chosen at compile time for each alternative. The last else reads a
        // rectangle and a rule, so a new alternative without those members stops the build there
        // until it gets its own branch.
        if constexpr (std::is_same_v<T, FillPaint>) {
          w.tuple("Fill");
          write_paint_value(w, p.fallback);
          w.end();
        } else if constexpr (std::is_same_v<T, StrokePaint>) {
          w.tuple("Stroke");
          write_paint_value(w, p.fallback);
          w.end();
        } else if constexpr (std::is_same_v<T, StrokeWidthPaint>) {
          w.name("StrokeWidth");
        } else if constexpr (std::is_same_v<T, StrokeDashPaint>) {
          w.name("StrokeDasharray");
        } else if constexpr (std::is_same_v<T, FillCurrentColor>) {
          w.name("FillCurrentColor");
        } else if constexpr (std::is_same_v<T, StrokeCurrentColor>) {
          w.name("StrokeCurrentColor");
        } else if constexpr (std::is_same_v<T, FitPaint>) {
          w.tuple("Fit").record("ViewBoxFit").field("view_box").bounds(p.view_x, p.view_y, p.view_width, p.view_height);
          w.field("align");
          // The alignment is printed only for a uniform fit; fractions 0.5 and 1 show as
          // Some((50%, 100%)).
          if (p.uniform) {
            w.some().tuple("").value(tf::Percent{p.align_x}).value(tf::Percent{p.align_y}).end().end();
          } else {
            w.none();
          }
          w.field("slice").boolean(p.cover).end().end();
        } else {
          w.record("Background").field("area").bounds(p.x, p.y, p.width, p.height).field("rule");
          write_fill_rule(w, p.rule);
          w.end();
        }
      },
      v.paint);
  w.end();
}

}  // namespace

void write_text(tf::Writer& w, const CanvasGradient& g) {
  w.record("CanvasGradient").field("shape");
  if (const auto* linear = std::get_if<LinearShape>(&g.shape)) {
    w.record("Linear").field("start").point(linear->x0, linear->y0).field("end").point(linear->x1, linear->y1).end();
  } else if (const auto* radial = std::get_if<RadialShape>(&g.shape)) {
    w.record("Radial").field("start").point(radial->x0, radial->y0).field("start_radius").value(tf::Pt{radial->start_radius});
    w.field("end").point(radial->x1, radial->y1).field("end_radius").value(tf::Pt{radial->end_radius}).end();
  } else {
    // Conic is taken as the remaining shape. If the variant gained another one, std::get would
    // throw std::bad_variant_access here.
    const auto& conic = std::get<ConicShape>(g.shape);
    w.record("Conic").field("start_angle").value(tf::Radians{conic.start_angle});
    w.field("center").point(conic.cx, conic.cy).end();
  }
  w.field("stops").list();
  // Stops keep their stored order, and offsets are fractions: 0.25 prints as 25%.
  for (const auto& [offset, color] : g.stops) w.tuple("").value(tf::Percent{offset}).value(tf::Color{color}).end();
  w.end().end();
}

void write_text(tf::Writer& w, const CanvasFont& font) {
  w.record("CanvasFont").field("size").value(tf::Pt{font.size}).field("weight").unsigned_integer(font.weight);
  w.field("italic").boolean(font.italic).field("family");
  if (font.family) {
    w.some().string(*font.family).end();
  } else {
    w.none();
  }
  // The first end() closes FontVariant, the second CanvasFont.
  w.field("variant").tuple("FontVariant").unsigned_integer(font.variant).end().end();
}

// The kind decides which members of the op are read and how. Every case returns, and there is no
// default label, so a compiler can warn when an enumerator lacks a case.
void write_text(tf::Writer& w, const CanvasOp& op) {
  const auto kind = static_cast<std::size_t>(op.kind);
  const std::string_view name = pick(kOpNames, kind);
  const Numbers numbers(op);
  switch (op.kind) {
    case OpKind::Save:
    case OpKind::Restore:
    case OpKind::BeginPath: w.name(name); return;
    case OpKind::Translate:
    case OpKind::Scale:
      w.tuple(name);
      numbers.write(w, 0);
      numbers.write(w, 1);
      w.end();
      return;
    case OpKind::Rotate:
    case OpKind::LineWidth:
    case OpKind::LineDashOffset:
    case OpKind::GlobalAlpha:
      w.tuple(name);
      numbers.write(w, 0);
      w.end();
      return;
    case OpKind::Transform:
    case OpKind::SetTransform: w.tuple(name); numbers.write_list(w, 6); w.end(); return;
    case OpKind::FillRect:
    case OpKind::StrokeRect:
    case OpKind::ClearRect: w.tuple(name); numbers.write_list(w, 4); w.end(); return;
    case OpKind::Path:
      w.tuple(name);
      // Prints the first element alone, without a list around it; a missing or empty path prints
      // as Close.
      if (const CanvasPath* path = path_of(op); path && !path->elements.empty()) {
        write_element(w, path->elements.front());
      } else {
        w.name("Close");
      }
      w.end();
      return;
    case OpKind::Fill:
    case OpKind::Clip:
      w.tuple(name);
      write_optional_path(w, op);
      write_fill_rule(w, op.rule);
      w.end();
      return;
    case OpKind::Stroke: w.tuple(name); write_optional_path(w, op); w.end(); return;
    case OpKind::FillStyle:
    case OpKind::StrokeStyle: w.tuple(name); write_style(w, op.paint); w.end(); return;
    // The rule member is reused as the code for caps, joins, composites, alignment and baseline,
    // each with its own table.
    case OpKind::LineCap: w.tuple(name).name(pick(std::array<std::string_view, 3>{"Butt", "Round", "Square"}, op.rule)).end(); return;
    case OpKind::LineJoin: w.tuple(name).name(pick(std::array<std::string_view, 3>{"Miter", "Round", "Bevel"}, op.rule)).end(); return;
    // Read straight from values without consulting the slots, so it prints MiterLimit(10.0) with
    // no Const around it. ShadowBlur and ShadowOffset do the same.
    case OpKind::MiterLimit: w.tuple(name).number(op.values[0]).end(); return;
    case OpKind::LineDash:
      w.tuple(name).list();
      // A null dash and an empty one both print LineDash([]).
      if (op.dash) {
        for (float length : *op.dash) w.value(tf::Pt{length});
      }
      w.end().end();
      return;
    case OpKind::Composite: w.tuple(name).name(pick(kComposites, op.rule)).end(); return;
    // Takes paint.value as the colour without looking at paint.kind.
    case OpKind::ShadowColor: w.tuple(name).value(tf::Color{op.paint.value}).end(); return;
    case OpKind::ShadowBlur: w.tuple(name).value(tf::Pt{op.values[0]}).end(); return;
    case OpKind::ShadowOffset: w.tuple(name).point(op.values[0], op.values[1]).end(); return;
    case OpKind::Font:
      w.tuple(name);
      if (const auto* font = static_cast<const CanvasFont*>(op.payload.get())) {
        write_text(w, *font);
      } else {
        // Without a payload the default font is printed, so the tuple still holds a CanvasFont.
        write_text(w, CanvasFont{});
      }
      w.end();
      return;
    case OpKind::FontVariantNumeric: w.tuple(name).tuple("FontVariant").unsigned_integer(op.rule).end().end(); return;
    case OpKind::TextAlign:
      w.tuple(name).name(pick(std::array<std::string_view, 5>{"Start", "End", "Left", "Right", "Center"}, op.rule)).end();
      return;
    case OpKind::TextBaseline:
      w.tuple(name);
      w.name(pick(std::array<std::string_view, 6>{"Alphabetic", "Top", "Hanging", "Middle", "Ideographic", "Bottom"},
                  op.rule));
      w.end();
      return;
    case OpKind::FillText:
    case OpKind::StrokeText: write_text_op(w, name, op); return;
    case OpKind::DrawImage: write_image_op(w, op); return;
  }
  // Reached by a kind with no case: 99 prints Unknown(99). The raw number is used because pick
  // would have returned "Save" for it.
  w.tuple("Unknown").unsigned_integer(kind).end();
}

void write_text(tf::Writer& w, const CanvasNode& node) {
  w.record("CanvasNode").field("bounds").bounds(node.x, node.y, node.width, node.height);
  w.field("role").name(records::role_variant(node.role));
  // A null label prints like an empty one, whereas a null test_id below prints None.
  w.field("label").string(node.label ? *node.label : std::string());
  w.field("test_id");
  if (node.test_id) {
    w.some().string(*node.test_id).end();
  } else {
    w.none();
  }
  w.field("selected").boolean(node.selected).end();
}

void write_text(tf::Writer& w, ImageFormat format) {
  switch (format) {
    case ImageFormat::Png: w.name("Png"); return;
  }
  w.name("Png");
}

void write_text(tf::Writer& w, const DisplayList& drawing) {
  w.record("Drawing").field("ops").list();
  for (const CanvasOp& op : drawing.ops) write_text(w, op);
  // The end() closes the list before the next field, which puts the field back in the Drawing
  // record. Empty lists still print as [].
  w.end().field("slots").list();
  // A table entry prints two numbers, kind and raw bits, unlike the one-number Slot of an operand.
  for (const CanvasSlot& slot : drawing.slots) w.tuple("Slot").unsigned_integer(slot.kind).unsigned_integer(slot.bits).end();
  w.end().field("nodes").list();
  for (const CanvasNode& node : drawing.nodes) write_text(w, node);
  w.end().field("view_paints").list();
  for (const ViewPaint& v : drawing.view_paints) write_view_paint(w, v);
  w.end().end();
}

}  // namespace qel_core::paint
