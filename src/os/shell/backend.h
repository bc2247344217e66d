// What the shell's services share: the choice of backend, the handler
// wait, the call records and the fault answers.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "os/shell/testing.h"
#include "os/status.h"
#include "os/testing/fault.h"

namespace os::shell::detail {

bool desktop_backend();
uint32_t handler_wait_ms();
void record_call(testing::CallKind kind, std::string_view path);
// The dialogs' responder and records back to none.
void reset_dialogs();

// The error a call answers when its fault point is armed for the subject.
std::optional<Error> armed_fault(os::testing::FaultPoint point, std::string_view subject);

inline std::unexpected<Error> win32_failure(uint32_t code) { return hr_error(hresult_from_win32(code)); }

}  // namespace os::shell::detail
