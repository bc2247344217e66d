// The per-runtime quota ledger: what one script runtime holds under each
// named quota (outstanding file operations, file bytes in flight, sockets,
// WebSocket connections, child processes). A service reserves before it
// starts its work and holds the `QuotaReservation` guard for as long as the
// work lasts; dropping the guard gives the amount back, and nothing else
// does. Reaching a limit exactly is allowed; passing it, or overflowing the
// count, is refused, and the caller then throws or rejects with
// `quota_exceeded_error`.
//
// The ledger lives with the runtime's host state and is reached through the
// call's service context. Engine thread only: the counts are plain, and a
// reservation is taken and dropped there (work on other threads carries
// none).
#pragma once

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

#include "qel_core/system/service_error.h"

namespace qel_core::system {

// The quotas: key, limit and the refusal message (the limit in decimal).
inline constexpr std::string_view kFsPending = "fs.pending";
inline constexpr uint64_t kFsPendingLimit = 1024;
inline constexpr std::string_view kFsPendingRefusal = "fs exceeded the per-runtime outstanding host task limit of {}";
inline constexpr std::string_view kFsBytes = "fs.bytes";
inline constexpr uint64_t kFsBytesLimit = 64ull << 20;
inline constexpr std::string_view kFsWriteBytesRefusal = "fs exceeded the per-runtime limit of {} bytes of file data in flight";
inline constexpr std::string_view kFsReadBytesRefusal = "cannot read `{}`: the runtime already holds {} bytes of file data in flight";
inline constexpr std::string_view kNetSockets = "net.sockets";
inline constexpr uint64_t kNetSocketsLimit = 32;
inline constexpr std::string_view kNetSocketsRefusal = "At most {} concurrent sockets are allowed per VM";
inline constexpr std::string_view kWebSocketConnections = "websocket.connections";
inline constexpr uint64_t kWebSocketConnectionsLimit = 32;
inline constexpr std::string_view kWebSocketsRefusal = "At most {} concurrent WebSockets are allowed per VM";
inline constexpr std::string_view kProcessChildren = "process.children";
inline constexpr uint64_t kProcessChildrenLimit = 32;
inline constexpr std::string_view kProcessChildrenRefusal = "a VM may run at most {} children";

class QuotaLedger;
using SharedLedger = std::shared_ptr<QuotaLedger>;

// One reservation: gives its amount back to its key when it goes. Moves.
class QuotaReservation {
 public:
  QuotaReservation() = default;
  QuotaReservation(SharedLedger ledger, std::string_view key, uint64_t amount)
      : ledger_(std::move(ledger)), key_(key), amount_(amount) {}
  QuotaReservation(QuotaReservation&& other) noexcept { *this = std::move(other); }
  QuotaReservation& operator=(QuotaReservation&& other) noexcept;
  QuotaReservation(const QuotaReservation&) = delete;
  QuotaReservation& operator=(const QuotaReservation&) = delete;
  ~QuotaReservation() { release(); }

  // Gives the amount back now; the guard then holds nothing.
  void release();
  bool held() const { return ledger_ != nullptr; }
  uint64_t amount() const { return amount_; }
  std::string_view key() const { return key_; }

 private:
  SharedLedger ledger_;
  std::string_view key_;  // one of the fixed keys above, or another static text
  uint64_t amount_ = 0;
};

class QuotaLedger : public std::enable_shared_from_this<QuotaLedger> {
 public:
  // A reservation of `amount` under `key`, none when it would pass `limit`
  // or overflow the count; a refusal changes no count. `key` must outlive
  // the ledger (the fixed keys above do).
  std::optional<QuotaReservation> acquire(std::string_view key, uint64_t amount, uint64_t limit);
  // What the key holds now (0 for a key never reserved).
  uint64_t used(std::string_view key) const;

 private:
  friend class QuotaReservation;
  void give_back(std::string_view key, uint64_t amount);
  std::unordered_map<std::string_view, uint64_t> used_;
  bool changing_ = false;
};

SharedLedger make_ledger();

// The Error "<refusal with the limit>", `code` "ERR_QEL_QUOTA_EXCEEDED".
ServiceError quota_exceeded_error(std::string message);
ServiceError quota_exceeded_error(std::string_view refusal, uint64_t limit);

// Reserves one of `key` against `limit`, or answers the refusal built from
// `refusal` and the limit: the common step of services that count what they
// hold open.
std::expected<QuotaReservation, ServiceError> reserve_one(QuotaLedger& ledger, std::string_view key, uint64_t limit,
                                                         std::string_view refusal);

}  // namespace qel_core::system
