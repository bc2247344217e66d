// The record a view command carries boxed (a text command, a clipboard
// read, an operand), as the system requests read it.
#pragma once

#include <variant>

#include "qel_core/records/view_update.h"

namespace qel_platform_windows::system {

// The command's boxed record as a T, or null when it carries none.
template <class T>
const T* boxed_payload(const qel_core::records::ViewCommand& command) {
  const auto* box = std::get_if<qel_core::records::ViewCommand::Boxed>(&command.args);
  return box != nullptr && *box ? static_cast<const T*>(box->get()) : nullptr;
}

}  // namespace qel_platform_windows::system
