// Drawing operations as values: what a command list stores and replays, and
// what a context's operation recorder logs (every call with its arguments,
// pushes and pops), so tests compare them with a table.
//
// Solid brushes are recorded as the colour they paint at the time of the
// call (the brush colour with its opacity folded into alpha) and no brush;
// other brushes as a snapshot of the brush at the time of the call (the
// colour then unused).
#pragma once

#include <optional>
#include <variant>
#include <vector>

#include "os/draw/bitmap.h"
#include "os/draw/brush.h"
#include "os/draw/geometry.h"
#include "os/draw/glyph_run.h"
#include "os/draw/types.h"

namespace os::draw {

namespace op {

struct SetTransform {
  Matrix3x2 transform;
  friend bool operator==(const SetTransform&, const SetTransform&) = default;
};
struct Clear {
  std::optional<ColorF> color;
  friend bool operator==(const Clear&, const Clear&) = default;
};
struct FillRectangle {
  RectF rect;
  ColorF color;
  Ref<Brush> brush = {};
  friend bool operator==(const FillRectangle&, const FillRectangle&) = default;
};
struct DrawRectangle {
  RectF rect;
  ColorF color;
  float width;
  Ref<StrokeStyle> style = {};
  Ref<Brush> brush = {};
  friend bool operator==(const DrawRectangle&, const DrawRectangle&) = default;
};
struct FillRoundedRectangle {
  RoundedRect rect;
  ColorF color;
  Ref<Brush> brush = {};
  friend bool operator==(const FillRoundedRectangle&, const FillRoundedRectangle&) = default;
};
struct DrawRoundedRectangle {
  RoundedRect rect;
  ColorF color;
  float width;
  Ref<StrokeStyle> style = {};
  Ref<Brush> brush = {};
  friend bool operator==(const DrawRoundedRectangle&, const DrawRoundedRectangle&) = default;
};
struct FillGeometry {
  Ref<Geometry> geometry;
  ColorF color;
  Ref<Brush> brush = {};
  // Its alpha multiplies the fill.
  Ref<Brush> opacity_brush = {};
  // The context's mode when it was drawn: a command list plays it back so.
  AntialiasMode antialias = AntialiasMode::per_primitive;
  friend bool operator==(const FillGeometry&, const FillGeometry&) = default;
};
struct DrawGeometry {
  Ref<Geometry> geometry;
  ColorF color;
  float width;
  Ref<StrokeStyle> style;
  Ref<Brush> brush = {};
  AntialiasMode antialias = AntialiasMode::per_primitive;
  friend bool operator==(const DrawGeometry&, const DrawGeometry&) = default;
};
struct DrawGlyphRun {
  PointF baseline;
  Ref<GlyphFace> face;
  float em_size;
  std::vector<uint16_t> glyph_indices;
  std::vector<float> advances;
  std::vector<GlyphOffset> offsets;
  uint32_t bidi_level;
  ColorF color;
  Ref<Brush> brush = {};
  friend bool operator==(const DrawGlyphRun&, const DrawGlyphRun&) = default;
};
struct DrawBitmap {
  Ref<Bitmap> bitmap;
  std::optional<RectF> dest;
  float opacity;
  InterpolationMode interpolation;
  std::optional<RectF> source;
  // Maps the destination (with the context's transform after it).
  std::optional<Matrix4x4> perspective = std::nullopt;
  // The filter reads only the pixels of the source rectangle.
  bool inside_source = false;
  friend bool operator==(const DrawBitmap&, const DrawBitmap&) = default;
};
// The image's point p lands on offset + p - source's top-left; only the
// source rectangle (and the image's bounds) is drawn.
struct DrawImage {
  Ref<Image> image;
  PointF offset;
  std::optional<RectF> source = std::nullopt;
  InterpolationMode interpolation = InterpolationMode::linear;
  CompositeMode mode = CompositeMode::source_over;
  friend bool operator==(const DrawImage&, const DrawImage&) = default;
};
struct PushClip {
  RectF rect;
  AntialiasMode antialias;
  friend bool operator==(const PushClip&, const PushClip&) = default;
};
struct PopClip {
  friend bool operator==(const PopClip&, const PopClip&) = default;
};
struct PushLayer {
  RectF content_bounds;
  Ref<Geometry> mask;
  AntialiasMode mask_antialias;
  Matrix3x2 mask_transform;
  float opacity;
  uint32_t options;
  Ref<Brush> opacity_brush = {};
  friend bool operator==(const PushLayer&, const PushLayer&) = default;
};
struct PopLayer {
  friend bool operator==(const PopLayer&, const PopLayer&) = default;
};
struct FillEllipse {
  Ellipse ellipse;
  ColorF color;
  Ref<Brush> brush = {};
  friend bool operator==(const FillEllipse&, const FillEllipse&) = default;
};
struct DrawEllipse {
  Ellipse ellipse;
  ColorF color;
  float width;
  Ref<StrokeStyle> style = {};
  Ref<Brush> brush = {};
  friend bool operator==(const DrawEllipse&, const DrawEllipse&) = default;
};
struct DrawLine {
  PointF from, to;
  ColorF color;
  float width;
  Ref<StrokeStyle> style = {};
  Ref<Brush> brush = {};
  friend bool operator==(const DrawLine&, const DrawLine&) = default;
};

}  // namespace op

using DrawOp = std::variant<op::SetTransform, op::Clear, op::FillRectangle, op::DrawRectangle, op::FillRoundedRectangle,
                            op::DrawRoundedRectangle, op::FillGeometry, op::DrawGeometry, op::DrawGlyphRun, op::DrawBitmap, op::DrawImage, op::PushClip,
                            op::PopClip, op::PushLayer, op::PopLayer, op::FillEllipse, op::DrawEllipse, op::DrawLine>;

// Recorded drawing. Open while a context targets it; `close` ends the
// recording, after which it can be drawn any number of times (with
// DeviceContext::draw_image) on any context of the same device, under that
// context's transform and clips.
class CommandList final : public Image {
 public:
  explicit CommandList(Ref<gfx::Device> device) : Image(Kind::command_list, std::move(device)) {}

  // D2DERR_WRONG_STATE when already closed.
  HrResult<void> close();
  bool closed() const { return closed_; }
  const std::vector<DrawOp>& ops() const { return ops_; }

  // For the recording context.
  void append(DrawOp op) { ops_.push_back(std::move(op)); }
  // For the renderer: the bounds of what a closed list recorded, once
  // measured.
  mutable std::optional<RectF> bounds_cache;

 private:
  std::vector<DrawOp> ops_;
  bool closed_ = false;
};

}  // namespace os::draw
