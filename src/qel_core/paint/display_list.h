// A canvas's recorded operations as the core paints them: the operation
// list, the animated-value slots and node records the list carries, and
// the view paints, the places where the list uses a value of the canvas
// element itself (its fill, stroke, stroke width and dashes, its current
// colour, its laid-out size, its background). Painting replaces every view
// paint by plain operations with the element's present values; the UI
// thread replays the painted list.
//
// Records are shared with the UI thread once sent and never changed after;
// shared payloads (dash lists, gradients, paths, texts, images) are
// atomically counted, and copying an operation takes one more reference.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "qel_core/records/accessibility_role.h"

namespace qel_core::paint {

inline constexpr std::string_view kLogTarget = "qel_core::paint";

enum class OpKind : std::uint8_t {
  Save = 0,
  Restore = 1,
  Translate = 2,
  Scale = 3,
  Rotate = 4,
  Transform = 5,
  SetTransform = 6,
  BeginPath = 7,
  Path = 8,
  Fill = 9,
  Stroke = 10,
  Clip = 11,
  FillRect = 12,
  StrokeRect = 13,
  ClearRect = 14,
  FillStyle = 15,
  StrokeStyle = 16,
  LineWidth = 17,
  LineCap = 18,
  LineJoin = 19,
  MiterLimit = 20,
  LineDash = 21,
  LineDashOffset = 22,
  GlobalAlpha = 23,
  Composite = 24,
  ShadowColor = 25,
  ShadowBlur = 26,
  ShadowOffset = 27,
  Font = 28,
  FontVariantNumeric = 29,
  TextAlign = 30,
  TextBaseline = 31,
  FillText = 32,
  StrokeText = 33,
  DrawImage = 34,
};

// A gradient as the canvas fills with it; stops are (offset, colour) in
// offset order, offsets within [0, 1], colours 0xRRGGBBAA.
struct LinearShape {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
  friend bool operator==(const LinearShape&, const LinearShape&) = default;
};
// The gradient runs from the start circle (x0, y0, start radius) to the
// end circle (x1, y1, end radius).
struct RadialShape {
  float x0 = 0, y0 = 0, start_radius = 0, x1 = 0, y1 = 0, end_radius = 0;
  friend bool operator==(const RadialShape&, const RadialShape&) = default;
};
// The start angle counts from the x axis, in radians.
struct ConicShape {
  float start_angle = 0, cx = 0, cy = 0;
  friend bool operator==(const ConicShape&, const ConicShape&) = default;
};
struct CanvasGradient {
  std::variant<LinearShape, RadialShape, ConicShape> shape;
  std::vector<std::pair<float, std::uint32_t>> stops;
  friend bool operator==(const CanvasGradient&, const CanvasGradient&) = default;
};

// A fill or stroke paint: a colour, a slot reference (the script's side
// writes those) or a gradient.
enum class PaintKind : std::uint16_t { Color = 0, Slot = 1, Gradient = 2 };
struct Paint {
  PaintKind kind = PaintKind::Color;
  std::uint32_t value = 0;  // the colour, or the slot
  std::shared_ptr<const CanvasGradient> gradient;
  friend bool operator==(const Paint&, const Paint&) = default;
};

using DashList = std::shared_ptr<const std::vector<float>>;

// Which number operands of an operation or path element read an animated
// slot in place of their constant: bit i set means operand i reads slot
// index[i]. Slot indices are below 65,536.
template <std::size_t N>
struct OperandSlots {
  static_assert(N <= 8);
  std::uint8_t bound = 0;
  std::array<std::uint16_t, N> index{};

