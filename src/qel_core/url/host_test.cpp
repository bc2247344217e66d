/*
 * Drives parse_host with two tables: rows that must give a host kind and an exact serialization,
 * and rows that must give one exact error. Each row runs as a separate parameterized test, so a
 * failing row does not stop the others. The two plain tests at the end call ends_in_a_number and
 * domain_to_ascii directly, to reach edge cases and the strict mode that parse_host's own
 * parameters do not offer.
 */
#include "qel_core/url/host.h"

#include <string>

#include <gtest/gtest.h>

namespace qel_core::url {
namespace {

// The input is a C string, so a raw NUL byte would cut it short; a row that needs one has to write
// it percent-encoded.
struct HostCase {
  const char* input;
  bool is_opaque;
  HostKind kind;
  const char* serialized;
};

class HostParses : public testing::TestWithParam<HostCase> {};

TEST_P(HostParses, ToItsKindAndSerialization) {
  const HostCase& c = GetParam();
  // Starts non-empty on purpose: the comparison below then fails if parse_host appends to the
  // string instead of replacing what it held.
  std::string out = "left over";
  auto kind = parse_host(c.input, c.is_opaque, out);
  // Ends the test on an error, because the next line dereferences the result. The streamed
  // message, with its call to error(), is evaluated only when the assertion fails.
  ASSERT_TRUE(kind.has_value()) << c.input << ": " << url_error_name(kind.error());
  EXPECT_EQ(*kind, c.kind) << c.input;
  EXPECT_EQ(out, c.serialized) << c.input;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostParses,
    testing::Values(
        // Domains are lower-cased; a percent-encoded byte is decoded first.
        HostCase{"EXAMPLE.com", false, HostKind::domain, "example.com"},
        HostCase{"ex%41mple.com", false, HostKind::domain, "example.com"},
        HostCase{"b\xC3\xBC" "cher.de", false, HostKind::domain, "xn--bcher-kva.de"},
        // IPv4: every number form of the IPv4 parser.
        HostCase{"192.168.0.1", false, HostKind::ipv4, "192.168.0.1"},
        HostCase{"0xC0.0250.0.1", false, HostKind::ipv4, "192.168.0.1"},
        HostCase{"3232235521", false, HostKind::ipv4, "192.168.0.1"},
        HostCase{"192.11010049", false, HostKind::ipv4, "192.168.0.1"},
        HostCase{"192.168.1", false, HostKind::ipv4, "192.168.0.1"},
        HostCase{"0x", false, HostKind::ipv4, "0.0.0.0"},
        HostCase{"1.2.3.4.", false, HostKind::ipv4, "1.2.3.4"},
        HostCase{"0xffffffff", false, HostKind::ipv4, "255.255.255.255"},
        // A last label that is not a number keeps the host a domain.
        HostCase{"1.2.3.four", false, HostKind::domain, "1.2.3.four"},
        // IPv6: the longest run of zero pieces is compressed, the first one
        // on a tie, and a single zero piece is not.
        HostCase{"[0:0:0:0:0:0:0:1]", false, HostKind::ipv6, "[::1]"},
        HostCase{"[1:0:0:2:0:0:0:3]", false, HostKind::ipv6, "[1:0:0:2::3]"},
        HostCase{"[1:0:0:2:0:0:3:4]", false, HostKind::ipv6, "[1::2:0:0:3:4]"},
        HostCase{"[1:0:2:3:4:5:6:7]", false, HostKind::ipv6, "[1:0:2:3:4:5:6:7]"},
        HostCase{"[::FFFF:192.168.0.1]", false, HostKind::ipv6, "[::ffff:c0a8:1]"},
        HostCase{"[::]", false, HostKind::ipv6, "[::]"},
        HostCase{"[0001:002:03:4::]", false, HostKind::ipv6, "[1:2:3:4::]"},
        // Opaque hosts keep case and percent-encode C0 controls and
        // non-ASCII bytes only.
        HostCase{"Ex%41mple", true, HostKind::opaque, "Ex%41mple"},
        HostCase{"h\xC3\xA9", true, HostKind::opaque, "h%C3%A9"},
        HostCase{"[::1]", true, HostKind::ipv6, "[::1]"}));

struct FailureCase {
  const char* input;
  bool is_opaque;
  UrlError error;
};

class HostFails : public testing::TestWithParam<FailureCase> {};

// Compares the exact error, not just the failure, so an input rejected for another reason still
// fails. The output string appears only in the message; its content after an error is not checked.
TEST_P(HostFails, WithTheStandardsError) {
  const FailureCase& c = GetParam();
  std::string out;
  auto kind = parse_host(c.input, c.is_opaque, out);
  ASSERT_FALSE(kind.has_value()) << c.input << " gave " << out;
  EXPECT_EQ(kind.error(), c.error) << c.input << ": " << url_error_name(kind.error());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostFails,
    testing::Values(
        FailureCase{"exa mple", false, UrlError::domain_invalid_code_point},
        FailureCase{"exa%20mple", false, UrlError::domain_invalid_code_point},
        FailureCase{"a<b", false, UrlError::domain_invalid_code_point},
        FailureCase{"a%25b", false, UrlError::domain_invalid_code_point},
        FailureCase{"a^b", true, UrlError::host_invalid_code_point},
        FailureCase{"a b", true, UrlError::host_invalid_code_point},
        FailureCase{"%00", false, UrlError::domain_invalid_code_point},
        FailureCase{"\xEF\xBF\xBD", false, UrlError::domain_to_ascii},
        // Ill-formed UTF-8 after percent-decoding becomes U+FFFD, which
        // UTS #46 disallows.
        FailureCase{"%FF.com", false, UrlError::domain_to_ascii},
        FailureCase{"1.2.3.4.5", false, UrlError::ipv4_too_many_parts},
        FailureCase{"1.2.3.09", false, UrlError::ipv4_non_numeric_part},
        FailureCase{"256.0.0.1", false, UrlError::ipv4_out_of_range_part},
        FailureCase{"1.2.3.256", false, UrlError::ipv4_out_of_range_part},
        FailureCase{"4294967296", false, UrlError::ipv4_out_of_range_part},
        FailureCase{"99999999999999999999", false, UrlError::ipv4_out_of_range_part},
        FailureCase{"[::1", false, UrlError::ipv6_unclosed},
        FailureCase{"[", false, UrlError::ipv6_unclosed},
        FailureCase{"[:1]", false, UrlError::ipv6_invalid_compression},
        FailureCase{"[1:2:3:4:5:6:7:8:9]", false, UrlError::ipv6_too_many_pieces},
        FailureCase{"[1::2::3]", false, UrlError::ipv6_multiple_compression},
        FailureCase{"[1:2:3:4:5:6:7]", false, UrlError::ipv6_too_few_pieces},
        FailureCase{"[12345::]", false, UrlError::ipv6_invalid_code_point},
        FailureCase{"[1:]", false, UrlError::ipv6_invalid_code_point},
        FailureCase{"[::1.2.3]", false, UrlError::ipv4_in_ipv6_too_few_parts},
        FailureCase{"[::1.2.3.256]", false, UrlError::ipv4_in_ipv6_out_of_range_part},
        FailureCase{"[::1.2.3.04]", false, UrlError::ipv4_in_ipv6_invalid_code_point},
        FailureCase{"[1:2:3:4:5:6:7:1.2.3.4]", false, UrlError::ipv4_in_ipv6_too_many_pieces}));

TEST(EndsInANumber, LooksAtTheLastLabelOnly) {
  EXPECT_TRUE(ends_in_a_number("a.1"));
  // One trailing dot is ignored, so the label looked at is "0x1F".
  EXPECT_TRUE(ends_in_a_number("a.0x1F."));
  // A bare "0x" counts as a number, in line with the "0x" row above that parses to 0.0.0.0.
  EXPECT_TRUE(ends_in_a_number("a.0x"));
  EXPECT_FALSE(ends_in_a_number("1.a"));
  EXPECT_FALSE(ends_in_a_number("a.0xg"));
  // Both labels are empty here; dropping the last still leaves an empty one, which is not a
  // number.
  EXPECT_FALSE(ends_in_a_number("."));
  EXPECT_FALSE(ends_in_a_number("a.1b"));
}

TEST(DomainToAscii, BeStrictRunsUts46EvenOnAscii) {
  std::string out;
  // With beStrict, the hyphen, DNS length, STD3 and Punycode checks apply.
  EXPECT_TRUE(domain_to_ascii("-x", false, out).has_value());
  EXPECT_FALSE(domain_to_ascii("-x", true, out).has_value());
  EXPECT_FALSE(domain_to_ascii("xn--a", true, out).has_value());
  EXPECT_FALSE(domain_to_ascii("a_b", true, out).has_value());
  // A label may have at most 63 bytes in DNS, so 64 is the shortest that is too long. The next
  // line shows that the limit holds in strict mode only.
  EXPECT_FALSE(domain_to_ascii(std::string(64, 'a') + ".com", true, out).has_value());
  EXPECT_TRUE(domain_to_ascii(std::string(64, 'a') + ".com", false, out).has_value());
  // The string has been through all the calls above, so the exact comparison also shows that
  // nothing of them remains in it.
  ASSERT_TRUE(domain_to_ascii("EXAMPLE.com", true, out).has_value());
  EXPECT_EQ(out, "example.com");
}

}  // namespace
}  // namespace qel_core::url
