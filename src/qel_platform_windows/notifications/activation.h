// The activation of the application's toast notifications: a press of a
// toast reaches the activator on a thread of the notification service with
// the toast's launch text, the payload's UTF-8 bytes written as two
// hexadecimal digits a byte. The activator decodes it and hands the text
// to the UI thread's activation handler: at once when it runs on that
// thread, else as a closure posted to the thread's dispatcher window.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "os/window/window.h"

namespace qel_platform_windows::notifications {

// The payload of a toast's launch text: each byte two hexadecimal digits
// (either case), the whole valid UTF-8 and not empty; none otherwise
// (invalid UTF-16, an odd length, a pair that is not two hexadecimal
// digits, empty or invalid UTF-8).
std::optional<std::string> decode_invoked_args(std::u16string_view invoked_args);

// Called on the UI thread with the decoded text.
using ActivationHandler = std::function<void(std::string text)>;

// What an activation needs: the UI thread's dispatcher window (null:
// activations are discarded) and the handler the text goes to.
struct Activator {
  os::window::Hwnd dispatcher{};
  ActivationHandler handler;
};

// One press: decodes `invoked_args` and hands the text to the handler on
// the dispatcher's thread; a text that does not decode, a null window or a
// failed post discards the activation. Callable from any thread (the
// posted closure holds its own copy of the handler).
void activate(const Activator& activator, std::u16string_view invoked_args);

// The callback form `os::notify::register_activator` takes, with the
// activator as its context.
void activation_callback(void* activator, std::u16string_view app_id, std::u16string_view invoked_args);

}  // namespace qel_platform_windows::notifications
