// The UI thread's one-time windowing set-up, its dispatcher window and its
// message hook.
//
// `init_ui_thread` sets the thread's OLE flag (so that its windows can be
// drop targets), registers the two window classes (QelWindow for app
// windows, QelDispatcher for the message-only dispatcher window), installs a
// WH_GETMESSAGE hook that shows every retrieved message to the key
// pre-translation, and creates the dispatcher window. It runs once per
// thread: the flag is set before any step, so a step that failed is never
// retried. Every operation that needs a window class or the dispatcher calls
// it first.
//
// The dispatcher window runs closures posted as MSG_RUN_CLOSURE (see
// run_loop/closure.h) and hands every other message to def_window_proc.
#pragma once

#include <cstdint>
#include <string_view>

#include "os/window/queue.h"
#include "os/window/window.h"

namespace qel_platform_windows::window {

inline constexpr std::u16string_view kAppWindowClass = u"QelWindow";
inline constexpr std::u16string_view kDispatcherClass = u"QelDispatcher";
inline constexpr std::string_view kLogTarget = "qel::window";
inline constexpr const char* kHookNotInstalled = "the key pretranslation hook was not installed: {}";

void init_ui_thread();

// Whether `init_ui_thread` has run on this thread.
bool ui_thread_set_up();
// This thread's dispatcher window; null before the set-up or when it could
// not be created (posts to it then fail and their closures are dropped).
os::window::Hwnd dispatcher_window();

os::window::LResult dispatcher_proc(os::window::Hwnd hwnd, uint32_t message, os::window::WParam wparam,
                                    os::window::LParam lparam);
os::window::LResult get_message_hook(int code, os::window::WParam wparam, os::window::LParam lparam);

// The window shell's key pre-translation: may rename a key-down of an app
// window that its key target captures to MSG_KEY_DOWN / MSG_SYSKEY_DOWN, so
// that translation makes no character of it (keys/key_capture.h).
void pretranslate_key(os::window::Msg& message);

// Forgets this thread's set-up (and undoes its OLE flag), for tests that
// reset the window system between cases.
void reset_ui_thread_for_testing();

}  // namespace qel_platform_windows::window
