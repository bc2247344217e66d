#include "qel_platform_windows/canvas/outline_renderer.h"

#include <span>

#include "os/text/font.h"

namespace qel_platform_windows::canvas {

os::HResult CanvasOutlineRenderer::draw_glyph_run(void*, float x, float y, os::text::MeasuringMode,
                                                  const os::text::GlyphRun& run, const os::text::GlyphRunDescription&,
                                                  void*) {
  if (run.font_face == nullptr) return os::S_OK;
  auto path = factory_.create_path_geometry();
  if (!path) return path.error().hr;
  auto sink = (*path)->open();
  if (!sink) return sink.error().hr;
  const std::span<const std::uint16_t> glyphs(run.glyph_indices, run.glyph_indices ? run.glyph_count : 0);
  const std::span<const float> advances(run.glyph_advances, run.glyph_advances ? run.glyph_count : 0);
  const std::span<const os::text::GlyphOffset> offsets(run.glyph_offsets, run.glyph_offsets ? run.glyph_count : 0);
  if (auto outlined = run.font_face->glyph_run_outline(run.font_em_size, glyphs, advances, offsets, run.is_sideways,
                                                       (run.bidi_level & 1) != 0, **sink);
      !outlined) {
    return outlined.error().hr;
  }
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
  std::vector<os::draw::Geometry*> parts;
  parts.reserve(outlines.size());
  for (const auto& g : outlines) parts.push_back(g.get());
  auto group = factory.create_geometry_group(os::draw::FillMode::winding, parts);
  if (!group) return std::unexpected(group.error());
  if (!*group) return os::hr_error(os::E_POINTER);
  return std::move(*group);
}

namespace {

class GlyphPainter final : public text::TextRendererBase {
 public:
  GlyphPainter(os::draw::DeviceContext& context, os::draw::Brush& brush) : context_(context), brush_(brush) {}
  os::HResult draw_glyph_run(void*, float x, float y, os::text::MeasuringMode, const os::text::GlyphRun& run,
                             const os::text::GlyphRunDescription&, void*) override {
    if (run.font_face == nullptr) return os::S_OK;
    context_.draw_glyph_run({x, y}, os::text::as_draw_run(run), brush_);
    return os::S_OK;
  }

 private:
  os::draw::DeviceContext& context_;
  os::draw::Brush& brush_;
};

}  // namespace

os::HrResult<void> draw_layout_glyphs(os::draw::DeviceContext& context, os::text::TextLayout& layout,
                                      os::draw::Brush& brush) {
  GlyphPainter painter(context, brush);
  return layout.draw(nullptr, painter, 0, 0);
}

}  // namespace qel_platform_windows::canvas
