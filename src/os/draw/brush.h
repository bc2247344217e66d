// Brushes: what shapes and glyphs are painted with. This slice has solid
// colours with an opacity.
#pragma once

#include "os/draw/types.h"
#include "os/ref.h"

namespace os::draw {

class Brush : public RefCounted {
 public:
  float opacity() const { return opacity_; }
  void set_opacity(float opacity) { opacity_ = opacity; }

 protected:
  Brush() = default;

 private:
  float opacity_ = 1;
};

class SolidColorBrush final : public Brush {
 public:
  explicit SolidColorBrush(ColorF color) : color_(color) {}
  ColorF color() const { return color_; }
  void set_color(ColorF color) { color_ = color; }
  // The colour with the brush opacity folded into its alpha: what is painted.
  ColorF paint_color() const { return {color_.r, color_.g, color_.b, color_.a * opacity()}; }

 private:
  ColorF color_;
};

}  // namespace os::draw
