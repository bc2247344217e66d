// Test seams of the shell services.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "os/shell/shell.h"

namespace os::shell::testing {

// What a dialog was asked to be, exactly as the caller gave it.
struct DialogRequest {
  bool save = false;
  window::Hwnd owner;
  SaveDialogOptions options;  // file_name empty for an open dialog
  friend bool operator==(const DialogRequest&, const DialogRequest&) = default;
};

// The person at a headless dialog: answers the paths chosen, or an error
// (hresult_from_win32(ERROR_CANCELLED) for a cancel). Called on the
// dialog's thread. An empty list is a cancel too.
using DialogResponder = std::function<HrResult<std::vector<std::string>>(const DialogRequest&)>;
// Empty: every dialog is cancelled (the default).
void set_dialog_responder(DialogResponder responder);
std::vector<DialogRequest> dialog_requests();

enum class CallKind : uint8_t { open, reveal, trash };
struct ShellCall {
  CallKind kind;
  std::string path;
  friend bool operator==(const ShellCall&, const ShellCall&) = default;
};
// Every open_path, reveal_path and move_to_trash, in order.
std::vector<ShellCall> shell_calls();

// automatic: the desktop's backend when the window system runs on SDL.
enum class Backend : uint8_t { automatic, headless, desktop };
void set_backend(Backend backend);

// How long open_path and reveal_path wait for the handler program before
// they count it as having taken the target (5 s by default).
void set_handler_wait_ms(uint32_t ms);

// Responder, records, backend and handler wait back to their defaults.
void reset_for_testing();

}  // namespace os::shell::testing
