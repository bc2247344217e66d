#include "os/draw/device_context.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_ADVANCES_H

#include <algorithm>
#include <atomic>
#include <cmath>
#include <mutex>

#include "os/draw/perspective.h"
#include "os/gfx/swap_chain.h"

namespace os::draw {
namespace {


// Faces one drawing thread keeps open; the least recently used goes first.
constexpr size_t kGlyphFaceCacheSize = 64;

std::atomic<uint64_t> g_next_face_key{1};

// ---------------------------------------------------------------------------
// Glyph faces: one FreeType library for the process (creating and freeing
// faces is serialised on it), faces and their cairo font faces per drawing
// thread.

struct FreeTypeLibrary {
  std::mutex mutex;
  FT_Library library = nullptr;
};

FreeTypeLibrary& freetype() {
  // Never destroyed: cairo may release a font face (and so its FreeType
  // face) during static destruction.
  static FreeTypeLibrary* lib = [] {
    auto* l = new FreeTypeLibrary;
    if (FT_Init_FreeType(&l->library) != 0) l->library = nullptr;
    return l;
  }();
  return *lib;
}

// What a cairo font face keeps alive: its FreeType face and the font bytes
// the face reads from.
struct FaceHolder {
  FT_Face face = nullptr;
  std::shared_ptr<const std::vector<uint8_t>> data;
};

const cairo_user_data_key_t kFaceHolderKey{};

void destroy_face_holder(void* p) {
  auto* holder = static_cast<FaceHolder*>(p);
  {
    std::lock_guard lock(freetype().mutex);
    FT_Done_Face(holder->face);
  }
  delete holder;
}

class GlyphFaceCache {
 public:
  ~GlyphFaceCache() {
    for (Entry& e : entries_) cairo_font_face_destroy(e.face);
  }

  // The cairo face for `face`, or null when its font cannot be opened.
  cairo_font_face_t* get(const GlyphFace& face) {
    const FontFileSource& source = face.font_file();
    ++clock_;
    for (Entry& e : entries_) {
      if (e.key == source.key) {
        e.last_use = clock_;
        return e.face;
      }
    }
    cairo_font_face_t* opened = open(source);
    if (!opened) return nullptr;
    if (entries_.size() >= kGlyphFaceCacheSize) {
      auto oldest = std::ranges::min_element(entries_, {}, &Entry::last_use);
      cairo_font_face_destroy(oldest->face);
      entries_.erase(oldest);
    }
    entries_.push_back(Entry{source.key, opened, clock_});
    return opened;
  }

 private:
  struct Entry {
    uint64_t key;
    cairo_font_face_t* face;
    uint64_t last_use;
  };

  static cairo_font_face_t* open(const FontFileSource& source) {
    FreeTypeLibrary& ft = freetype();
    auto holder = std::make_unique<FaceHolder>();
    holder->data = source.data;
    {
      std::lock_guard lock(ft.mutex);
      if (!ft.library) return nullptr;
      const FT_Error error =
          source.data ? FT_New_Memory_Face(ft.library, source.data->data(), static_cast<FT_Long>(source.data->size()),
                                           static_cast<FT_Long>(source.face_index), &holder->face)
                      : FT_New_Face(ft.library, source.path.c_str(), static_cast<FT_Long>(source.face_index),
                                    &holder->face);
      if (error != 0) return nullptr;
    }
    cairo_font_face_t* face = cairo_ft_font_face_create_for_ft_face(holder->face, FT_LOAD_NO_HINTING | FT_LOAD_COLOR);
    if (cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS) {
      cairo_font_face_destroy(face);
      destroy_face_holder(holder.release());
      return nullptr;
    }
    FaceHolder* raw = holder.release();
    if (cairo_font_face_set_user_data(face, &kFaceHolderKey, raw, destroy_face_holder) != CAIRO_STATUS_SUCCESS) {
      cairo_font_face_destroy(face);
      destroy_face_holder(raw);
      return nullptr;
    }
    return face;
  }

