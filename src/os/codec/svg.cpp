// SVG through librsvg, drawn with cairo. The library (and the GLib stack
// under it) is loaded the first time a document is rendered, so processes
// that never draw SVG do not map it. Documents are read from memory with no
// base file, so relative and file references do not resolve.
#include <cairo.h>
#include <dlfcn.h>

#include <cstring>
#include <optional>
#include <type_traits>

#include <fmt/core.h>

#include "os/codec/codec.h"
#include "os/codec/formats.h"

namespace os::codec {
namespace {

constexpr char kRsvgSoname[] = "librsvg-2.so.2";
constexpr double kCssDpi = 96;

// The part of the C interface we call, declared here so that no GLib header
// is needed.
struct GError {
  uint32_t domain;
  int code;
  char* message;
};
struct RsvgRectangle {
  double x, y, width, height;
};
// RsvgLength: a length and its unit (0 percent, 1 px, 2 em, 3 ex, 4 in,
// 5 cm, 6 mm, 7 pt, 8 pc).
struct RsvgLength {
  double length;
  int unit;
};
using RsvgHandle = void;

struct Rsvg {
  RsvgHandle* (*new_from_data)(const uint8_t*, size_t, GError**) = nullptr;
  int (*render_document)(RsvgHandle*, cairo_t*, const RsvgRectangle*, GError**) = nullptr;
  int (*intrinsic_size_in_pixels)(RsvgHandle*, double*, double*) = nullptr;
  void (*intrinsic_dimensions)(RsvgHandle*, int*, RsvgLength*, int*, RsvgLength*, int*, RsvgRectangle*) = nullptr;
  void (*set_dpi)(RsvgHandle*, double) = nullptr;
  void (*object_unref)(void*) = nullptr;
  void (*error_free)(GError*) = nullptr;
  std::string error;  // empty when usable
};

const Rsvg& rsvg() {
  static const Rsvg loaded = [] {
    Rsvg r;
    void* lib = dlopen(kRsvgSoname, RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
      const char* why = dlerror();
      r.error = fmt::format("SVG: cannot load {}: {}", kRsvgSoname, why ? why : "unknown error");
      return r;
    }
    auto sym = [&](auto& fn, const char* name) {
      fn = reinterpret_cast<std::remove_reference_t<decltype(fn)>>(dlsym(lib, name));
      if (!fn && r.error.empty()) r.error = fmt::format("SVG: {} has no {}", kRsvgSoname, name);
    };
    sym(r.new_from_data, "rsvg_handle_new_from_data");
    sym(r.render_document, "rsvg_handle_render_document");
    sym(r.intrinsic_size_in_pixels, "rsvg_handle_get_intrinsic_size_in_pixels");
    sym(r.intrinsic_dimensions, "rsvg_handle_get_intrinsic_dimensions");
    sym(r.set_dpi, "rsvg_handle_set_dpi");
    sym(r.object_unref, "g_object_unref");
    sym(r.error_free, "g_error_free");
    return r;
  }();
  return loaded;
}

std::string take_error(const Rsvg& r, GError* error, std::string_view fallback) {
  std::string text = error && error->message ? error->message : std::string(fallback);
  if (error) r.error_free(error);
  return fmt::format("SVG: {}", text);
}

// A document handle, released when it goes.
struct Handle {
  const Rsvg& r;
  RsvgHandle* handle = nullptr;
  ~Handle() {
    if (handle) r.object_unref(handle);
  }
};

// The document's size: its intrinsic size, or its viewport when only that
// sizes it.
std::expected<Handle*, std::string> open_document(const Rsvg& r, std::span<const uint8_t> document, Handle& out) {
  GError* error = nullptr;
  out.handle = r.new_from_data(document.data(), document.size(), &error);
  if (!out.handle) return std::unexpected(take_error(r, error, "the document cannot be read"));
  // Absolute units at CSS's 96 pixels an inch (the library's own default
  // is 90).
  r.set_dpi(out.handle, kCssDpi);
  return &out;
}

// A length in CSS pixels when it is absolute (a font-relative one at the
// default 16 px font); none for a percentage.
std::optional<double> absolute_px(const RsvgLength& l) {
  switch (l.unit) {
    case 1: return l.length;
    case 2: return l.length * 16;
    case 3: return l.length * 8;
    case 4: return l.length * 96;
    case 5: return l.length * 96 / 2.54;
    case 6: return l.length * 96 / 25.4;
    case 7: return l.length * 96 / 72;
    case 8: return l.length * 16;
    default: return std::nullopt;
  }
}

// The document's size: its width and height when both are absolute;
// with a view box, a missing (or relative) side follows the box's aspect
// ratio from the other, and with neither side the box's own size; 0 x 0
// when nothing sizes it.
draw::SizeF document_size(const Rsvg& r, RsvgHandle* handle) {
  double w = 0, h = 0;
  if (r.intrinsic_size_in_pixels(handle, &w, &h)) return {static_cast<float>(w), static_cast<float>(h)};
  int has_width = 0, has_height = 0, has_box = 0;
  RsvgLength width{0, 0}, height{0, 0};
  RsvgRectangle box{0, 0, 0, 0};
  r.intrinsic_dimensions(handle, &has_width, &width, &has_height, &height, &has_box, &box);
  if (!has_box || !(box.width > 0) || !(box.height > 0)) return {0, 0};
  const std::optional<double> aw = has_width ? absolute_px(width) : std::nullopt;
  const std::optional<double> ah = has_height ? absolute_px(height) : std::nullopt;
  if (aw) return {static_cast<float>(*aw), static_cast<float>(*aw * box.height / box.width)};
  if (ah) return {static_cast<float>(*ah * box.width / box.height), static_cast<float>(*ah)};
  return {static_cast<float>(box.width), static_cast<float>(box.height)};
}

}  // namespace

std::expected<draw::SizeF, std::string> svg_document_size(std::span<const uint8_t> document) {
  const Rsvg& r = rsvg();
  if (!r.error.empty()) return std::unexpected(r.error);
  Handle h{r};
  if (auto opened = open_document(r, document, h); !opened) return std::unexpected(opened.error());
  return document_size(r, h.handle);
}

std::expected<Frame, SvgRenderError> render_svg(std::span<const uint8_t> document, const draw::Matrix3x2& transform,
                                                uint32_t width, uint32_t height) {
  using Kind = SvgRenderError::Kind;
  const auto refused = [](std::string text) { return std::unexpected(SvgRenderError{Kind::refused, std::move(text)}); };
  if (width == 0 || height == 0) return refused("SVG: the target is empty");
  if (detail::too_large(width, height)) return refused(fmt::format("SVG: {}", detail::too_large_text(width, height)));
  const auto stride = static_cast<uint32_t>(cairo_format_stride_for_width(CAIRO_FORMAT_ARGB32, static_cast<int>(width)));
  if (auto over = detail::charge(uint64_t{stride} * height)) return refused(fmt::format("SVG: {}", *over));
  const auto failed = [](std::string text) { return std::unexpected(SvgRenderError{Kind::renderer, std::move(text)}); };
  const Rsvg& r = rsvg();
  if (!r.error.empty()) return failed(r.error);
  GError* error = nullptr;
  RsvgHandle* handle = r.new_from_data(document.data(), document.size(), &error);
  if (!handle) return failed(take_error(r, error, "the document cannot be read"));
  r.set_dpi(handle, kCssDpi);

  Frame frame;
  frame.width = width;
  frame.height = height;
  frame.stride = stride;
  frame.format = PixelFormat::bgra_premultiplied;
  frame.pixels.assign(static_cast<size_t>(frame.stride) * height, 0);
  cairo_surface_t* surface = cairo_image_surface_create_for_data(frame.pixels.data(), CAIRO_FORMAT_ARGB32,
                                                                 static_cast<int>(width), static_cast<int>(height),
                                                                 static_cast<int>(frame.stride));
  cairo_t* cr = cairo_create(surface);
  const cairo_matrix_t m{transform.m11, transform.m12, transform.m21, transform.m22, transform.dx, transform.dy};
  cairo_set_matrix(cr, &m);
  // The document at its own size (its viewport); the transform places it.
  const draw::SizeF size = document_size(r, handle);
  double w = size.width, h = size.height;
  if (!(w > 0) || !(h > 0)) {
    w = width;
    h = height;
  }
  const RsvgRectangle viewport{0, 0, w, h};
  const bool drawn = r.render_document(handle, cr, &viewport, &error) != 0;
  cairo_destroy(cr);
  cairo_surface_flush(surface);
  cairo_surface_destroy(surface);
  r.object_unref(handle);
  if (!drawn) return failed(take_error(r, error, "the document cannot be drawn"));
  return frame;
}

}  // namespace os::codec
