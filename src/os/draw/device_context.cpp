/*
 * Turns drawing calls into operations that are either painted at once into a bitmap target or
 * appended to a command list target, and creates the brushes, bitmaps, lists and effects those
 * calls use. A drawing call passes check_drawing, packs its arguments into a DrawOp and hands it
 * to submit, which picks the destination; solid rectangle fills and glyph runs take a shorter way
 * to the painter when nothing has to be kept. Drawing calls return no status: failures gather in
 * the shared State and come out of flush or end_draw. Drawing belongs between begin_draw and
 * end_draw, with clips and layers popped in the reverse order of their pushes.
 */
#include "os/draw/device_context.h"

#include <cairo.h>

#include <algorithm>

#include "os/draw/painter.h"
#include "os/gfx/swap_chain.h"

namespace os::draw {

// Either source can switch antialiasing off and neither can switch it back on: the default mode
// with aliased params gives antialias false, and so does the aliased mode with null params. The
// subpixel order comes from the params alone.
TextRasterOptions text_raster_options(TextAntialiasMode mode, const text::RenderingParams* params) {
  TextRasterOptions out;
  if (mode == TextAntialiasMode::aliased) out.antialias = false;
  if (params) {
    if (params->rendering_mode == text::RenderingMode::aliased) out.antialias = false;
    out.subpixel_order = params->pixel_geometry;
  }
  return out;
}

namespace {

// Geometries other than rgb and bgr stay at cairo's default order. The order travels as a plain
// int.
detail::GlyphRaster glyph_raster_of(const TextRasterOptions& o) {
  cairo_subpixel_order_t order = CAIRO_SUBPIXEL_ORDER_DEFAULT;
  if (o.subpixel_order == text::PixelGeometry::rgb) order = CAIRO_SUBPIXEL_ORDER_RGB;
  if (o.subpixel_order == text::PixelGeometry::bgr) order = CAIRO_SUBPIXEL_ORDER_BGR;
  return {o.antialias, static_cast<int>(order)};
}

}  // namespace

// Closing is one-way, and a second close fails. The state matters on both sides: check_drawing
// refuses a closed list as a target, while draw_image refuses an open one as a source.
HrResult<void> CommandList::close() {
  if (closed_) return hr_error(D2DERR_WRONG_STATE);
  closed_ = true;
  return {};
}

struct DeviceContext::State {
  Ref<gfx::Device> device;
  Ref<Image> target;
  float dpi_x = 96, dpi_y = 96;
  Matrix3x2 transform;
  TextAntialiasMode text_antialias = TextAntialiasMode::default_mode;
  std::optional<text::RenderingParams> rendering_params;
  bool drawing = false;
  std::optional<HResult> error;           // the first failure of this drawing
  std::optional<HResult> outside_error;   // drawing outside begin_draw/end_draw, a refused target
  std::vector<bool> pushes;               // the clip (false) and layer (true) stack
  // Begun only by begin_draw for a bitmap target. With a list target or none it is not begun, so
  // users test active() first.
  detail::Painter painter;
  bool recording = false;
  std::vector<DrawOp> recorded;