  std::vector<Entry> entries_;
  uint64_t clock_ = 0;
};

GlyphFaceCache& glyph_faces() {
  thread_local GlyphFaceCache cache;
  return cache;
}

// ---------------------------------------------------------------------------
// The painter: executes drawing operations with cairo on one target surface.

cairo_matrix_t to_cairo(const Matrix3x2& m) {
  cairo_matrix_t c;
  cairo_matrix_init(&c, m.m11, m.m12, m.m21, m.m22, m.dx, m.dy);
  return c;
}

bool is_infinite(const RectF& r) { return r == kInfiniteRect; }

void add_rounded_rect_path(cairo_t* cr, const RoundedRect& rr) {
  const RectF& r = rr.rect;
  const float rx = std::clamp(rr.radius_x, 0.0f, std::abs(r.width()) / 2);
  const float ry = std::clamp(rr.radius_y, 0.0f, std::abs(r.height()) / 2);
  if (rx <= 0 || ry <= 0) {
    cairo_rectangle(cr, r.left, r.top, r.width(), r.height());
    return;
  }
  // Each corner is a quarter of an ellipse: a unit arc under a scale (the
  // path keeps device coordinates, so the scale does not outlive the arc).
  auto corner = [&](double cx, double cy, double from, double to) {
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, rx, ry);
    cairo_arc(cr, 0, 0, 1, from, to);
    cairo_restore(cr);
  };
  cairo_new_sub_path(cr);
  corner(r.right - rx, r.top + ry, -M_PI / 2, 0);
  corner(r.right - rx, r.bottom - ry, 0, M_PI / 2);
  corner(r.left + rx, r.bottom - ry, M_PI / 2, M_PI);
  corner(r.left + rx, r.top + ry, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

void add_figure_path(cairo_t* cr, const PathFigure& figure) {
  cairo_new_sub_path(cr);
  cairo_move_to(cr, figure.start.x, figure.start.y);
  for (const PathSegment& seg : figure.segments) {
    if (seg.kind == PathSegment::Kind::line) {
      cairo_line_to(cr, seg.point.x, seg.point.y);
    } else if (seg.kind == PathSegment::Kind::elliptic_arc) {
      if (seg.radius <= 0 || seg.radius_y <= 0) {
        cairo_line_to(cr, seg.center.x, seg.center.y);
        continue;
      }
      // A unit arc under a scale; the path keeps device coordinates.
      cairo_save(cr);
      cairo_translate(cr, seg.center.x, seg.center.y);
      cairo_scale(cr, seg.radius, seg.radius_y);
      cairo_arc(cr, 0, 0, 1, seg.start_angle, seg.end_angle);
      cairo_restore(cr);
    } else {
      cairo_arc(cr, seg.center.x, seg.center.y, seg.radius, seg.start_angle, seg.end_angle);
    }
  }
  cairo_close_path(cr);
}

void add_geometry_path(cairo_t* cr, const Geometry& g) {
  std::visit(
      [cr](const auto& shape) {
        using T = std::decay_t<decltype(shape)>;
        if constexpr (std::is_same_v<T, GeometryGroup>) {
          for (const Ref<Geometry>& part : shape.parts) add_geometry_path(cr, *part);
        } else if constexpr (std::is_same_v<T, RectF>) {
          cairo_rectangle(cr, shape.left, shape.top, shape.width(), shape.height());
        } else if constexpr (std::is_same_v<T, RoundedRect>) {
          add_rounded_rect_path(cr, shape);
        } else {
          add_figure_path(cr, shape);
        }
      },
      g.shape());
}

// The fill rule of a geometry: a group's own, the non-zero rule otherwise.
cairo_fill_rule_t fill_rule_of(const Geometry& g) {
  if (const auto* group = std::get_if<GeometryGroup>(&g.shape())) {
    return group->fill_mode == FillMode::alternate ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING;
  }
  return CAIRO_FILL_RULE_WINDING;
}

cairo_line_cap_t cap_of(CapStyle cap) {
  switch (cap) {
    case CapStyle::square: return CAIRO_LINE_CAP_SQUARE;
    case CapStyle::round: return CAIRO_LINE_CAP_ROUND;
    // cairo has no triangle cap: the square cap covers the triangle.
    case CapStyle::triangle: return CAIRO_LINE_CAP_SQUARE;
    case CapStyle::flat: break;
  }
  return CAIRO_LINE_CAP_BUTT;
}

cairo_line_join_t join_of(LineJoin join) {
  switch (join) {
    case LineJoin::bevel: return CAIRO_LINE_JOIN_BEVEL;
    case LineJoin::round: return CAIRO_LINE_JOIN_ROUND;
    case LineJoin::miter:
    case LineJoin::miter_or_bevel: break;
  }
  return CAIRO_LINE_JOIN_MITER;
}

// The dash pattern of a style in units of the stroke width (empty: solid).
std::vector<double> dash_pattern(const StrokeStyle& style) {
  static constexpr float kDash[] = {2, 2};
  static constexpr float kDot[] = {0, 2};
  static constexpr float kDashDot[] = {2, 2, 0, 2};
  static constexpr float kDashDotDot[] = {2, 2, 0, 2, 0, 2};
  std::span<const float> units;
  switch (style.properties().dash_style) {
    case DashStyle::solid: return {};
    case DashStyle::dash: units = kDash; break;
    case DashStyle::dot: units = kDot; break;
    case DashStyle::dash_dot: units = kDashDot; break;
    case DashStyle::dash_dot_dot: units = kDashDotDot; break;
    case DashStyle::custom: units = style.dashes(); break;
  }
  return {units.begin(), units.end()};
}

class Painter {
 public:
  // Starts painting on `view`; `opaque` keeps the target's alpha at 255.
  bool begin(const PixelView& view, bool opaque, float dpi_x, float dpi_y) {
    surface_ = cairo_image_surface_create_for_data(view.data, CAIRO_FORMAT_ARGB32, static_cast<int>(view.width),
                                                   static_cast<int>(view.height), static_cast<int>(view.stride));
    cr_ = cairo_create(surface_);
    opaque_ = opaque;
    dpi_scale_ = Matrix3x2::scale(dpi_x / 96.0f, dpi_y / 96.0f);
    stack_.clear();
    return cairo_status(cr_) == CAIRO_STATUS_SUCCESS;
  }

  void end() {
    while (!stack_.empty()) pop();
    if (cr_) cairo_destroy(cr_);
    if (surface_) {
      cairo_surface_flush(surface_);
      cairo_surface_destroy(surface_);
    }
    cr_ = nullptr;
    surface_ = nullptr;
  }

  bool active() const { return cr_ != nullptr; }
  size_t depth() const { return stack_.size(); }
  // The first failure found while painting (a font that cannot be opened).
  std::optional<HResult> take_error() { return std::exchange(error_, std::nullopt); }

  void set_antialias(AntialiasMode aa) { antialias_ = aa; }
  void set_text_antialias(TextAntialiasMode aa) { text_antialias_ = aa; }
  TextAntialiasMode text_antialias() const { return text_antialias_; }

  // Executes one operation under `world` (DIPs to DIPs). SetTransform is the
  // caller's business; DrawImage of a command list goes through `replay`.
  void paint(const DrawOp& op, const Matrix3x2& world) {
    std::visit([&](const auto& o) { paint_one(o, world); }, op);
  }

  void paint_glyph_run(PointF baseline, const GlyphRun& run, ColorF color, const Matrix3x2& world) {
    if (!run.face || run.glyph_indices.empty()) return;
    cairo_font_face_t* face = glyph_faces().get(*run.face);
    if (!face) {
      if (!error_) error_ = E_FAIL;
      return;
    }
    prepare(world, color);
    cairo_set_font_face(cr_, face);
    cairo_set_font_size(cr_, run.em_size);
    cairo_set_font_options(cr_, font_options());
    const size_t n = run.glyph_indices.size();
    glyphs_.resize(n);
    const bool rtl = (run.bidi_level & 1) != 0;
    double pen = 0;
    for (size_t i = 0; i < n; ++i) {
      const double advance = i < run.advances.size() ? run.advances[i] : 0.0;
      const GlyphOffset offset = i < run.offsets.size() ? run.offsets[i] : GlyphOffset{};
      glyphs_[i].index = run.glyph_indices[i];
      glyphs_[i].x = rtl ? baseline.x - pen - advance - offset.advance_offset : baseline.x + pen + offset.advance_offset;
      glyphs_[i].y = baseline.y - offset.ascender_offset;
      pen += advance;
    }
    cairo_show_glyphs(cr_, glyphs_.data(), static_cast<int>(n));
  }

  void replay(const CommandList& list, const Matrix3x2& base) {
    Matrix3x2 local;
    const size_t depth_at_start = stack_.size();
    for (const DrawOp& op : list.ops()) {
      if (const auto* t = std::get_if<op::SetTransform>(&op)) {
        local = t->transform;
        continue;
      }
      if (std::holds_alternative<op::PopClip>(op) || std::holds_alternative<op::PopLayer>(op)) {
        if (stack_.size() > depth_at_start) pop();
        continue;
      }
      paint(op, local.then(base));
    }
    while (stack_.size() > depth_at_start) pop();
  }

  void pop() {
    Entry entry = std::move(stack_.back());
    stack_.pop_back();
    if (!entry.layer) {
      cairo_restore(cr_);
      return;
    }
    cairo_matrix_t identity;
    cairo_matrix_init_identity(&identity);
    cairo_set_matrix(cr_, &identity);
    cairo_pattern_t* group = cairo_pop_group(cr_);
    cairo_matrix_t at_pop;
    cairo_get_matrix(cr_, &at_pop);
    const op::PushLayer& layer = *entry.layer;
    if ((layer.options & D2D1_LAYER_OPTIONS1_IGNORE_ALPHA) != 0) make_opaque(group);
    cairo_save(cr_);
    if (!is_infinite(layer.content_bounds)) {
      set_world(entry.world);
      cairo_rectangle(cr_, layer.content_bounds.left, layer.content_bounds.top, layer.content_bounds.width(),
                      layer.content_bounds.height());
      cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
      cairo_clip(cr_);
    }
    if (layer.mask) {
      set_world(layer.mask_transform.then(entry.world));
      add_geometry_path(cr_, *layer.mask);
      cairo_set_fill_rule(cr_, fill_rule_of(*layer.mask));
      cairo_set_antialias(cr_, layer.mask_antialias == AntialiasMode::aliased ? CAIRO_ANTIALIAS_NONE
                                                                              : CAIRO_ANTIALIAS_DEFAULT);
      cairo_clip(cr_);
    }
    cairo_set_matrix(cr_, &at_pop);
    cairo_set_source(cr_, group);
    cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
    cairo_paint_with_alpha(cr_, std::clamp(layer.opacity, 0.0f, 1.0f));
    cairo_restore(cr_);
    cairo_pattern_destroy(group);
  }

 private:
  struct Entry {
    std::optional<op::PushLayer> layer;   // none: an axis-aligned clip
    Matrix3x2 world;
  };

  void set_world(const Matrix3x2& world) {
    const cairo_matrix_t m = to_cairo(world.then(dpi_scale_));
    cairo_set_matrix(cr_, &m);
  }

  void prepare(const Matrix3x2& world, ColorF color) {
    cairo_new_path(cr_);
    set_world(world);
    cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
    cairo_set_antialias(cr_, antialias_ == AntialiasMode::aliased ? CAIRO_ANTIALIAS_NONE : CAIRO_ANTIALIAS_DEFAULT);
    cairo_set_source_rgba(cr_, color.r, color.g, color.b, color.a);
  }

  const cairo_font_options_t* font_options() {
    if (!options_) options_ = cairo_font_options_create();
    cairo_font_options_set_antialias(
        options_, text_antialias_ == TextAntialiasMode::aliased ? CAIRO_ANTIALIAS_NONE : CAIRO_ANTIALIAS_GRAY);
    cairo_font_options_set_hint_style(options_, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options_, CAIRO_HINT_METRICS_OFF);
    return options_;
  }

  static void make_opaque(cairo_pattern_t* group) {
    cairo_surface_t* s = nullptr;
    if (cairo_pattern_get_surface(group, &s) != CAIRO_STATUS_SUCCESS) return;
    if (cairo_surface_get_type(s) != CAIRO_SURFACE_TYPE_IMAGE) return;
    cairo_surface_flush(s);
    uint8_t* data = cairo_image_surface_get_data(s);
    const int w = cairo_image_surface_get_width(s), h = cairo_image_surface_get_height(s);
    const int stride = cairo_image_surface_get_stride(s);
    for (int y = 0; y < h; ++y) {
      uint8_t* row = data + static_cast<ptrdiff_t>(y) * stride;
      for (int x = 0; x < w; ++x) row[x * 4 + 3] = 0xFF;
    }
    cairo_surface_mark_dirty(s);
  }

  void paint_one(const op::SetTransform&, const Matrix3x2&) {}
  void paint_one(const op::PopClip&, const Matrix3x2&) { pop(); }
  void paint_one(const op::PopLayer&, const Matrix3x2&) { pop(); }

  void paint_one(const op::Clear& c, const Matrix3x2&) {
    cairo_save(cr_);
    cairo_identity_matrix(cr_);
    cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
    ColorF color = c.color.value_or(ColorF{0, 0, 0, 0});
    // Outside any layer an opaque target stays opaque.
    if (opaque_ && !in_layer()) color.a = 1;
    cairo_set_source_rgba(cr_, color.r, color.g, color.b, color.a);
    cairo_paint(cr_);
    cairo_restore(cr_);
  }

  void paint_one(const op::FillRectangle& o, const Matrix3x2& world) {
    prepare(world, o.color);
    cairo_rectangle(cr_, o.rect.left, o.rect.top, o.rect.width(), o.rect.height());
    cairo_fill(cr_);
  }

  void paint_one(const op::DrawRectangle& o, const Matrix3x2& world) {
    prepare(world, o.color);
    cairo_set_line_width(cr_, o.width);
    cairo_set_line_join(cr_, CAIRO_LINE_JOIN_MITER);
    cairo_rectangle(cr_, o.rect.left, o.rect.top, o.rect.width(), o.rect.height());
    cairo_stroke(cr_);
  }

  void paint_one(const op::FillRoundedRectangle& o, const Matrix3x2& world) {
    prepare(world, o.color);
    add_rounded_rect_path(cr_, o.rect);
    cairo_fill(cr_);
  }

  void paint_one(const op::DrawRoundedRectangle& o, const Matrix3x2& world) {
    prepare(world, o.color);
    cairo_set_line_width(cr_, o.width);
    add_rounded_rect_path(cr_, o.rect);
    cairo_stroke(cr_);
  }

  void paint_one(const op::FillGeometry& o, const Matrix3x2& world) {
    prepare(world, o.color);
    add_geometry_path(cr_, *o.geometry);
    cairo_set_fill_rule(cr_, fill_rule_of(*o.geometry));
    cairo_fill(cr_);
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
  }

  void paint_one(const op::DrawGeometry& o, const Matrix3x2& world) {
    prepare(world, o.color);
    cairo_set_line_width(cr_, o.width);
    if (o.style) {
      const StrokeStyleProperties& p = o.style->properties();
      cairo_set_line_cap(cr_, cap_of(p.dash_cap));
      cairo_set_line_join(cr_, join_of(p.line_join));
      cairo_set_miter_limit(cr_, p.miter_limit);
      std::vector<double> dashes = dash_pattern(*o.style);
      for (double& d : dashes) d *= o.width;
      // A pattern of zero-length dashes only (all dots with flat caps)
      // draws nothing, as cairo would draw nothing either way.
      cairo_set_dash(cr_, dashes.data(), static_cast<int>(dashes.size()), p.dash_offset * o.width);
    } else {
      cairo_set_line_join(cr_, CAIRO_LINE_JOIN_MITER);
    }
    add_geometry_path(cr_, *o.geometry);
    cairo_stroke(cr_);
    cairo_set_dash(cr_, nullptr, 0, 0);
    cairo_set_line_cap(cr_, CAIRO_LINE_CAP_BUTT);
    cairo_set_line_join(cr_, CAIRO_LINE_JOIN_MITER);
    cairo_set_miter_limit(cr_, 10);
  }

  void paint_one(const op::DrawGlyphRun& o, const Matrix3x2& world) {
    const GlyphRun run{o.face.get(), o.em_size, o.glyph_indices, o.advances, o.offsets, false, o.bidi_level};
    paint_glyph_run(o.baseline, run, o.color, world);
  }

  void paint_one(const op::DrawBitmap& o, const Matrix3x2& world) {
    const PixelView v = o.bitmap->pixels();
    if (v.width == 0 || v.height == 0) return;
    const SizeF dip = o.bitmap->size();
    const RectF src = o.source.value_or(RectF{0, 0, dip.width, dip.height});
    const RectF dest = o.dest.value_or(RectF{0, 0, dip.width, dip.height});
    if (dest.width() == 0 || dest.height() == 0 || src.width() == 0 || src.height() == 0) return;
    if (o.perspective) {
      paint_projected(o, v, src, dest, world);
      return;
    }
    cairo_surface_t* image = cairo_image_surface_create_for_data(
        v.data, CAIRO_FORMAT_ARGB32, static_cast<int>(v.width), static_cast<int>(v.height), static_cast<int>(v.stride));
    cairo_pattern_t* pattern = cairo_pattern_create_for_surface(image);
    // User space (the destination, DIPs) to the source's pixels.
    const double px_x = o.bitmap->dpi_x() / 96.0, px_y = o.bitmap->dpi_y() / 96.0;
    const double kx = src.width() / dest.width(), ky = src.height() / dest.height();
    cairo_matrix_t m;
    cairo_matrix_init(&m, kx * px_x, 0, 0, ky * px_y, (src.left - dest.left * kx) * px_x,
                      (src.top - dest.top * ky) * px_y);
    cairo_pattern_set_matrix(pattern, &m);
    cairo_pattern_set_filter(pattern, o.interpolation == InterpolationMode::nearest_neighbor ? CAIRO_FILTER_NEAREST
                                                                                            : CAIRO_FILTER_BILINEAR);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_PAD);
    cairo_save(cr_);
    prepare(world, ColorF{});
    cairo_rectangle(cr_, dest.left, dest.top, dest.width(), dest.height());
    cairo_clip(cr_);
    cairo_set_source(cr_, pattern);
    cairo_paint_with_alpha(cr_, std::clamp(o.opacity, 0.0f, 1.0f));
    cairo_restore(cr_);
    cairo_pattern_destroy(pattern);
    cairo_surface_destroy(image);
  }

  // The projected bitmap is resampled into a scratch image over the target
  // pixels it can reach (its bounds, or the whole clip when part of it lies
  // behind the eye), which is then painted under the current clips.
  void paint_projected(const op::DrawBitmap& o, const PixelView& v, const RectF& src, const RectF& dest,
                       const Matrix3x2& world) {
    const Homography h = plane_homography(*o.perspective, world.then(dpi_scale_));
    cairo_save(cr_);
    cairo_identity_matrix(cr_);
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    cairo_clip_extents(cr_, &x0, &y0, &x1, &y1);
    if (const std::optional<RectF> b = projected_bounds(h, dest)) {
      x0 = std::max<double>(x0, std::floor(b->left) - 1);
      y0 = std::max<double>(y0, std::floor(b->top) - 1);
      x1 = std::min<double>(x1, std::ceil(b->right) + 1);
      y1 = std::min<double>(y1, std::ceil(b->bottom) + 1);
    }
    const int left = static_cast<int>(std::floor(x0)), top = static_cast<int>(std::floor(y0));
    const int width = static_cast<int>(std::ceil(x1)) - left, height = static_cast<int>(std::ceil(y1)) - top;
    if (width <= 0 || height <= 0) {
      cairo_restore(cr_);
      return;
    }
    const double px_x = o.bitmap->dpi_x() / 96.0, px_y = o.bitmap->dpi_y() / 96.0;
    const WarpSource source{v,
                            {static_cast<float>(src.left * px_x), static_cast<float>(src.top * px_y),
                             static_cast<float>(src.right * px_x), static_cast<float>(src.bottom * px_y)},
                            dest,
                            o.interpolation != InterpolationMode::nearest_neighbor};
    const uint32_t stride = static_cast<uint32_t>(width) * 4;
    scratch_.resize(static_cast<size_t>(stride) * static_cast<size_t>(height));
    const PixelView out{scratch_.data(), static_cast<uint32_t>(width), static_cast<uint32_t>(height), stride};
    warp_bitmap(source, h, o.opacity, left, top, out);
    cairo_surface_t* image = cairo_image_surface_create_for_data(scratch_.data(), CAIRO_FORMAT_ARGB32, width,
                                                                 height, static_cast<int>(stride));
    cairo_new_path(cr_);
    cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
    cairo_set_source_surface(cr_, image, left, top);
    cairo_rectangle(cr_, left, top, width, height);
    cairo_fill(cr_);
    cairo_restore(cr_);
    cairo_surface_destroy(image);
  }

  void paint_one(const op::DrawImage& o, const Matrix3x2& world) {
    const Matrix3x2 base = Matrix3x2::translation(o.offset.x, o.offset.y).then(world);
    if (o.image->kind() == Image::Kind::command_list) {
      replay(static_cast<const CommandList&>(*o.image), base);
      return;
    }
    auto bitmap = Ref<Bitmap>::retain(static_cast<Bitmap*>(o.image.get()));
    paint_one(op::DrawBitmap{std::move(bitmap), std::nullopt, 1.0f, InterpolationMode::linear, std::nullopt, std::nullopt},
              base);
  }

  void paint_one(const op::PushClip& o, const Matrix3x2& world) {
    // The clip is the device-space bounding box of the transformed rectangle.
    const Matrix3x2 device = world.then(dpi_scale_);
    RectF box{};
    bool first = true;
    for (PointF p : {PointF{o.rect.left, o.rect.top}, PointF{o.rect.right, o.rect.top},
                     PointF{o.rect.left, o.rect.bottom}, PointF{o.rect.right, o.rect.bottom}}) {
      const PointF d = device.transform_point(p);
      if (first) {
        box = {d.x, d.y, d.x, d.y};
        first = false;
      }
      box = {std::min(box.left, d.x), std::min(box.top, d.y), std::max(box.right, d.x), std::max(box.bottom, d.y)};
    }
    cairo_save(cr_);
    cairo_new_path(cr_);
    cairo_identity_matrix(cr_);
    cairo_rectangle(cr_, box.left, box.top, box.width(), box.height());
    cairo_set_antialias(cr_, o.antialias == AntialiasMode::aliased ? CAIRO_ANTIALIAS_NONE : CAIRO_ANTIALIAS_DEFAULT);
    cairo_clip(cr_);
    stack_.push_back(Entry{std::nullopt, world});
  }

  void paint_one(const op::PushLayer& o, const Matrix3x2& world) {
    cairo_surface_t* under = nullptr;
    if ((o.options & D2D1_LAYER_OPTIONS1_INITIALIZE_FROM_BACKGROUND) != 0) {
      under = cairo_surface_reference(cairo_get_group_target(cr_));
    }
    cairo_new_path(cr_);
    cairo_push_group(cr_);
    if (under) {
      cairo_save(cr_);
      cairo_identity_matrix(cr_);
      cairo_set_operator(cr_, CAIRO_OPERATOR_SOURCE);
      cairo_set_source_surface(cr_, under, 0, 0);
      cairo_paint(cr_);
      cairo_restore(cr_);
      cairo_surface_destroy(under);
    }
    stack_.push_back(Entry{o, world});
  }

  bool in_layer() const {
    return std::ranges::any_of(stack_, [](const Entry& e) { return e.layer.has_value(); });
  }

  cairo_surface_t* surface_ = nullptr;
  cairo_t* cr_ = nullptr;
  cairo_font_options_t* options_ = nullptr;
  bool opaque_ = false;
  Matrix3x2 dpi_scale_;
  AntialiasMode antialias_ = AntialiasMode::per_primitive;
  TextAntialiasMode text_antialias_ = TextAntialiasMode::default_mode;
  std::vector<Entry> stack_;
  std::vector<cairo_glyph_t> glyphs_;
  std::vector<uint8_t> scratch_;  // projected bitmaps, reused
  std::optional<HResult> error_;

 public:
  ~Painter() {
    end();
    if (options_) cairo_font_options_destroy(options_);
  }
};

ColorF paint_color(Brush& brush) {
  // Solid colours are the only brushes so far.
  return static_cast<SolidColorBrush&>(brush).paint_color();
}

}  // namespace

namespace testing {

SimpleGlyphs simple_glyphs(const GlyphFace& face, std::u32string_view text, float em_size) {
  SimpleGlyphs out;
  cairo_font_face_t* cairo_face = glyph_faces().get(face);
  if (!cairo_face) return out;
  auto* holder = static_cast<FaceHolder*>(cairo_font_face_get_user_data(cairo_face, &kFaceHolderKey));
  FT_Face ft = holder->face;
  const double scale = em_size / ft->units_per_EM;
  for (char32_t c : text) {
    const FT_UInt glyph = FT_Get_Char_Index(ft, c);
    FT_Fixed advance = 0;
    FT_Get_Advance(ft, glyph, FT_LOAD_NO_SCALE, &advance);
    out.glyph_indices.push_back(static_cast<uint16_t>(glyph));
    out.advances.push_back(static_cast<float>(advance * scale));
  }
  return out;
}

}  // namespace testing

uint64_t new_glyph_face_key() { return g_next_face_key.fetch_add(1, std::memory_order_relaxed); }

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
  bool drawing = false;
  std::optional<HResult> error;           // the first failure of this drawing
  std::optional<HResult> outside_error;   // drawing outside begin_draw/end_draw
  std::vector<bool> pushes;               // the clip (false) and layer (true) stack
  Painter painter;
  bool recording = false;
  std::vector<DrawOp> recorded;

