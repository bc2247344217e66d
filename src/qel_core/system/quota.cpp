/*
 * Admission control by counting: an amount is added under its key only while the sum stays within
 * the limit the caller passes. Success yields a guard that shares ownership of the ledger, and
 * releasing that guard leads back to give_back, which lowers the same count. The changing_ flag is
 * up while acquire edits the map, so a nested acquire or give_back stops there.
 */
#include "qel_core/system/quota.h"

#include <fmt/format.h>

#include "qel_util/panic.h"

namespace qel_core::system {

namespace {
constexpr std::string_view kLedgerInUse = "the quota ledger is in use";
}

// What this guard already held goes back first; overwritten without that, its amount would stay
// counted.
QuotaReservation& QuotaReservation::operator=(QuotaReservation&& other) noexcept {
  if (this == &other) return *this;
  release();
  ledger_ = std::move(other.ledger_);
  key_ = other.key_;
  amount_ = std::exchange(other.amount_, 0);
  return *this;
}

// Moving ledger_ out makes a second call return early, and the local pointer keeps the ledger
// alive through give_back.
void QuotaReservation::release() {
  if (!ledger_) return;
  SharedLedger ledger = std::move(ledger_);
  ledger->give_back(key_, std::exchange(amount_, 0));
}

std::optional<QuotaReservation> QuotaLedger::acquire(std::string_view key, uint64_t amount, uint64_t limit) {
  if (changing_) qel_util::invariant_stop(kLedgerInUse);
  changing_ = true;
  uint64_t& used = used_[key];
  uint64_t after = 0;
  // The overflow test comes first: with 10 held, adding UINT64_MAX - 5 wraps to 4, which would
  // pass as within the limit.
  const bool refused = __builtin_add_overflow(used, amount, &after) || after > limit;
  if (!refused) used = after;
  changing_ = false;
  if (refused) return std::nullopt;
  return QuotaReservation(shared_from_this(), key, amount);
}

uint64_t QuotaLedger::used(std::string_view key) const {
  auto it = used_.find(key);
  return it == used_.end() ? 0 : it->second;
}

void QuotaLedger::give_back(std::string_view key, uint64_t amount) {
  if (changing_) qel_util::invariant_stop(kLedgerInUse);
  auto it = used_.find(key);
  if (it == used_.end()) return;
  // Stops at zero, since an unsigned count would otherwise wrap to a huge value and block the key.
  it->second = amount > it->second ? 0 : it->second - amount;
}

SharedLedger make_ledger() { return std::make_shared<QuotaLedger>(); }

ServiceError quota_exceeded_error(std::string message) {
  ServiceError error = plain_error(ErrorKind::Error, std::move(message));
  set_error_prop(error, "code", std::string(kQuotaExceededCode));
  return error;
}

ServiceError quota_exceeded_error(std::string_view refusal, uint64_t limit) {
  // The pattern arrives as an argument, so fmt::runtime moves its check from compile time to this
  // call.
  return quota_exceeded_error(fmt::format(fmt::runtime(refusal), limit));
}

std::expected<QuotaReservation, ServiceError> reserve_one(QuotaLedger& ledger, std::string_view key, uint64_t limit,
                                                         std::string_view refusal) {
  std::optional<QuotaReservation> held = ledger.acquire(key, 1, limit);
  if (!held) return std::unexpected(quota_exceeded_error(refusal, limit));
  return std::move(*held);
}

}  // namespace qel_core::system
