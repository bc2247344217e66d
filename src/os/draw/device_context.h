// Device contexts: immediate-mode drawing in DIPs onto a bitmap, or
// recording into a command list.
//
// Coordinates are DIPs: the context's DPI d maps 1 DIP to d/96 target pixels,
// and the transform applies before that scaling (row vectors). Drawing calls
// return nothing; the first failure is answered by `end_draw` (and, without
// ending the drawing, by `flush`):
//   D2DERR_WRONG_STATE                  drawing outside begin_draw/end_draw
//                                       (answered by the next end_draw), or
//                                       into a closed command list
//   D2DERR_POP_CALL_DID_NOT_MATCH_PUSH  a pop that does not match the last push
//   D2DERR_PUSH_POP_UNBALANCED          pushes still outstanding at end_draw
//   D2DERR_INVALID_TARGET               a target that cannot be drawn into
//                                       (a CPU-readable bitmap, an effect)
//   D2DERR_CYCLIC_GRAPH                 an effect graph that reaches itself
//   D2DERR_RECREATE_TARGET              the device was lost
// Axis-aligned clips and layers nest in one stack. A context belongs to one
// thread. Shapes, brushes or transforms with coordinates that are not
// finite draw nothing.
//
// The operation recorder (`set_recording_for_testing`) logs every drawing
// call that reaches the target as a DrawOp.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "os/draw/bitmap.h"
#include "os/draw/brush.h"
#include "os/draw/effect.h"
#include "os/draw/geometry.h"
#include "os/draw/glyph_run.h"
#include "os/draw/ops.h"
#include "os/draw/types.h"
#include "os/text/rendering_params.h"

namespace os::gfx {
class SwapChain;
}

namespace os::draw {

struct LayerParameters {
  RectF content_bounds = kInfiniteRect;
  Geometry* geometric_mask = nullptr;
  AntialiasMode mask_antialias = AntialiasMode::per_primitive;
  Matrix3x2 mask_transform;
  float opacity = 1;
  // Its alpha (in the layer's space) multiplies the layer's.
  Brush* opacity_brush = nullptr;
  uint32_t options = D2D1_LAYER_OPTIONS1_NONE;   // INITIALIZE_FROM_BACKGROUND, IGNORE_ALPHA
};

// What the text antialias mode and the rendering parameters give the glyph
// rasteriser: antialiasing (grayscale) or none, and the subpixel order of
// the pixel geometry (kept, with no effect on grayscale coverage).
struct TextRasterOptions {
  bool antialias = true;
  text::PixelGeometry subpixel_order = text::PixelGeometry::rgb;
  friend bool operator==(const TextRasterOptions&, const TextRasterOptions&) = default;
};
TextRasterOptions text_raster_options(TextAntialiasMode mode, const text::RenderingParams* params);

class DeviceContext final : public RefCounted {
 public:
  explicit DeviceContext(Ref<gfx::Device> device);
  ~DeviceContext() override;

  gfx::Device& device() const;

  // A bitmap or an open command list of this device; null releases the
  // target. A CPU-readable bitmap or an effect's output is refused: the
  // target is released and the next end_draw answers D2DERR_INVALID_TARGET.
  void set_target(Image* target);
  Image* target() const;
  Ref<Image> get_target() const;
  void set_dpi(float dpi_x, float dpi_y);
  float dpi_x() const;
  float dpi_y() const;
  void set_transform(const Matrix3x2& transform);
  Matrix3x2 get_transform() const;
  void set_antialias_mode(AntialiasMode mode);
  void set_text_antialias_mode(TextAntialiasMode mode);
  TextAntialiasMode text_antialias_mode() const;
  // Null restores the defaults.
  void set_text_rendering_params(const text::RenderingParams* params);
  std::optional<text::RenderingParams> text_rendering_params() const;

  void begin_draw();
  HrResult<void> end_draw();
  // Answers the drawing's first failure so far (and device loss) without
  // ending it; the pixels drawn so far are in the target. Outside
  // begin_draw/end_draw it answers success.
  HrResult<void> flush();

  // Sets every pixel inside the current clips (inside the current layer
  // when one is pushed) to the colour, transparent when none, without
  // blending or transform. An AlphaMode::ignore target stays opaque.
  void clear(std::optional<ColorF> color);