  void fail(HResult code) {
    if (!error) error = code;
  }
  CommandList* list_target() const {
    return target && target->kind() == Image::Kind::command_list ? static_cast<CommandList*>(target.get()) : nullptr;
  }
};

DeviceContext::DeviceContext(Ref<gfx::Device> device) : state_(std::make_unique<State>()) {
  state_->device = std::move(device);
}

DeviceContext::~DeviceContext() = default;

gfx::Device& DeviceContext::device() const { return *state_->device; }

void DeviceContext::set_target(Image* target) {
  if (state_->drawing) {
    state_->fail(D2DERR_WRONG_STATE);
    return;
  }
  state_->target = Ref<Image>::retain(target);
}

Image* DeviceContext::target() const { return state_->target.get(); }

void DeviceContext::set_dpi(float dpi_x, float dpi_y) {
  if (!(dpi_x > 0) || !(dpi_y > 0)) return;
  state_->dpi_x = dpi_x;
  state_->dpi_y = dpi_y;
}

float DeviceContext::dpi_x() const { return state_->dpi_x; }
float DeviceContext::dpi_y() const { return state_->dpi_y; }

void DeviceContext::set_transform(const Matrix3x2& transform) {
  state_->transform = transform;
  if (state_->drawing && state_->list_target()) submit(op::SetTransform{transform});
  if (state_->recording) state_->recorded.push_back(op::SetTransform{transform});
}

