// The dialog service: an alert dialog or an action sheet for a caller on
// the engine thread. The request is queued as a show-dialog task on the
// engine's executor, which presents it and later answers the reply with
// the chosen button's index (negative for a cancellation) and the text of
// its input when it had one, waking the waiter. The reply is shared between
// the task and the caller and touched on the engine thread only.
#pragma once

#include "qel_core/executor/task.h"
#include "qel_core/records/dialog_request.h"

namespace qel_core::services::dialog {

// A new pending reply; the request goes out with its second share. Without
// an executor the thread stops ("the core sets the executor").
executor::DialogReply show_alert(records::AlertDialogRequest request);

}  // namespace qel_core::services::dialog
