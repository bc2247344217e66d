// Icons, and the icons windows keep.
#include "os/window/icon.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <mutex>

#include "os/codec/codec.h"
#include "os/handle_table.h"
#include "os/window/backend.h"
#include "os/window/geometry.h"
#include "os/window/metrics.h"
#include "os/window/state.h"
#include "os/window/window_values.h"

namespace os::window {

namespace icon {
namespace {

// An .ico file larger than this is not read (icons of 256 x 256 PNG
// entries stay far below it).
constexpr uint64_t kIconFileLimit = 64ull << 20;

struct IconRecord {
  IconImage image;
  // Set once under the store's mutex by executable_icon; destroy_icon refuses such a record.
  bool shared = false;  // the executable's: never destroyed
};

// The mutex guards the table, the path and the handle together. An empty path means that no file
// is registered, and a null `executable` that it is not loaded yet.
struct IconStore {
  std::mutex mutex;
  HandleTable<IconRecord> icons;
  std::string executable_path;
  Hicon executable;
};

IconStore& icon_store() {
  // Allocated once and never deleted, so threads that still use icons while the process exits find
  // the store intact.
  static auto* const s = new IconStore();
  return *s;
}

Hicon add_icon_record(IconImage image, bool shared) {
  // The record is built before the lock is taken, which keeps the allocation and the move of the
  // pixels out of the critical section.
  auto record = std::make_unique<IconRecord>();
  record->image = std::move(image);
  record->shared = shared;
  IconStore& s = icon_store();
  std::lock_guard lock(s.mutex);
  return Hicon{s.icons.insert(std::move(record))};
}

std::optional<std::vector<uint8_t>> read_icon_bytes(std::string_view path) {
  // Opening at the end makes tellg give the file's size.
  std::ifstream in{std::string(path), std::ios::binary | std::ios::ate};
  if (!in) return std::nullopt;
  const std::streamoff size = in.tellg();
  // Null is kept for a file that does not open. One that is too large or fails to read gives empty
  // bytes instead, which load_icon_file passes to the decoder and so reports as invalid data, not
  // as a missing file.
  if (size < 0 || static_cast<uint64_t>(size) > kIconFileLimit) return std::vector<uint8_t>{};
  std::vector<uint8_t> bytes(static_cast<size_t>(size));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), size)) return std::vector<uint8_t>{};
  return bytes;
}

// Nearest-pixel scaling of premultiplied BGRA (for entries smaller than
// the size asked for; larger ones are area-averaged).
IconImage icon_scale_nearest(const codec::Frame& frame, uint32_t width, uint32_t height) {
  IconImage out{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4)};
  for (uint32_t y = 0; y < height; ++y) {
    // Rounds down, so the index stays below the source's height: from 48 rows to 64, row 63 reads
    // 63 * 48 / 64 = 47, the last one.
    const uint32_t sy = y * frame.height / height;
    for (uint32_t x = 0; x < width; ++x) {
      const uint32_t sx = x * frame.width / width;
      const uint8_t* src = frame.pixels.data() + static_cast<size_t>(sy) * frame.stride + static_cast<size_t>(sx) * 4;
      std::copy(src, src + 4, out.pixels.begin() + (static_cast<ptrdiff_t>(y) * width + x) * 4);
    }
  }
  return out;
}

IconImage icon_image_of(const codec::Frame& frame) {
  IconImage out{frame.width, frame.height, std::vector<uint8_t>(static_cast<size_t>(frame.width) * frame.height * 4)};
  for (uint32_t y = 0; y < frame.height; ++y) {
    // Source rows are `stride` bytes apart, which may be more than width * 4; the copy packs them
    // without gaps, as IconImage requires.
    const uint8_t* row = frame.pixels.data() + static_cast<size_t>(y) * frame.stride;
    std::copy(row, row + static_cast<size_t>(frame.width) * 4, out.pixels.begin() + static_cast<ptrdiff_t>(y) * frame.width * 4);
  }
  return out;
}

}  // namespace

Result<Hicon> load_icon_file(std::string_view path, int32_t cx, int32_t cy) {
  const auto bytes = read_icon_bytes(path);
  if (!bytes) return std::unexpected(Win32Error{ERROR_FILE_NOT_FOUND});
  auto entries = codec::read_ico(*bytes);
  if (!entries || entries->empty()) return std::unexpected(Win32Error{ERROR_INVALID_DATA});
  const uint32_t want_w = static_cast<uint32_t>(cx > 0 ? cx : get_system_metrics(SM_CXICON));
  const uint32_t want_h = static_cast<uint32_t>(cy > 0 ? cy : get_system_metrics(SM_CYICON));
  const codec::IconEntry* best = nullptr;
  int64_t best_distance = 0;
  for (const codec::IconEntry& e : *entries) {
    // The distance is the sum of both sides' differences. For 24 x 24, the entries 16 x 16 and 32
    // x 32 are both 8 + 8 = 16 away, and the tie goes to the one with more pixels.
    const int64_t d = std::llabs(static_cast<int64_t>(e.width) - want_w) + std::llabs(static_cast<int64_t>(e.height) - want_h);
    const bool larger = best != nullptr && uint64_t{e.width} * e.height > uint64_t{best->width} * best->height;
    if (best == nullptr || d < best_distance || (d == best_distance && larger)) best = &e, best_distance = d;
  }
  const codec::Frame& frame = best->frame;
  // Scaling divides by the wanted size and reads from the frame, so a frame without pixels must be
  // refused before either scaler runs.
  if (frame.width == 0 || frame.height == 0) return std::unexpected(Win32Error{ERROR_INVALID_DATA});
  IconImage image;
  if (frame.width == want_w && frame.height == want_h) {
    image = icon_image_of(frame);
  } else if (frame.width >= want_w && frame.height >= want_h) {
    image = icon_image_of(codec::downscale_area_average(frame, want_w, want_h));
  } else {
    // Also taken when just one side is too small: a 48 x 16 frame asked for at 32 x 32 is sampled
    // in both directions.
    image = icon_scale_nearest(frame, want_w, want_h);
  }
  return add_icon_record(std::move(image), false);
}