Matrix3x2 DeviceContext::get_transform() const { return state_->transform; }

void DeviceContext::set_antialias_mode(AntialiasMode mode) { state_->painter.set_antialias(mode); }
void DeviceContext::set_text_antialias_mode(TextAntialiasMode mode) { state_->painter.set_text_antialias(mode); }
TextAntialiasMode DeviceContext::text_antialias_mode() const { return state_->painter.text_antialias(); }

void DeviceContext::begin_draw() {
  State& s = *state_;
  if (s.drawing) {
    s.fail(D2DERR_WRONG_STATE);
    return;
  }
  s.drawing = true;
  s.error = std::exchange(s.outside_error, std::nullopt);
  s.pushes.clear();
  if (!s.target) return;
  if (CommandList* list = s.list_target()) {
    if (list->closed()) s.fail(D2DERR_WRONG_STATE);
    // A list starts from the identity; a transform set before begin_draw is
    // its first operation.
    if (!list->closed() && s.transform != Matrix3x2{}) list->append(op::SetTransform{s.transform});
    return;
  }
  auto& bitmap = static_cast<Bitmap&>(*s.target);
  if (!s.painter.begin(bitmap.pixels(), bitmap.alpha_mode() == AlphaMode::ignore, s.dpi_x, s.dpi_y)) {
    s.fail(E_FAIL);
  }
}

