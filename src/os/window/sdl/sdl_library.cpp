#include "os/window/sdl/sdl_library.h"

#include <dlfcn.h>

#include <mutex>

#include <fmt/format.h>

namespace os::window::sdl {
namespace {

constexpr char kSoname[] = "libSDL2-2.0.so.0";

struct Loaded {
  SdlLibrary library;
  std::string error;  // empty when the library is usable
};

Loaded load() {
  Loaded out;
  void* handle = dlopen(kSoname, RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    const char* why = dlerror();
    out.error = fmt::format("cannot load {}: {}", kSoname, why ? why : "unknown error");
    return out;
  }
#define QEL_SDL_LOAD(name)                                                                                 \
  out.library.name = reinterpret_cast<decltype(out.library.name)>(dlsym(handle, "SDL_" #name));             \
  if (!out.library.name && out.error.empty()) out.error = fmt::format("{} has no SDL_{}", kSoname, #name);
  QEL_SDL_FUNCTIONS(QEL_SDL_LOAD)
#undef QEL_SDL_LOAD
  // The handle stays open for the process: windows and events live in it.
  return out;
}

}  // namespace

const SdlLibrary* load_sdl_library(std::string* error) {
  static const Loaded loaded = load();
  if (!loaded.error.empty()) {
    if (error) *error = loaded.error;
    return nullptr;
  }
  return &loaded.library;
}

}  // namespace os::window::sdl
