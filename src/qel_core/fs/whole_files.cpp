/*
 * Reads and writes whole files as polled operations whose system calls run in blocking steps while
 * quota reservations are held. A read goes through an open, one or more read passes and, for text,
 * a UTF-8 check; poll takes each step's answer, adjusts the reservations and starts the next step,
 * while the steps hand the descriptor and buffer along in a shared ReadState. A write is one step
 * over a path and bytes that it owns. Both open their file through open_regular_file.
 */
#include "qel_core/fs/whole_files.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "os/files/beneath.h"
#include "qel_core/fs/open_under_root.h"
#include "qel_core/fs/operation.h"
#include "qel_core/system/service_error.h"

namespace qel_core::fs {

namespace {

using os::files::IoError;
using os::files::IoErrorKind;
using StepAnswer = std::expected<bool, system::ServiceError>;

constexpr std::string_view kFileTooLargeCode = "ERR_FS_FILE_TOO_LARGE";
// The most one read asks of the system while the buffer has no room left.
constexpr size_t kReadChunk = 1 << 20;

system::ServiceError too_large_error(std::string_view display, uint64_t size) {
  system::ServiceError error = system::plain_error(
      system::ErrorKind::Error,
      fmt::format("`{}` is {} bytes, over the {}-byte limit for fs.readFile; read it in pieces or keep it out of the "
                  "script",
                  display, size, kReadFileLimit));
  system::set_error_prop(error, "code", std::string(kFileTooLargeCode));
  return error;
}

// The refusal text is a format string checked only when it is used: its placeholders must suit a
// display name followed by a byte limit, or fmt throws while the refusal is being built.
system::ServiceError read_quota_error(std::string_view display) {
  return system::quota_exceeded_error(fmt::format(fmt::runtime(system::kFsReadBytesRefusal), display,
                                                  system::kFsBytesLimit));
}

IoError not_regular(int e, IoErrorKind kind) { return IoError{e, kind, std::string(kNotRegularFile)}; }

// The regular file at the path, opened beneath its root without
// truncating; a folder is EISDIR and anything else that is no regular file
// (a device, a pipe) EINVAL, both "not a regular file". The open never
// waits for a pipe's other end.
std::expected<os::UniqueFd, IoError> open_regular_file(const access::CheckedPath& target, bool write) {
  auto opened = open_under_root(target, true);
  if (!opened) return std::unexpected(std::move(opened.error()));
  const int flags = (write ? O_WRONLY | O_CREAT : O_RDONLY) | O_NONBLOCK;
  auto fd = os::files::open_beneath(opened->root, opened->relative, flags);
  if (!fd) {
    // Opening a folder for writing already fails here, while a read-only open of one succeeds and
    // is caught by the S_ISDIR test below. Both ways end in the same error.
    if (fd.error().errno_value == EISDIR) return std::unexpected(not_regular(EISDIR, IoErrorKind::IsADirectory));
    return std::unexpected(std::move(fd.error()));
  }
  struct stat info{};
  // The type is asked of the open descriptor, not of the path, so the answer holds for the very
  // file that will be read or written even if the path is renamed meanwhile.
  if (::fstat(fd->get(), &info) != 0) return std::unexpected(os::files::io_error(errno));
  if (S_ISDIR(info.st_mode)) return std::unexpected(not_regular(EISDIR, IoErrorKind::IsADirectory));
  if (!S_ISREG(info.st_mode)) return std::unexpected(not_regular(EINVAL, IoErrorKind::InvalidInput));
  // Back to ordinary blocking reads and writes.
  ::fcntl(fd->get(), F_SETFL, ::fcntl(fd->get(), F_GETFL) & ~O_NONBLOCK);
  return std::move(*fd);
}

}  // namespace

// Each step's closure holds a shared pointer to this state, so it outlives an operation that is
// dropped while a step still runs.
struct ReadState {
  ReadState(access::CheckedPath path, access::SignedFolder folder)
      : target(std::move(path)), package(std::move(folder)) {}
  access::CheckedPath target;
  access::SignedFolder package;
  // The file's path in the package's folder when it lies there: its bytes
  // must be the signed ones.
  std::optional<std::string> signed_path;
  os::UniqueFd fd;
  std::string buffer;
  // The size at open time. It sets the first reservation and the buffer's capacity, but the end of
  // the file is decided by a read that returns no bytes.
  uint64_t size = 0;
  // Of the running read pass.
  uint64_t limit = 0;
};

namespace {

std::string_view subject_of(const ReadState& state) {
  return state.target.fault_subject();
}

// No system call has failed here; the EACCES is filled in by hand so that the refusal has the same
// form as the other read errors.
system::ServiceError not_the_signed_file(const ReadState& state) {
  return io_error_with_path(state.target, "read", "read",
                            IoError{EACCES, IoErrorKind::PermissionDenied, std::string(access::kNotTheSignedFile)});
}

// The true it answers carries no meaning: poll looks at the flag only after a read pass.
StepAnswer open_for_reading(ReadState& state) {
  auto fd = open_regular_file(state.target, false);
  if (!fd) return std::unexpected(io_error_with_path(state.target, "read", "open", fd.error()));
  struct stat info{};
  if (::fstat(fd->get(), &info) != 0) {
    return std::unexpected(io_error_with_path(state.target, "read", "fstat", os::files::io_error(errno)));
  }
  // The lookup starts from the open descriptor. When it finds no path inside the package's folder,
  // signed_path stays empty, which also turns off the byte check at the end of read_up_to.
  if (state.package.digests) {
    state.signed_path = access::path_in_folder(fd->get(), state.package);
    // A file of another size than the signed one is refused before a byte
    // of it is read.
    if (state.signed_path) {
      const auto signed_file = state.package.digests->find(*state.signed_path);
      if (signed_file == state.package.digests->end() ||
          signed_file->second.size != static_cast<uint64_t>(info.st_size)) {
        return std::unexpected(not_the_signed_file(state));
      }
    }
  }
  state.fd = std::move(*fd);
  state.size = static_cast<uint64_t>(info.st_size);
  return true;
}

// Appends up to `state.limit` bytes; true when all of them came (the file
// holds more than was reserved).
StepAnswer read_up_to(ReadState& state) {
  // For a file of 100 bytes the first pass has a limit of 101: one read may bring 100 bytes, the
  // next brings none, and 100 < 101 answers false, the end. Had the file grown, 101 bytes would
  // arrive and the answer would be true.
  uint64_t appended = 0;
  while (appended < state.limit) {
    const size_t old = state.buffer.size();
    const size_t room = state.buffer.capacity() - old;
    // Spare capacity is filled first, so the buffer reserved at open is not reallocated during the
    // first pass. Only a full buffer is grown, by at most one chunk, and no request goes past the
    // pass's limit.
    const size_t want = static_cast<size_t>(std::min<uint64_t>(room > 0 ? room : kReadChunk, state.limit - appended));
    std::optional<IoError> failure;
    size_t got = 0;
    // The length the callback returns becomes the string's length, so a short read keeps just the
    // bytes that came and a failed one keeps the old length. As the callback can return nothing
    // else, the error leaves through the captured optional.
    state.buffer.resize_and_overwrite(old + want, [&](char* data, size_t) {
      auto read = os::files::read_some(state.fd.get(), {reinterpret_cast<uint8_t*>(data) + old, want},
                                       subject_of(state));
      if (!read) {
        failure = std::move(read.error());
        return old;
      }
      got = *read;
      return old + got;
    });
    if (failure) {
      state.fd.reset();
      state.buffer = std::string();
      return std::unexpected(io_error_with_path(state.target, "read", "read", *failure));
    }
    if (got == 0) break;
    appended += got;
  }
  // The whole file is in: a package's file is checked here, off the engine
  // thread.
  if (appended < state.limit && state.signed_path) {
    const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(state.buffer.data()), state.buffer.size());
    if (!access::is_signed_bytes(*state.package.digests, *state.signed_path, bytes)) {
      state.fd.reset();
      state.buffer = std::string();
      return std::unexpected(not_the_signed_file(state));
    }
  }
  return appended == state.limit;
}

// Nothing is converted: the bytes are only checked to be UTF-8 and stay in the buffer as they are,
// so text and binary reads of one file give the same data.
StepAnswer decode_text(ReadState& state) {
  const std::span<const uint8_t> bytes(reinterpret_cast<const uint8_t*>(state.buffer.data()), state.buffer.size());
  if (std::optional<std::string> detail = system::utf8_error_detail(bytes)) {
    state.buffer = std::string();
    return std::unexpected(system::text_decoding_error(state.target.display, state.target.script_path, *detail));
  }
  return true;
}

}  // namespace

