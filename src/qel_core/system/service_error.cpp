/*
 * Builds the errors that native services hand to scripts, and finds the details that go into them.
 * The builders start from plain_error, which sets class and message, and those that carry
 * properties add them through set_error_prop, whose call order is the order the script sees.
 * Failures of the operating system get their code from a table indexed by kind, so its rows must
 * stay in step with the enum. The UTF-8 check only yields a detail text, which the caller passes
 * on to text_decoding_error.
 */
#include "qel_core/system/service_error.h"

#include <array>

#include <fmt/format.h>

namespace qel_core::system {

namespace {

// The codes of kinds 0 to 38 by position; an empty entry has no code.
constexpr std::array<std::string_view, 39> kKindCodes = {
    "ENOENT",       "EACCES",    "ECONNREFUSED", "ECONNRESET", "EHOSTUNREACH", "ENETUNREACH", "ECONNABORTED",
    "ENOTCONN",     "EADDRINUSE", "EADDRNOTAVAIL", "ENETDOWN", "EPIPE",        "EEXIST",      "EAGAIN",
    "ENOTDIR",      "EISDIR",    "ENOTEMPTY",    "EROFS",      "",             "",            "EINVAL",
    "",             "ETIMEDOUT", "",             "ENOSPC",     "",             "EDQUOT",      "EFBIG",
    "EBUSY",        "ETXTBSY",   "EDEADLK",      "EXDEV",      "EMLINK",       "ENAMETOOLONG", "E2BIG",
    "EINTR",        "ENOTSUP",   "",             "ENOMEM",
};

}  // namespace

// The view points into props, so it holds only until that property is changed or the error is
// destroyed.
std::optional<std::string_view> ServiceError::prop(std::string_view key) const {
  for (const auto& [name, value] : props) {
    if (name == key) return std::string_view(value);
  }
  return std::nullopt;
}

ServiceError plain_error(ErrorKind kind, std::string message) {
  ServiceError error;
  error.message = std::move(message);
  error.error_class = kind;
  return error;
}

void set_error_prop(ServiceError& error, std::string_view key, std::string value) {
  // Removing before appending keeps each key unique: setting code, syscall and then code again
  // leaves syscall followed by the new code.
  std::erase_if(error.props, [&](const auto& prop) { return prop.first == key; });
  error.props.emplace_back(std::string(key), std::move(value));
}

std::optional<std::string_view> errno_code_of_kind(os::IoErrorKind kind) {
  const auto index = static_cast<size_t>(kind);
  // The range check must come first, as kinds from 39 on lie past the table. An empty entry counts
  // as no code, so callers never set an empty `code`.
  if (index >= kKindCodes.size() || kKindCodes[index].empty()) return std::nullopt;
  return kKindCodes[index];
}

std::optional<std::string_view> errno_code_of_io_error(const os::files::IoError& error) {
  return errno_code_of_kind(error.kind);
}

ServiceError access_denied_error(std::string message, std::string permission, std::string resource) {
  ServiceError error = plain_error(ErrorKind::Error, std::move(message));
  // The three calls fix the property order, which equality of errors also compares. An empty
  // resource is still stored, so the key is present either way.
  set_error_prop(error, "code", std::string(kAccessDeniedCode));
  set_error_prop(error, "permission", std::move(permission));
  set_error_prop(error, "resource", std::move(resource));
  return error;
}

ServiceError invalid_arg_error(std::string_view call, std::string_view argument, std::string_view detail) {
  return plain_error(ErrorKind::TypeError, fmt::format("{}: `{}`: {}", call, argument, detail));
}

ServiceError illegal_invocation_error(std::string_view member, std::string_view class_name) {
  // The placeholders of kIllegalInvocation are filled by position: the member first, then the
  // class.
  return plain_error(ErrorKind::TypeError, fmt::format(fmt::runtime(kIllegalInvocation), member, class_name));
}

ServiceError used_reentrantly_error(std::string_view class_name) {
  return plain_error(ErrorKind::TypeError, fmt::format(fmt::runtime(kUsedReentrantly), class_name));
}

void disposed_error_into(std::optional<ServiceError>& slot, std::string_view class_name) {
  slot = plain_error(ErrorKind::TypeError, fmt::format(fmt::runtime(kDisposedObject), class_name));
}

ServiceError platform_unavailable_error() {
  ServiceError error = plain_error(ErrorKind::Error, std::string(kNoNativeFilesystem));
  set_error_prop(error, "code", std::string(kUnavailableOnPlatformCode));
  return error;
}

// Walks the bytes one sequence at a time and stops at the first bad one. For 'x' E2 82 'y' the
// lead at index 1 wants three bytes, two fit and 'y' does not, giving "invalid utf-8 sequence of 2
// bytes from index 1". Without the 'y' the input just ends, and the detail says "incomplete"
// instead. Empty input is valid.
std::optional<std::string> utf8_error_detail(std::span<const uint8_t> bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    const uint8_t lead = bytes[i];
    if (lead < 0x80) {
      ++i;
      continue;
    }
    // The sequence's length and the range its second byte must lie in
    // (which rules out overlong forms, surrogates and values past U+10FFFF).
    size_t length = 0;
    uint8_t low = 0x80, high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      length = 3;
      // E0 A0 80 is U+0800, the first value that needs three bytes; a lower second byte would be
      // an overlong form.
      if (lead == 0xE0) low = 0xA0;
      // ED A0 would begin the surrogates at U+D800.
      if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      length = 4;
      // F0 90 80 80 is U+10000, the first value that needs four bytes.
      if (lead == 0xF0) low = 0x90;
      // F4 8F BF BF is U+10FFFF, the last code point.
      if (lead == 0xF4) high = 0x8F;
    } else {
      // Reached by a stray continuation byte (80 to BF), by C0 and C1, which could only begin
      // overlong forms, and by F5 and above.
      return fmt::format("invalid utf-8 sequence of 1 bytes from index {}", i);
    }
    // The bytes that continue the sequence correctly before it breaks off.
    size_t good = 1;
    while (good < length && i + good < bytes.size()) {
      const uint8_t b = bytes[i + good];
      // Only the second byte has a narrowed range; later ones take the full 80 to BF.
      const bool fits = good == 1 ? (b >= low && b <= high) : (b >= 0x80 && b <= 0xBF);
      if (!fits) break;
      ++good;
    }
    if (good == length) {
      i += length;
      continue;
    }
    // A byte that does not fit leaves the loop with i + good still inside the input, so equality
    // here means that the bytes ran out while all of them fitted.
    if (i + good == bytes.size()) return fmt::format("incomplete utf-8 byte sequence from index {}", i);
    return fmt::format("invalid utf-8 sequence of {} bytes from index {}", good, i);
  }
  return std::nullopt;
}

// The two names go to different places: `display` only into the message, `script_path` only into
// the `path` property.
ServiceError text_decoding_error(std::string_view display, std::string_view script_path, std::string_view detail) {
  ServiceError error = plain_error(ErrorKind::Error, fmt::format("cannot decode `{}` as UTF-8: {}", display, detail));
  set_error_prop(error, "code", std::string(kIllegalSequenceCode));
  set_error_prop(error, "path", std::string(script_path));
  return error;
}

ServiceError service_error_from_io(const os::files::IoError& error) {
  ServiceError out = plain_error(ErrorKind::Error, error.message);
  // A kind without a code leaves the property out altogether, so code() then answers the empty
  // text.
  if (auto code = errno_code_of_io_error(error)) set_error_prop(out, "code", std::string(*code));
  return out;
}

}  // namespace qel_core::system
