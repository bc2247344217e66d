// Filters and blend modes: a view's filter list made into a chain of image
// effects over its recorded content, and the effects the shadows and the
// blend step are built from.
//
// Consecutive colour filters are composed into one colour matrix (none at
// all when they compose to the identity); a blur's standard deviation and a
// drop shadow's offset follow the view's transform to the target. A view
// with a mix-blend mode is blended with a copy of the pixels behind it,
// taken from the target within the filters' reach around the view.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "os/draw/device_context.h"
#include "os/draw/effect.h"
#include "qel_core/style/shared_style.h"
#include "qel_platform_windows/render/render_pass.h"
#include "qel_platform_windows/transform/matrix.h"
#include "qel_platform_windows/view/view.h"

namespace qel_platform_windows::decor {

inline constexpr std::string_view kFiltersNotApplied = "decor: filters not applied: {}";
inline constexpr std::string_view kBackdropNotCopied = "decor: backdrop not copied: {}";

using FilterEntry = qel_core::style::StoredFilter;
// The linear part of a matrix to the target: m11, m12, m21, m22.
using Linear = std::array<float, 4>;
// 4 rows (output red, green, blue, alpha) of 5 (input red, green, blue,
// alpha, constant).
using Matrix4x5 = std::array<float, 20>;

// The combined matrix of a run of colour filters, `first` applied first.
Matrix4x5 compose(const Matrix4x5& first, const Matrix4x5& then);
bool is_identity(const Matrix4x5& m);

// The effect chain's output over `input`; the input itself when nothing
// applies.
os::HrResult<os::Ref<os::draw::Image>> apply_filters(os::draw::DeviceContext& context, os::Ref<os::draw::Image> input,
                                                     std::span<const FilterEntry> filters, const Linear& linear,
                                                     bool hard_edges);
// How far (view units) the filters may paint beyond the content.
float filter_outset(std::span<const FilterEntry> filters);
// Whether a colour filter changes pixels: its matrix differs from the
// identity somewhere by 1e-6 or more.
bool colour_filter_changes(const FilterEntry& entry);

os::HrResult<os::Ref<os::draw::Image>> gaussian_blur_effect(os::draw::DeviceContext& context, os::draw::Image& input,
                                                            float sigma, bool hard_edges);
os::HrResult<os::Ref<os::draw::Image>> affine_transform_effect(os::draw::DeviceContext& context,
                                                               os::draw::Image& input,
                                                               const os::draw::Matrix3x2& matrix);
os::HrResult<os::Ref<os::draw::Image>> blend_effect(os::draw::DeviceContext& context, os::draw::Image& destination,
                                                    os::draw::Image& source, os::draw::BlendMode mode);
// The blend effect's mode for a mix-blend byte 1 ... 17; none for 0 and
// anything else.
std::optional<os::draw::BlendMode> blend_mode_of(std::uint8_t mix_blend_mode);

struct Backdrop {
  os::Ref<os::draw::Bitmap> bitmap;
  os::draw::PointF origin;  // target DIPs of its top-left pixel
};
// The target's pixels under the rectangle (target DIPs), when the pass can
// read its target; the pass's clips and layers are closed around the copy
// and opened again.
std::optional<Backdrop> copy_backdrop(render::RenderPass& pass, const os::draw::RectF& rect);

}  // namespace qel_platform_windows::decor
