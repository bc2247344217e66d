// The stages of a shader view's drawing that gather what its program reads
// and show what it wrote: its backdrop read back from the target, the
// picture of its children, and a plain shader's output bitmap.
#pragma once

#include <cstdint>
#include <string_view>

#include "qel_platform_windows/render/render_pass.h"
#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::shader {

inline constexpr std::string_view kBackdropNotRead = "shader: backdrop not read: {}";
inline constexpr std::string_view kNoChildrenPicture = "shader: no picture of the children: {}";

// DIPs to whole pixels at `scale`: rounded half away from zero, at least 1,
// saturated to u32.
std::uint32_t pixel_length(float length, float scale);

// Whether a shader effect draws from a picture of its children, and whether
// that picture must be read again: never read, or the view's content
// changed since.
bool samples_children(const view::View& view);
bool picture_is_stale(const view::View& view);

// The pixels under a view whose program samples its backdrop, into the
// view's backdrop buffer (always the view's pixel size; zero where the
// target gives nothing). The pass's clips and layers are closed around the
// read and opened again.
void read_backdrop(render::RenderPass& pass, view::View& view);

// A plain shader's bitmap in the view's rounded box; nothing while its
// program has written no frame.
void draw_plain_output(render::RenderPass& pass, view::View& view);

// A shader effect's children drawn into its picture and, when stale, read
// back for the program.
void refresh_children_picture(render::RenderPass& pass, view::View& view);

}  // namespace qel_platform_windows::shader