  void bind(std::size_t i, std::uint16_t slot) {
    bound = static_cast<std::uint8_t>(bound | (1u << i));
    index[i] = slot;
  }
  std::optional<std::uint32_t> slot(std::size_t i) const {
    if (i >= N || (bound & (1u << i)) == 0) return std::nullopt;
    return index[i];
  }
  bool any() const { return bound != 0; }
  friend bool operator==(const OperandSlots&, const OperandSlots&) = default;
};

// The shared payloads of operations, one record per kind (see CanvasOp).
enum class PathVerb : std::uint8_t {
  MoveTo = 0,
  LineTo = 1,
  QuadTo = 2,
  CubicTo = 3,
  Arc = 4,
  ArcTo = 5,
  Ellipse = 6,
  Rect = 7,
  RoundRect = 8,
  Close = 9,
};
// One path element, its numbers in the argument order of the drawing call
// that makes it (Arc: x, y, radius, start, end; Ellipse: x, y, radius x,
// radius y, rotation, start, end; RoundRect: the rectangle, then the four
// corner radii); `ccw` for arcs and ellipses; `slots` the numbers that
// animated values stand for.
struct PathElement {
  PathVerb verb = PathVerb::Close;
  bool ccw = false;
  std::array<float, 8> values{};
  OperandSlots<8> slots;
  friend bool operator==(const PathElement&, const PathElement&) = default;
};
struct CanvasPath {
  std::vector<PathElement> elements;
  friend bool operator==(const CanvasPath&, const CanvasPath&) = default;
};
// Font-variant flags: small capitals 1, old-style figures 2, lining figures
// 4, tabular figures 8, proportional figures 16.
struct CanvasFont {
  float size = 10;
  std::uint16_t weight = 400;
  bool italic = false;
  std::shared_ptr<const std::string> family;  // null: the font names none
  std::uint8_t variant = 0;
  friend bool operator==(const CanvasFont&, const CanvasFont&) = default;
};
struct CanvasText {
  std::shared_ptr<const std::string> text;
  std::optional<float> max_width;
  friend bool operator==(const CanvasText&, const CanvasText&) = default;
};
// The image and, when the call names one, its source rectangle (x, y,
// width, height) in the image's pixels.
struct CanvasImageDraw {
  std::shared_ptr<const std::string> uri;
  std::optional<std::array<float, 4>> source;
  friend bool operator==(const CanvasImageDraw&, const CanvasImageDraw&) = default;
};

// One operation. The fields used depend on the kind: `values` carries the
// numbers in the argument order of the call (the six matrix values a to f
// of Transform, the width of LineWidth, x and y of a text, the destination
// rectangle of DrawImage, the offset of ShadowOffset); `slots` names those
// that animated values stand for (a constant left in `values` there is
// not read). `rule`
// holds the fill rule of Fill and Clip (0 non-zero, 1 even-odd) and the
// keyword of LineCap, LineJoin, Composite, TextAlign and TextBaseline (its
// index in the canvas's keyword list) and the flags of
// FontVariantNumeric; `paint` FillStyle and StrokeStyle, and ShadowColor's
// colour in its value; `dash` LineDash. `payload` holds, by kind, a
// CanvasPath (Path: its one element; Fill, Stroke and Clip: the path they
// draw, null for the current one), CanvasFont (Font), CanvasText (FillText,
// StrokeText) or CanvasImageDraw (DrawImage).
struct CanvasOp {
  OpKind kind = OpKind::Save;
  std::uint8_t rule = 0;
  std::array<float, 6> values{};
  OperandSlots<6> slots;
  Paint paint;
  DashList dash;
  std::shared_ptr<const void> payload;
  friend bool operator==(const CanvasOp&, const CanvasOp&) = default;
};

// An accessibility node the drawing exposes: its rectangle in the canvas
// (points), its role, its accessible name, its test id (none when absent)
// and whether it is selected.
struct CanvasNode {
  float x = 0, y = 0, width = 0, height = 0;
  records::AccessibilityRole role = records::AccessibilityRole::None;
  std::shared_ptr<const std::string> label;
  std::shared_ptr<const std::string> test_id;
  bool selected = false;
  friend bool operator==(const CanvasNode&, const CanvasNode&) = default;
};

// The encoding of an offscreen canvas's image: PNG, the one there is.
enum class ImageFormat : std::uint8_t { Png = 0 };

// Paint kinds of a fallback or style paint: not set (only in a style),
// none (transparent), the current colour; any other value stands for the
// colour beside it.
inline constexpr std::int32_t kPaintNotSet = -1;
inline constexpr std::int32_t kPaintNone = 0;
inline constexpr std::int32_t kPaintCurrentColor = 1;
inline constexpr std::int32_t kPaintColor = 2;

struct FallbackPaint {
  std::int32_t kind = kPaintNone;
  std::uint32_t color = 0;
  friend bool operator==(const FallbackPaint&, const FallbackPaint&) = default;
};

struct FillPaint {
  FallbackPaint fallback;
  friend bool operator==(const FillPaint&, const FillPaint&) = default;
};
struct StrokePaint {
  FallbackPaint fallback;
  friend bool operator==(const StrokePaint&, const StrokePaint&) = default;
};
struct StrokeWidthPaint {
  friend bool operator==(const StrokeWidthPaint&, const StrokeWidthPaint&) = default;
};
struct StrokeDashPaint {
  friend bool operator==(const StrokeDashPaint&, const StrokeDashPaint&) = default;
};
struct FillCurrentColor {
  friend bool operator==(const FillCurrentColor&, const FillCurrentColor&) = default;
};
struct StrokeCurrentColor {
  friend bool operator==(const StrokeCurrentColor&, const StrokeCurrentColor&) = default;
};
// Maps the drawing's own box onto the element's box; alignments are 0
// start, 0.5 centre, 1 end; without `uniform` each axis stretches alone.
struct FitPaint {
  bool uniform = false;
  bool cover = false;
  float align_x = 0, align_y = 0;
  float view_x = 0, view_y = 0, view_width = 0, view_height = 0;
  friend bool operator==(const FitPaint&, const FitPaint&) = default;
};
// Fills the area (drawing coordinates) with the element's background
// colour and background-image gradients.
struct BackgroundPaint {
  float x = 0, y = 0, width = 0, height = 0;
  std::uint8_t rule = 0;
  friend bool operator==(const BackgroundPaint&, const BackgroundPaint&) = default;
};

struct ViewPaint {
  // The index in `ops` of the operation the view paint stands for.
  std::uint32_t op = 0;
  std::variant<FillPaint, StrokePaint, StrokeWidthPaint, StrokeDashPaint, FillCurrentColor, StrokeCurrentColor, FitPaint,
               BackgroundPaint>
      paint;
  friend bool operator==(const ViewPaint&, const ViewPaint&) = default;
};

// One animated value: kind 0 a number (the bits are an f32), an odd kind a
// colour 0xRRGGBBAA, 2 unset. An operand bound to a slot that is missing,
// unset or of the other kind reads as 0 (a number) or transparent black.
inline constexpr std::uint32_t kSlotNumber = 0;
inline constexpr std::uint32_t kSlotColor = 1;
inline constexpr std::uint32_t kSlotUnset = 2;
struct CanvasSlot {
  std::uint32_t kind = kSlotUnset;
  std::uint32_t bits = 0;
  friend bool operator==(const CanvasSlot&, const CanvasSlot&) = default;
};

struct DisplayList {
  std::vector<CanvasOp> ops;
  std::vector<CanvasSlot> slots;
  std::vector<CanvasNode> nodes;
  std::vector<ViewPaint> view_paints;
  friend bool operator==(const DisplayList&, const DisplayList&) = default;

  bool has_fit() const {
    for (const ViewPaint& v : view_paints) {
      if (std::holds_alternative<FitPaint>(v.paint)) return true;
    }
    return false;
  }
};

}  // namespace qel_core::paint
