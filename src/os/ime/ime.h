// Input contexts and compositions: how an input method delivers text to a
// window.
//
// Every window has a default input context until it is dissociated:
// `get_context` answers it (null for a dissociated window or a handle that
// is no window; callers treat null and all-ones as "no input method").
// `associate_context_ex` with IACE_DEFAULT gives the window its default
// context back, with a context gives it that one, and with a null context
// and no flags dissociates it (IACE_CHILDREN is taken for the window
// itself: the layer keeps no child associations).
//
// A composition runs on the window that had the keyboard focus when it
// started, provided that window has a context, and sends it, synchronously:
// WM_IME_STARTCOMPOSITION; for each update WM_IME_COMPOSITION with lParam
// GCS_COMPSTR | GCS_COMPATTR | GCS_CURSORPOS; on commit WM_IME_COMPOSITION
// with GCS_RESULTSTR and then WM_IME_ENDCOMPOSITION; on cancel
// WM_IME_COMPOSITION with lParam 0 (the string empty) and then
// WM_IME_ENDCOMPOSITION. `notify(NI_COMPOSITIONSTR, CPS_COMPLETE)` commits
// the current string that way, CPS_CANCEL cancels. A window that leaves
// WM_IME_COMPOSITION to def_window_proc gets a result as WM_IME_CHAR
// messages, one per UTF-16 unit. Focus changes send WM_IME_SETCONTEXT
// (wParam 1 to the window gaining the focus, 0 to the one losing it;
// lParam ISC_SHOWUIALL) once the input method has been used in the
// process.
//
// Who composes: the scripted input method of tests (testing.h) headless;
// the desktop's input method under the SDL backend, which reports its
// compositions through the desktop calls below and is told where the
// composition window is. Everything runs on the focus window's thread.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>

#include "os/handles.h"
#include "os/ime/ime_values.h"
#include "os/window/types.h"

namespace os::ime {

using os::Himc;

struct CompositionForm {
  uint32_t style = CFS_DEFAULT;
  window::Point current_pos;  // client coordinates of the context's window
  window::Rect area;
};

struct CandidateForm {
  uint32_t index = 0;
  uint32_t style = CFS_DEFAULT;
  window::Point current_pos;
  window::Rect area;
};

Himc get_context(window::Hwnd hwnd);
// True for a context of that window.
bool release_context(window::Hwnd hwnd, Himc himc);
// False for a handle that is no window, or a context that is no context.
bool associate_context_ex(window::Hwnd hwnd, Himc himc, uint32_t flags);

// GCS_COMPSTR, GCS_RESULTSTR: the UTF-16 string; GCS_COMPATTR: one
// attribute byte per unit. An empty buffer answers the size in bytes;
// otherwise the units that fit are copied and their size answered.
// GCS_CURSORPOS answers the cursor's unit position. IMM_ERROR_NODATA for
// any other index, IMM_ERROR_GENERAL for a context that is none.
int32_t get_composition_string(Himc himc, uint32_t index, std::span<uint8_t> buffer);
// NI_COMPOSITIONSTR with CPS_COMPLETE or CPS_CANCEL; true when the context
// exists and the action is one of these (a context without a composition
// has nothing to do).
bool notify(Himc himc, uint32_t action, uint32_t index, uint32_t value);
// Kept, recorded (testing.h), and handed to the desktop as the place of
// its composition window (the point, or the area for CFS_RECT and
// CFS_EXCLUDE). False for a context that is none.
bool set_composition_window(Himc himc, const CompositionForm& form);
bool set_candidate_window(Himc himc, const CandidateForm& form);

// The desktop's input method, as a desktop backend drives it. Called on the
// focus window's thread, without the layer's locks.
class DesktopIme {
 public:
  virtual ~DesktopIme() = default;
  // A window with a context gained the focus: the desktop should compose
  // for it.
  virtual void start_text_input(window::Hwnd hwnd) = 0;
  // Where the composition shows, in the window's client coordinates.
  virtual void set_text_input_rect(window::Hwnd hwnd, const window::Rect& rect) = 0;
  // The program ended the composition itself (notify): the desktop should
  // drop its own.
  virtual void clear_composition() = 0;
};
// Null removes it. Installing one makes the layer's input method active
// (focus changes send WM_IME_SETCONTEXT from then on).
void install_desktop_ime(std::shared_ptr<DesktopIme> desktop);

// The desktop's reports, from the backend's event pump. A non-empty text
// starts a composition on the calling thread's focus window (when none is
// open) and updates it; an empty one cancels an open composition.
void desktop_composition(std::u16string_view text, uint32_t cursor);
// Text the desktop's input method produced: commits an open composition
// with it and answers true; false (the caller delivers the text as typed
// characters) when none is open.
bool desktop_commit(std::u16string_view text);
// Whether a composition is open on the calling thread's focus window.
bool composing();

}  // namespace os::ime
