#include "runner/show_error.h"

#include "os/dialog/message_box.h"
#include "os/utf.h"
#include "qel_util/log.h"

namespace runner {

void show_error(std::string_view message) {
  QEL_ERROR(kErrorLogTarget, "{}", message);
  os::dialog::message_box(os::utf16_lossy(message), kErrorBoxTitle, os::dialog::MB_ICONERROR);
}

}  // namespace runner