// Members are initialised in the order the class declares them, so display_ copies its name before
// state_ moves target away. Declaring state_ ahead of display_ would make the copy read a
// moved-from path.
ReadFileOperation::ReadFileOperation(access::CheckedPath target, bool as_text, system::SharedLedger ledger,
                                     system::QuotaReservation pending, access::SignedFolder package)
    : as_text_(as_text),
      display_(target.display),
      ledger_(std::move(ledger)),
      pending_(std::move(pending)),
      state_(std::make_shared<ReadState>(std::move(target), std::move(package))) {}

ReadFileOperation::ReadFileOperation(ReadFileOperation&&) noexcept = default;
ReadFileOperation& ReadFileOperation::operator=(ReadFileOperation&&) noexcept = default;
ReadFileOperation::~ReadFileOperation() = default;

// poll calls this only after a step has answered, so no step is using the state that is dropped
// here. With the stage at Done, a later poll gets nullopt.
ReadFileAnswer ReadFileOperation::failed(system::ServiceError error) {
  stage_ = Stage::Done;
  reserved_.clear();
  reserved_total_ = 0;
  state_.reset();
  pending_.release();
  return std::unexpected(std::move(error));
}

std::optional<ReadFileAnswer> ReadFileOperation::start_read_pass(const executor::Waker& waker) {
  // The reserved bytes not yet filled, plus the one that reveals growth. A first pass over 100
  // reserved bytes gets 101; after a growth step of 1,048,576 the total is 1,048,676, the buffer
  // holds 101, and the next limit is 1,048,576.
  state_->limit = reserved_total_ - state_->buffer.size() + 1;
  stage_ = Stage::Read;
  step_.emplace([state = state_] { return read_up_to(*state); });
  // Polling at once hands the waker to the new step; returning without it would leave the task
  // with nothing to wake it. The recursion goes deeper only when a step has already answered.
  return poll(waker);
}