  // Every creation has the fault point kFaultCreate and answers
  // D2DERR_RECREATE_TARGET on a lost device.
  HrResult<Ref<SolidColorBrush>> create_solid_color_brush(ColorF color);
  // Empty is allowed (it paints nothing); E_INVALIDARG for a position or
  // colour that is not finite, or an unknown gamma or extend mode.
  HrResult<Ref<GradientStopCollection>> create_gradient_stop_collection(std::span<const GradientStop> stops,
                                                                        Gamma gamma, ExtendMode extend);
  HrResult<Ref<LinearGradientBrush>> create_linear_gradient_brush(const LinearGradientBrushProperties& properties,
                                                                  GradientStopCollection& stops);
  HrResult<Ref<RadialGradientBrush>> create_radial_gradient_brush(const RadialGradientBrushProperties& properties,
                                                                  GradientStopCollection& stops);
  HrResult<Ref<ImageBrush>> create_image_brush(Image& image, const ImageBrushProperties& properties);
  HrResult<Ref<BitmapBrush>> create_bitmap_brush(Bitmap& bitmap, const BitmapBrushProperties& properties);
  // D2DERR_MAX_TEXTURE_SIZE_EXCEEDED above gfx::maximum_bitmap_size (before
  // anything is allocated); E_INVALIDARG for CPU_READ with TARGET, or data
  // too short for the size and pitch.
  HrResult<Ref<Bitmap>> create_bitmap(SizeU size, std::span<const uint8_t> data, uint32_t pitch,
                                      const BitmapProperties& properties);
  // A target bitmap over the chain's back buffer, with the given DPI.
  HrResult<Ref<Bitmap>> create_bitmap_from_swap_chain(gfx::SwapChain& chain, uint32_t buffer,
                                                      const BitmapProperties& properties);
  HrResult<Ref<CommandList>> create_command_list();
  HrResult<Ref<Effect>> create_effect(EffectKind kind);

  void fill_rectangle(const RectF& rect, Brush& brush);
  void draw_rectangle(const RectF& rect, Brush& brush, float stroke_width = 1, const StrokeStyle* style = nullptr);
  void fill_rounded_rectangle(const RoundedRect& rect, Brush& brush);
  void draw_rounded_rectangle(const RoundedRect& rect, Brush& brush, float stroke_width = 1,
                              const StrokeStyle* style = nullptr);
  void fill_ellipse(const Ellipse& ellipse, Brush& brush);
  void draw_ellipse(const Ellipse& ellipse, Brush& brush, float stroke_width = 1, const StrokeStyle* style = nullptr);
  // An open line: the style's start and end caps apply.
  void draw_line(PointF from, PointF to, Brush& brush, float stroke_width = 1, const StrokeStyle* style = nullptr);
  // With an opacity brush, the fill is multiplied by that brush's alpha.
  void fill_geometry(const Geometry& geometry, Brush& brush, Brush* opacity_brush = nullptr);
  // Strokes the outline centred on it; no style is a solid line with flat
  // caps and mitred joins.
  void draw_geometry(const Geometry& geometry, Brush& brush, float stroke_width = 1,
                     const StrokeStyle* style = nullptr);
  // `dest` defaults to the bitmap's DIP size at the origin, `source` to the
  // whole bitmap (in the bitmap's DIPs). With `perspective` each point of
  // the destination goes through that matrix (divided by its w) before the
  // context's transform; its edges are antialiased like a filled shape's,
  // and the part of the destination at or behind the eye (w not above 0) is
  // not drawn. The filter reads the bitmap's pixels around the source
  // rectangle's edges too, unless `inside_source` is set: then it reads
  // only the pixel columns and rows the rectangle covers (rounded to whole
  // pixels), padded at its edges, so that a part cut from a larger picture
  // shows none of its neighbours.
  void draw_bitmap(Bitmap& bitmap, const RectF* dest, float opacity, InterpolationMode interpolation,
                   const RectF* source, const Matrix4x4* perspective = nullptr, bool inside_source = false);
  // Draws a bitmap, a closed command list or an effect's output: the
  // image's point p lands on offset + p - source's top-left (the offset in
  // the image's space, before the transform), resampled with the
  // interpolation, put onto the target with the composite mode. Only the
  // part inside the source rectangle and the image's bounds is drawn; the
  // modes that change the destination where the source is empty
  // (source-in, source-out, destination-in, destination-atop, source-copy)
  // change it wherever that part meets the clip.
  void draw_image(Image& image, const PointF* offset = nullptr, const RectF* source = nullptr,
                  InterpolationMode interpolation = InterpolationMode::linear,
                  CompositeMode mode = CompositeMode::source_over);
  void draw_glyph_run(PointF baseline, const GlyphRun& run, Brush& brush);

  // The rectangle under the transform; a rotated one clips to its bounds.
  void push_axis_aligned_clip(const RectF& rect, AntialiasMode antialias);
  void pop_axis_aligned_clip();
  // An offscreen group limited to the content bounds and the mask (in the
  // layer's space through the mask transform; any geometry, combinations
  // and widenings included, with an antialiased or aliased edge),
  // composited at pop_layer with the layer opacity times the opacity
  // brush's alpha.
  void push_layer(const LayerParameters& parameters);
  void pop_layer();

  void set_recording_for_testing(bool on);
  std::vector<DrawOp> recorded_for_testing() const;

  struct State;

 private:
  void submit(DrawOp&& op);
  bool check_drawing();
  // The colour and brush a drawing call records for a brush.
  std::pair<ColorF, Ref<Brush>> paint_of(Brush& brush) const;
  Ref<Brush> keep_brush(Brush& brush) const;

  std::unique_ptr<State> state_;
};

HrResult<Ref<DeviceContext>> create_device_context(Ref<gfx::Device> device);

}  // namespace os::draw
