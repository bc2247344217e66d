#include "os/window/sdl/sdl_x11.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Compiled alone (cmake/unity_skip.txt): Xlib's macros (None, Bool,
// Status) must reach no other file.
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "qel_util/log.h"
#include "qel_util/shared_library.h"

namespace os::window::sdl {
namespace {

constexpr char kLogTarget[] = "os::window::sdl";
namespace sl = qel_util::shared_library;
constexpr char kSoname[] = "libX11.so.6";

using ErrorHandler = int (*)(Display*, XErrorEvent*);

struct X11Library {
  ErrorHandler (*SetErrorHandler)(ErrorHandler) = nullptr;
  int (*SetClassHint)(Display*, ::Window, XClassHint*) = nullptr;
};

// Opened once; a library that cannot be opened is logged once.
const X11Library* x11_library() {
  static const sl::Loaded<X11Library> loaded = sl::open<X11Library>(kSoname, [](void* handle, auto& out) {
    sl::bind_symbol(handle, kSoname, "X", "SetErrorHandler", out.table.SetErrorHandler, out.error);
    sl::bind_symbol(handle, kSoname, "X", "SetClassHint", out.table.SetClassHint, out.error);
  });
  static const X11Library* table = [] {
    std::string error;
    const X11Library* t = sl::table_of(loaded, &error);
    if (t == nullptr) QEL_WARN(kLogTarget, "no X error handler and no window class: {}", error);
    return t;
  }();
  return table;
}

ErrorHandler g_previous = nullptr;

std::mutex g_gone_mutex;
std::vector<uint64_t> g_gone;  // guarded by g_gone_mutex

// A request that named a window or drawable that is gone: one destroyed
// by another client, whose destruction reaches us as an event after the
// requests already on their way.
int on_x_error(Display* display, XErrorEvent* error) {
  if (error->error_code == BadWindow || error->error_code == BadDrawable) {
    QEL_DEBUG(kLogTarget, "X error {} of request {} for 0x{:x}, which is gone: let pass", error->error_code,
              error->request_code, error->resourceid);
    std::lock_guard lock(g_gone_mutex);
    if (std::find(g_gone.begin(), g_gone.end(), error->resourceid) == g_gone.end()) g_gone.push_back(error->resourceid);
    return 0;
  }
  return g_previous != nullptr ? g_previous(display, error) : 0;
}

bool wm_info(const SdlLibrary* sdl, SDL_Window* window, SDL_SysWMinfo& info) {
  SDL_VERSION(&info.version);
  return window != nullptr && sdl->GetWindowWMInfo(window, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11;
}

}  // namespace

void start_x11(const SdlLibrary* sdl) {
  const char* driver = sdl->GetCurrentVideoDriver();
  if (driver == nullptr || std::string_view(driver) != "x11") return;
  sdl->EventState(SDL_SYSWMEVENT, SDL_ENABLE);
  // Each start of SDL's video puts its own handler first again (and its
  // end puts back the one it found): ours goes in front of it each time.
  const X11Library* x = x11_library();
  if (x == nullptr) return;
  const ErrorHandler before = x->SetErrorHandler(&on_x_error);
  if (before != &on_x_error) g_previous = before;
}

uint64_t x11_window(const SdlLibrary* sdl, SDL_Window* window) {
  SDL_SysWMinfo info;
  return wm_info(sdl, window, info) ? static_cast<uint64_t>(info.info.x11.window) : 0;
}

void set_x11_class(const SdlLibrary* sdl, SDL_Window* window, std::string_view name) {
  SDL_SysWMinfo info;
  if (name.empty() || !wm_info(sdl, window, info)) return;
  const X11Library* x = x11_library();
  if (x == nullptr) return;
  std::string text(name);
  XClassHint hint{text.data(), text.data()};
  x->SetClassHint(info.info.x11.display, info.info.x11.window, &hint);
}

std::vector<uint64_t> take_x11_gone_resources() {
  std::lock_guard lock(g_gone_mutex);
  return std::exchange(g_gone, {});
}

uint64_t x11_destroyed_window(const SDL_Event& event) {
  if (event.type != SDL_SYSWMEVENT || event.syswm.msg == nullptr || event.syswm.msg->subsystem != SDL_SYSWM_X11) {
    return 0;
  }
  const XEvent& x = event.syswm.msg->msg.x11.event;
  return x.type == DestroyNotify ? static_cast<uint64_t>(x.xdestroywindow.window) : 0;
}

}  // namespace os::window::sdl
