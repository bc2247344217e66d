// How many pixels of layers drawing an SVG document would hold at once, and
// how many nodes drawing it would visit, estimated before it is rasterised
// so that a document too expensive to draw is refused instead.
//
// The estimate walks a layer tree read from the document's parsed XML: a
// group per container, shape, text and `use` element with what decides
// its layer (transform, opacity, isolation, blend mode, clip path, mask,
// filters) and its layer box; paths with their pattern paints; images;
// text as a group whose box is its font size by its characters. The
// renderer builds its own tree; this one mirrors where it allocates
// layers, not what it draws. A stroked shape's box reaches half the
// stroke's width past its outline every way; a nested `svg` element maps
// its viewBox onto its size. Properties come from the `style` attribute,
// then the style sheets, then the attributes; a sheet's rule applies to
// every element its selectors' rightmost compounds name (type, id and
// classes; combinators, attribute selectors and pseudo-classes left out),
// so it reaches at least the elements it styles, and the last such rule
// wins. Approximations: bounds ignore markers, and a `use`, clip path,
// mask, pattern or filter that refers back into itself refers to nothing.
//
// A group drawn on a layer of its own costs its layer's area (its box under
// the transform, 4 pixels larger each way, at most the limits) plus the
// most expensive thing drawn inside it; filters, clip paths, masks and
// patterns add layers of their own; children cost the most expensive of
// them. Every visited child counts against 1,000,000 nodes.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string_view>
#include <vector>

#include "qel_core/paint/svg.h"

namespace os::codec {
struct XmlTree;
}

namespace qel_core::paint::svg_estimate {

inline constexpr uint32_t kMaxVisits = 1'000'000;

// x' = sx x + kx y + tx, y' = ky x + sy y + ty.
struct Transform {
  double sx = 1, kx = 0, ky = 0, sy = 1, tx = 0, ty = 0;
  static Transform scale(double x, double y) { return {x, 0, 0, y, 0, 0}; }
  static Transform translate(double x, double y) { return {1, 0, 0, 1, x, y}; }
  // The transform that applies `u` first, then this one.
  Transform operator*(const Transform& u) const;
};

struct Rect {
  float x = 0, y = 0, width = 0, height = 0;
};

// The axis-aligned bounds of the rectangle under the transform; none when
// they are not a rectangle (a side not above 0, or not finite).
std::optional<Rect> map_bounds(const Rect& r, const Transform& t);

inline constexpr int32_t kNone = -1;

enum class ChildKind : uint8_t { group, path, image, text };
struct Child {
  ChildKind kind;
  uint32_t index;  // into the tree's groups (group, text), paths or images
};

struct Filter {
  std::optional<Rect> region;
  uint32_t primitives = 0;
  std::vector<uint32_t> image_roots;  // groups of feImage primitives
};

struct Group {
  Transform transform;
  float opacity = 1;
  bool isolate = false;
  bool normal_blend = true;
  int32_t clip_path = kNone, mask = kNone;
  std::vector<Filter> filters;
  std::optional<Rect> layer_box;  // in the group's own space
  std::vector<Child> children;
};

struct Path {
  int32_t fill_pattern = kNone, stroke_pattern = kNone;
};
struct Pattern {
  Transform transform;
  Rect tile;
  uint32_t root = 0;
};
struct ClipPath {
  Transform transform;
  uint32_t root = 0;
  int32_t clip_path = kNone;
};
struct Mask {
  uint32_t root = 0;
  int32_t mask = kNone;
};

enum class ImageKind : uint8_t { jpeg, png, gif, webp, svg };
struct Image {
  ImageKind kind = ImageKind::png;
  std::vector<uint8_t> bytes;
};

struct LayerTree {
  std::vector<Group> groups;
  std::vector<Path> paths;
  std::vector<Pattern> patterns;
  std::vector<ClipPath> clip_paths;
  std::vector<Mask> masks;
  std::vector<Image> images;
  uint32_t root = 0;
};

// The layer tree of a parsed document (its root group first).
LayerTree build_layer_tree(const os::codec::XmlTree& document);

struct LayerEstimate {
  bool ok = true;
  double cost = 0;
};

// The walk's steps, each over `tree` with the shared visit counter.
LayerEstimate nodes(const LayerTree& tree, uint32_t& counter, uint32_t group, const Transform& t, double x_limit,
                    double y_limit);
LayerEstimate group(const LayerTree& tree, uint32_t& counter, uint32_t group, const Transform& t, double x_limit,
                    double y_limit);
LayerEstimate path(const LayerTree& tree, uint32_t& counter, const Path& path, const Transform& t, double x_limit,
                   double y_limit);
double image(const Image& image);
LayerEstimate clip_path(const LayerTree& tree, uint32_t& counter, uint32_t clip, const Transform& t, double area,
                        double x_limit, double y_limit);
LayerEstimate mask(const LayerTree& tree, uint32_t& counter, uint32_t mask, const Transform& t, double area,
                   double x_limit, double y_limit);
LayerEstimate clip_nodes(const LayerTree& tree, uint32_t& counter, uint32_t group, const Transform& t, double area,
                         double x_limit, double y_limit);

// The rasteriser's check of a loaded document's parsed tree drawn at width
// x height under `t`: the layer pixels it would hold at once, or
// too_complex past the node budget, or too_many_layer_pixels above
// kMaxLayerPixels.
std::expected<double, SvgError> check_layers(const os::codec::XmlTree& document, const Transform& t, uint32_t width,
                                             uint32_t height);
// The same check of a loaded document: its tree, and the nested SVG image
// the loader left out of it, which costs what any nested document does.
std::expected<double, SvgError> check_layers(const SvgDocument& document, const Transform& t, uint32_t width,
                                             uint32_t height);

}  // namespace qel_core::paint::svg_estimate
