/*
 * Checks how a script's connect options are decoded and how a connection attempt is admitted. The
 * decoding test feeds JSON texts through Options and compares the whole error message, then tries
 * one accepted value. The admission test calls start_connect repeatedly on one context and reads
 * the ledger between calls, to see that the grant is checked first and that an operation holds its
 * unit until it is destroyed.
 */
#include "qel_core/net/connect_call.h"

#include <gtest/gtest.h>

#include <vector>

#include "qel_core/access/grants_test_support.h"
#include "qel_core/element/json_host.h"
#include "qel_util/json.h"

namespace qel_core::net {
namespace {

// The script's options as a JSON value.
struct Options {
  // Declared before input, whose initializer pushes the parsed value into this host.
  element::JsonHost host;
  decode::Input input;
  explicit Options(std::string_view json) : input{host, element::push_node(host, *qel_util::json::parse(json))} {}
};

TEST(DecodeConnectOptions, NamesTheFirstBadOption) {
  struct Case {
    std::string_view json;
    std::string_view detail;  // after "connect: `options`: "
  };
  // A null member counts as missing, while a wrong type is quoted back. 80.5, -1 and 65536 are
  // numbers that do not fit, 65536 being one past the largest, but the text "80" fails as no
  // number at all.
  const Case cases[] = {
      {"5", "expected an object, got 5"},
      {"null", "expected an object, got null"},
      {R"({"port": 80})", "`host` is missing"},
      {R"({"host": null, "port": 80})", "`host` is missing"},
      {R"({"host": 5, "port": 80})", "`host`: expected a string, got 5"},
      {R"({"host": "h"})", "`port` is missing"},
      {R"({"host": "h", "port": null})", "`port` is missing"},
      {R"({"host": "h", "port": 80.5})", "`port`: expected an integer that fits u16, got 80.5"},
      {R"({"host": "h", "port": -1})", "`port`: expected an integer that fits u16, got -1"},
      {R"({"host": "h", "port": 65536})", "`port`: expected an integer that fits u16, got 65536"},
      {R"({"host": "h", "port": "80"})", "`port`: expected a number, got \"80\""},
  };
  for (const Case& c : cases) {
    Options options(c.json);
    std::expected<ConnectTarget, system::ServiceError> decoded = decode_connect_options(options.input);
    ASSERT_FALSE(decoded.has_value()) << c.json;
    EXPECT_EQ(decoded.error().message, "connect: `options`: " + std::string(c.detail)) << c.json;
    EXPECT_EQ(decoded.error().error_class, system::ErrorKind::TypeError) << c.json;
  }
  // 65535 is the largest port that fits; the host keeps its case and its final dot, and the tls
  // member does not hinder decoding.
  Options good(R"({"host": "Example.COM.", "port": 65535, "tls": true})");
  EXPECT_EQ(decode_connect_options(good.input), (ConnectTarget{"Example.COM.", 65535}));
}

TEST(StartConnect, ChecksTheGrantBeforeTakingAUnitAndHoldsAtMostThirtyTwo) {
  element::ServiceContext context;
  context.capabilities =
      access::share_grants(access::testing::read_capabilities_text(R"({"network": {"sockets": ["127.0.0.1:9"]}})"));
  const auto used = [&] { return context.ledger->used(system::kNetSockets); };

  Options refused(R"({"host": "127.0.0.1", "port": 10})");
  auto denied = start_connect(context, refused.input);
  ASSERT_FALSE(denied.has_value());
  EXPECT_EQ(denied.error().code(), "ERR_ACCESS_DENIED");
  EXPECT_EQ(used(), 0u);

  Options granted(R"({"host": "127.0.0.1", "port": 9})");
  // Keeps the operations alive, since destroying one gives its unit back.
  std::vector<std::unique_ptr<ConnectOperation>> open;
  for (int i = 0; i < 32; ++i) {
    auto op = start_connect(context, granted.input);
    ASSERT_TRUE(op.has_value()) << i << ": " << op.error().message;
    open.push_back(std::move(*op));
  }
  EXPECT_EQ(used(), 32u);
  // The 33rd attempt is refused and leaves the count at 32, so a refusal takes no unit.
  auto over = start_connect(context, granted.input);
  ASSERT_FALSE(over.has_value());
  EXPECT_EQ(over.error().message, "At most 32 concurrent sockets are allowed per VM");
  EXPECT_EQ(over.error().code(), "ERR_QEL_QUOTA_EXCEEDED");
  EXPECT_EQ(used(), 32u);

  open.pop_back();
  EXPECT_EQ(used(), 31u);
  EXPECT_TRUE(start_connect(context, granted.input).has_value());
}

}  // namespace
}  // namespace qel_core::net
