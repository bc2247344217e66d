/*
 * Decides whether a socket target, a host and a port, is allowed, and names it for messages.
 * `check_socket_target` builds the label, asks the capabilities, then the network gate if one is
 * set, and returns the label only when neither refuses.
 */
#include "qel_core/net/socket_grant.h"

#include <algorithm>

#include <fmt/format.h>

#include "qel_core/url/code_points.h"

namespace qel_core::net {

std::string socket_target_label(std::string_view host, std::uint16_t port) {
  const std::string lower = url::ascii_lowercase(host);
  // A bare IPv6 address gets brackets to set its colons apart from the port's: `::1` and 80 give
  // `[::1]:80`.
  if (lower.find(':') != std::string::npos && !lower.starts_with('[')) return fmt::format("[{}]:{}", lower, port);
  return fmt::format("{}:{}", lower, port);
}

std::optional<std::string> socket_grant_host(std::string_view host) {
  // The length of 5 is given because the list ends in a NUL, which a plain literal would drop.
  if (host.empty() || host.find_first_of(std::string_view("/?#@\0", 5)) != std::string_view::npos) {
    return std::nullopt;
  }
  std::string normal = url::ascii_lowercase(host);
  // `[::1]` becomes `::1` here, and the loop below makes `example.com` of `Example.COM.`.
  if (normal.size() > 1 && normal.front() == '[' && normal.back() == ']') normal = normal.substr(1, normal.size() - 2);
  while (normal.ends_with('.')) normal.pop_back();
  return normal;
}

namespace {

bool set_lists(const access::Capabilities& set, std::string_view host, std::uint16_t port) {
  if (access::grants_everything(set)) return true;
  // The entry's host is compared as it stands, so it matches only when already in the form
  // `socket_grant_host` gives.
  return std::ranges::any_of(set.network.sockets,
                             [&](const access::SocketGrant& entry) { return entry.port == port && entry.host == host; });
}

}  // namespace

bool socket_target_granted(const access::GrantScope& scope, std::string_view host, std::uint16_t port) {
  const std::optional<std::string> normal = socket_grant_host(host);
  if (!normal || port == 0) return false;
  // With a second capability set, both have to allow the target.
  return set_lists(scope.main, *normal, port) && (!scope.second || set_lists(*scope.second, *normal, port));
}

std::expected<std::string, system::ServiceError> check_socket_target(const element::ServiceContext& context,
                                                                     std::string_view host, std::uint16_t port) {
  std::string label = socket_target_label(host, port);
  // Without capabilities in the context, a host that can be normalized and a port other than 0 are
  // enough.
  const bool granted =
      context.capabilities ? socket_target_granted(*context.capabilities, host, port) : socket_grant_host(host) && port;
  if (!granted) {
    return std::unexpected(
        system::access_denied_error(fmt::format(fmt::runtime(kSocketNotGranted), label, label), "network", label));
  }
  // The gate comes last and is not asked about a target the grant refused.
  if (context.network_gate && *context.network_gate) {
    if (std::expected<void, system::ServiceError> passed = (*context.network_gate)(label); !passed) {
      return std::unexpected(std::move(passed.error()));
    }
  }
  return label;
}

}  // namespace qel_core::net