ReadFileAnswer ReadFileOperation::finish() {
  stage_ = Stage::Done;
  FileContent content;
  // Moved out before the state is dropped, as the buffer would go with it and the exact
  // reservation below needs its length.
  content.data = std::move(state_->buffer);
  content.text = as_text_;
  state_.reset();
  // Swapped on this thread with nothing in between, so the exact amount is
  // always granted: at least as much was just given back.
  reserved_.clear();
  reserved_total_ = 0;
  // A file opened at 100 bytes that had grown to 5000 had 1,048,676 bytes reserved, and now keeps
  // 5000. Acquiring before giving back would count the content twice against the quota.
  std::optional<system::QuotaReservation> exact =
      ledger_->acquire(system::kFsBytes, content.data.size(), system::kFsBytesLimit);
  pending_.release();
  if (!exact) return std::unexpected(read_quota_error(display_));
  content.reserved = std::move(*exact);
  return content;
}

// The stage names the step whose answer is awaited. Each later stage sets up its step before
// returning, so an empty step_ here means the first poll, and the file is not touched before that.
std::optional<ReadFileAnswer> ReadFileOperation::poll(const executor::Waker& waker) {
  if (stage_ == Stage::Done) return std::nullopt;
  if (!step_) step_.emplace([state = state_] { return open_for_reading(*state); });
  std::optional<Blocking<StepAnswer>::Outcome> outcome = step_->poll(waker);
  if (!outcome) return std::nullopt;
  step_.reset();
  // The outcome is layered: the outer error is that of the blocking run itself, the inner one that
  // of the step's work, and the flag lies beneath both.
  if (!*outcome) return failed(std::move(outcome->error()));
  if (!**outcome) return failed(std::move((*outcome)->error()));
  const bool limit_reached = ***outcome;
  switch (stage_) {
    case Stage::Open: {
      // Tested before the reservation, so an oversized file is reported as too large and not as a
      // quota refusal.
      if (state_->size > kReadFileLimit) return failed(too_large_error(display_, state_->size));
      std::optional<system::QuotaReservation> first =
          ledger_->acquire(system::kFsBytes, state_->size, system::kFsBytesLimit);
      if (!first) return failed(read_quota_error(display_));
      reserved_total_ = state_->size;
      reserved_.push_back(std::move(*first));
      // One byte of room beyond the size, so the pass that finds the end
      // needs no second allocation.
      state_->buffer.reserve(state_->size + 1);
      return start_read_pass(waker);
    }
    case Stage::Read: {
      if (limit_reached) {
        const uint64_t read = state_->buffer.size();
        if (read > kReadFileLimit) return failed(too_large_error(display_, read));
        // The buffer holds one byte more than was reserved and has just passed the limit test, so
        // reserved_total_ is below kReadFileLimit and the subtraction cannot wrap.
        const uint64_t chunk = std::min<uint64_t>(kReadGrowthStep, kReadFileLimit + 1 - reserved_total_);
        std::optional<system::QuotaReservation> more =
            ledger_->acquire(system::kFsBytes, chunk, system::kFsBytesLimit);
        if (!more) return failed(read_quota_error(display_));
        reserved_total_ += chunk;
        reserved_.push_back(std::move(*more));
        return start_read_pass(waker);
      }
      // All bytes are in the buffer now, and the UTF-8 check needs no descriptor.
      state_->fd.reset();
      if (!as_text_) return finish();
      stage_ = Stage::Decode;
      step_.emplace([state = state_] { return decode_text(*state); });
      return poll(waker);
    }
    case Stage::Decode:
      return finish();
    case Stage::Done:
      break;
  }
  return std::nullopt;
}

