/*
 * Fills a table of SDL function pointers from the shared library at run time, one bind for each
 * name in QEL_SDL_FUNCTIONS, and hands out the single result the process keeps.
 */
#include "os/window/sdl/sdl_library.h"

#include <mutex>

#include <fmt/format.h>

#include "qel_util/shared_library.h"

namespace os::window::sdl {
namespace {

namespace sl = qel_util::shared_library;
constexpr char kSoname[] = "libSDL2-2.0.so.0";

// Windows and events live in the handle until exit.
sl::Loaded<SdlLibrary> load() {
  return sl::open<SdlLibrary>(kSoname, [](void* handle, sl::Loaded<SdlLibrary>& out) {
#define QEL_SDL_LOAD(name) sl::bind_symbol(handle, kSoname, "SDL_", #name, out.table.name, out.error);
    QEL_SDL_FUNCTIONS(QEL_SDL_LOAD)
#undef QEL_SDL_LOAD
  });
}

}  // namespace

const SdlLibrary* load_sdl_library(std::string* error) {
  // Concurrent first callers wait for one load; a failed load is kept as well, so later calls
  // report it again without a retry.
  static const sl::Loaded<SdlLibrary> loaded = load();
  return sl::table_of(loaded, error);
}

}  // namespace os::window::sdl