  // Later failures are dropped, since they often follow from the first. A bad composite mode
  // followed by a missing pop is reported as E_INVALIDARG, not as the unbalanced stack.
  void fail(HResult code) {
    if (!error) error = code;
  }
  // Null for no target and for a target of another kind. The pointer is borrowed: `target` holds
  // the reference.
  CommandList* list_target() const {
    return target && target->kind() == Image::Kind::command_list ? static_cast<CommandList*>(target.get()) : nullptr;
  }
  // The painter holds the combined result of the text mode and the params, so this has to run
  // after either of them changes.
  void update_glyph_raster() {
    painter.set_glyph_raster(
        glyph_raster_of(text_raster_options(text_antialias, rendering_params ? &*rendering_params : nullptr)));
  }
  // A code from create_fault wins over device loss; nullopt means that creation may go on.
  std::optional<HResult> creation_failure(std::string_view subject) const {
    if (auto code = create_fault(subject)) return code;
    if (device->lost()) return D2DERR_RECREATE_TARGET;
    return std::nullopt;
  }
};

DeviceContext::DeviceContext(Ref<gfx::Device> device) : state_(std::make_unique<State>()) {
  state_->device = std::move(device);
}

// Defined here because destroying the unique_ptr needs the complete State type.
DeviceContext::~DeviceContext() = default;

gfx::Device& DeviceContext::device() const { return *state_->device; }

// During a drawing the target stays as it was and the drawing fails, because the painter or the
// list already depends on it.
void DeviceContext::set_target(Image* target) {
  State& s = *state_;
  if (s.drawing) {
    s.fail(D2DERR_WRONG_STATE);
    return;
  }
  // A null target is not refused; it passes on and leaves the context without one.
  const bool refused =
      target && (target->kind() == Image::Kind::effect ||
                 (target->kind() == Image::Kind::bitmap &&
                  (static_cast<Bitmap*>(target)->options() & D2D1_BITMAP_OPTIONS_CPU_READ) != 0));
  if (refused) {
    // A refused target also drops the previous one, so later drawing cannot land there by mistake.
    // The error waits in outside_error for the next begin_draw.
    s.target = {};
    if (!s.outside_error) s.outside_error = D2DERR_INVALID_TARGET;
    return;
  }
  s.target = Ref<Image>::retain(target);
}

Image* DeviceContext::target() const { return state_->target.get(); }
Ref<Image> DeviceContext::get_target() const { return state_->target; }

void DeviceContext::set_dpi(float dpi_x, float dpi_y) {
  // The negated comparisons also catch NaN, for which every comparison is false. A bad value on
  // either axis leaves both unchanged: (144, 0) keeps the old pair.
  if (!(dpi_x > 0) || !(dpi_y > 0) || !is_finite(dpi_x) || !is_finite(dpi_y)) return;
  // Stored only; the painter receives the values at the next begin_draw.
  state_->dpi_x = dpi_x;
  state_->dpi_y = dpi_y;
}

float DeviceContext::dpi_x() const { return state_->dpi_x; }
float DeviceContext::dpi_y() const { return state_->dpi_y; }

// Allowed outside a drawing too. A bitmap target needs no operation, as submit passes the current
// transform along with each one; a list has to hold the change in sequence with its other
// operations.
void DeviceContext::set_transform(const Matrix3x2& transform) {
  state_->transform = transform;
  if (state_->drawing && state_->list_target()) submit(op::SetTransform{transform});
  // Recorded here even when no drawing is open or the target is a bitmap. submit leaves
  // SetTransform out of the recorder so that a list target does not record it twice.
  if (state_->recording) state_->recorded.push_back(op::SetTransform{transform});
}

Matrix3x2 DeviceContext::get_transform() const { return state_->transform; }

// The painter is the only holder of this mode; fill_geometry and draw_geometry read it back to
// store it in their operations.
void DeviceContext::set_antialias_mode(AntialiasMode mode) { state_->painter.set_antialias(mode); }

void DeviceContext::set_text_antialias_mode(TextAntialiasMode mode) {
  state_->text_antialias = mode;
  state_->update_glyph_raster();
}

TextAntialiasMode DeviceContext::text_antialias_mode() const { return state_->text_antialias; }

void DeviceContext::set_text_rendering_params(const text::RenderingParams* params) {
  // The params are copied, so the caller's object may go away after the call; null clears them.
  state_->rendering_params = params ? std::optional(*params) : std::nullopt;
  state_->update_glyph_raster();
}

std::optional<text::RenderingParams> DeviceContext::text_rendering_params() const { return state_->rendering_params; }

void DeviceContext::begin_draw() {
  State& s = *state_;
  if (s.drawing) {
    s.fail(D2DERR_WRONG_STATE);
    return;
  }
  s.drawing = true;
  // Moves an error from outside a drawing into this one and clears it, so it is reported once. A
  // fill before begin_draw, for example, makes the next end_draw return D2DERR_WRONG_STATE.
  s.error = std::exchange(s.outside_error, std::nullopt);
  s.pushes.clear();
  // Having no target is not an error: the drawing is open, but check_drawing turns its calls away.
  if (!s.target) return;
  if (CommandList* list = s.list_target()) {
    if (list->closed()) s.fail(D2DERR_WRONG_STATE);
    // A list starts from the identity; a transform set before begin_draw is
    // its first operation.
    if (!list->closed() && s.transform != Matrix3x2{}) list->append(op::SetTransform{s.transform});
    return;
  }
  // The cast relies on set_target refusing effects and on the list branch having returned above.
  auto& bitmap = static_cast<Bitmap&>(*s.target);
  // Taken before the view, which lets it go.
  const std::optional<uint32_t> untouched = bitmap.take_untouched_value();
  if (!s.painter.begin(bitmap.pixels(), bitmap.alpha_mode() == AlphaMode::ignore, s.dpi_x, s.dpi_y, untouched)) {
    s.fail(E_FAIL);
  }
}

// The drawing is closed and its state reset before any error is returned, so a failed drawing does
// not block the next begin_draw.
HrResult<void> DeviceContext::end_draw() {
  State& s = *state_;
  if (!s.drawing) return hr_error(D2DERR_WRONG_STATE);
  s.drawing = false;
  // A push without its pop fails the drawing. Clearing the stack keeps the leftovers out of the
  // next one.
  if (!s.pushes.empty()) {
    s.fail(D2DERR_PUSH_POP_UNBALANCED);
    s.pushes.clear();
  }
  if (s.painter.active()) {
    // Goes through fail, so a painter error does not replace one the context noted earlier.
    if (auto painted = s.painter.take_error()) s.fail(*painted);
    s.painter.end();
  }
  std::optional<HResult> error = std::exchange(s.error, std::nullopt);
  // From here on codes replace the gathered error instead of giving way to it. Device loss comes
  // last and wins: with E_INVALIDARG noted and the device lost, the caller gets
  // D2DERR_RECREATE_TARGET and knows to rebuild.
  if (auto code = os::testing::take_fault(kFaultEndDraw, "")) error = HResult{static_cast<int32_t>(*code)};
  if (s.device->lost()) error = D2DERR_RECREATE_TARGET;
  if (error) return hr_error(*error);
  return {};
}

// Reports the state so far without ending the drawing. The error stays in State, so end_draw
// returns it again; the painter's error is moved there because take_error hands it over. Device
// loss is reported even when no drawing is open.
HrResult<void> DeviceContext::flush() {
  State& s = *state_;
  if (s.device->lost()) return hr_error(D2DERR_RECREATE_TARGET);
  if (!s.drawing) return {};
  if (s.painter.active()) {
    if (auto painted = s.painter.take_error()) s.fail(*painted);
  }
  if (s.error) return hr_error(*s.error);
  return {};
}

// The gate for each drawing call. Outside a drawing the error is saved for the next begin_draw, a
// closed list fails the current drawing, and a missing target gives false with no error.
bool DeviceContext::check_drawing() {
  State& s = *state_;
  if (!s.drawing) {
    if (!s.outside_error) s.outside_error = D2DERR_WRONG_STATE;
    return false;
  }
  if (CommandList* list = s.list_target(); list && list->closed()) {
    s.fail(D2DERR_WRONG_STATE);
    return false;
  }
  return static_cast<bool>(s.target);
}

void DeviceContext::submit(DrawOp&& op) {
  State& s = *state_;
  // The recorder copies the operation first, because appending to the list moves it away.
  if (s.recording && !std::holds_alternative<op::SetTransform>(op)) s.recorded.push_back(op);
  if (CommandList* list = s.list_target()) {
    list->append(std::move(op));
    return;
  }
  // The transform goes in as an argument here, whereas a list relies on the SetTransform
  // operations before this one.
  if (s.painter.active()) s.painter.paint(op, s.transform);
}

// For immediate painting a plain reference is enough, as the operation is used up before the
// drawing call returns; a snapshot is only paid for when the operation lives on.
Ref<Brush> DeviceContext::keep_brush(Brush& brush) const {
  // What is kept (a list, the recorder) keeps the brush as it is now.
  const bool kept = state_->recording || state_->list_target();
  return kept ? brush.snapshot() : Ref<Brush>::retain(&brush);
}

// A solid brush becomes its colour with a null brush, so it needs no snapshot even when kept. Any
// other brush comes back as a reference, and the colour beside it is just a default.
std::pair<ColorF, Ref<Brush>> DeviceContext::paint_of(Brush& brush) const {
  if (brush.kind() == BrushKind::solid) return {static_cast<SolidColorBrush&>(brush).paint_color(), {}};
  return {ColorF{}, keep_brush(brush)};
}

void DeviceContext::clear(std::optional<ColorF> color) {
  if (check_drawing()) submit(op::Clear{color});
}

HrResult<Ref<SolidColorBrush>> DeviceContext::create_solid_color_brush(ColorF color) {
  if (auto failed = state_->creation_failure("brush")) return hr_error(*failed);
  return make_ref<SolidColorBrush>(color);
}

HrResult<Ref<GradientStopCollection>> DeviceContext::create_gradient_stop_collection(
    std::span<const GradientStop> stops, Gamma gamma, ExtendMode extend) {
  if (auto failed = state_->creation_failure("gradient_stops")) return hr_error(*failed);
  // The unsigned casts turn negative enum values into large ones, so one comparison covers both
  // ends: gamma may be 0 or 1, extend 0 to 2.
  if (static_cast<uint32_t>(gamma) > 1 || static_cast<uint32_t>(extend) > 2) return hr_error(E_INVALIDARG);
  // A single NaN or infinite number rejects the whole collection. An empty span passes, and
  // neither the order of the stops nor their range is checked here.
  for (const GradientStop& s : stops) {
    const ColorF& c = s.color;
    if (!is_finite(s.position) || !is_finite(c.r) || !is_finite(c.g) || !is_finite(c.b) || !is_finite(c.a)) {
      return hr_error(E_INVALIDARG);
    }
  }
  return make_ref<GradientStopCollection>(stops, gamma, extend);
}

HrResult<Ref<LinearGradientBrush>> DeviceContext::create_linear_gradient_brush(
    const LinearGradientBrushProperties& properties, GradientStopCollection& stops) {
  if (auto failed = state_->creation_failure("brush")) return hr_error(*failed);
  return make_ref<LinearGradientBrush>(properties, Ref<GradientStopCollection>::retain(&stops));
}

HrResult<Ref<RadialGradientBrush>> DeviceContext::create_radial_gradient_brush(
    const RadialGradientBrushProperties& properties, GradientStopCollection& stops) {
  if (auto failed = state_->creation_failure("brush")) return hr_error(*failed);
  return make_ref<RadialGradientBrush>(properties, Ref<GradientStopCollection>::retain(&stops));
}

HrResult<Ref<ImageBrush>> DeviceContext::create_image_brush(Image& image, const ImageBrushProperties& properties) {
  if (auto failed = state_->creation_failure("brush")) return hr_error(*failed);
  return make_ref<ImageBrush>(Ref<Image>::retain(&image), properties);
}

HrResult<Ref<BitmapBrush>> DeviceContext::create_bitmap_brush(Bitmap& bitmap, const BitmapBrushProperties& properties) {
  if (auto failed = state_->creation_failure("brush")) return hr_error(*failed);
  return make_ref<BitmapBrush>(Ref<Bitmap>::retain(&bitmap), properties);
}

HrResult<Ref<Bitmap>> DeviceContext::create_bitmap(SizeU size, std::span<const uint8_t> data, uint32_t pitch,
                                                   const BitmapProperties& properties) {
  if (auto code = create_fault("bitmap")) return hr_error(*code);
  return make_bitmap(state_->device, size, data, pitch, properties);
}

HrResult<Ref<Bitmap>> DeviceContext::create_bitmap_from_swap_chain(gfx::SwapChain& chain, uint32_t buffer,
                                                                   const BitmapProperties& properties) {
  if (auto failed = state_->creation_failure("bitmap")) return hr_error(*failed);
  // Written as negations so that NaN fails along with zero and negative values.
  if (!(properties.dpi_x > 0) || !(properties.dpi_y > 0)) return hr_error(E_INVALIDARG);
  auto back = chain.back_buffer(buffer);
  if (!back) return std::unexpected(back.error());
  return make_ref<Bitmap>(state_->device, (*back)->pixel_source(), properties);
}

HrResult<Ref<CommandList>> DeviceContext::create_command_list() {
  if (auto failed = state_->creation_failure("command_list")) return hr_error(*failed);
  return make_ref<CommandList>(state_->device);
}

HrResult<Ref<Effect>> DeviceContext::create_effect(EffectKind kind) {
  if (auto failed = state_->creation_failure("effect")) return hr_error(*failed);
  // affine_transform_2d serves as the highest valid kind; a kind added after it is refused until
  // this bound moves.
  if (static_cast<uint32_t>(kind) > static_cast<uint32_t>(EffectKind::affine_transform_2d)) {
    return hr_error(E_INVALIDARG);
  }
  return make_ref<Effect>(state_->device, kind);
}

void DeviceContext::fill_rectangle(const RectF& rect, Brush& brush) {
  if (!check_drawing()) return;
  State& s = *state_;
  // Recording and list targets are excluded because both need an actual operation to keep.
  if (brush.kind() == BrushKind::solid && !s.recording && !s.list_target()) {
    // The immediate path fills with the colour at once: no operation is made.
    if (s.painter.active()) {
      s.painter.fill_solid_rect(rect, static_cast<SolidColorBrush&>(brush).paint_color(), s.transform);
    }
    return;
  }
  auto [color, b] = paint_of(brush);
  submit(op::FillRectangle{rect, color, std::move(b)});
}

void DeviceContext::draw_rectangle(const RectF& rect, Brush& brush, float stroke_width, const StrokeStyle* style) {
  if (!check_drawing()) return;
  auto [color, b] = paint_of(brush);
  // The const_cast is there because the operation shares ownership of the style through a
  // non-const Ref.
  submit(op::DrawRectangle{rect, color, stroke_width, Ref<StrokeStyle>::retain(const_cast<StrokeStyle*>(style)),
                           std::move(b)});
}

void DeviceContext::fill_rounded_rectangle(const RoundedRect& rect, Brush& brush) {
  if (!check_drawing()) return;
  auto [color, b] = paint_of(brush);
  submit(op::FillRoundedRectangle{rect, color, std::move(b)});
}

void DeviceContext::draw_rounded_rectangle(const RoundedRect& rect, Brush& brush, float stroke_width,
                                           const StrokeStyle* style) {
  if (!check_drawing()) return;
  auto [color, b] = paint_of(brush);
  submit(op::DrawRoundedRectangle{rect, color, stroke_width,
                                  Ref<StrokeStyle>::retain(const_cast<StrokeStyle*>(style)), std::move(b)});
}

void DeviceContext::fill_ellipse(const Ellipse& ellipse, Brush& brush) {
  if (!check_drawing()) return;
  auto [color, b] = paint_of(brush);
  submit(op::FillEllipse{ellipse, color, std::move(b)});
}

void DeviceContext::draw_ellipse(const Ellipse& ellipse, Brush& brush, float stroke_width, const StrokeStyle* style) {
  if (!check_drawing()) return;
  auto [color, b] = paint_of(brush);
  submit(op::DrawEllipse{ellipse, color, stroke_width, Ref<StrokeStyle>::retain(const_cast<StrokeStyle*>(style)),
                         std::move(b)});
}

void DeviceContext::draw_line(PointF from, PointF to, Brush& brush, float stroke_width, const StrokeStyle* style) {
  if (!check_drawing()) return;
  auto [color, b] = paint_of(brush);
  submit(op::DrawLine{from, to, color, stroke_width, Ref<StrokeStyle>::retain(const_cast<StrokeStyle*>(style)),
                      std::move(b)});
}

void DeviceContext::fill_geometry(const Geometry& geometry, Brush& brush, Brush* opacity_brush) {
  if (!check_drawing()) return;
  auto [color, b] = paint_of(brush);
  // Kept as a brush even when solid, unlike the main brush, which paint_of may reduce to a colour.
  Ref<Brush> opacity = opacity_brush ? keep_brush(*opacity_brush) : Ref<Brush>{};
  // The antialias mode is stored with the operation, so changing it later does not affect geometry
  // already in a list.
  submit(op::FillGeometry{Ref<Geometry>::retain(const_cast<Geometry*>(&geometry)), color, std::move(b),
                          std::move(opacity), state_->painter.antialias()});
}

void DeviceContext::draw_geometry(const Geometry& geometry, Brush& brush, float stroke_width,
                                  const StrokeStyle* style) {
  if (!check_drawing()) return;
  auto [color, b] = paint_of(brush);
  submit(op::DrawGeometry{Ref<Geometry>::retain(const_cast<Geometry*>(&geometry)), color, stroke_width,
                          Ref<StrokeStyle>::retain(const_cast<StrokeStyle*>(style)), std::move(b),
                          state_->painter.antialias()});
}

void DeviceContext::draw_bitmap(Bitmap& bitmap, const RectF* dest, float opacity, InterpolationMode interpolation,
                                const RectF* source, const Matrix4x4* perspective, bool inside_source) {
  if (!check_drawing()) return;
  // Optional rectangles and the matrix are copied by value, so a kept operation does not point
  // into the caller's memory. inside_source is dropped when there is no source rectangle for it to
  // refer to.
  submit(op::DrawBitmap{Ref<Bitmap>::retain(&bitmap), dest ? std::optional(*dest) : std::nullopt, opacity,
                        interpolation, source ? std::optional(*source) : std::nullopt,
                        perspective ? std::optional(*perspective) : std::nullopt, inside_source && source});
}

void DeviceContext::draw_image(Image& image, const PointF* offset, const RectF* source,
                               InterpolationMode interpolation, CompositeMode mode) {
  if (!check_drawing()) return;
  // An open list could still grow after being referenced here. The check also stops a list from
  // being drawn directly into itself: while open it fails here, and once closed it fails in
  // check_drawing.
  if (image.kind() == Image::Kind::command_list && !static_cast<CommandList&>(image).closed()) {
    state_->fail(D2DERR_WRONG_STATE);
    return;
  }
  // Catches values cast from outside the enum before they reach a list or the painter.
  if (static_cast<uint32_t>(mode) >= kCompositeModeCount) {
    state_->fail(E_INVALIDARG);
    return;
  }
  submit(op::DrawImage{Ref<Image>::retain(&image), offset ? *offset : PointF{},
                       source ? std::optional(*source) : std::nullopt, interpolation, mode});
}

void DeviceContext::draw_glyph_run(PointF baseline, const GlyphRun& run, Brush& brush) {
  if (!check_drawing()) return;
  State& s = *state_;
  auto [color, b] = paint_of(brush);
  if (s.recording || s.list_target()) {
    // The run's spans belong to the caller, so a kept operation copies indices, advances and
    // offsets and holds a reference to the face.
    auto op = op::DrawGlyphRun{baseline,
                               Ref<GlyphFace>::retain(const_cast<GlyphFace*>(run.face)),
                               run.em_size,
                               {run.glyph_indices.begin(), run.glyph_indices.end()},
                               {run.advances.begin(), run.advances.end()},
                               {run.offsets.begin(), run.offsets.end()},
                               run.bidi_level,
                               color,
                               std::move(b)};
    submit(std::move(op));
    return;
  }
  // The immediate path paints from the caller's spans: nothing is copied.
  if (s.painter.active()) s.painter.paint_glyph_run(baseline, run, {color, b.get()}, s.transform);
}

void DeviceContext::push_axis_aligned_clip(const RectF& rect, AntialiasMode antialias) {
  if (!check_drawing()) return;
  // The stack is tracked here for both kinds of target, so a list gets the same push and pop
  // checks as a bitmap.
  state_->pushes.push_back(false);
  submit(op::PushClip{rect, antialias});
}

void DeviceContext::pop_axis_aligned_clip() {
  if (!check_drawing()) return;
  State& s = *state_;
  // The top entry must be a clip. After push_axis_aligned_clip and push_layer the stack is {false,
  // true}, so popping the clip first fails; nothing is popped or submitted, and the destination's
  // own nesting stays in step with this stack.
  if (s.pushes.empty() || s.pushes.back()) {
    s.fail(D2DERR_POP_CALL_DID_NOT_MATCH_PUSH);
    return;
  }
  s.pushes.pop_back();
  submit(op::PopClip{});
}

void DeviceContext::push_layer(const LayerParameters& p) {
  if (!check_drawing()) return;
  state_->pushes.push_back(true);
  // The opacity brush goes through keep_brush, so a layer in a list is not changed by later edits
  // to the brush.
  Ref<Brush> opacity = p.opacity_brush ? keep_brush(*p.opacity_brush) : Ref<Brush>{};
  submit(op::PushLayer{p.content_bounds, Ref<Geometry>::retain(p.geometric_mask), p.mask_antialias, p.mask_transform,
                       p.opacity, p.options, std::move(opacity)});
}

void DeviceContext::pop_layer() {
  if (!check_drawing()) return;
  State& s = *state_;
  // The mirror of pop_axis_aligned_clip: the top entry must be a layer, and a mismatch leaves the
  // stack as it is.
  if (s.pushes.empty() || !s.pushes.back()) {
    s.fail(D2DERR_POP_CALL_DID_NOT_MATCH_PUSH);
    return;
  }
  s.pushes.pop_back();
  submit(op::PopLayer{});
}

// Switching off discards what was recorded, so read recorded_for_testing first. Switching on does
// not clear, and while on, rectangle fills and glyph runs leave their direct paths.
void DeviceContext::set_recording_for_testing(bool on) {
  state_->recording = on;
  if (!on) state_->recorded.clear();
}

std::vector<DrawOp> DeviceContext::recorded_for_testing() const { return state_->recorded; }

HrResult<Ref<DeviceContext>> create_device_context(Ref<gfx::Device> device) {
  if (auto code = create_fault("context")) return hr_error(*code);
  // A lost device is refused at once, with the same code that end_draw gives when the loss happens
  // later.
  if (device->lost()) return hr_error(D2DERR_RECREATE_TARGET);
  return make_ref<DeviceContext>(std::move(device));
}

}  // namespace os::draw
