// Effects: images computed from input images when they are drawn.
//
// An effect has inputs (images: bitmaps, command lists, other effects'
// outputs) and properties set by index; `output()` is an image that
// `DeviceContext::draw_image` (and image brushes) draw. Nothing is computed
// until an output is drawn, and then only over the region the drawing
// needs (the output's bounds clipped to the target), so a chain that is
// never drawn costs nothing. Effects work in the space of their inputs, in
// DIPs, at the drawing context's DPI (a standard deviation of 3 is 3 DIPs).
//
// | kind                 | properties                                            | inputs |
// | colour matrix        | 0 matrix (5 x 4), 1 alpha mode (1 premultiplied,      | 1 |
// |                      |   2 straight), 2 clamp output (bool)                   |   |
// | Gaussian blur        | 0 standard deviation (3), 1 optimisation, 2 border     | 1 |
// |                      |   mode (0 soft: grows by 3 sigma and fades out;        |   |
// |                      |   1 hard: stays inside the input, edges repeated)      |   |
// | shadow               | 0 standard deviation (3), 1 colour (vector 4, opaque   | 1 |
// |                      |   black), 2 optimisation: the input's alpha, blurred,  |   |
// |                      |   tinted                                               |   |
// | composite            | 0 mode (CompositeMode): each input over the result     | n (2) |
// |                      |   so far with the mode                                 |   |
// | blend                | 0 mode (BlendMode): input 1 (source) blended onto      | 2 |
// |                      |   input 0 (destination)                                |   |
// | 2D affine transform  | 0 interpolation, 1 border mode, 2 matrix (3 x 2)       | 1 |
//
// A standard deviation of 0 blurs nothing (the blur is its input, the
// shadow a crisp tinted copy of its alpha); below 0 (or NaN) it gives an
// empty output; above 250 it is taken as 250. An input that is not set is empty. A graph that
// reaches itself draws nothing and fails end_draw with D2DERR_CYCLIC_GRAPH.
#pragma once

#include <array>
#include <cstdint>
#include <variant>
#include <vector>

#include "os/draw/effects.h"
#include "os/draw/image.h"
#include "os/draw/types.h"
#include "os/ref.h"
#include "os/status.h"

namespace os::draw {

enum class EffectKind { color_matrix, gaussian_blur, shadow, composite, blend, affine_transform_2d };

// A property value: FLOAT, UINT32 or ENUM, BOOL, VECTOR4, MATRIX_5X4,
// MATRIX_3X2.
using EffectValue = std::variant<float, uint32_t, bool, std::array<float, 4>, ColorMatrix, Matrix3x2>;

// Property indices (D2D1_*_PROP_*) and their enumerations.
inline constexpr uint32_t D2D1_COLORMATRIX_PROP_COLOR_MATRIX = 0;
inline constexpr uint32_t D2D1_COLORMATRIX_PROP_ALPHA_MODE = 1;
inline constexpr uint32_t D2D1_COLORMATRIX_PROP_CLAMP_OUTPUT = 2;
inline constexpr uint32_t D2D1_GAUSSIANBLUR_PROP_STANDARD_DEVIATION = 0;
inline constexpr uint32_t D2D1_GAUSSIANBLUR_PROP_OPTIMIZATION = 1;
inline constexpr uint32_t D2D1_GAUSSIANBLUR_PROP_BORDER_MODE = 2;
inline constexpr uint32_t D2D1_SHADOW_PROP_BLUR_STANDARD_DEVIATION = 0;
inline constexpr uint32_t D2D1_SHADOW_PROP_COLOR = 1;
inline constexpr uint32_t D2D1_SHADOW_PROP_OPTIMIZATION = 2;
inline constexpr uint32_t D2D1_COMPOSITE_PROP_MODE = 0;
inline constexpr uint32_t D2D1_BLEND_PROP_MODE = 0;
inline constexpr uint32_t D2D1_2DAFFINETRANSFORM_PROP_INTERPOLATION_MODE = 0;
inline constexpr uint32_t D2D1_2DAFFINETRANSFORM_PROP_BORDER_MODE = 1;
inline constexpr uint32_t D2D1_2DAFFINETRANSFORM_PROP_TRANSFORM_MATRIX = 2;
inline constexpr uint32_t D2D1_BORDER_MODE_SOFT = 0;
inline constexpr uint32_t D2D1_BORDER_MODE_HARD = 1;
inline constexpr uint32_t D2D1_COLORMATRIX_ALPHA_MODE_PREMULTIPLIED = 1;
inline constexpr uint32_t D2D1_COLORMATRIX_ALPHA_MODE_STRAIGHT = 2;

class Effect final : public RefCounted {
 public:
  Effect(Ref<gfx::Device> device, EffectKind kind);

  EffectKind kind() const { return kind_; }
  gfx::Device& device() const { return *device_; }

  uint32_t input_count() const { return static_cast<uint32_t>(inputs_.size()); }
  // Composite only (E_INVALIDARG otherwise, or for 0).
  HrResult<void> set_input_count(uint32_t count);
  // An index at or beyond the input count is ignored.
  void set_input(uint32_t index, Image* image);
  Image* input(uint32_t index) const;

  // D2DERR_INVALID_PROPERTY for an index the kind does not have,
  // E_INVALIDARG for a value of the wrong type or out of range (an
  // unknown mode or enumeration value).
  HrResult<void> set_value(uint32_t property, const EffectValue& value);
  HrResult<EffectValue> get_value(uint32_t property) const;

  // The effect's output, an image to draw.
  Ref<Image> output();

  // Pixels this effect has computed so far.
  uint64_t evaluated_pixels_for_testing() const { return evaluated_pixels_; }

  // For the renderer.
  struct Properties {
    ColorMatrix matrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0};
    ColorMatrixAlpha alpha_mode = ColorMatrixAlpha::premultiplied;
    bool clamp_output = false;
    float sigma = 3;
    uint32_t optimization = 1;
    BorderMode border = BorderMode::soft;
    std::array<float, 4> color{0, 0, 0, 1};
    CompositeMode composite = CompositeMode::source_over;
    BlendMode blend = BlendMode::multiply;
    InterpolationMode interpolation = InterpolationMode::linear;
    Matrix3x2 transform;
  };
  const Properties& properties() const { return properties_; }
  void count_pixels(uint64_t n) { evaluated_pixels_ += n; }
  // Set while the renderer evaluates this effect (so a graph that reaches
  // itself is found).
  bool visiting = false;

 private:
  Ref<gfx::Device> device_;
  EffectKind kind_;
  std::vector<Ref<Image>> inputs_;
  Properties properties_;
  uint64_t evaluated_pixels_ = 0;
};

// What Effect::output answers.
class EffectImage final : public Image {
 public:
  explicit EffectImage(Ref<Effect> effect);
  Effect& effect() const { return *effect_; }

 private:
  Ref<Effect> effect_;
};

}  // namespace os::draw
