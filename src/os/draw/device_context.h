// Device contexts: immediate-mode drawing in DIPs onto a bitmap, or
// recording into a command list.
//
// Coordinates are DIPs: the context's DPI d maps 1 DIP to d/96 target pixels,
// and the transform applies before that scaling (row vectors). Drawing calls
// return nothing; the first failure is answered by `end_draw`:
//   D2DERR_WRONG_STATE                  drawing outside begin_draw/end_draw
//                                       (answered by the next end_draw), or
//                                       into a closed command list
//   D2DERR_POP_CALL_DID_NOT_MATCH_PUSH  a pop that does not match the last push
//   D2DERR_PUSH_POP_UNBALANCED          pushes still outstanding at end_draw
//   D2DERR_RECREATE_TARGET              the device was lost
// Axis-aligned clips and layers nest in one stack. A context belongs to one
// thread.
//
// The operation recorder (`set_recording_for_testing`) logs every drawing
// call that reaches the target as a DrawOp.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "os/draw/bitmap.h"
#include "os/draw/brush.h"
#include "os/draw/geometry.h"
#include "os/draw/glyph_run.h"
#include "os/draw/ops.h"
#include "os/draw/types.h"
#include "os/testing/fault.h"

namespace os::gfx {
class SwapChain;
}

namespace os::draw {

// Fault points: every creation of a context, brush, bitmap or command list
// (subject: "context", "brush", "bitmap", "command_list"), and end_draw.
inline constexpr os::testing::FaultPoint kFaultCreate{"os::draw::create"};
inline constexpr os::testing::FaultPoint kFaultEndDraw{"os::draw::end_draw"};

struct LayerParameters {
  RectF content_bounds = kInfiniteRect;
  Geometry* geometric_mask = nullptr;
  AntialiasMode mask_antialias = AntialiasMode::per_primitive;
  Matrix3x2 mask_transform;
  float opacity = 1;
  uint32_t options = D2D1_LAYER_OPTIONS1_NONE;   // INITIALIZE_FROM_BACKGROUND, IGNORE_ALPHA
};

class DeviceContext final : public RefCounted {
 public:
  explicit DeviceContext(Ref<gfx::Device> device);
  ~DeviceContext() override;

  gfx::Device& device() const;

  // A bitmap or an open command list of this device; null releases the
  // target.
  void set_target(Image* target);
  Image* target() const;
  void set_dpi(float dpi_x, float dpi_y);
  float dpi_x() const;
  float dpi_y() const;
  void set_transform(const Matrix3x2& transform);
  Matrix3x2 get_transform() const;
  void set_antialias_mode(AntialiasMode mode);
  void set_text_antialias_mode(TextAntialiasMode mode);
  TextAntialiasMode text_antialias_mode() const;

  void begin_draw();
  HrResult<void> end_draw();

  // Sets every pixel inside the current clips (inside the current layer
  // when one is pushed) to the colour, transparent when none, without
  // blending or transform. An AlphaMode::ignore target stays opaque.
  void clear(std::optional<ColorF> color);

  HrResult<Ref<SolidColorBrush>> create_solid_color_brush(ColorF color);
  HrResult<Ref<Bitmap>> create_bitmap(SizeU size, std::span<const uint8_t> data, uint32_t pitch,
                                      const BitmapProperties& properties);
  // A target bitmap over the chain's back buffer, with the given DPI.
  HrResult<Ref<Bitmap>> create_bitmap_from_swap_chain(gfx::SwapChain& chain, uint32_t buffer,
                                                      const BitmapProperties& properties);
  HrResult<Ref<CommandList>> create_command_list();

  void fill_rectangle(const RectF& rect, Brush& brush);
  void draw_rectangle(const RectF& rect, Brush& brush, float stroke_width = 1);
  void fill_rounded_rectangle(const RoundedRect& rect, Brush& brush);
  void draw_rounded_rectangle(const RoundedRect& rect, Brush& brush, float stroke_width = 1);
  void fill_geometry(const Geometry& geometry, Brush& brush);
  // Strokes the outline centred on it; no style is a solid line with flat
  // caps and mitred joins.
  void draw_geometry(const Geometry& geometry, Brush& brush, float stroke_width = 1,
                     const StrokeStyle* style = nullptr);
  // `dest` defaults to the bitmap's DIP size at the origin, `source` to the
  // whole bitmap (in the bitmap's DIPs). With `perspective` each point of
  // the destination goes through that matrix (divided by its w) before the
  // context's transform; its edges are antialiased like a filled shape's,
  // and the part of the destination at or behind the eye (w not above 0) is
  // not drawn.
  void draw_bitmap(Bitmap& bitmap, const RectF* dest, float opacity, InterpolationMode interpolation,
                   const RectF* source, const Matrix4x4* perspective = nullptr);
  // Draws a bitmap, or replays a closed command list, with its origin at
  // `offset` (in the image's space, before the transform).
  void draw_image(Image& image, const PointF* offset);
  void draw_glyph_run(PointF baseline, const GlyphRun& run, Brush& brush);

  // The rectangle under the transform; a rotated one clips to its bounds.
  void push_axis_aligned_clip(const RectF& rect, AntialiasMode antialias);
  void pop_axis_aligned_clip();
  // An offscreen group limited to the content bounds and the mask (in the
  // layer's space through the mask transform), composited at pop_layer with
  // the layer opacity.
  void push_layer(const LayerParameters& parameters);
  void pop_layer();

  void set_recording_for_testing(bool on);
  std::vector<DrawOp> recorded_for_testing() const;

  struct State;

 private:
  void submit(DrawOp&& op);
  bool check_drawing();

  std::unique_ptr<State> state_;
};

HrResult<Ref<DeviceContext>> create_device_context(Ref<gfx::Device> device);

}  // namespace os::draw
