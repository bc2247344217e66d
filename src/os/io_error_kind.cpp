#include "os/io_error_kind.h"

#include <array>
#include <cerrno>

namespace os {

IoErrorKind io_error_kind_of_errno(int e) {
  using K = IoErrorKind;
  switch (e) {
    case ENOENT: return K::NotFound;
    case EACCES:
    case EPERM: return K::PermissionDenied;
    case ECONNREFUSED: return K::ConnectionRefused;
    case ECONNRESET: return K::ConnectionReset;
    case EHOSTUNREACH: return K::HostUnreachable;
    case ENETUNREACH: return K::NetworkUnreachable;
    case ECONNABORTED: return K::ConnectionAborted;
    case ENOTCONN: return K::NotConnected;
    case EADDRINUSE: return K::AddrInUse;
    case EADDRNOTAVAIL: return K::AddrNotAvailable;
    case ENETDOWN: return K::NetworkDown;
    case EPIPE: return K::BrokenPipe;
    case EEXIST: return K::AlreadyExists;
    case EAGAIN: return K::WouldBlock;  // EWOULDBLOCK is the same number here
    case ENOTDIR: return K::NotADirectory;
    case EISDIR: return K::IsADirectory;
    case ENOTEMPTY: return K::DirectoryNotEmpty;
    case EROFS: return K::ReadOnlyFilesystem;
    case ELOOP: return K::FilesystemLoop;
    case ESTALE: return K::StaleNetworkFileHandle;
    case EINVAL: return K::InvalidInput;
    case ETIMEDOUT: return K::TimedOut;
    case ENOSPC: return K::StorageFull;
    case ESPIPE: return K::NotSeekable;
    case EDQUOT: return K::QuotaExceeded;
    case EFBIG: return K::FileTooLarge;
    case EBUSY: return K::ResourceBusy;
    case ETXTBSY: return K::ExecutableFileBusy;
    case EDEADLK: return K::Deadlock;
    case EXDEV: return K::CrossesDevices;
    case EMLINK: return K::TooManyLinks;
    case ENAMETOOLONG: return K::InvalidFilename;
    case E2BIG: return K::ArgumentListTooLong;
    case EINTR: return K::Interrupted;
    case ENOSYS:
    case EOPNOTSUPP: return K::Unsupported;  // ENOTSUP is the same number here
    case ENOMEM: return K::OutOfMemory;
    case EINPROGRESS: return K::InProgress;
    case EMFILE:
    case ENFILE: return K::TooManyOpenFiles;
    case EIO: return K::InputOutputError;
    default: return K::Uncategorized;
  }
}

std::string_view io_error_kind_text(IoErrorKind kind) {
  static constexpr std::array<std::string_view, kIoErrorKindCount> kTexts = {
      "entity not found",
      "permission denied",
      "connection refused",
      "connection reset",
      "host unreachable",
      "network unreachable",
      "connection aborted",
      "not connected",
      "address in use",
      "address not available",
      "network down",
      "broken pipe",
      "entity already exists",
      "operation would block",
      "not a directory",
      "is a directory",
      "directory not empty",
      "read-only filesystem or storage medium",
      "filesystem loop or indirection limit (e.g. symlink loop)",
      "stale network file handle",
      "invalid input parameter",
      "invalid data",
      "timed out",
      "write zero",
      "no storage space",
      "seek on unseekable file",
      "filesystem quota exceeded",
      "file too large",
      "resource busy",
      "executable file busy",
      "deadlock",
      "cross-device link or rename",
      "too many links",
      "invalid filename",
      "argument list too long",
      "operation interrupted",
      "unsupported",
      "unexpected end of file",
      "out of memory",
      "in progress",
      "too many open files",
      "input/output error",
      "other error",
      "uncategorized error",
  };
  const auto index = static_cast<size_t>(kind);
  return index < kTexts.size() ? kTexts[index] : kTexts.back();
}

}  // namespace os