std::expected<ReadFileOperation, system::ServiceError> start_read_file(system::SharedLedger ledger,
                                                                       access::CheckedPath target, bool as_text,
                                                                       access::SignedFolder package) {
  auto pending =
      reserve_pending(*ledger);
  if (!pending) return std::unexpected(std::move(pending.error()));
  return ReadFileOperation(std::move(target), as_text, std::move(ledger), std::move(*pending), std::move(package));
}

system::ServiceError write_too_large_error(std::string_view display, uint64_t length) {
  system::ServiceError error = system::plain_error(
      system::ErrorKind::RangeError,
      fmt::format("`{}` write is {} bytes, over the {}-byte fs.writeFile limit", display, length, kWriteFileLimit));
  system::set_error_prop(error, "code", std::string(system::kOutOfRangeCode));
  return error;
}

WriteFileAnswer write_whole_file(const access::CheckedPath& target, const std::vector<uint8_t>& bytes) {
  auto fd = open_regular_file(target, true);
  if (!fd) return std::unexpected(io_error_with_path(target, "write", "open", fd.error()));
  const std::string_view subject = target.fault_subject();
  // Truncation waits until the descriptor is known to be a regular file. Once it has succeeded the
  // old content is gone, and a write that then fails can leave the file short.
  if (auto cut = os::files::truncate_to_zero(fd->get(), subject); !cut) {
    return std::unexpected(io_error_with_path(target, "write", "ftruncate", cut.error()));
  }
  if (auto written = os::files::write_every_byte(fd->get(), bytes, subject); !written) {
    return std::unexpected(io_error_with_path(target, "write", "write", written.error()));
  }
  return {};
}

// The closure owns the path and the bytes through shared pointers, so it does not depend on this
// object's address, and copying it copies two pointers and not the content.
WriteFileOperation::WriteFileOperation(access::CheckedPath target, std::vector<uint8_t> bytes,
                                       system::QuotaReservation pending, system::QuotaReservation reserved)
    : blocking_([target = std::make_shared<access::CheckedPath>(std::move(target)),
                 bytes = std::make_shared<std::vector<uint8_t>>(std::move(bytes))] {
        return write_whole_file(*target, *bytes);
      }),
      pending_(std::move(pending)),
      reserved_(std::move(reserved)) {}

std::optional<WriteFileAnswer> WriteFileOperation::poll(const executor::Waker& waker) {
  std::optional<Blocking<WriteFileAnswer>::Outcome> outcome = blocking_.poll(waker);
  if (!outcome) return std::nullopt;
  // Both reservations end with the step, whether it succeeded or failed, since the answer carries
  // no content that would still need counting.
  pending_.release();
  reserved_.release();
  if (!*outcome) return WriteFileAnswer(std::unexpected(std::move(outcome->error())));
  return std::move(**outcome);
}

std::expected<WriteFileOperation, system::ServiceError> start_write_file(system::SharedLedger ledger,
                                                                         access::CheckedPath target,
                                                                         std::vector<uint8_t> bytes) {
  // Checked first, so an oversized write takes no quota at all. A length equal to the limit
  // passes, and so does an empty one.
  if (bytes.size() > kWriteFileLimit) return std::unexpected(write_too_large_error(target.display, bytes.size()));
  auto pending =
      reserve_pending(*ledger);
  if (!pending) return std::unexpected(std::move(pending.error()));
  std::optional<system::QuotaReservation> reserved =
      ledger->acquire(system::kFsBytes, bytes.size(), system::kFsBytesLimit);
  if (!reserved) {
    pending->release();
    return std::unexpected(system::quota_exceeded_error(system::kFsWriteBytesRefusal, system::kFsBytesLimit));
  }
  return WriteFileOperation(std::move(target), std::move(bytes), std::move(*pending), std::move(*reserved));
}

}  // namespace qel_core::fs
