/*
 * Reads one folder as a chain of blocking steps: the first opens it, and each later one collects
 * names up to a budget that grows by one granted batch at a time. The operation and the closure of
 * its current step share one ListingState. No lock guards it, because steps run one after another
 * and the operation touches the state only while none is running. At the end the batch
 * reservations are traded for one of the exact size.
 */
#include "qel_core/fs/listing.h"

#include <algorithm>

#include <fmt/format.h>

#include "os/files/beneath.h"
#include "qel_core/fs/open_under_root.h"
#include "qel_core/system/service_error.h"
#include "qel_util/utf.h"

namespace qel_core::fs {

struct ListingState {
  explicit ListingState(access::CheckedPath path) : target(std::move(path)) {}
  access::CheckedPath target;
  std::optional<os::files::DirStream> stream;
  std::vector<DirentRecord> entries;
  // Counted over the whole listing, not per batch, since it is compared with a budget that is
  // cumulative too.
  uint64_t name_bytes = 0;
  uint64_t budget = 0;
};

namespace {

using StepAnswer = std::expected<bool, system::ServiceError>;

system::ServiceError list_error(const ListingState& state, const os::files::IoError& error) {
  return io_error_with_path(state.target, "list", "scandir", error);
}

system::ServiceError limit_error(const ListingState& state) {
  system::ServiceError error = system::plain_error(
      system::ErrorKind::RangeError,
      fmt::format("cannot list `{}`: directory exceeded the {}-entry or {}-name-byte fs.readdir limit",
                  state.target.display, kReaddirEntryLimit, kReaddirNameByteLimit));
  system::set_error_prop(error, "code", std::string(system::kOutOfRangeCode));
  system::set_error_prop(error, "path", state.target.script_path);
  return error;
}

StepAnswer open_listing(ListingState& state) {
  // The final link is followed, so a link to a folder lists that folder.
  auto opened = open_under_root(state.target, true);
  if (!opened) return std::unexpected(list_error(state, opened.error()));
  auto stream = os::files::DirStream::open(opened->root, opened->relative);
  if (!stream) return std::unexpected(list_error(state, stream.error()));
  state.stream = std::move(*stream);
  return false;
}

// Collects entries until the names reach the budget (false) or the folder
// ends (true, the list sorted). A failure frees what was collected and
// closes the folder.
StepAnswer list_batch(ListingState& state) {
  auto fail = [&](system::ServiceError error) {
    state.stream.reset();
    state.entries = {};
    return std::unexpected(std::move(error));
  };
  // The budget is tested before a name is read, so a batch may overshoot by one name: at 65,530 of
  // 65,536 bytes a 20-byte name is still taken, and the next budget of 131,072 covers the 65,550.
  // Names of exactly 1,048,576 bytes fill sixteen batches and need a seventeenth to see the
  // folder's end.
  while (state.name_bytes < state.budget) {
    auto next = state.stream->next();
    if (!next) return fail(list_error(state, next.error()));
    if (!*next) {
      state.stream.reset();
      // Two different names that are not UTF-8 can become equal once converted; the stable sort
      // keeps those in the order the folder gave them.
      std::stable_sort(state.entries.begin(), state.entries.end(),
                       [](const DirentRecord& a, const DirentRecord& b) { return a.name < b.name; });
      return true;
    }
    // Converted before it is counted, because a replacement character takes three bytes and may
    // make the name longer than it was on disk.
    std::string name = qel_util::utf::is_valid_utf8((*next)->name) ? std::move((*next)->name)
                                                               : qel_util::utf::utf8_lossy((*next)->name);
    state.name_bytes += name.size();
    // The name is not yet in the list here: the 10,000th entry sees a size of 9,999 and passes,
    // the next one sees 10,000 and fails.
    if (state.name_bytes > kReaddirNameByteLimit || state.entries.size() >= kReaddirEntryLimit) {
      return fail(limit_error(state));
    }
    state.entries.push_back({std::move(name), (*next)->type == os::files::FileType::Directory});
  }
  return false;
}

}  // namespace

// Members are initialised in the order the class declares them, so display_ is copied before
// state_ moves the target away. Declaring state_ first would leave the display text empty or
// unspecified.
ReaddirOperation::ReaddirOperation(access::CheckedPath target, bool with_file_types, system::SharedLedger ledger,
                                   system::QuotaReservation pending)
    : with_file_types_(with_file_types),
      display_(target.display),
      ledger_(std::move(ledger)),
      pending_(std::move(pending)),
      state_(std::make_shared<ListingState>(std::move(target))) {}

ReaddirOperation::ReaddirOperation(ReaddirOperation&&) noexcept = default;
ReaddirOperation& ReaddirOperation::operator=(ReaddirOperation&&) noexcept = default;
ReaddirOperation::~ReaddirOperation() = default;

ReaddirAnswer ReaddirOperation::failed(system::ServiceError error) {
  done_ = true;
  reserved_.clear();
  state_.reset();
  pending_.release();
  return std::unexpected(std::move(error));
}

// Takes the quota before any name of the batch is read; a refusal ends the whole listing and gives
// back the earlier batches too. With the third batch the budget is 196,608. The new step must be
// polled at once, as that starts its closure and leaves the waker with it.
std::optional<ReaddirAnswer> ReaddirOperation::start_batch(const executor::Waker& waker) {
  std::optional<system::QuotaReservation> batch =
      ledger_->acquire(system::kFsBytes, kReaddirBatchBytes, system::kFsBytesLimit);
  if (!batch) {
    return failed(system::quota_exceeded_error(
        fmt::format(fmt::runtime(system::kFsReadBytesRefusal), display_, system::kFsBytesLimit)));
  }
  reserved_.push_back(std::move(*batch));
  reserved_total_ += kReaddirBatchBytes;
  state_->budget = reserved_total_;
  step_.emplace([state = state_] { return list_batch(*state); });
  return poll(waker);
}

std::optional<ReaddirAnswer> ReaddirOperation::poll(const executor::Waker& waker) {
  if (done_) return std::nullopt;
  if (!step_) step_.emplace([state = state_] { return open_listing(*state); });
  std::optional<Blocking<StepAnswer>::Outcome> outcome = step_->poll(waker);
  if (!outcome) return std::nullopt;
  step_.reset();
  // The answer has three layers: whether the closure ran to an answer, whether the step succeeded,
  // and whether the folder has ended.
  if (!*outcome) return failed(std::move(outcome->error()));
  if (!**outcome) return failed(std::move((*outcome)->error()));
  if (!opened_) {
    opened_ = true;
    return start_batch(waker);
  }
  if (!***outcome) return start_batch(waker);
  done_ = true;
  ReaddirOutput output;
  output.entries = std::move(state_->entries);
  output.with_file_types = with_file_types_;
  const uint64_t name_bytes = state_->name_bytes;
  state_.reset();
  // Given back and granted again on this thread with nothing in between.
  reserved_.clear();
  // With three batches held and 140,000 bytes of names, the ledger now needs room for 140,000
  // bytes, not for 336,608. A refusal does not fail the listing.
  if (auto exact = ledger_->acquire(system::kFsBytes, name_bytes, system::kFsBytesLimit)) {
    output.reserved = std::move(*exact);
  }
  pending_.release();
  return output;
}

std::expected<ReaddirOperation, system::ServiceError> start_readdir(system::SharedLedger ledger,
                                                                    access::CheckedPath target, bool with_file_types) {
  auto pending = reserve_pending(*ledger);
  if (!pending) return std::unexpected(std::move(pending.error()));
  return ReaddirOperation(std::move(target), with_file_types, std::move(ledger), std::move(*pending));
}

}  // namespace qel_core::fs
