// `readFile` and `writeFile` of `fs/promises`: whole files read into memory
// and written in place, with the bytes held in memory counted against the
// runtime's `fs.bytes` quota while the operation lives.
//
// A read opens the file beneath its root (links followed inside it), asks
// its size, reserves that much and reads one byte more than it reserved:
// a file that keeps its size is read in one pass into one allocation, and a
// file that grew since the size query shows it by that extra byte and is
// read on in steps of at most 1 MiB, each reserved first, up to the 64 MiB
// limit. The reservations are then swapped for exactly the content's
// length, held until the script value has been made.
//
// A write reserves its bytes in the binding (so the quota bounds the
// memory the queued writes hold), opens or creates the file without
// truncating it, refuses anything that is not a regular file, and only then
// truncates and writes: a failed open leaves the old content.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "os/files/beneath.h"
#include "qel_core/access/fs_check.h"
#include "qel_core/access/signed_files.h"
#include "qel_core/executor/task.h"
#include "qel_core/fs/run_blocking.h"
#include "qel_core/system/quota.h"

namespace qel_core::fs {

inline constexpr uint64_t kReadFileLimit = 64ull << 20;
inline constexpr uint64_t kReadGrowthStep = 1ull << 20;
inline constexpr uint64_t kWriteFileLimit = 8ull << 20;

// The refusal of a file that is no regular file, in the file operations' words.
using os::files::kNotRegularFile;

// What a finished read answers: the content (with `text`, known to be
// UTF-8) and the reservation of exactly its length.
struct FileContent {
  std::string data;
  bool text = false;
  system::QuotaReservation reserved;
};
using ReadFileAnswer = std::expected<FileContent, system::ServiceError>;
using WriteFileAnswer = std::expected<void, system::ServiceError>;

// The state the blocking steps of one read move between them; shared with
// the step that runs, which alone touches it until it has answered.
struct ReadState;

class ReadFileOperation {
 public:
  ReadFileOperation(access::CheckedPath target, bool as_text, system::SharedLedger ledger,
                    system::QuotaReservation pending, access::SignedFolder package = {});
  ReadFileOperation(ReadFileOperation&&) noexcept;
  ReadFileOperation& operator=(ReadFileOperation&&) noexcept;
  ~ReadFileOperation();
  std::optional<ReadFileAnswer> poll(const executor::Waker& waker);

 private:
  enum class Stage : uint8_t { Open, Read, Decode, Done };
  // The failure as the outcome, with every reservation given back.
  ReadFileAnswer failed(system::ServiceError error);
  std::optional<ReadFileAnswer> start_read_pass(const executor::Waker& waker);
  ReadFileAnswer finish();

  Stage stage_ = Stage::Open;
  bool as_text_ = false;
  std::string display_;
  system::SharedLedger ledger_;
  system::QuotaReservation pending_;
  std::vector<system::QuotaReservation> reserved_;
  uint64_t reserved_total_ = 0;
  std::shared_ptr<ReadState> state_;
  std::optional<Blocking<std::expected<bool, system::ServiceError>>> step_;
};

// Reserves `fs.pending` and builds the read. A file that lies in the
// running package's folder (`package`, with digests) is answered only with
// the bytes the package signed: another file there, or one whose bytes
// changed, fails with "cannot read `<display>`: the file is not the one
// its package signed" (`code` "EACCES").
std::expected<ReadFileOperation, system::ServiceError> start_read_file(system::SharedLedger ledger,
                                                                       access::CheckedPath target, bool as_text,
                                                                       access::SignedFolder package = {});

// The RangeError "`<display>` write is <length> bytes, over the
// 8388608-byte fs.writeFile limit", `code` "ERR_OUT_OF_RANGE".
system::ServiceError write_too_large_error(std::string_view display, uint64_t length);

// The blocking step of a write: opened (created when missing, never
// truncated), checked to be a regular file, truncated, written. Failures are
// "cannot write `<display>`: <system error>" with `syscall` "open",
// "ftruncate" or "write".
WriteFileAnswer write_whole_file(const access::CheckedPath& target, const std::vector<uint8_t>& bytes);

class WriteFileOperation {
 public:
  WriteFileOperation(access::CheckedPath target, std::vector<uint8_t> bytes, system::QuotaReservation pending,
                     system::QuotaReservation reserved);
  std::optional<WriteFileAnswer> poll(const executor::Waker& waker);

 private:
  Blocking<WriteFileAnswer> blocking_;
  system::QuotaReservation pending_;
  system::QuotaReservation reserved_;
};

// Checks the size, reserves `fs.pending` and then the bytes' `fs.bytes`
// (giving `fs.pending` back when that is refused) and builds the write.
std::expected<WriteFileOperation, system::ServiceError> start_write_file(system::SharedLedger ledger,
                                                                         access::CheckedPath target,
                                                                         std::vector<uint8_t> bytes);

}  // namespace qel_core::fs
