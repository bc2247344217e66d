#include "qel_platform_windows/app/fatal_error.h"

#include "os/dialog/message_box.h"
#include "os/utf.h"
#include "qel_platform_windows/app/app.h"
#include "qel_util/log.h"

namespace qel_platform_windows::app {

void show_fatal_error(std::string_view message) {
  QEL_ERROR(kLogTarget, "{}", message);
  // Text that is not valid UTF-8 is shown with replacement characters.
  (void)os::dialog::message_box(os::utf16_lossy(message), kFatalErrorCaption, os::dialog::MB_ICONERROR);
}

}  // namespace qel_platform_windows::app
