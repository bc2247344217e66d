// Drop targets: files and links dragged onto a window reach the target
// registered for it, in the order drag_enter, drag_over..., then drag_leave
// or drop.
//
// Registration. register_drag_drop answers E_OUTOFMEMORY (0x8007000E) on a
// thread that has not called ole_initialize, E_INVALIDARG for a null
// target, DRAGDROP_E_INVALIDHWND (0x80040102) for a handle that is not a
// window and DRAGDROP_E_ALREADYREGISTERED (0x80040101) for a window that
// has a target; revoke_drag_drop answers DRAGDROP_E_NOTREGISTERED
// (0x80040100) for a window that has none. The registration holds a
// reference to its target until it is revoked or its window is destroyed
// (the window system's destruction watchers release it, after
// WM_NCDESTROY). Both calls work from any thread.
//
// A drag finds the registered top-level window under the pointer. Entering
// it calls drag_enter, each move inside it drag_over, leaving it (or the
// source giving up) drag_leave, and the drop drop; each call runs on the
// window's thread (os::window::send_call), with the key state as MK_*
// flags (MK_ALT for Alt) and screen coordinates. `effect` comes in as the
// effects the source allows (DROPEFFECT_COPY 1, MOVE 2, LINK 4) and goes
// out as the target's answer; an answer the source did not allow counts as
// DROPEFFECT_NONE. A target whose drag_enter fails takes no further part
// in the drag until the pointer enters its window again. A target whose
// registration ends during a drag (revoked, or its window destroyed) is
// called no more: neither drag_leave nor drop reaches it.
//
// The data object of a drag offers each of its formats on TYMED_HGLOBAL
// only: query_get_data answers S_OK for those and DV_E_FORMATETC
// (0x80040064) for anything else, and get_data the format's bytes.
//
// Drags come from testing::DragSession (headless: a drag across any
// windows, step by step) and from the desktop (os/dragdrop/desktop.h: the
// SDL backend's drops, which arrive whole).
#pragma once

#include <cstdint>
#include <vector>

#include "os/ref.h"
#include "os/status.h"
#include "os/window/types.h"

namespace os::dragdrop {

class DataObject : public RefCounted {
 public:
  virtual HResult query_get_data(uint32_t format, uint32_t tymed) = 0;
  virtual HrResult<std::vector<uint8_t>> get_data(uint32_t format, uint32_t tymed) = 0;
};

// Implemented by callers.
class DropTarget : public RefCounted {
 public:
  virtual HResult drag_enter(DataObject& data, uint32_t key_state, window::Point screen, uint32_t* effect) = 0;
  virtual HResult drag_over(uint32_t key_state, window::Point screen, uint32_t* effect) = 0;
  virtual HResult drag_leave() = 0;
  virtual HResult drop(DataObject& data, uint32_t key_state, window::Point screen, uint32_t* effect) = 0;
};

// A format that a drag's data object offers, with its bytes (the block a
// TYMED_HGLOBAL medium holds).
struct Entry {
  uint32_t format = 0;
  std::vector<uint8_t> data;
};

// The calling thread's OLE flag: S_OK for the first call, S_FALSE for the
// calls after it; each call wants one ole_uninitialize (more do nothing).
HResult ole_initialize();
void ole_uninitialize();

HResult register_drag_drop(window::Hwnd hwnd, Ref<DropTarget> target);
HResult revoke_drag_drop(window::Hwnd hwnd);

}  // namespace os::dragdrop
