// Icons: premultiplied BGRA images made from .ico files or from pixels and
// a 1-bit mask, named by Hicon handles that any thread may use.
//
// A window keeps the icons that WM_SETICON gives it (ICON_BIG, ICON_SMALL;
// the answer is the icon it had) and answers them to WM_GETICON
// (ICON_SMALL2: the small one, else the big one); the SDL backend shows the
// big one as its window's icon.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "os/status.h"
#include "os/window/types.h"

namespace os::window::icon {

// Premultiplied BGRA, width x 4 bytes a row, top-down.
struct IconImage {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;
};
// The AND mask: top-down rows of (width + 7) / 8 bytes, the high bit first;
// a set bit is transparent, where the image has no alpha of its own (all
// its alpha 0).
struct Mask {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> bits;
};

// The entry of the .ico file nearest cx x cy (the larger of two as near),
// scaled to that size; 0 for a side means SM_CXICON / SM_CYICON.
// ERROR_FILE_NOT_FOUND for no such file, ERROR_INVALID_DATA for one that
// is no icon.
Result<Hicon> load_icon_file(std::string_view path, int32_t cx, int32_t cy);
// ERROR_INVALID_PARAMETER for an empty image, or pixels or a mask of
// another size.
Result<Hicon> create_icon(const IconImage& image, const Mask& mask);
// False for a handle that is no icon, or the executable's (shared) icon.
bool destroy_icon(Hicon icon);
// Resource 1: the application's icon file, when the runner registered one
// (loaded once at SM_CXICON and shared); null otherwise.
Hicon executable_icon(uint32_t resource_id);
// The runner's: the application's icon file (empty: none).
void register_executable_icon(std::string path);
// The icon's pixels; none for a handle that is no icon.
std::optional<IconImage> icon_image(Hicon icon);

}  // namespace os::window::icon
