// The text of a text view, the first content of its content stage: the
// backgrounds of styled spans (rounded boxes behind runs of text, merged
// where neighbouring glyphs share one), the selection highlight, the text
// shadow, then the glyph runs.
//
// A blurred text shadow is recorded once into a command list and kept as a
// shadow effect in the view, rebuilt when the device generation, the scale
// or the text rendering parameters change; each frame draws its output.
// The stroke styles of decoration lines and the recording context are made
// once per thread and device generation.
#pragma once

#include <string_view>

#include "os/draw/device_context.h"
#include "qel_platform_windows/render/render_pass.h"
#include "qel_platform_windows/text/draw_runs.h"
#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::text {

inline constexpr std::string_view kNoDrawingResources = "text: cannot make drawing resources: {}";
inline constexpr std::string_view kNoShadow = "text: no shadow: {}";

// The highlight colour of a selection when the text names none: the
// system's highlight colour.
std::uint32_t system_highlight_colour();
// The drawn highlight: the colour's alpha times 0.3, rounded.
std::uint32_t highlight_colour(std::optional<std::uint32_t> chosen);

void draw_text_content(render::RenderPass& pass, view::View& view);

// Resources made so far on this thread (for tests of their reuse).
// Releases the shared text drawing resources (the render-cache purge).
void purge_text_resources();
std::uint64_t text_resources_made();
std::uint64_t text_shadows_made();

}  // namespace qel_platform_windows::text
