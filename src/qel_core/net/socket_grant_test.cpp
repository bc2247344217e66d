/*
 * Checks how a raw TCP target is labelled, matched against the grants and refused. The label and
 * matching tests run hosts and ports through the two functions, with scopes built from manifest
 * JSON or left at their default, which grants everything. The last two go through a whole service
 * context, where the grants answer first and the network gate, here a lambda that records the
 * labels it is given, is asked only after they allow the target.
 */
#include "qel_core/net/socket_grant.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qel_core/access/grants_test_support.h"

namespace qel_core::net {
namespace {

using access::testing::scope_of;

TEST(SocketTargetLabel, BracketsIPv6AndLowersTheHost) {
  struct Case {
    std::string_view host;
    std::uint16_t port;
    std::string_view text;
  };
  // Lowering touches ASCII capitals only: in the fifth row "E" becomes "e" while the two bytes
  // above 0x7F come out as they went in.
  const Case cases[] = {
      {"::1", 8080, "[::1]:8080"},
      {"[::1]", 8080, "[::1]:8080"},
      {"LocalHost", 80, "localhost:80"},
      {"", 80, ":80"},
      {"Ex\xC3\x89.com", 1, "ex\xC3\x89.com:1"},
      // The label shows the host as given: its trailing dot stays.
      {"EXAMPLE.com.", 80, "example.com.:80"},
  };
  for (const Case& c : cases) EXPECT_EQ(socket_target_label(c.host, c.port), c.text) << c.host;
}

TEST(SocketTargetGranted, MatchesTheStoredEntriesExactly) {
  const access::GrantScope scope =
      scope_of(R"({"network": {"sockets": ["example.com:443", "[::1]:5000", "127.0.0.1:7000"]}})");
  struct Case {
    std::string_view host;
    std::uint16_t port;
    bool granted;
  };
  // The host is normalised before the comparison, so "EXAMPLE.com." with 443 becomes "example.com"
  // and meets the first entry. The comparison is then of the whole name: neither a subdomain nor a
  // shorter name matches, and the port must agree too.
  const Case cases[] = {
      {"EXAMPLE.com.", 443, true},
      {"example.com..", 443, true},
      {"EXAMPLE.com.", 80, false},
      {"[::1]", 5000, true},
      {"::1", 5000, true},
      {"[::1]", 5001, false},
      // Half a bracket pair is not an address in brackets.
      {"[::1", 5000, false},
      {"::1]", 5000, false},
      {"127.0.0.1", 7000, true},
      {"sub.example.com", 443, false},
      {"example.co", 443, false},
      {"", 443, false},
  };
  for (const Case& c : cases) EXPECT_EQ(socket_target_granted(scope, c.host, c.port), c.granted) << c.host << ":" << c.port;
}

TEST(SocketTargetGranted, RefusesUnusableHostsEvenUnderFullGrants) {
  const access::GrantScope everything;
  // The length is passed because a plain C string would end at the NUL and leave just "a", which
  // is a usable host.
  const std::string with_nul("a\0b", 3);
  for (std::string_view host : {std::string_view(""), std::string_view("a@b"), std::string_view("a/b"),
                                std::string_view("a?b"), std::string_view("a#b"), std::string_view(with_nul)}) {
    EXPECT_FALSE(socket_target_granted(everything, host, 80)) << host;
  }
  EXPECT_FALSE(socket_target_granted(everything, "example.com", 0));
  EXPECT_TRUE(socket_target_granted(everything, "example.com", 1));
}

TEST(SocketTargetGranted, EverySetMustListTheTarget) {
  constexpr std::string_view kBoth = R"({"network": {"sockets": ["a.test:1", "b.test:2"]}})";
  constexpr std::string_view kOnlyA = R"({"network": {"sockets": ["a.test:1"]}})";
  EXPECT_TRUE(socket_target_granted(scope_of(kBoth), "b.test", 2));
  // The sets narrow each other: "b.test:2" is in the first set but not in the second, so it is
  // refused, and the swapped order below gives the same answer.
  EXPECT_FALSE(socket_target_granted(scope_of(kBoth, kOnlyA), "b.test", 2));
  EXPECT_TRUE(socket_target_granted(scope_of(kBoth, kOnlyA), "a.test", 1));
  EXPECT_FALSE(socket_target_granted(scope_of(kOnlyA, kBoth), "b.test", 2));
}

TEST(CheckSocketTarget, RefusesWithTheLabelAndAsksTheGateOnlyAfterTheGrants) {
  element::ServiceContext context;
  context.capabilities =
      access::share_grants(access::testing::read_capabilities_text(R"({"network": {"sockets": ["[::1]:5000"]}})"));
  std::vector<std::string> asked;
  // The gate's lambda holds this by reference, so setting it later in the test turns the same gate
  // from letting targets through to refusing them.
  std::optional<system::ServiceError> gate_error;
  context.network_gate = std::make_shared<const std::function<std::expected<void, system::ServiceError>(std::string_view)>>(
      [&](std::string_view label) -> std::expected<void, system::ServiceError> {
        asked.emplace_back(label);
        if (gate_error) return std::unexpected(*gate_error);
        return {};
      });

  std::expected<std::string, system::ServiceError> refused = check_socket_target(context, "EXAMPLE.com.", 80);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().message,
            "a socket to `example.com.:80` is not granted; add \"example.com.:80\" to capabilities.network.sockets");
  EXPECT_EQ(refused.error().error_class, system::ErrorKind::Error);
  // Compared as a vector, so the order of the pairs counts as well as their content.
  const std::vector<std::pair<std::string, std::string>> props = {
      {"code", "ERR_ACCESS_DENIED"}, {"permission", "network"}, {"resource", "example.com.:80"}};
  EXPECT_EQ(refused.error().props, props);
  EXPECT_TRUE(asked.empty());

  EXPECT_EQ(check_socket_target(context, "::1", 5000), "[::1]:5000");
  EXPECT_EQ(asked, std::vector<std::string>{"[::1]:5000"});

  // The class and the extra pair differ from those of a refusal by the grants, so the equality
  // below shows that the gate's error was not rewritten.
  gate_error = system::ServiceError{"held back", system::ErrorKind::RangeError, {{"code", "EGATE"}, {"why", "test"}}};
  std::expected<std::string, system::ServiceError> gated = check_socket_target(context, "[::1]", 5000);
  ASSERT_FALSE(gated.has_value());
  EXPECT_EQ(gated.error(), *gate_error);
}

TEST(CheckSocketTarget, UnrestrictedRuntimesStillRefuseUnusableHosts) {
  element::ServiceContext context;
  EXPECT_EQ(check_socket_target(context, "Local.Test", 9), "local.test:9");
  std::expected<std::string, system::ServiceError> refused = check_socket_target(context, "user@host", 9);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error().prop("resource"), "user@host:9");
}

}  // namespace
}  // namespace qel_core::net
