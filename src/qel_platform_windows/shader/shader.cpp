#include "qel_platform_windows/shader/shader.h"

#include <utility>

#include "qel_core/tree/prop_records.h"
#include "qel_platform_windows/gfx/device.h"
#include "qel_platform_windows/surface/shader_device.h"
#include "qel_platform_windows/surface/surface.h"
#include "qel_platform_windows/view/dirty.h"
#include "qel_util/log.h"

namespace qel_platform_windows::shader {

namespace draw = os::draw;

ShaderKind kind_of(const qel_core::tree::BoundShader& record) {
  return record.sub_kind <= 4 ? static_cast<ShaderKind>(record.sub_kind) : ShaderKind::Shader;
}

std::uint8_t flags_of(const ShaderRecord& record) {
  return record && record->program ? record->program->flags : 0;
}

float comparison_value(const qel_core::tree::BoundShader& record) { return record.sample_offset; }

namespace {

bool window_wide(const ShaderRecord& record) {
  return record && static_cast<std::uint8_t>(kind_of(*record)) >= static_cast<std::uint8_t>(ShaderKind::ScreenEffect);
}

// A plain record swapped for one that draws alike needs no repaint.
bool needs_repaint(const ShaderRecord& old_record, const ShaderRecord& new_record) {
  if (!old_record || !new_record) return true;
  return kind_of(*old_record) != ShaderKind::Shader || kind_of(*new_record) != ShaderKind::Shader ||
         flags_of(old_record) != 0 || flags_of(new_record) != 0 ||
         comparison_value(*old_record) != comparison_value(*new_record);
}

void release_pending(ShaderState& state) {
  auto pending = state.pending.borrow_mut();
  pending->reset();
}

}  // namespace

void apply_shader(surface::Surface& surface, view::View& view, const ShaderRecord& record) {
  if (window_wide(record)) {
    if (!view.shader_state) view.shader_state = std::make_unique<ShaderState>();
    view.shader_state->window_wide = true;
  }
  view::View* target = &view;
  if (view.shader_state && view.shader_state->window_wide) {
    view::View* root = surface.root_view.get();
    if (root == nullptr) return;
    if (!record) {
      // Only the node that installed a window-wide record removes it.
      const ShaderState* installed = root->shader_state.get();
      if (installed == nullptr || !installed->owner_set || installed->owner_node != view.node_id) return;
    }
    target = root;
  }
  if (!target->shader_state) {
    if (!record) return;
    target->shader_state = std::make_unique<ShaderState>();
  }
  ShaderState& state = *target->shader_state;
  state.surface = surface::surface_for_window(surface.key);
  if (!record) {
    state.frame_bitmap.borrow_mut()->bitmap = nullptr;
    release_pending(state);
    state.snapshot.reset();
  } else if (!state.shader_device) {
    // None while the device is being made; asked again by the next record.
    state.shader_device = surface::shader_device(surface);
  }
  if (target == surface.root_view.get()) {
    state.owner_set = true;
    state.owner_node = view.node_id;
  } else {
    state.owner_set = false;
  }
  // The next picture read counts as changed.
  state.input_hashes.fill(std::nullopt);
  const bool repaint = needs_repaint(state.record, record);
  state.record = record;
  if (repaint) view::mark_dirty(*target);
}

os::Ref<draw::Bitmap> output_bitmap(ShaderState& state, draw::DeviceContext& context) {
  if (state.snapshot && state.snapshot->version == state.frame.version) {
    const Snapshot& still = *state.snapshot;
    auto cache = state.frame_bitmap.borrow_mut();
    return frame_bitmap(context, *cache, still.pixels, still.width, still.height, still.width * 4, ~std::uint64_t{0});
  }
  release_pending(state);
  const PixelFrame& live = state.frame;
  auto cache = state.frame_bitmap.borrow_mut();
  return frame_bitmap(context, *cache, live.pixels, live.width, live.height, live.pitch, live.version);
}

os::Ref<draw::Bitmap> frame_bitmap(draw::DeviceContext& context, FrameBitmapCache& cache,
                                   std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height,
                                   std::uint32_t pitch, std::uint64_t version) {
  if (width == 0 || height == 0) return nullptr;
  const std::uint64_t generation = gfx::device_generation();
  if (cache.bitmap && cache.generation == generation && cache.width == width && cache.height == height) {
    if (cache.version == version) return cache.bitmap;
    auto copied = cache.bitmap->copy_from_memory(nullptr, pixels, pitch);
    if (copied) {
      cache.version = version;
      return cache.bitmap;
    }
    QEL_WARN(kLogTarget, kCannotUpdateBitmap, os::system_message(copied.error().hr));
  }
  cache.bitmap = nullptr;
  auto made = context.create_bitmap({width, height}, pixels, pitch,
                                    {.alpha = draw::AlphaMode::premultiplied, .dpi_x = 96, .dpi_y = 96});
  if (!made || !*made) {
    const os::HResult hr = made ? os::E_POINTER : made.error().hr;
    QEL_WARN(kLogTarget, kCannotCreateBitmap, width, height, os::system_message(hr));
    return nullptr;
  }
  cache.bitmap = *made;
  cache.width = width;
  cache.height = height;
  cache.version = version;
  cache.generation = generation;
  return cache.bitmap;
}

os::HrResult<void> read_pixels(PixelReadback& readback, draw::DeviceContext& context, draw::Bitmap& bitmap,
                               const draw::RectU& rect) {
  const std::uint32_t w = rect.right - rect.left;
  const std::uint32_t h = rect.bottom - rect.top;
  const std::uint64_t generation = gfx::device_generation();
  if (!readback.staging || readback.scale != 1.0f || readback.generation != generation ||
      readback.staging_width != w || readback.staging_height != h) {
    readback.staging = nullptr;
    auto made = context.create_bitmap(
        {w, h}, {}, 0,
        {.alpha = draw::AlphaMode::premultiplied,
         .dpi_x = 96,
         .dpi_y = 96,
         .options = draw::D2D1_BITMAP_OPTIONS_CPU_READ | draw::D2D1_BITMAP_OPTIONS_CANNOT_DRAW});
    if (!made) return std::unexpected(made.error());
    if (!*made) return std::unexpected(os::Error{os::E_POINTER});
    readback.staging = *made;
    readback.staging_width = w;
    readback.staging_height = h;
    readback.generation = generation;
    readback.scale = 1.0f;
  }
  readback.pixels.clear();
  const draw::PointU origin{0, 0};
  if (auto copied = readback.staging->copy_from_bitmap(&origin, bitmap, &rect); !copied) return copied;
  auto mapped = readback.staging->map();
  if (!mapped) return std::unexpected(mapped.error());
  const std::size_t row_bytes = static_cast<std::size_t>(w) * 4;
  readback.pixels.reserve(row_bytes * h);
  for (std::uint32_t row = 0; row < h; ++row) {
    const std::uint8_t* bits = mapped->bits + static_cast<std::size_t>(row) * mapped->pitch;
    readback.pixels.insert(readback.pixels.end(), bits, bits + row_bytes);
  }
  if (auto unmapped = readback.staging->unmap(); !unmapped) return unmapped;
  readback.width = w;
  readback.height = h;
  return {};
}

os::HrResult<std::vector<std::uint8_t>> read_picture(draw::DeviceContext& context, draw::Bitmap& bitmap,
                                                     const draw::RectU& rect) {
  PixelReadback readback;
  if (auto read = read_pixels(readback, context, bitmap, rect); !read) return std::unexpected(read.error());
  return std::move(readback.pixels);
}

std::uint64_t pixels_hash(std::span<const std::uint8_t> pixels, std::uint32_t width, std::uint32_t height) {
  // FNV-1a over the bytes, then the size.
  std::uint64_t h = 0xcbf29ce484222325ull;
  const auto mix = [&h](std::uint8_t b) {
    h ^= b;
    h *= 0x100000001b3ull;
  };
  for (const std::uint8_t b : pixels) mix(b);
  for (const std::uint32_t n : {width, height}) {
    for (int i = 0; i < 4; ++i) mix(static_cast<std::uint8_t>(n >> (8 * i)));
  }
  return h;
}

void note_input_hash(view::View& view, std::uint8_t slot, std::span<const std::uint8_t> pixels, std::uint32_t width,
                     std::uint32_t height) {
  if (!view.shader_state || slot >= kInputSlots) return;
  ShaderState& state = *view.shader_state;
  // A record whose program exists is one that can run.
  if (!state.record || !state.record->program) return;
  const std::uint64_t h = pixels_hash(pixels, width, height);
  if (state.input_hashes[slot] != h) state.input_hashes[slot] = h;
}

}  // namespace qel_platform_windows::shader
