/*
 * Runs a text layout through renderer callbacks in two ways: one collects the glyph runs as
 * geometries, the other paints them straight onto a device context. layout_outline draws at 0, 0
 * into the collector and groups the pieces, so its result is in the layout's own coordinates.
 * draw_layout_glyphs looks for colour layers only when the shared text factory is available, and
 * otherwise paints the runs with the given brush.
 */
#include "qel_platform_windows/canvas/outline_renderer.h"

#include <span>

#include "os/text/factory.h"
#include "os/text/font.h"
#include "qel_platform_windows/text/lines.h"

namespace qel_platform_windows::canvas {

os::HResult CanvasOutlineRenderer::draw_glyph_run(void*, float x, float y, os::text::MeasuringMode,
                                                  const os::text::GlyphRun& run, const os::text::GlyphRunDescription&,
                                                  void*) {
  if (run.font_face == nullptr) return os::S_OK;
  auto path = factory_.create_path_geometry();
  if (!path) return path.error().hr;
  auto sink = (*path)->open();
  if (!sink) return sink.error().hr;
  // A run may leave out its advances or offsets, so a null array is paired with length 0 instead
  // of claiming glyph_count elements.
  const std::span<const std::uint16_t> glyphs(run.glyph_indices, run.glyph_indices ? run.glyph_count : 0);
  const std::span<const float> advances(run.glyph_advances, run.glyph_advances ? run.glyph_count : 0);
  const std::span<const os::text::GlyphOffset> offsets(run.glyph_offsets, run.glyph_offsets ? run.glyph_count : 0);
  // An odd bidi level means right to left: level 1 passes true, levels 0 and 2 pass false.
  if (auto outlined = run.font_face->glyph_run_outline(run.font_em_size, glyphs, advances, offsets, run.is_sideways,
                                                       (run.bidi_level & 1) != 0, **sink);
      !outlined) {
    return outlined.error().hr;
  }
  // The path can be used as a geometry only once its sink is closed, so this comes before the
  // transformed copy is made.
  if (auto closed = (*sink)->close(); !closed) return closed.error().hr;
  auto placed = factory_.create_transformed_geometry(**path, os::draw::Matrix3x2::translation(x, y));
  if (!placed) return placed.error().hr;
  if (!*placed) return os::E_POINTER;
  outlines_.push_back(std::move(*placed));
  return os::S_OK;
}

os::HrResult<os::Ref<os::draw::Geometry>> layout_outline(os::draw::Factory& factory, os::text::TextLayout& layout) {
  OutlineList outlines;
  CanvasOutlineRenderer renderer(factory, outlines);
  if (auto drawn = layout.draw(nullptr, renderer, 0, 0); !drawn) return std::unexpected(drawn.error());
  // These are borrowed pointers; outlines owns the geometries and has to live until the group has
  // been created.
  std::vector<os::draw::Geometry*> parts;
  parts.reserve(outlines.size());
  for (const auto& g : outlines) parts.push_back(g.get());
  // Where two glyphs overlap with contours turning the same way the winding count is 2, which is
  // still filled; an alternate fill would leave a hole there.
  auto group = factory.create_geometry_group(os::draw::FillMode::winding, parts);
  if (!group) return std::unexpected(group.error());
  if (!*group) return os::hr_error(os::E_POINTER);
  return std::move(*group);
}

namespace {

// Paints each glyph run with the brush; a run of colour glyphs is painted
// layer by layer, a layer with a colour of its own in that colour (at the
// brush's opacity), the others with the brush.
class GlyphPainter final : public text::TextRendererBase {
 public:
  GlyphPainter(os::draw::DeviceContext& context, os::draw::Brush& brush, os::text::Factory* factory)
      : context_(context), brush_(brush), factory_(factory) {}
  os::HResult draw_glyph_run(void*, float x, float y, os::text::MeasuringMode, const os::text::GlyphRun& run,
                             const os::text::GlyphRunDescription&, void*) override {
    if (run.font_face == nullptr) return os::S_OK;
    if (factory_ != nullptr && run.font_face->is_color_font()) {
      const std::vector<text::ColorLayer> layers = text::color_layers(*factory_, run);
      // A colour font can still give no layers for a run, which then falls through to the plain
      // draw below.
      if (!layers.empty()) return draw_layers(x, y, run, layers);
    }
    context_.draw_glyph_run({x, y}, os::text::as_draw_run(run), brush_);
    return os::S_OK;
  }

 private:
  os::HResult draw_layers(float x, float y, const os::text::GlyphRun& run, const std::vector<text::ColorLayer>& layers) {
    for (const text::ColorLayer& layer : layers) {
      if (layer.glyphs.empty()) continue;
      os::draw::Brush* brush = &brush_;
      // Declared outside the branch so that the layer's brush stays alive until the draw call at
      // the end of the iteration.
      os::Ref<os::draw::SolidColorBrush> own;
      if (layer.own_color != 0) {
        // Red is in the top byte and alpha in the lowest: 0xFF800040 becomes 1, 0.502, 0 and
        // 0.251.
        const std::uint32_t c = layer.color;
        auto made = context_.create_solid_color_brush({static_cast<float>(c >> 24) / 255.0f,
                                                       static_cast<float>((c >> 16) & 0xFF) / 255.0f,
                                                       static_cast<float>((c >> 8) & 0xFF) / 255.0f,
                                                       static_cast<float>(c & 0xFF) / 255.0f});
        if (!made) return made.error().hr;
        if (!*made) return os::E_POINTER;
        own = std::move(*made);
        // A new brush does not know the text's opacity, so it is copied; otherwise colour layers
        // would ignore the global alpha carried by the main brush.
        own->set_opacity(brush_.opacity());
        brush = own.get();
      }
      context_.draw_glyph_run({x + layer.x_offset, y + layer.y_offset}, text::layer_glyph_run(layer, run.bidi_level),
                              *brush);
    }
    return os::S_OK;
  }

  os::draw::DeviceContext& context_;
  os::draw::Brush& brush_;
  os::text::Factory* factory_;
};

}  // namespace

os::HrResult<void> draw_layout_glyphs(os::draw::DeviceContext& context, os::text::TextLayout& layout,
                                      os::draw::Brush& brush) {
  auto factory = os::text::Factory::shared();
  // The painter keeps only a raw pointer, so the local factory reference must outlast the draw.
  GlyphPainter painter(context, brush, factory ? factory->get() : nullptr);
  return layout.draw(nullptr, painter, 0, 0);
}

}  // namespace qel_platform_windows::canvas
