// The status vocabulary of the operating-system layer.
//
// Calls whose Windows counterpart reports a Win32 status return it, either as
// a plain uint32_t (the registry's LSTATUS style) or inside os::Result<T>.
// The numbers are the Windows values, because callers compare them; each is
// defined once, below, under its Windows spelling. `system_message` renders
// the codes that this layer produces with Windows' English text.
#pragma once

#include <cstdint>
#include <expected>
#include <string>
#include <utility>

namespace os {

inline constexpr uint32_t ERROR_SUCCESS = 0;
inline constexpr uint32_t ERROR_FILE_NOT_FOUND = 2;
inline constexpr uint32_t ERROR_PATH_NOT_FOUND = 3;
inline constexpr uint32_t ERROR_ACCESS_DENIED = 5;
inline constexpr uint32_t ERROR_INVALID_HANDLE = 6;
inline constexpr uint32_t ERROR_NOT_ENOUGH_MEMORY = 8;
inline constexpr uint32_t ERROR_INVALID_DATA = 13;
// What E_OUTOFMEMORY wraps.
inline constexpr uint32_t ERROR_OUTOFMEMORY = 14;
inline constexpr uint32_t ERROR_NOT_SAME_DEVICE = 17;
inline constexpr uint32_t ERROR_INVALID_PARAMETER = 87;
inline constexpr uint32_t ERROR_BROKEN_PIPE = 109;
inline constexpr uint32_t ERROR_MOD_NOT_FOUND = 126;
inline constexpr uint32_t ERROR_PROC_NOT_FOUND = 127;
inline constexpr uint32_t ERROR_DISK_FULL = 112;
inline constexpr uint32_t ERROR_ALREADY_EXISTS = 183;
inline constexpr uint32_t ERROR_FILENAME_EXCED_RANGE = 206;
inline constexpr uint32_t ERROR_MORE_DATA = 234;
inline constexpr uint32_t ERROR_DATATYPE_MISMATCH = 1629;
inline constexpr uint32_t ERROR_UNSUPPORTED_TYPE = 1630;
inline constexpr uint32_t ERROR_IO_PENDING = 997;
inline constexpr uint32_t ERROR_NO_ASSOCIATION = 1155;
inline constexpr uint32_t ERROR_NOT_FOUND = 1168;
inline constexpr uint32_t ERROR_CANCELLED = 1223;
inline constexpr uint32_t ERROR_INVALID_WINDOW_HANDLE = 1400;
inline constexpr uint32_t ERROR_CANNOT_FIND_WND_CLASS = 1407;
inline constexpr uint32_t ERROR_HOTKEY_ALREADY_REGISTERED = 1409;
inline constexpr uint32_t ERROR_CLASS_ALREADY_EXISTS = 1410;
inline constexpr uint32_t ERROR_INVALID_MENU_HANDLE = 1401;
inline constexpr uint32_t ERROR_CLASS_HAS_WINDOWS = 1412;
inline constexpr uint32_t ERROR_CLIPBOARD_NOT_OPEN = 1418;
inline constexpr uint32_t ERROR_HOTKEY_NOT_REGISTERED = 1419;
inline constexpr uint32_t ERROR_CHILD_WINDOW_MENU = 1436;
inline constexpr uint32_t ERROR_POPUP_ALREADY_ACTIVE = 1446;
inline constexpr uint32_t ERROR_MENU_ITEM_NOT_FOUND = 1456;
inline constexpr uint32_t ERROR_TIMEOUT = 1460;
inline constexpr uint32_t ERROR_NOT_ENOUGH_QUOTA = 1816;
// The status of a file operation that failed for a reason with no closer
// Windows counterpart (an I/O error, a corrupt store file).
inline constexpr uint32_t ERROR_GEN_FAILURE = 31;

struct Win32Error {
  uint32_t code;
  friend bool operator==(const Win32Error&, const Win32Error&) = default;
};

struct HResult {
  int32_t value;
  constexpr bool succeeded() const { return value >= 0; }
  friend bool operator==(const HResult&, const HResult&) = default;
};

// HRESULT_FROM_WIN32: 0 stays 0, any other code c becomes 0x80070000 | c.
constexpr HResult hresult_from_win32(uint32_t code) {
  if (code == 0) return HResult{0};
  return HResult{static_cast<int32_t>(0x80070000u | (code & 0xFFFFu))};
}

template <class T>
using Result = std::expected<T, Win32Error>;

// DWM_E_COMPOSITIONDISABLED: the compositor could not wait for a blank.
inline constexpr HResult DWM_E_COMPOSITIONDISABLED{static_cast<int32_t>(0x80263001u)};

// A failed HRESULT call: the code plus the text the call attaches to the
// thread's error information (empty when it attaches none).
struct Error {
  HResult hr;
  std::u16string description;
  friend bool operator==(const Error&, const Error&) = default;
};

template <class T>
using HrResult = std::expected<T, Error>;

inline constexpr HResult S_OK{0};
inline constexpr HResult S_FALSE{1};
inline constexpr HResult E_POINTER{static_cast<int32_t>(0x80004003u)};
inline constexpr HResult E_ABORT{static_cast<int32_t>(0x80004004u)};
inline constexpr HResult E_FAIL{static_cast<int32_t>(0x80004005u)};
inline constexpr HResult E_OUTOFMEMORY{static_cast<int32_t>(0x8007000Eu)};
inline constexpr HResult E_INVALIDARG{static_cast<int32_t>(0x80070057u)};
// HRESULT_FROM_WIN32(ERROR_INSUFFICIENT_BUFFER).
inline constexpr HResult E_NOT_SUFFICIENT_BUFFER{static_cast<int32_t>(0x8007007Au)};
// A class that no program provides (the file dialog without its program).
inline constexpr HResult REGDB_E_CLASSNOTREG{static_cast<int32_t>(0x80040154u)};

inline std::unexpected<Error> hr_error(HResult hr, std::u16string description = {}) {
  return std::unexpected(Error{hr, std::move(description)});
}

// "The system cannot find the file specified." and the like; "Unknown error
// 0x0000007B" for codes outside the table.
std::string system_message(Win32Error error);
std::string system_message(HResult hr);

}  // namespace os
