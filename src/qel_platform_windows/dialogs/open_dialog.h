// Opening and dismissing the dialogs the runner draws, as the engine asks:
// the `Dialog` command carries the dialog's record
// (`records::AlertDialogRequest`: its id, title, message, buttons with
// their styles, whether it may be dismissed, whether it is a sheet, and its
// input field);
// `CloseDialog` names the request id of a dialog the script closes itself.
//
// The texts are laid out once, in the system message font at the user's
// text scale: an alert's title 20 at weight 600 and message 14, leading;
// a sheet's title and message 13, centred; button labels 14 on one line,
// weight 600 only for a sheet's cancel button. A title or message that
// cannot be laid out is left out; a button label that cannot be laid out
// keeps the dialog from showing, and the engine hears at once that it was
// dismissed (index -1).
//
// UI thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qel_core/records/dialog_request.h"
#include "qel_core/records/view_update.h"
#include "qel_platform_windows/dialogs/system_dialog.h"
#include "qel_util/rc.h"

namespace qel_platform_windows::surface {
class Surface;
}

namespace qel_platform_windows::dialogs {

inline constexpr std::string_view kLogTarget = "qel_platform_windows::system";

struct DialogButton {
  std::string label;
  std::uint8_t role = kRoleDefault;
  friend bool operator==(const DialogButton&, const DialogButton&) = default;
};

struct DialogRequest {
  std::uint32_t id = 0;
  std::optional<std::string> title;
  std::optional<std::string> message;
  std::vector<DialogButton> buttons;
  bool cancelable = false;
  bool sheet = false;
  // The dialog's input field, shown in an alert and in a sheet alike.
  std::optional<qel_core::records::DialogInput> input;
  friend bool operator==(const DialogRequest&, const DialogRequest&) = default;
};

// The request of a dialog's record: each button's style becomes its role.
DialogRequest dialog_request_of(const qel_core::records::AlertDialogRequest& dialog);

// The window a dialog for the application node shows in: the main window
// when it is shown, else the first further window that is, else the main
// window.
std::uint32_t dialog_window_id(surface::Surface& surface);

// The texts of a request at text scale `scale`; none when a button label
// cannot be laid out.
std::optional<DialogTextLayouts> lay_out_texts(const DialogRequest& request, float scale);

// Lays out, builds, attaches and opens the dialog in the window; answers
// the dialog made (none when its texts could not be laid out and the
// engine was answered at once).
qel_util::Rc<SystemDialog> open_dialog(surface::Surface& surface, std::uint32_t window_id,
                                       const DialogRequest& request);

// The platform commands: `Dialog` opens one, `CloseDialog` closes the open
// dialog with the request id without an answer.
void open_dialog_command(surface::Surface& surface, const qel_core::records::ViewCommand& command);
void close_dialog_command(surface::Surface& surface, const qel_core::records::ViewCommand& command);

}  // namespace qel_platform_windows::dialogs
