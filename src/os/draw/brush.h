// Brushes: what shapes, strokes and glyphs are painted with. Solid colours;
// linear gradients between two points and radial gradients by centre,
// focal offset and two radii, over a gradient stop collection; bitmap and
// image brushes that tile their picture with an extend mode per axis.
// Every brush has an opacity and a transform (brush space to the space it
// is drawn in).
//
// Stop collections interpolate premultiplied colours (a transparent stop
// never darkens its neighbours), in gamma 2.2 (as stored) or gamma 1.0
// (linear light), and extend by clamping, wrapping or mirroring. An empty
// collection paints nothing.
#pragma once

#include <span>
#include <vector>

#include "os/draw/bitmap.h"
#include "os/draw/image.h"
#include "os/draw/types.h"
#include "os/ref.h"

namespace os::draw {

struct GradientStop {
  float position = 0;
  ColorF color;
  friend bool operator==(const GradientStop&, const GradientStop&) = default;
};

enum class Gamma { gamma_2_2 = 0, gamma_1_0 = 1 };

class GradientStopCollection final : public RefCounted {
 public:
  GradientStopCollection(std::span<const GradientStop> stops, Gamma gamma, ExtendMode extend);

  // The stops as given, in order of position.
  const std::vector<GradientStop>& stops() const { return stops_; }
  Gamma gamma() const { return gamma_; }
  ExtendMode extend_mode() const { return extend_; }

  // Stops in [0, 1] for a rasteriser that interpolates straight colours
  // linearly, chosen so that its result is the premultiplied (and, for
  // gamma 1.0, linear-light) interpolation of the stops: a stop at zero
  // alpha takes its neighbours' colours on either side, and a segment
  // whose alpha changes is split until the two interpolations differ by
  // less than half a step of 8-bit colour.
  const std::vector<GradientStop>& raster_stops() const { return raster_; }
  // The premultiplied-interpolated colour at `position` (clamped to the
  // stops), straight.
  ColorF color_at(float position) const;

 private:
  std::vector<GradientStop> stops_;
  std::vector<GradientStop> raster_;
  Gamma gamma_;
  ExtendMode extend_;
};

enum class BrushKind { solid, linear_gradient, radial_gradient, bitmap, image };

class Brush : public RefCounted {
 public:
  BrushKind kind() const { return kind_; }
  float opacity() const { return opacity_; }
  void set_opacity(float opacity) { opacity_ = opacity; }
  const Matrix3x2& transform() const { return transform_; }
  void set_transform(const Matrix3x2& transform) { transform_ = transform; }
  // A copy of the brush as it is now (what a command list records).
  virtual Ref<Brush> snapshot() const = 0;

 protected:
  explicit Brush(BrushKind kind) : kind_(kind) {}
  void copy_common(const Brush& other) {
    opacity_ = other.opacity_;
    transform_ = other.transform_;
  }

 private:
  BrushKind kind_;
  float opacity_ = 1;
  Matrix3x2 transform_;
};

class SolidColorBrush final : public Brush {
 public:
  explicit SolidColorBrush(ColorF color) : Brush(BrushKind::solid), color_(color) {}
  ColorF color() const { return color_; }
  void set_color(ColorF color) { color_ = color; }
  // The colour with the brush opacity folded into its alpha: what is painted.
  ColorF paint_color() const { return {color_.r, color_.g, color_.b, color_.a * opacity()}; }
  Ref<Brush> snapshot() const override;

 private:
  ColorF color_;
};

struct LinearGradientBrushProperties {
  PointF start_point, end_point;
  friend bool operator==(const LinearGradientBrushProperties&, const LinearGradientBrushProperties&) = default;
};

// The gradient runs from the origin (centre + offset: the focal point) at
// position 0 to the ellipse of the radii around the centre at position 1.
struct RadialGradientBrushProperties {
  PointF center;
  PointF gradient_origin_offset;
  float radius_x = 0, radius_y = 0;
  friend bool operator==(const RadialGradientBrushProperties&, const RadialGradientBrushProperties&) = default;
};

class LinearGradientBrush final : public Brush {
 public:
  LinearGradientBrush(const LinearGradientBrushProperties& p, Ref<GradientStopCollection> stops)
      : Brush(BrushKind::linear_gradient), properties_(p), stops_(std::move(stops)) {}
  const LinearGradientBrushProperties& properties() const { return properties_; }
  void set_start_point(PointF p) { properties_.start_point = p; }
  void set_end_point(PointF p) { properties_.end_point = p; }
  const GradientStopCollection& stops() const { return *stops_; }
  Ref<Brush> snapshot() const override;

 private:
  LinearGradientBrushProperties properties_;
  Ref<GradientStopCollection> stops_;
};

class RadialGradientBrush final : public Brush {
 public:
  RadialGradientBrush(const RadialGradientBrushProperties& p, Ref<GradientStopCollection> stops)
      : Brush(BrushKind::radial_gradient), properties_(p), stops_(std::move(stops)) {}
  const RadialGradientBrushProperties& properties() const { return properties_; }
  void set_center(PointF p) { properties_.center = p; }
  void set_gradient_origin_offset(PointF p) { properties_.gradient_origin_offset = p; }
  void set_radius_x(float r) { properties_.radius_x = r; }
  void set_radius_y(float r) { properties_.radius_y = r; }
  const GradientStopCollection& stops() const { return *stops_; }
  Ref<Brush> snapshot() const override;

 private:
  RadialGradientBrushProperties properties_;
  Ref<GradientStopCollection> stops_;
};

struct BitmapBrushProperties {
  ExtendMode extend_mode_x = ExtendMode::clamp;
  ExtendMode extend_mode_y = ExtendMode::clamp;
  InterpolationMode interpolation = InterpolationMode::linear;
  friend bool operator==(const BitmapBrushProperties&, const BitmapBrushProperties&) = default;
};

// The tile is `source_rectangle` of the image (in its DIPs).
struct ImageBrushProperties {
  RectF source_rectangle;
  ExtendMode extend_mode_x = ExtendMode::clamp;
  ExtendMode extend_mode_y = ExtendMode::clamp;
  InterpolationMode interpolation = InterpolationMode::linear;
  friend bool operator==(const ImageBrushProperties&, const ImageBrushProperties&) = default;
};

// Tiles the whole bitmap, its top-left at the brush space's origin, one
// bitmap DIP per brush unit.
class BitmapBrush final : public Brush {
 public:
  BitmapBrush(Ref<Bitmap> bitmap, const BitmapBrushProperties& p)
      : Brush(BrushKind::bitmap), bitmap_(std::move(bitmap)), properties_(p) {}
  const Ref<Bitmap>& bitmap() const { return bitmap_; }
  void set_bitmap(Ref<Bitmap> bitmap) { bitmap_ = std::move(bitmap); }
  const BitmapBrushProperties& properties() const { return properties_; }
  Ref<Brush> snapshot() const override;

 private:
  Ref<Bitmap> bitmap_;
  BitmapBrushProperties properties_;
};

// Tiles the source rectangle of an image (a bitmap, a command list or an
// effect's output) in place: brush space is the image's own space.
class ImageBrush final : public Brush {
 public:
  ImageBrush(Ref<Image> image, const ImageBrushProperties& p)
      : Brush(BrushKind::image), image_(std::move(image)), properties_(p) {}
  const Ref<Image>& image() const { return image_; }
  const ImageBrushProperties& properties() const { return properties_; }
  Ref<Brush> snapshot() const override;

 private:
  Ref<Image> image_;
  ImageBrushProperties properties_;
};

}  // namespace os::draw
