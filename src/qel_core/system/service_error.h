// The one error value of every native service of a script runtime: its
// class (TypeError, RangeError or Error), its message, and named string
// properties in a fixed order (`code`, `syscall`, `path`, `permission`,
// `resource` ...). It is built on whatever thread finds the failure, moves
// by value to the engine thread and is thrown there, each property becoming
// an own enumerable property of the thrown object in list order.
//
// Codes are node-style errno names ("ENOENT", "EACCES" ...) or codes that
// begin with "ERR_". The builders below are the shared forms: the refused
// grant, the bad argument, the wrong receiver, the platform without a
// native filesystem, and the text that is not UTF-8.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "os/files/files.h"

namespace qel_core::system {

enum class ErrorKind : uint8_t { TypeError = 0, RangeError = 1, Error = 2 };

struct ServiceError {
  std::string message;
  ErrorKind error_class = ErrorKind::Error;
  // In the order the script sees them; a key stands at most once.
  std::vector<std::pair<std::string, std::string>> props;

  // The value of the property `key`, none when it is absent.
  std::optional<std::string_view> prop(std::string_view key) const;
  // `code`, the empty text when there is none.
  std::string_view code() const { return prop("code").value_or(std::string_view()); }
  friend bool operator==(const ServiceError&, const ServiceError&) = default;
};

inline constexpr std::string_view kAccessDeniedCode = "ERR_ACCESS_DENIED";
inline constexpr std::string_view kQuotaExceededCode = "ERR_QEL_QUOTA_EXCEEDED";
inline constexpr std::string_view kUnavailableOnPlatformCode = "ERR_FEATURE_UNAVAILABLE_ON_PLATFORM";
inline constexpr std::string_view kOutOfRangeCode = "ERR_OUT_OF_RANGE";
inline constexpr std::string_view kIllegalSequenceCode = "EILSEQ";
inline constexpr std::string_view kIllegalInvocation = "{}: Illegal invocation: not a {}";
inline constexpr std::string_view kUsedReentrantly = "{} used re-entrantly";
inline constexpr std::string_view kDisposedObject = "{} is disposed";
inline constexpr std::string_view kNoNativeFilesystem = "native filesystem unavailable on this platform";

// A plain error of the class with the message.
ServiceError plain_error(ErrorKind kind, std::string message);

// Sets the string property `key`: an existing one of the same key is
// removed first, so a key set again moves to the end of the list.
void set_error_prop(ServiceError& error, std::string_view key, std::string value);

// The node-style code of the failure's kind; none for the kinds that have
// no code (every kind from InProgress on, and a few before it).
std::optional<std::string_view> errno_code_of_io_error(const os::files::IoError& error);
std::optional<std::string_view> errno_code_of_kind(os::IoErrorKind kind);

// A plain Error whose message is the failure's text, with `code` the
// failure's node-style code when it has one.
ServiceError service_error_from_io(const os::files::IoError& error);
// A refused grant: an Error with `code` "ERR_ACCESS_DENIED", then
// `permission` (the capability: "fs", "process" ...) and `resource` (the
// refused path, executable or host; the empty text when nothing is named).
ServiceError access_denied_error(std::string message, std::string permission, std::string resource = {});

// The TypeError "<call>: `<argument>`: <detail>" of a bad argument.
ServiceError invalid_arg_error(std::string_view call, std::string_view argument, std::string_view detail);

// The TypeError "<member>: Illegal invocation: not a <class>" of a native
// member called on an object that is not of its class.
ServiceError illegal_invocation_error(std::string_view member, std::string_view class_name);

// The two refusals of a native-backed object's members, both TypeErrors
// naming its class: its record is borrowed by a call still running ("<class>
// used re-entrantly"), or its native side is gone ("<class> is disposed",
// written into the binding's result slot, replacing what it held).
ServiceError used_reentrantly_error(std::string_view class_name);
void disposed_error_into(std::optional<ServiceError>& slot, std::string_view class_name);

// The Error of a file operation on a platform without a native filesystem.
ServiceError platform_unavailable_error();

// The detail of bytes that are not UTF-8: "invalid utf-8 sequence of <n>
// bytes from index <i>" or "incomplete utf-8 byte sequence from index <i>",
// the first bad sequence deciding; none for valid UTF-8.
std::optional<std::string> utf8_error_detail(std::span<const uint8_t> bytes);

// The Error of file bytes that had to be text and were not: "cannot decode
// `<display>` as UTF-8: <detail>", `code` "EILSEQ", `path` the script's text.
ServiceError text_decoding_error(std::string_view display, std::string_view script_path, std::string_view detail);

}  // namespace qel_core::system
