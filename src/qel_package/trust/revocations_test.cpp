/*
 * Checks revocation lists and the two record readers behind them. Fixture lists go through
 * check_revocations and verified_revocations against chosen roots, while hand-written JSON goes
 * straight to read_revocations_body and read_signed, where no key is involved. Expected errors are
 * mostly compared as whole texts, column numbers included, so a change of wording, field order or
 * reading position shows up here.
 */
#include "qel_package/trust/revocations.h"

#include <gtest/gtest.h>

#include "qel_package/trust/trust_fixtures.h"
#include "qel_util/base64.h"

namespace qel_package::trust {
namespace {

namespace fx = fixtures;
using Kind = PackageError::Kind;

TEST(RevocationListTest, TheGoodListAnswersItsBodyAndRoot) {
  // root_b comes first although root_a signed the list, so the match has to go by key id and not
  // by position.
  const std::vector<PublicKey> roots = {fx::key("root_b"), fx::key("root_a")};
  auto verified = verified_revocations(roots, fx::list("good"));
  ASSERT_TRUE(verified);
  EXPECT_EQ(verified->root, fx::key("root_a"));
  EXPECT_EQ(verified->body.format, "qel-revocations-v1");
  EXPECT_EQ(verified->body.sequence, 7u);
  EXPECT_EQ(verified->body.issued_at, 1767225600u);
  EXPECT_EQ(verified->body.keys, (std::set<std::string>{fx::pairs("key_ids.txt")["release"], "00000000000000ff"}));
  EXPECT_EQ(verified->body.packages,
            std::set<std::string>{"36108866d4c4a33d6c665ef11d78aeb470cfce5ac3da202b0fb00bfae08d3bff"});

  auto by_b = verified_revocations(roots, fx::list("root_b"));
  ASSERT_TRUE(by_b);
  EXPECT_EQ(by_b->root, fx::key("root_b"));
  EXPECT_FALSE(verified_revocations(roots, std::nullopt));
}

TEST(RevocationListTest, ARepeatedKeyIdCountsOnce) {
  const std::vector<PublicKey> roots = {fx::key("root_a")};
  auto verified = verified_revocations(roots, fx::list("repeated_id"));
  ASSERT_TRUE(verified);
  EXPECT_EQ(verified->body.keys, std::set<std::string>{fx::pairs("key_ids.txt")["release"]});
}

// Each bad list fails at its step, and then counts as absent.
TEST(RevocationListTest, BadListsCountAsAbsent) {
  const std::vector<PublicKey> roots = {fx::key("root_a")};
  const std::string id_a = fx::pairs("key_ids.txt")["root_a"];
  std::string upper = id_a;
  // std::toupper needs a value that fits unsigned char; a negative char passed directly would be
  // undefined behaviour.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The kind tells at which step a list stopped: UntrustedSigner before anything is decoded,
  // BadSignature after decoding, and Invalid for `extra_member` only once its signature has
  // verified.
  struct Case {
    std::string list;
    Kind kind;
    std::string message;
  } cases[] = {
      {"no_domain", Kind::BadSignature, "the signature does not verify"},
      {"certificate_domain", Kind::BadSignature, "the signature does not verify"},
      {"non_canonical_s", Kind::BadSignature, "the signature does not verify"},
      {"upper_signer", Kind::UntrustedSigner, "signed by key `" + upper + "`, which is not trusted"},
      {"root_b", Kind::UntrustedSigner, "signed by key `" + fx::pairs("key_ids.txt")["root_b"] + "`, which is not trusted"},
      {"extra_member", Kind::Invalid,
       "not a valid qel package: signed body: unknown field `comment`, expected one of `format`, `sequence`, `issuedAt`, `keys`, `packages` "
       "at line 1 column 184"},
  };
  for (const Case& c : cases) {
    auto checked = check_revocations(roots, fx::list(c.list));
    ASSERT_FALSE(checked) << c.list;
    EXPECT_EQ(checked.error().kind, c.kind) << c.list;
    EXPECT_EQ(checked.error().to_string(), c.message) << c.list;
    EXPECT_FALSE(verified_revocations(roots, fx::list(c.list))) << c.list;
  }
}

TEST(RevocationListTest, AChangedBodyOrSignatureFails) {
  const std::vector<PublicKey> roots = {fx::key("root_a")};
  const Signed good = fx::list("good");
  auto body = *qel_util::base64::decode_strict(good.body);
  auto signature = *qel_util::base64::decode_strict(good.signature);

  Signed changed_body = good;
  // One bit is flipped in the decoded bytes, which are then encoded again, so the Base64 stays
  // well formed and the failure has to come from the verification.
  body[10] ^= 0x01;
  changed_body.body = qel_util::base64::encode(body);
  Signed changed_signature = good;
  // An Ed25519 signature is 64 bytes, R and then S with 32 each, so byte 40 lies in S.
  signature[40] ^= 0x01;
  changed_signature.signature = qel_util::base64::encode(signature);
  Signed short_signature = good;
  // 63 bytes still encode as valid Base64, so the wrong length passes the decoding and must be
  // reported as BadSignature, not as Invalid.
  short_signature.signature = qel_util::base64::encode(std::span(signature).first(63));
  for (const Signed& list : {changed_body, changed_signature, short_signature}) {
    auto checked = check_revocations(roots, list);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().kind, Kind::BadSignature);
  }