HrResult<void> DeviceContext::end_draw() {
  State& s = *state_;
  if (!s.drawing) return hr_error(D2DERR_WRONG_STATE);
  s.drawing = false;
  if (!s.pushes.empty()) {
    s.fail(D2DERR_PUSH_POP_UNBALANCED);
    s.pushes.clear();
  }
  if (s.painter.active()) {
    if (auto painted = s.painter.take_error()) s.fail(*painted);
    s.painter.end();
  }
  std::optional<HResult> error = std::exchange(s.error, std::nullopt);
  if (auto code = os::testing::take_fault(kFaultEndDraw, "")) error = HResult{static_cast<int32_t>(*code)};
  if (s.device->lost()) error = D2DERR_RECREATE_TARGET;
  if (error) return hr_error(*error);
  return {};
}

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
  if (s.recording && !std::holds_alternative<op::SetTransform>(op)) s.recorded.push_back(op);
  if (CommandList* list = s.list_target()) {
    list->append(std::move(op));
    return;
  }
  if (s.painter.active()) s.painter.paint(op, s.transform);
}

void DeviceContext::clear(std::optional<ColorF> color) {
  if (check_drawing()) submit(op::Clear{color});
}

HrResult<Ref<SolidColorBrush>> DeviceContext::create_solid_color_brush(ColorF color) {
  if (auto code = os::testing::take_fault(kFaultCreate, "brush")) return hr_error(HResult{static_cast<int32_t>(*code)});
  if (state_->device->lost()) return hr_error(D2DERR_RECREATE_TARGET);
  return make_ref<SolidColorBrush>(color);
}

