// Inside os/draw: the painter executes drawing operations with cairo on one
// target (a bitmap's pixels or a raster), keeping the clip and layer stack.
//
// cairo state is set per operation: paths are built in device space (the
// outline walker maps each point through transform x DPI scale), the matrix
// is the identity except while a source is set (so it locks to the
// drawing's space) and while a stroke's pen is used. Shapes that cairo
// cannot draw as one path (combinations, widenings, strokes whose two ends
// take different caps, fills with an opacity brush) go through coverage
// masks (coverage.h).
#pragma once

#include <cairo.h>

#include <deque>
#include <optional>
#include <vector>

#include "os/draw/bitmap.h"
#include "os/draw/brush.h"
#include "os/draw/coverage.h"
#include "os/draw/glyph_run.h"
#include "os/draw/ops.h"
#include "os/draw/raster.h"
#include "os/draw/types.h"

namespace os::draw::detail {

// What a shape is painted with: a solid colour, or a brush.
struct Paint {
  ColorF color;
  const Brush* brush = nullptr;
};

// How glyphs are rasterised: with or without antialiasing, and the
// subpixel order a ClearType setting names (kept; coverage is grayscale).
struct GlyphRaster {
  bool antialias = true;
  int subpixel_order = 0;  // cairo_subpixel_order_t
};

class Painter {
 public:
  Painter() = default;
  Painter(const Painter&) = delete;
  Painter& operator=(const Painter&) = delete;
  ~Painter();

  // Starts painting on `view`; `opaque` keeps the target's alpha at 255.
  // `untouched`: the value every pixel of the target holds (the source's
  // `take_untouched_value`), so that a direct fill of that value is left
  // out until anything else is painted.
  bool begin(const PixelView& view, bool opaque, float dpi_x, float dpi_y,
             std::optional<uint32_t> untouched = std::nullopt);
  void end();
  bool active() const { return cr_ != nullptr; }
  size_t depth() const { return stack_.size(); }
  // The first failure found while painting (a font that cannot be opened,
  // an effect graph that reaches itself).
  std::optional<HResult> take_error() { return std::exchange(error_, std::nullopt); }

  void set_antialias(AntialiasMode aa) { antialias_ = aa; }
  AntialiasMode antialias() const { return antialias_; }
  void set_glyph_raster(const GlyphRaster& g) { glyph_raster_ = g; }
  const GlyphRaster& glyph_raster() const { return glyph_raster_; }

  // Executes one operation under `world` (DIPs to DIPs). SetTransform is the
  // caller's business.
  void paint(const DrawOp& op, const Matrix3x2& world);
  void paint_glyph_run(PointF baseline, const GlyphRun& run, const Paint& paint, const Matrix3x2& world);
  // What paint(FillRectangle) does for a colour, with no operation made.
  // Consecutive fills written straight into the target's pixels flush the
  // surface once and are marked dirty together before cairo draws next.
  void fill_solid_rect(const RectF& rect, const ColorF& color, const Matrix3x2& world);
  // Replays a closed list's operations under `base`.
  void replay(const CommandList& list, const Matrix3x2& base);
  void pop();

 private:
  struct Entry {
    std::optional<op::PushLayer> layer;  // none: an axis-aligned clip
    Matrix3x2 world;
    // A layer whose group is limited to its content and mask bounds (a
    // clip saved before the group).
    bool bounded = false;
    // A clip whose device box has whole-pixel edges: that box (cairo's
    // clip is exactly those pixels, whatever the antialias mode).
    std::optional<PixelRect> whole_pixel_clip;
  };
  // A shape that is not a Geometry object (so filling and stroking it
  // allocates nothing on the usual paths).
  struct Shape {
    enum class Kind { rect, rounded, ellipse, line, geometry } kind;
    RectF rect;
    RoundedRect rounded;
    Ellipse ellipse;
    PointF from, to;
    const Geometry* geometry = nullptr;
    // Every coordinate is a number (else nothing is drawn).
    bool finite() const;
  };

  Matrix3x2 device(const Matrix3x2& world) const { return world.then(dpi_scale_); }
  bool set_world(const Matrix3x2& world);
  void identity() { cairo_identity_matrix(cr_); }
  void fault(HResult code) {
    if (!error_) error_ = code;
  }

  void add_shape_path(const Shape& shape, const Matrix3x2& m, OutlineUse use, std::vector<OpenEnd>* ends);
  Ref<Geometry> shape_geometry(const Shape& shape);
  // The device pixels that the clip leaves drawable.
  PixelRect clip_pixels();

