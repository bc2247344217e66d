// `stat` and `lstat` of `fs/promises`: the records behind `Stats` and
// `Dirent` objects, the blocking work that fills a `StatsRecord`, and the
// operation that runs it off the engine thread while holding one unit of
// the runtime's `fs.pending` quota.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "os/files/beneath.h"
#include "qel_core/access/fs_check.h"
#include "qel_core/executor/task.h"
#include "qel_core/fs/operation.h"
#include "qel_core/system/quota.h"

namespace qel_core::fs {

// The values one `Stats` object answers, captured when it was made.
struct StatsRecord {
  double size = 0;
  // Milliseconds since 1970, in steps of 100 ns; 0 before 1970 or when the
  // file system keeps no such time.
  double mtime_ms = 0;
  double atime_ms = 0;
  double birthtime_ms = 0;
  // Type bits (0o040000 directory, 0o120000 link, 0o100000 anything else)
  // plus 0o444 for a read-only entry or 0o666; never execute bits.
  uint32_t mode = 0;
  // Exactly one is set.
  bool is_file = false;
  bool is_directory = false;
  bool is_symbolic_link = false;
  friend bool operator==(const StatsRecord&, const StatsRecord&) = default;
};

// The values of one `Dirent`.
struct DirentRecord {
  std::string name;
  bool is_directory = false;
  friend bool operator==(const DirentRecord&, const DirentRecord&) = default;
};

inline constexpr uint32_t kDirectoryTypeBits = 0040000;
inline constexpr uint32_t kLinkTypeBits = 0120000;
inline constexpr uint32_t kFileTypeBits = 0100000;
inline constexpr uint32_t kReadOnlyBits = 0444;
inline constexpr uint32_t kWritableBits = 0666;

// 100 ns ticks since 1601 as milliseconds since 1970 (0 before 1970).
double file_time_ms(uint64_t ticks);
StatsRecord stats_record_of(const os::files::Stat& stat);

struct StatRequest {
  access::CheckedPath path;
  bool lstat = false;
};
using StatAnswer = std::expected<StatsRecord, system::ServiceError>;

// The blocking work: the path opened beneath its root (the final link
// followed unless `lstat`) and described; failures are "cannot stat
// `<display>`: <system error>" with `code`, `syscall` ("stat" or "lstat")
// and `path`.
StatAnswer stat_path(const StatRequest& request);

// One `stat` or `lstat` in flight.
using StatOperation = SingleStepOperation<StatsRecord>;

// Reserves `fs.pending` and builds the operation; the quota's refusal
// ("fs exceeded the per-runtime outstanding host task limit of 1024").
std::expected<StatOperation, system::ServiceError> start_stat(system::QuotaLedger& ledger, StatRequest request);

}  // namespace qel_core::fs
