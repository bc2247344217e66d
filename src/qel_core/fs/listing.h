// `readdir` of `fs/promises`: the entries of one folder, read in batches
// on another thread while the names collected so far are counted against
// the runtime's `fs.bytes` quota, 65,536 bytes at a time, so that a folder
// over the limits (10,000 entries or 1,048,576 bytes of names) is refused
// before it is held whole. The finished list is sorted by the names' bytes
// (code point order) and keeps a reservation of exactly its name bytes
// until the script values have been made.
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "qel_core/access/fs_check.h"
#include "qel_core/executor/task.h"
#include "qel_core/fs/run_blocking.h"
#include "qel_core/fs/stat.h"
#include "qel_core/system/quota.h"

namespace qel_core::fs {

inline constexpr uint64_t kReaddirEntryLimit = 10'000;
inline constexpr uint64_t kReaddirNameByteLimit = 1ull << 20;
inline constexpr uint64_t kReaddirBatchBytes = 65'536;

struct ReaddirOutput {
  // Sorted; `is_directory` false for a link, whatever it leads to.
  std::vector<DirentRecord> entries;
  bool with_file_types = false;
  // Exactly the names' bytes; none when that could not be granted again.
  system::QuotaReservation reserved;
};
using ReaddirAnswer = std::expected<ReaddirOutput, system::ServiceError>;

struct ListingState;

class ReaddirOperation {
 public:
  ReaddirOperation(access::CheckedPath target, bool with_file_types, system::SharedLedger ledger,
                   system::QuotaReservation pending);
  ReaddirOperation(ReaddirOperation&&) noexcept;
  ReaddirOperation& operator=(ReaddirOperation&&) noexcept;
  ~ReaddirOperation();
  std::optional<ReaddirAnswer> poll(const executor::Waker& waker);

 private:
  ReaddirAnswer failed(system::ServiceError error);
  std::optional<ReaddirAnswer> start_batch(const executor::Waker& waker);

  bool opened_ = false;
  bool done_ = false;
  bool with_file_types_ = false;
  std::string display_;
  system::SharedLedger ledger_;
  system::QuotaReservation pending_;
  std::vector<system::QuotaReservation> reserved_;
  uint64_t reserved_total_ = 0;
  std::shared_ptr<ListingState> state_;
  // Answers true once the folder has ended.
  std::optional<Blocking<std::expected<bool, system::ServiceError>>> step_;
};

std::expected<ReaddirOperation, system::ServiceError> start_readdir(system::SharedLedger ledger,
                                                                    access::CheckedPath target, bool with_file_types);

}  // namespace qel_core::fs