Result<Hicon> create_icon(const IconImage& image, const Mask& mask) {
  const size_t pixels = static_cast<size_t>(image.width) * image.height;
  // Rounds up to whole bytes: 8 pixels need 1 byte a row, 9 need 2.
  const size_t mask_row = (static_cast<size_t>(image.width) + 7) / 8;
  if (pixels == 0 || image.pixels.size() != pixels * 4 || mask.width != image.width || mask.height != image.height ||
      mask.bits.size() != mask_row * image.height) {
    return std::unexpected(Win32Error{ERROR_INVALID_PARAMETER});
  }
  IconImage out = image;
  bool has_alpha = false;
  // One pixel with nonzero alpha is enough to make the image's own alpha count, and the mask is
  // then ignored for the whole image.
  for (size_t i = 0; i < pixels && !has_alpha; ++i) has_alpha = image.pixels[i * 4 + 3] != 0;
  if (!has_alpha) {
    // The mask decides: transparent where its bit is set, opaque elsewhere.
    for (uint32_t y = 0; y < image.height; ++y) {
      for (uint32_t x = 0; x < image.width; ++x) {
        // Pixel 0 is bit 7 of its byte and pixel 7 is bit 0; pixel 10 is in byte 1, at bit 7 - 2 =
        // 5.
        const bool clear = (mask.bits[y * mask_row + x / 8] >> (7 - x % 8) & 1) != 0;
        uint8_t* p = out.pixels.data() + (static_cast<size_t>(y) * image.width + x) * 4;
        // Colour goes to zero along with alpha, because premultiplied pixels may not hold colour
        // where they are fully transparent.
        if (clear) std::fill(p, p + 4, 0);
        else p[3] = 255;
      }
    }
  }
  return add_icon_record(std::move(out), false);
}

bool destroy_icon(Hicon icon) {
  IconStore& s = icon_store();
  std::lock_guard lock(s.mutex);
  const IconRecord* r = s.icons.find(icon.value);
  if (r == nullptr || r->shared) return false;
  (void)s.icons.remove(icon.value);
  return true;
}

Hicon executable_icon(uint32_t resource_id) {
  constexpr uint32_t kApplicationIconId = 1;
  if (resource_id != kApplicationIconId) return Hicon{};
  std::string path;
  {
    IconStore& s = icon_store();
    std::lock_guard lock(s.mutex);
    // Answers the loaded icon, or null while nothing is registered, without touching the file.
    if (s.executable || s.executable_path.empty()) return s.executable;
    path = s.executable_path;
  }
  // Runs with the mutex released: load_icon_file takes the same mutex to add its record, and
  // std::mutex cannot be locked twice by one thread.
  auto loaded = load_icon_file(path, 0, 0);
  // Nothing is remembered about a failure, so the next call tries the file again.
  if (!loaded) return Hicon{};
  IconStore& s = icon_store();
  std::lock_guard lock(s.mutex);
  IconRecord* r = s.icons.find(loaded->value);
  if (s.executable || r == nullptr) {
    // Another thread loaded it first.
    (void)s.icons.remove(loaded->value);
    return s.executable;
  }
  r->shared = true;
  s.executable = *loaded;
  return s.executable;
}

void register_executable_icon(std::string path) {
  IconStore& s = icon_store();
  std::lock_guard lock(s.mutex);
  s.executable_path = std::move(path);
  // Makes the next executable_icon call load the new file. The old record stays in the table, so
  // handles given out earlier still find their pixels.
  s.executable = Hicon{};
}

std::optional<IconImage> icon_image(Hicon icon) {
  IconStore& s = icon_store();
  std::lock_guard lock(s.mutex);
  const IconRecord* r = s.icons.find(icon.value);
  if (r == nullptr) return std::nullopt;
  // The pixels are copied while the lock is held, so the caller's image outlives a destroy_icon on
  // another thread.
  return r->image;
}

}  // namespace icon

namespace detail {

LResult set_window_icon(Window& w, WParam kind, Hicon icon) {
  Hicon& slot = kind == ICON_BIG ? w.big_icon : w.small_icon;
  const Hicon previous = slot;
  slot = icon;
  // The backend hears of the big icon alone, and after the slot is updated.
  if (kind == ICON_BIG) backend().window_icon_changed(w.hwnd, icon);
  return static_cast<LResult>(previous.value);
}

LResult get_window_icon(const Window& w, WParam kind) {
  switch (kind) {
    case ICON_BIG: return static_cast<LResult>(w.big_icon.value);
    case ICON_SMALL: return static_cast<LResult>(w.small_icon.value);
    case ICON_SMALL2: return static_cast<LResult>((w.small_icon ? w.small_icon : w.big_icon).value);
    default: return 0;
  }
}

// Icons stay (their handles must not name later ones); the executable's
// file is forgotten.
void reset_icons() {
  icon::IconStore& s = icon::icon_store();
  std::lock_guard lock(s.mutex);
  s.executable_path.clear();
  s.executable = Hicon{};
}

}  // namespace detail

}  // namespace os::window