  Signed body_not_base64 = good;
  // Padded Base64 has a length that is a multiple of four; dropping the last character breaks
  // that.
  body_not_base64.body.pop_back();
  EXPECT_EQ(check_revocations(roots, body_not_base64).error().to_string(), "not a valid qel package: signed body: Invalid padding");
  Signed signature_not_base64 = good;
  // `-` has character code 45 and belongs to the URL-safe Base64 alphabet, not to the standard
  // one. Offsets count from 0, so index 3 is reported as offset 3.
  signature_not_base64.signature[3] = '-';
  EXPECT_EQ(check_revocations(roots, signature_not_base64).error().to_string(),
            "not a valid qel package: signature: Invalid symbol 45, offset 3.");
}

TEST(RevocationsBodyTest, ReadsBothFormsAndRefusesTheRest) {
  auto array = read_revocations_body(" [\"f\", 1, 2, [\"k\", \"k\"], []]\n");
  ASSERT_TRUE(array) << array.error().message;
  EXPECT_EQ(array->format, "f");
  EXPECT_EQ(array->issued_at, 2u);
  EXPECT_EQ(array->keys.size(), 1u);
  // 18446744073709551615 is 2^64 - 1, the largest uint64_t; a case below uses one more and is out
  // of range.
  auto largest = read_revocations_body(
      R"({"format":"","sequence":18446744073709551615,"issuedAt":0,"keys":[],"packages":[]})");
  ASSERT_TRUE(largest) << largest.error().message;
  EXPECT_EQ(largest->sequence, UINT64_MAX);

  // Columns count from 1. In the out-of-range case the number starts at column 10 and has 20
  // digits, so the error stands at its last digit, column 29. The `format` text lacks its closing
  // brace on purpose of the order it pins: the repeated name is refused before the end of the text
  // matters. Too few array elements are an invalid length, while a sixth one counts as trailing
  // characters.
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {R"({"format":"","sequence":1,"issuedAt":0,"keys":[]})", "missing field `packages` at line 1 column 49"},
      {R"({"format":"","format":"")", "duplicate field `format` at line 1 column 22"},
      {R"(["f", 1, 2])", "invalid length 3, expected struct RevocationsBody with 5 elements at line 1 column 11"},
      {R"(["f", 1, 2, [], [], 6])", "trailing characters at line 1 column 20"},
      {R"("f")", "invalid type: string \"f\", expected struct RevocationsBody at line 1 column 0"},
      {R"(["f", -1, 2, [], []])", "invalid value: integer `-1`, expected u64 at line 1 column 8"},
      {R"(["f", 1, 2.5, [], []])", "invalid type: floating point `2.5`, expected u64 at line 1 column 9"},
      {R"(["f", 1, 2, ["k", 3], []])", "invalid type: integer `3`, expected a string at line 1 column 18"},
      {R"(["f", 1, 18446744073709551616, [], []])", "number out of range at line 1 column 29"},
      {R"(["f", 1, 2, [], []] x)", "trailing characters at line 1 column 21"},
  };
  for (const Case& c : cases) {
    auto body = read_revocations_body(c.text);
    ASSERT_FALSE(body) << c.text;
    EXPECT_EQ(body.error().message, c.message) << c.text;
  }
}

TEST(SignedTest, ReadsBothFormsAndRefusesOtherMembers) {
  // read_signed takes one value and leaves the check for trailing text to its caller, so finish is
  // not called here.
  qel_util::record::RecordReader array_reader(R"(["b", "s", "g"])");
  auto array = read_signed(array_reader);
  ASSERT_TRUE(array) << array.error().message;
  EXPECT_EQ(*array, (Signed{"b", "s", "g"}));

  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {R"({"body":"b","signer":"s","signature":"g","note":1})",
       "unknown field `note`, expected one of `body`, `signer`, `signature` at line 1 column 48"},
      {R"({"body":"b","signature":"g"})", "missing field `signer` at line 1 column 28"},
      {R"({"body":"b","body":"b"})", "duplicate field `body` at line 1 column 19"},
      {R"(["b", "s"])", "invalid length 2, expected struct Signed with 3 elements at line 1 column 10"},
      {R"(true)", "invalid type: boolean `true`, expected struct Signed at line 1 column 0"},
      {R"({"body":1})", "invalid type: integer `1`, expected a string at line 1 column 8"},
  };
  for (const Case& c : cases) {
    qel_util::record::RecordReader reader(c.text);
    auto read = read_signed(reader);
    ASSERT_FALSE(read) << c.text;
    EXPECT_EQ(read.error().message, c.message) << c.text;
  }
}

}  // namespace
}  // namespace qel_package::trust
