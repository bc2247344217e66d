/*
 * Turns Win32 error codes and HRESULTs into the English text Windows shows for them. Two constant
 * tables hold the texts: one keyed by Win32 code, the other by the full HRESULT. The HRESULT
 * overload hands zero and wrapped Win32 codes to the Win32 overload and searches its own table for
 * the rest. A code in neither table still yields a text, with its number in hex, so callers need
 * no failure path.
 */
#include "os/status.h"

#include <array>
#include <string_view>
#include <utility>

#include <fmt/core.h>

namespace os {
namespace {

// The array's size is written out and has to grow with each new entry: one entry too many does not
// compile, while too large a size is silently filled with code 0 and an empty text. The search
// takes the first match, so a code should appear once.
constexpr std::array<std::pair<uint32_t, std::string_view>, 37> kMessages{{
    {ERROR_SUCCESS, "The operation completed successfully."},
    {ERROR_FILE_NOT_FOUND, "The system cannot find the file specified."},
    {ERROR_PATH_NOT_FOUND, "The system cannot find the path specified."},
    {ERROR_ACCESS_DENIED, "Access is denied."},
    {ERROR_INVALID_HANDLE, "The handle is invalid."},
    {ERROR_NOT_ENOUGH_MEMORY, "Not enough memory resources are available to process this command."},
    {ERROR_INVALID_DATA, "The data is invalid."},
    {ERROR_OUTOFMEMORY, "Not enough memory resources are available to complete this operation."},
    {ERROR_NOT_SAME_DEVICE, "The system cannot move the file to a different disk drive."},
    {ERROR_GEN_FAILURE, "A device attached to the system is not functioning."},
    {ERROR_INVALID_PARAMETER, "The parameter is incorrect."},
    {ERROR_BROKEN_PIPE, "The pipe has been ended."},
    {ERROR_MOD_NOT_FOUND, "The specified module could not be found."},
    {ERROR_PROC_NOT_FOUND, "The specified procedure could not be found."},
    {ERROR_DISK_FULL, "There is not enough space on the disk."},
    {ERROR_ALREADY_EXISTS, "Cannot create a file when that file already exists."},
    {ERROR_FILENAME_EXCED_RANGE, "The filename or extension is too long."},
    {ERROR_MORE_DATA, "More data is available."},
    {ERROR_DATATYPE_MISMATCH, "The data supplied is of the wrong type."},
    {ERROR_UNSUPPORTED_TYPE, "Data of this type is not supported."},
    {ERROR_IO_PENDING, "Overlapped I/O operation is in progress."},
    {ERROR_NO_ASSOCIATION, "No application is associated with the specified file for this operation."},
    {ERROR_NOT_FOUND, "Element not found."},
    {ERROR_CANCELLED, "The operation was canceled by the user."},
    {ERROR_INVALID_WINDOW_HANDLE, "Invalid window handle."},
    {ERROR_CANNOT_FIND_WND_CLASS, "Cannot find window class."},
    {ERROR_HOTKEY_ALREADY_REGISTERED, "Hot key is already registered."},
    {ERROR_CLASS_ALREADY_EXISTS, "Class already exists."},
    {ERROR_INVALID_MENU_HANDLE, "Invalid menu handle."},
    {ERROR_CLASS_HAS_WINDOWS, "Class still has open windows."},
    {ERROR_CLIPBOARD_NOT_OPEN, "Thread does not have a clipboard open."},
    {ERROR_HOTKEY_NOT_REGISTERED, "Hot key is not registered."},
    {ERROR_CHILD_WINDOW_MENU, "Child windows cannot have menus."},
    {ERROR_POPUP_ALREADY_ACTIVE, "Popup menu already active."},
    {ERROR_MENU_ITEM_NOT_FOUND, "A menu item was not found."},
    {ERROR_TIMEOUT, "This operation returned because the timeout period expired."},
    {ERROR_NOT_ENOUGH_QUOTA, "Not enough quota is available to process this command."},
}};

// HRESULTs of their own facility (not wrapped Win32 codes). The automation
// codes 0x80040201 and 0x80040204 share their numbers with COM+ event codes,
// whose texts the system gives for them.
constexpr std::array<std::pair<uint32_t, std::string_view>, 10> kHresultMessages{{
    {0x80004003u, "Invalid pointer"},
    {0x80004004u, "Operation aborted"},
    {0x80040064u, "Invalid FORMATETC structure"},
    {0x80040100u, "Trying to revoke a drop target that has not been registered"},
    {0x80040101u, "This window has already been registered as a drop target"},
    {0x80040102u, "Invalid window handle"},
    {0x80040154u, "Class not registered"},
    {0x80040201u, "An event was unable to invoke any of the subscribers"},
    {0x80040204u, "An invalid field name was used in a query string"},
    {0x80263001u,
     "{Desktop composition is disabled} The operation could not be completed because desktop "
     "composition is disabled."},
}};

}  // namespace

// Searches the table from the front and returns a copy of the text. A code without an entry is
// shown with eight hex digits: 1234 gives "Unknown error 0x000004D2".
std::string system_message(Win32Error error) {
  for (const auto& [code, text] : kMessages) {
    if (code == error.code) return std::string(text);
  }
  return fmt::format("Unknown error 0x{:08X}", error.code);
}

// The order of the checks decides which table answers. 0x80070005 has the upper half 0x8007, so
// its lower half, 5, is looked up as a Win32 code and gives "Access is denied." 0x80004004 has
// another upper half and is found in kHresultMessages as "Operation aborted".
std::string system_message(HResult hr) {
  const auto bits = static_cast<uint32_t>(hr.value);
  // Zero lacks the 0x8007 prefix and has no entry in kHresultMessages, so without this line
  // success would read as an unknown error.
  if (hr.value == 0) return system_message(Win32Error{0});
  // A wrapped code that kMessages lacks is reported by its lower half alone: 0x800704D2 reads
  // "Unknown error 0x000004D2".
  if ((bits & 0xFFFF0000u) == 0x80070000u) return system_message(Win32Error{bits & 0xFFFFu});
  for (const auto& [code, text] : kHresultMessages) {
    if (code == bits) return std::string(text);
  }
  // Success codes other than zero end here too, so an HRESULT of 1 gives "Unknown error
  // 0x00000001".
  return fmt::format("Unknown error 0x{:08X}", bits);
}

}  // namespace os