HrResult<Ref<Bitmap>> DeviceContext::create_bitmap(SizeU size, std::span<const uint8_t> data, uint32_t pitch,
                                                   const BitmapProperties& properties) {
  if (auto code = os::testing::take_fault(kFaultCreate, "bitmap")) return hr_error(HResult{static_cast<int32_t>(*code)});
  return make_bitmap(state_->device, size, data, pitch, properties);
}

HrResult<Ref<Bitmap>> DeviceContext::create_bitmap_from_swap_chain(gfx::SwapChain& chain, uint32_t buffer,
                                                                   const BitmapProperties& properties) {
  if (auto code = os::testing::take_fault(kFaultCreate, "bitmap")) return hr_error(HResult{static_cast<int32_t>(*code)});
  if (state_->device->lost()) return hr_error(D2DERR_RECREATE_TARGET);
  if (!(properties.dpi_x > 0) || !(properties.dpi_y > 0)) return hr_error(E_INVALIDARG);
  auto back = chain.back_buffer(buffer);
  if (!back) return std::unexpected(back.error());
  return make_ref<Bitmap>(state_->device, (*back)->pixel_source(), properties);
}

HrResult<Ref<CommandList>> DeviceContext::create_command_list() {
  if (auto code = os::testing::take_fault(kFaultCreate, "command_list")) return hr_error(HResult{static_cast<int32_t>(*code)});
  if (state_->device->lost()) return hr_error(D2DERR_RECREATE_TARGET);
  return make_ref<CommandList>(state_->device);
}

