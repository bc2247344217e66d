/*
 * Checks parsing, key ids, signing messages and verification, partly against results from outside
 * this code. The Ed25519 test calls the key's own `verify` directly, so a failure there lies below
 * the signing message. The last test joins the layers: it decodes a list's body and signature,
 * lets `verify_signed` build the message and compares the verdict with the recorded one.
 */
#include "qel_package/trust/keys.h"

#include <gtest/gtest.h>

#include <sstream>

#include "qel_package/trust/trust_fixtures.h"
#include "qel_util/base64.h"

namespace qel_package::trust {
namespace {

namespace fx = fixtures;

TEST(PublicKeyTest, TextWithWhiteSpaceAroundParsesLikeTheBareText) {
  const std::string text = fx::read("root_a.key");
  // Without a line break in the fixture, the first parse would not exercise trimming at all.
  ASSERT_NE(text.find('\n'), std::string::npos);
  auto spaced = parse_public_key(text);
  ASSERT_TRUE(spaced) << spaced.error().to_string();
  // Encoding the parsed bytes gives text with no white space, so the second parse takes the path
  // where trimming has nothing to remove.
  const std::string bare = qel_util::base64::encode(spaced->bytes());
  auto plain = parse_public_key(bare);
  ASSERT_TRUE(plain);
  EXPECT_EQ(*plain, *spaced);
  // Unicode white space too: NO-BREAK SPACE and IDEOGRAPHIC SPACE.
  EXPECT_TRUE(parse_public_key("\u00a0" + bare + "\u3000"));
}

TEST(PublicKeyTest, RefusalsSayWhy) {
  const std::string bare = qel_util::base64::encode(fx::key("root_a").bytes());
  // Each message names the first step that refused: Base64, then length, then the curve point.
  // Cutting the 44 characters to 43 drops the single padding sign. The star is ASCII 42 and the
  // inserted space ASCII 32, which shows that white space is accepted around the text but not
  // within it.
  struct Case {
    std::string text;
    std::string message;
  } cases[] = {
      {fx::read("long.key"), "key: a public key must be 32 bytes"},
      {qel_util::base64::encode(std::vector<uint8_t>(31, 1)), "key: a public key must be 32 bytes"},
      {bare.substr(0, 43), "key: a public key is not base64: Invalid padding"},
      {bare.substr(0, 20) + "*" + bare.substr(21), "key: a public key is not base64: Invalid symbol 42, offset 20."},
      {bare.substr(0, 20) + " " + bare.substr(20), "key: a public key is not base64: Invalid symbol 32, offset 20."},
      {"", "key: a public key must be 32 bytes"},
      {fx::read("not_a_point.key"), "key: not an Ed25519 public key: signature error"},
      // y = p: a y that is not reduced below p.
      {qel_util::base64::encode(fx::from_hex("edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f")),
       "key: not an Ed25519 public key: signature error"},
  };
  for (const Case& c : cases) {
    auto parsed = parse_public_key(c.text);
    ASSERT_FALSE(parsed) << c.text;
    EXPECT_EQ(parsed.error().kind, PackageError::Kind::Key);
    EXPECT_EQ(parsed.error().to_string(), c.message) << c.text;
  }
}

// The key ids that Python's hashlib.sha256(key).hexdigest()[:16] gave.
TEST(PublicKeyTest, KeyIdsAreTheDigestsFirstEightBytesInLowerCaseHex) {
  const auto expected = fx::pairs("key_ids.txt");
  ASSERT_EQ(expected.size(), 3u);
  for (const auto& [name, id] : expected) {
    const std::string computed = key_id(fx::key(name));
    EXPECT_EQ(computed, id) << name;
    EXPECT_EQ(computed.size(), 16u);
    EXPECT_EQ(computed.find_first_not_of("0123456789abcdef"), std::string::npos) << computed;
  }
  // Leading zeros are kept, 0x0f giving `0f`; the fixed length of 16 digits for a key id depends
  // on that.
  EXPECT_EQ(hex_lower(std::vector<uint8_t>{0x00, 0x0f, 0xa0, 0xff}), "000fa0ff");
}

struct RfcVector {
  std::string name;
  std::vector<uint8_t> key, message, signature;
};

std::vector<RfcVector> rfc_vectors() {
  std::vector<RfcVector> out;
  std::istringstream lines(fx::read("rfc8032.txt"));
  std::string name, key, message, signature;
  // Fields are split at white space, so an empty message needs a visible token in the file; a
  // blank field would be skipped and the signature read as the message.
  while (lines >> name >> key >> message >> signature) {
    out.push_back({name, fx::from_hex(key), fx::from_hex(message), fx::from_hex(signature)});
  }
  return out;
}

std::optional<qel_util::crypto::Ed25519PublicKey> rfc_key(const std::vector<uint8_t>& bytes) {
  qel_util::crypto::Ed25519PublicKey::Bytes raw{};
  // Copies without a length check, so `bytes` must hold at most 32 bytes; a shorter input would
  // leave zeros at the end.
  std::copy(bytes.begin(), bytes.end(), raw.begin());
  return qel_util::crypto::Ed25519PublicKey::decode(raw);
}

// RFC 8032 section 7.1, tests 1 to 3; one byte changed in the signature,
// the message or the key makes each fail.
TEST(Ed25519Test, RfcVectorsVerifyAndAnyChangedByteFails) {
  const std::vector<RfcVector> vectors = rfc_vectors();
  ASSERT_EQ(vectors.size(), 3u);
  for (const RfcVector& v : vectors) {
    auto key = rfc_key(v.key);
    ASSERT_TRUE(key) << v.name;
    EXPECT_TRUE(key->verify(v.message, v.signature)) << v.name;
    // The first and last byte of each 32-byte half of the signature, so that a change in either
    // half is seen to matter.
    for (size_t at : {size_t{0}, size_t{31}, size_t{32}, size_t{63}}) {
      std::vector<uint8_t> signature = v.signature;
      signature[at] ^= 0x01;
      EXPECT_FALSE(key->verify(v.message, signature)) << v.name << " signature byte " << at;
    }
    std::vector<uint8_t> message = v.message;
    // An empty message has no byte to flip, so it is changed by adding one.
    if (message.empty()) {
      message.push_back(0);
    } else {
      message.back() ^= 0x80;
    }
    EXPECT_FALSE(key->verify(message, v.signature)) << v.name << " message";
    std::vector<uint8_t> other = v.key;
    other[5] ^= 0x04;
    auto changed = rfc_key(other);
    // The changed bytes may no longer decode to a key; that counts as a refusal too, and the check
    // on `changed` keeps an empty optional from being dereferenced.
    EXPECT_FALSE(changed && changed->verify(v.message, v.signature)) << v.name << " key";
    // Lengths of 65 and 63 bytes must both fail, even though the 65 bytes begin with a valid
    // signature.
    std::vector<uint8_t> longer = v.signature;
    longer.push_back(0);
    EXPECT_FALSE(key->verify(v.message, longer)) << v.name;
    EXPECT_FALSE(key->verify(v.message, std::span(v.signature).first(63))) << v.name;
  }
}

TEST(SigningMessageTest, DomainZeroByteAndDigest) {
  const std::string body = "{}";
  const std::vector<uint8_t> message = signing_message(kRevocationsDomain, fx::bytes_of(body));
  // 18 domain bytes, one zero byte and 32 digest bytes make 51, so the zero is at index 18 and the
  // digest starts at 19.
  ASSERT_EQ(message.size(), 51u);
  EXPECT_EQ(std::string(message.begin(), message.begin() + 18), "qel-revocations-v1");
  EXPECT_EQ(message[18], 0);
  const auto digest = qel_util::crypto::sha256(fx::bytes_of(body));
  EXPECT_TRUE(std::equal(digest.begin(), digest.end(), message.begin() + 19));
  // Empty content still has a full 32-byte digest, so the message is 47 bytes long.
  EXPECT_EQ(signing_message(kPackageDomain, {}).size(), 14u + 1 + 32);
}

// `openssl pkeyutl -verify -rawin` took or refused each list's signature over
// the signing message that this code builds; the verdicts must agree.
TEST(SigningMessageTest, VerdictsAgreeWithOpenssl) {
  const auto verdicts = fx::pairs("openssl_verdicts.txt");
  ASSERT_EQ(verdicts.size(), 8u);
  for (const auto& [file, verdict] : verdicts) {
    // Removes the 5 characters of `list_` and the 5 of `.json`: `list_root_b.json` has 16
    // characters, so 6 are kept, giving `root_b`.
    const std::string name = file.substr(5, file.size() - 5 - 5);  // list_{name}.json
    const Signed list = fx::list(name);
    const PublicKey root = fx::key(name == "root_b" ? "root_b" : "root_a");
    auto body = qel_util::base64::decode_strict(list.body);
    auto signature = qel_util::base64::decode_strict(list.signature);
    // A text that fails to decode stops the test here, so it cannot pass as a refused signature.
    ASSERT_TRUE(body && signature) << file;
    EXPECT_EQ(verify_signed(root, kRevocationsDomain, *body, *signature), verdict == "verifies") << file;
  }
}

}  // namespace
}  // namespace qel_package::trust
