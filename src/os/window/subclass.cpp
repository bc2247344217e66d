#include "os/window/subclass.h"

#include <algorithm>
#include <vector>

#include "os/window/state.h"

namespace os::window {
namespace detail {
namespace {

// One message on its way through a window's chain: the subclasses it has
// still to visit (a copy, front first, made when it entered) and where it
// is. Frames nest as messages are sent from inside procedures.
struct ChainFrame {
  Window* window = nullptr;
  std::vector<SubclassEntry> chain;
  size_t next = 0;
};

thread_local std::vector<ChainFrame> t_frames;

const SubclassEntry* installed(const Window& w, SubclassProc proc, uintptr_t id) {
  for (const SubclassEntry& e : w.subclasses) {
    if (e.proc == proc && e.id == id) return &e;
  }
  return nullptr;
}

// Runs the message from the frame's position: the next subclass still
// installed, else the window procedure. The frame is found by index, since
// nested messages may grow the frame list.
LResult step(size_t frame, uint32_t message, WParam wparam, LParam lparam) {
  Window* w = t_frames[frame].window;
  while (t_frames[frame].next < t_frames[frame].chain.size()) {
    const SubclassEntry entry = t_frames[frame].chain[t_frames[frame].next++];
    const SubclassEntry* live = w->destroyed ? nullptr : installed(*w, entry.proc, entry.id);
    if (live == nullptr) continue;
    return entry.proc(w->hwnd, message, wparam, lparam, entry.id, live->ref_data);
  }
  return w->proc(w->hwnd, message, wparam, lparam);
}

}  // namespace

LResult call_subclass_chain(Window& w, uint32_t message, WParam wparam, LParam lparam) {
  ChainFrame frame{&w, std::vector<SubclassEntry>(w.subclasses.rbegin(), w.subclasses.rend()), 0};
  t_frames.push_back(std::move(frame));
  const size_t index = t_frames.size() - 1;
  const LResult r = step(index, message, wparam, lparam);
  t_frames.pop_back();
  return r;
}

}  // namespace detail

bool set_window_subclass(Hwnd hwnd, SubclassProc proc, uintptr_t id, uintptr_t ref_data) {
  detail::Window* w = detail::own(hwnd);
  if (w == nullptr || proc == nullptr) return false;
  for (detail::SubclassEntry& e : w->subclasses) {
    if (e.proc == proc && e.id == id) {
      e.ref_data = ref_data;
      return true;
    }
  }
  w->subclasses.push_back({proc, id, ref_data});
  return true;
}

bool remove_window_subclass(Hwnd hwnd, SubclassProc proc, uintptr_t id) {
  detail::Window* w = detail::own(hwnd);
  if (w == nullptr) return false;
  return std::erase_if(w->subclasses, [&](const detail::SubclassEntry& e) { return e.proc == proc && e.id == id; }) >
         0;
}

LResult def_subclass_proc(Hwnd hwnd, uint32_t message, WParam wparam, LParam lparam) {
  for (size_t i = detail::t_frames.size(); i-- > 0;) {
    if (detail::t_frames[i].window->hwnd == hwnd) return detail::step(i, message, wparam, lparam);
  }
  detail::Window* w = detail::own(hwnd);
  return w != nullptr ? w->proc(hwnd, message, wparam, lparam) : 0;
}

}  // namespace os::window
