// The classification of an I/O failure that every layer above branches on:
// 44 kinds, one table from errno values to kinds, and a short description
// of each kind for failures that carry no errno of their own.
//
// The order of the kinds is fixed: callers above turn the first 39 of them
// into node-style error codes by position.
#pragma once

#include <cstdint>
#include <string_view>

namespace os {

enum class IoErrorKind : uint8_t {
  NotFound,
  PermissionDenied,
  ConnectionRefused,
  ConnectionReset,
  HostUnreachable,
  NetworkUnreachable,
  ConnectionAborted,
  NotConnected,
  AddrInUse,
  AddrNotAvailable,
  NetworkDown,
  BrokenPipe,
  AlreadyExists,
  WouldBlock,
  NotADirectory,
  IsADirectory,
  DirectoryNotEmpty,
  ReadOnlyFilesystem,
  FilesystemLoop,
  StaleNetworkFileHandle,
  InvalidInput,
  InvalidData,
  TimedOut,
  WriteZero,
  StorageFull,
  NotSeekable,
  QuotaExceeded,
  FileTooLarge,
  ResourceBusy,
  ExecutableFileBusy,
  Deadlock,
  CrossesDevices,
  TooManyLinks,
  InvalidFilename,
  ArgumentListTooLong,
  Interrupted,
  Unsupported,
  UnexpectedEof,
  OutOfMemory,
  InProgress,
  TooManyOpenFiles,
  InputOutputError,
  Other,
  Uncategorized,
};

inline constexpr size_t kIoErrorKindCount = 44;

// The kind of an errno value; a value no row names is Uncategorized.
IoErrorKind io_error_kind_of_errno(int errno_value);

// A short description of the kind ("entity not found" ...), the text of a
// failure that has a kind and nothing else.
std::string_view io_error_kind_text(IoErrorKind kind);

}  // namespace os
