// The state a shader view keeps on the UI thread: the record mounting gave
// it, the pixel frame a program would write and the bitmap drawn from it,
// the pictures read back for the program (its children, its backdrop) with
// the hashes of what was last read, and the links to its surface and the
// surface's shader device.
//
// No program runs in this build: nothing writes `frame`, `snapshot` or
// `pending`, so frames stay empty, the pictures read for a program are
// released, and a shader view shows its fallback (its children).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "os/draw/bitmap.h"
#include "os/ref.h"
#include "qel_js/context/borrow.h"
#include "qel_platform_windows/decor/layer.h"

namespace qel_core::tree {
struct BoundShader;
}
namespace qel_platform_windows::surface {
class Surface;
}

namespace qel_platform_windows::shader {

using qel_js::borrow::BorrowCell;
using ShaderRecord = std::shared_ptr<const qel_core::tree::BoundShader>;

// A record's kind byte.
enum class ShaderKind : std::uint8_t {
  Shader = 0,
  ShaderEffect = 1,
  ShaderTransition = 2,
  ScreenEffect = 3,  // kinds 3 and 4 are window-wide
  ScreenTransition = 4,
};

// A program's flags byte.
inline constexpr std::uint8_t kSamplesChildren = 1;
inline constexpr std::uint8_t kSamplesBackdrop = 2;

// The input hash slots.
inline constexpr std::size_t kInputSlots = 5;
inline constexpr std::uint8_t kChildrenSlot = 0;
inline constexpr std::uint8_t kBackdropSlot = 1;

// Premultiplied BGRA pixels, rows `pitch` bytes apart.
struct PixelFrame {
  std::vector<std::uint8_t> pixels;
  std::uint64_t version = 0;
  std::uint32_t width = 0, height = 0, pitch = 0;
};

// A still frame: rows of width x 4 bytes, taken at frame `version`.
struct Snapshot {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0, height = 0;
  std::uint64_t version = 0;
};

// The bitmap a frame was last turned into.
struct FrameBitmapCache {
  os::Ref<os::draw::Bitmap> bitmap;
  std::uint32_t width = 0, height = 0;
  std::uint64_t version = 0;
  std::uint64_t generation = 0;
};

// A CPU-readable staging bitmap, kept for its size, device generation and
// scale, and the pixels of the last read: rows of width x 4 bytes.
struct PixelReadback {
  os::Ref<os::draw::Bitmap> staging;
  std::uint32_t staging_width = 0, staging_height = 0;
  std::uint64_t generation = 0;
  float scale = 0;
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0, height = 0;
};

// Textures a program still holds for a frame: released once the frame is
// shown.
struct PendingTextures {
  os::Ref<os::RefCounted> object;
  std::vector<os::Ref<os::RefCounted>> entries;
};

// The view's backdrop for its program: always the view's whole pixel size,
// zero where the target had nothing to give.
struct BackdropInput {
  std::vector<std::uint8_t> pixels;
  std::uint32_t width = 0, height = 0;
  PixelReadback readback;
};

// The picture of the view's children for a shader effect and the readback
// it goes through.
struct ChildrenInput {
  decor::layer::ChildrenPictureCache picture;
  PixelReadback readback;
};

struct ShaderState {
  std::array<std::optional<std::uint64_t>, kInputSlots> input_hashes{};
  PixelFrame frame;
  ShaderRecord record;
  std::optional<Snapshot> snapshot;
  bool owner_set = false;
  std::uint32_t owner_node = 0;
  std::weak_ptr<surface::Surface> surface;
  std::shared_ptr<const std::uint8_t> shader_device;
  BorrowCell<FrameBitmapCache> frame_bitmap;
  BorrowCell<std::optional<PendingTextures>> pending;
  bool window_wide = false;
  // 1 once the children's picture was read for the program, and the change
  // stamp it was read at.
  std::uint64_t valid = 0;
  std::uint64_t build_stamp = 0;
  std::unique_ptr<BackdropInput> backdrop;
  std::unique_ptr<ChildrenInput> children;
  // The tree's marks: the shader animates, and applies again when the view
  // is mounted again.
  bool animated = false;
  bool apply_again = false;
};

}  // namespace qel_platform_windows::shader