void DeviceContext::fill_rectangle(const RectF& rect, Brush& brush) {
  if (check_drawing()) submit(op::FillRectangle{rect, paint_color(brush)});
}

void DeviceContext::draw_rectangle(const RectF& rect, Brush& brush, float stroke_width) {
  if (check_drawing()) submit(op::DrawRectangle{rect, paint_color(brush), stroke_width});
}

void DeviceContext::fill_rounded_rectangle(const RoundedRect& rect, Brush& brush) {
  if (check_drawing()) submit(op::FillRoundedRectangle{rect, paint_color(brush)});
}

void DeviceContext::draw_rounded_rectangle(const RoundedRect& rect, Brush& brush, float stroke_width) {
  if (check_drawing()) submit(op::DrawRoundedRectangle{rect, paint_color(brush), stroke_width});
}

void DeviceContext::fill_geometry(const Geometry& geometry, Brush& brush) {
  if (check_drawing()) {
    submit(op::FillGeometry{Ref<Geometry>::retain(const_cast<Geometry*>(&geometry)), paint_color(brush)});
  }
}

void DeviceContext::draw_geometry(const Geometry& geometry, Brush& brush, float stroke_width,
                                  const StrokeStyle* style) {
  if (!check_drawing()) return;
  submit(op::DrawGeometry{Ref<Geometry>::retain(const_cast<Geometry*>(&geometry)), paint_color(brush), stroke_width,
                          Ref<StrokeStyle>::retain(const_cast<StrokeStyle*>(style))});
}

