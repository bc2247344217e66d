/*
 * Resolves a checked path beneath its root, asks the system to describe the entry, and turns that
 * description into the numbers and flags of a script-side record. The request's link flag decides
 * both how the path is followed and which call name a failure carries. start_stat packs this
 * blocking work into a single-step operation, and reserve_pending takes the one quota unit that
 * whole-file reads and writes also reserve.
 */
#include "qel_core/fs/stat.h"

#include "qel_core/fs/open_under_root.h"

namespace qel_core::fs {

namespace {
constexpr uint64_t kTicksTo1970 = 116'444'736'000'000'000;
constexpr uint64_t kTicksPerSecond = 10'000'000;
}  // namespace

double file_time_ms(uint64_t ticks) {
  // The guard keeps the unsigned subtraction below from wrapping. A time 15,000,000 ticks after
  // the offset splits into 1 whole second and 5,000,000 ticks, which is 0.5 s, so the answer is
  // 1500.
  if (ticks < kTicksTo1970) return 0;
  const uint64_t d = ticks - kTicksTo1970;
  const double seconds = static_cast<double>(d / kTicksPerSecond);
  const double fraction = static_cast<double>((d % kTicksPerSecond) * 100) / 1'000'000'000.0;
  return (seconds + fraction) * 1000.0;
}

StatsRecord stats_record_of(const os::files::Stat& stat) {
  using os::files::FileType;
  StatsRecord record;
  record.is_symbolic_link = stat.type == FileType::Link;
  record.is_directory = stat.type == FileType::Directory;
  record.is_file = !record.is_symbolic_link && !record.is_directory;
  const uint32_t type = record.is_directory ? kDirectoryTypeBits : record.is_symbolic_link ? kLinkTypeBits : kFileTypeBits;
  record.mode = type | (stat.read_only ? kReadOnlyBits : kWritableBits);
  record.size = static_cast<double>(stat.size);
  record.mtime_ms = file_time_ms(stat.modified);
  record.atime_ms = file_time_ms(stat.accessed);
  record.birthtime_ms = file_time_ms(stat.born);
  return record;
}

StatAnswer stat_path(const StatRequest& request) {
  const std::string_view syscall = request.lstat ? "lstat" : "stat";
  // The same flag goes to the open and to the description, so both treat a final link alike.
  auto opened = open_under_root(request.path, !request.lstat);
  if (!opened) return std::unexpected(io_error_with_path(request.path, "stat", syscall, opened.error()));
  auto stat = os::files::stat_beneath(opened->root, opened->relative, !request.lstat);
  if (!stat) return std::unexpected(io_error_with_path(request.path, "stat", syscall, stat.error()));
  return stats_record_of(*stat);
}

std::expected<system::QuotaReservation, system::ServiceError> reserve_pending(system::QuotaLedger& ledger) {
  return system::reserve_one(ledger, system::kFsPending, system::kFsPendingLimit, system::kFsPendingRefusal);
}

std::expected<StatOperation, system::ServiceError> start_stat(system::QuotaLedger& ledger, StatRequest request) {
  return start_single_step<StatsRecord>(ledger, [request = std::move(request)] { return stat_path(request); });
}

}  // namespace qel_core::fs
