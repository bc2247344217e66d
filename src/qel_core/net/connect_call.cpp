/*
 * Runs the checks in order and stops at the first refusal, which goes back as the error. The
 * options are decoded into a target, the target is checked against the grant, and the quota unit
 * is reserved last, so a refused call holds none. The returned operation has not started; its
 * first poll does that.
 */
#include "qel_core/net/connect_call.h"

#include "qel_core/net/socket_grant.h"

namespace qel_core::net {

std::expected<ConnectTarget, system::ServiceError> decode_connect_options(decode::Input options) {
  auto refuse = [](std::string_view detail) {
    return std::unexpected(system::invalid_arg_error("connect", "options", detail));
  };
  if (options.host.kind(options.value) != element::ValueKind::Object) {
    return refuse(decode::expected_error("an object", options));
  }
  decode::DecodeResult<std::optional<std::string>> host = decode::field_string(options, "host");
  // Two failures are told apart: a field that cannot be decoded, and one that is absent.
  if (!host) return refuse(host.error());
  if (!*host) return refuse("`host` is missing");
  decode::DecodeResult<std::optional<std::uint16_t>> port = decode::field_port(options);
  if (!port) return refuse(port.error());
  // This tests presence, not value, so port 0 is accepted.
  if (!*port) return refuse("`port` is missing");
  return ConnectTarget{std::move(**host), **port};
}

std::expected<std::unique_ptr<ConnectOperation>, system::ServiceError> start_connect(
    const element::ServiceContext& context, decode::Input options, Resolver resolver) {
  std::expected<ConnectTarget, system::ServiceError> target = decode_connect_options(options);
  if (!target) return std::unexpected(std::move(target.error()));
  // Only success matters here; the string in the result is not used.
  if (std::expected<std::string, system::ServiceError> checked = check_socket_target(context, target->host, target->port);
      !checked) {
    return std::unexpected(std::move(checked.error()));
  }
  std::expected<system::QuotaReservation, system::ServiceError> unit =
      system::reserve_one(*context.ledger, system::kNetSockets, system::kNetSocketsLimit, system::kNetSocketsRefusal);
  if (!unit) return std::unexpected(std::move(unit.error()));
  return std::make_unique<ConnectOperation>(std::move(target->host), target->port, std::move(*unit),
                                            std::move(resolver));
}

}  // namespace qel_core::net