void DeviceContext::draw_bitmap(Bitmap& bitmap, const RectF* dest, float opacity, InterpolationMode interpolation,
                                const RectF* source, const Matrix4x4* perspective) {
  if (!check_drawing()) return;
  submit(op::DrawBitmap{Ref<Bitmap>::retain(&bitmap), dest ? std::optional(*dest) : std::nullopt, opacity,
                        interpolation, source ? std::optional(*source) : std::nullopt,
                        perspective ? std::optional(*perspective) : std::nullopt});
}

void DeviceContext::draw_image(Image& image, const PointF* offset) {
  if (!check_drawing()) return;
  if (image.kind() == Image::Kind::command_list && !static_cast<CommandList&>(image).closed()) {
    state_->fail(D2DERR_WRONG_STATE);
    return;
  }
  submit(op::DrawImage{Ref<Image>::retain(&image), offset ? *offset : PointF{}});
}

void DeviceContext::draw_glyph_run(PointF baseline, const GlyphRun& run, Brush& brush) {
  if (!check_drawing()) return;
  State& s = *state_;
  const ColorF color = paint_color(brush);
  if (s.recording || s.list_target()) {
    auto op = op::DrawGlyphRun{baseline,
                               Ref<GlyphFace>::retain(const_cast<GlyphFace*>(run.face)),
                               run.em_size,
                               {run.glyph_indices.begin(), run.glyph_indices.end()},
                               {run.advances.begin(), run.advances.end()},
                               {run.offsets.begin(), run.offsets.end()},
                               run.bidi_level,
                               color};
    submit(std::move(op));
    return;
  }
  // The immediate path paints from the caller's spans: nothing is copied.
  if (s.painter.active()) s.painter.paint_glyph_run(baseline, run, color, s.transform);
}

void DeviceContext::push_axis_aligned_clip(const RectF& rect, AntialiasMode antialias) {
  if (!check_drawing()) return;
  state_->pushes.push_back(false);
  submit(op::PushClip{rect, antialias});
}

void DeviceContext::pop_axis_aligned_clip() {
  if (!check_drawing()) return;
  State& s = *state_;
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
  submit(op::PushLayer{p.content_bounds, Ref<Geometry>::retain(p.geometric_mask), p.mask_antialias, p.mask_transform,
                       p.opacity, p.options});
}

void DeviceContext::pop_layer() {
  if (!check_drawing()) return;
  State& s = *state_;
  if (s.pushes.empty() || !s.pushes.back()) {
    s.fail(D2DERR_POP_CALL_DID_NOT_MATCH_PUSH);
    return;
  }
  s.pushes.pop_back();
  submit(op::PopLayer{});
}

void DeviceContext::set_recording_for_testing(bool on) {
  state_->recording = on;
  if (!on) state_->recorded.clear();
}

std::vector<DrawOp> DeviceContext::recorded_for_testing() const { return state_->recorded; }

HrResult<Ref<DeviceContext>> create_device_context(Ref<gfx::Device> device) {
  if (auto code = os::testing::take_fault(kFaultCreate, "context")) return hr_error(HResult{static_cast<int32_t>(*code)});
  if (device->lost()) return hr_error(D2DERR_RECREATE_TARGET);
  return make_ref<DeviceContext>(std::move(device));
}

}  // namespace os::draw