  // A cairo pattern for the paint in the user space of `world` (the
  // matrix is left at world x DPI); null when the paint draws nothing.
  // `extra_alpha` is the opacity the pattern could not carry.
  cairo_pattern_t* make_pattern(const Paint& paint, const Matrix3x2& world, float& extra_alpha);
  cairo_pattern_t* tile_pattern(cairo_surface_t* tile, ExtendMode x, ExtendMode y, InterpolationMode interpolation,
                                const cairo_matrix_t& user_to_tile, const Matrix3x2& world);
  // Sets the source (and leaves the matrix at the identity).
  bool set_source(const Paint& paint, const Matrix3x2& world, float& extra_alpha);
  // Paints the current source through a coverage mask (device space).
  void paint_mask(Mask& mask);
  // Renders a coverage mask over the clip's part of `device_bounds` and
  // paints the pattern (in the space of `world`, its opacity reduced by
  // `extra`) through it; the pattern is released.
  template <class Render>
  void paint_through_mask(const RectF& device_bounds, cairo_pattern_t* pattern, float extra, const Matrix3x2& world,
                          Render&& render);

  void fill_shape(const Shape& shape, const Matrix3x2& world, const Paint& paint, const Brush* opacity);
  // Fills `rect` (under the device matrix `dev`) with an opaque colour by
  // writing the target's pixels, where that gives what cairo's fill gives:
  // the rectangle's device edges are whole pixels, the matrix keeps axes
  // apart, nothing is drawn into a group and every clip is a whole-pixel
  // box. Answers false, having drawn nothing, otherwise. A page of many
  // plain boxes is mostly such fills.
  bool fill_whole_pixel_rect(const RectF& rect, const Matrix3x2& dev, const ColorF& color);
  // Marks what the direct fills wrote since the surface's flush as dirty,
  // so cairo may draw on the surface again.
  // Also where anything but a direct fill begins: from then on the
  // target's pixels may differ.
  void close_direct() {
    untouched_.reset();
    if (direct_open_) mark_direct_dirty();
  }
  void mark_direct_dirty();
  // The target's pixels that the clip stack lets a direct fill write (no
  // layer pushed and every clip a whole-pixel box), made again after each
  // push and pop.
  void update_direct_clip();
  void stroke_shape(const Shape& shape, const Matrix3x2& world, float width, const StrokeStyle* style,
                    const Paint& paint);

  void paint_one(const op::SetTransform&, const Matrix3x2&) {}
  void paint_one(const op::PopClip&, const Matrix3x2&) { pop(); }
  void paint_one(const op::PopLayer&, const Matrix3x2&) { pop(); }
  void paint_one(const op::Clear& c, const Matrix3x2&);
  void paint_one(const op::FillRectangle& o, const Matrix3x2& world);
  void paint_one(const op::DrawRectangle& o, const Matrix3x2& world);
  void paint_one(const op::FillRoundedRectangle& o, const Matrix3x2& world);
  void paint_one(const op::DrawRoundedRectangle& o, const Matrix3x2& world);
  void paint_one(const op::FillEllipse& o, const Matrix3x2& world);
  void paint_one(const op::DrawEllipse& o, const Matrix3x2& world);
  void paint_one(const op::DrawLine& o, const Matrix3x2& world);
  void paint_one(const op::FillGeometry& o, const Matrix3x2& world);
  void paint_one(const op::DrawGeometry& o, const Matrix3x2& world);
  void paint_one(const op::DrawGlyphRun& o, const Matrix3x2& world);
  void paint_one(const op::DrawBitmap& o, const Matrix3x2& world);
  void paint_one(const op::DrawImage& o, const Matrix3x2& world);
  void paint_one(const op::PushClip& o, const Matrix3x2& world);
  void paint_one(const op::PushLayer& o, const Matrix3x2& world);

  void paint_projected(const op::DrawBitmap& o, const PixelView& v, const RectF& src, const RectF& dest,
                       const Matrix3x2& world);
  // Puts a pattern in image space (the matrix at world x DPI) onto the
  // target with the composite mode, limited to `extent` (image space).
  void composite(cairo_pattern_t* pattern, const Matrix3x2& world, const RectF& extent, CompositeMode mode);
  void make_opaque(cairo_pattern_t* group);
  bool in_layer() const;
  const cairo_font_options_t* font_options();

  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
  // The target's pixels, as the surface was made over them.
  uint8_t* data_ = nullptr;
  int stride_ = 0;
  PixelRect target_box_;
  // Where the stack lets a direct fill write; none when it cannot.
  std::optional<PixelRect> direct_clip_;
  // Direct fills since the surface's flush, and the box around them.
  bool direct_open_ = false;
  PixelRect direct_dirty_;
  // The value every pixel of the target holds while only fills of it were
  // made; none once anything else may have been written.
  std::optional<uint32_t> untouched_;
  cairo_font_options_t* options_ = nullptr;
  bool opaque_ = false;
  Matrix3x2 dpi_scale_;
  Grid grid_;
  AntialiasMode antialias_ = AntialiasMode::per_primitive;
  GlyphRaster glyph_raster_;
  std::vector<Entry> stack_;
  std::vector<cairo_glyph_t> glyphs_;
  std::vector<uint8_t> scratch_;  // projected bitmaps, reused
  // Pixels that patterns of the operation being painted read from.
  std::deque<Raster> keep_;
  int paint_depth_ = 0;
  std::optional<HResult> error_;
};

}  // namespace os::draw::detail
