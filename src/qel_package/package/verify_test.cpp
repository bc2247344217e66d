/*
 * Runs `verify_package` and the rule functions beside it over recorded packages, and over copies
 * changed in memory, and compares the results with exact values and refusal texts. The helpers
 * load fixtures, find byte positions in a package and, through `outcome`, turn a result into one
 * string, so that a table can hold acceptances and refusals alike. Since the first failing check
 * decides the text, a case reaches a late check only when its bytes pass the earlier ones; many
 * expectations therefore pin the order of the checks as well as the checks. The last verifier test
 * swaps the bytes in memory for readers that count, alter or cut short what they hand out.
 */
#include "qel_package/package/verify.h"

#include <gtest/gtest.h>

#include <cstring>

#include "qel_package/trust/trust_fixtures.h"
#include "qel_util/base64.h"
#include "qel_util/crypto.h"

namespace qel_package::package {
namespace {

using qel_util::JsonValue;
using qel_util::json::JsonObject;
using Bytes = std::vector<uint8_t>;

// Passed to every fixture call here, so that packages, keys, key ids and revocation lists all come
// from one set and fit each other.
constexpr const char* kFolder = "package";

// The copy goes by iterators, so NUL bytes in the package do not end it early.
Bytes package_bytes(const std::string& name) {
  const std::string text = trust::fixtures::read(name + ".qelpkg", kFolder);
  return Bytes(text.begin(), text.end());
}

trust::PublicKey fixture_key(const std::string& name) { return trust::fixtures::key(name, kFolder); }

// The ids come from a recorded file and are not computed with `trust::key_id`, so a change in how
// ids are derived shows up as a mismatch.
std::string key_id_of(const std::string& name) { return trust::fixtures::pairs("key_ids.txt", kFolder)[name]; }

Bytes bytes_of(std::string_view text) { return Bytes(text.begin(), text.end()); }

// The bytes of the file where the verified asset says they lie, and the
// check that the signed digest is theirs.
Bytes asset_bytes(const Bytes& file, const Asset& asset) {
  // The offset counts from the start of the file, not of the data area, so it indexes `file`
  // directly. `file` must be the bytes the asset was verified from; with others the range could
  // lie outside the vector.
  const Bytes bytes(file.begin() + static_cast<std::ptrdiff_t>(asset.offset),
                    file.begin() + static_cast<std::ptrdiff_t>(asset.offset + asset.size));
  // A mismatch is recorded without ending the test, and the bytes are still returned for the
  // caller's own comparison.
  EXPECT_EQ(asset.sha256, trust::hex_lower(qel_util::crypto::sha256(bytes))) << asset.path;
  return bytes;
}

// The application's trust: both roots, nothing revoked, nothing accepted.
Trust both_roots() { return Trust{{fixture_key("root_a"), fixture_key("root_b")}, std::nullopt, {}}; }

// "accepted", or the refusal's text.
std::string outcome(const Trust& trust, const Bytes& bytes) {
  // The vector converts to a span, so this takes the in-memory overload, not the one for a
  // `PackageBytes` reader.
  auto verified = verify_package(trust, bytes);
  return verified ? "accepted" : verified.error().to_string();
}

// Cuts the JSON out by the length field at offset 8. The four bytes are copied in the host's
// order, which matches the format on a little-endian machine, and the length is taken as it
// stands: use it only on packages whose header lies within the file.
std::string header_text(const Bytes& bytes) {
  uint32_t length = 0;
  std::memcpy(&length, bytes.data() + 8, 4);
  return std::string(bytes.begin() + 12, bytes.begin() + 12 + length);
}

// Where `needle` lies in the file, which must hold it.
size_t offset_of(const Bytes& bytes, std::string_view needle) {
  // A view over the raw bytes lets a text search run across the binary parts too. The first match
  // counts, so a needle should be distinctive enough not to occur earlier.
  const std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  const size_t at = text.find(needle);
  // The test goes on after a miss and the caller gets `npos`, so an index computed from the result
  // is meaningless once this fails.
  EXPECT_NE(at, std::string_view::npos) << needle;
  return at;
}

TEST(VerifyPackageTest, TheGoodPackageGivesAllItHolds) {
  const Bytes bytes = package_bytes("good");
  auto verified = verify_package(both_roots(), bytes);
  ASSERT_TRUE(verified) << verified.error().to_string();
  EXPECT_EQ(verified->app, (App{"a.b", "Notes", "2.1.0", 7}));
  EXPECT_EQ(verified->source, "export const answer = 42;\n");
  ASSERT_EQ(verified->assets.size(), 2u);
  EXPECT_EQ(verified->assets[0].path, "img/logo.png");
  // `asset_bytes` also checks the digest, so this line tests both the length and the content of
  // the image.
  EXPECT_EQ(asset_bytes(bytes, verified->assets[0]).size(), 48u);
  EXPECT_EQ(verified->assets[1].path, "strings/en.json");
  EXPECT_EQ(asset_bytes(bytes, verified->assets[1]), bytes_of("{\"hello\": \"world\"}\n"));
  // The package id covers the whole file, the trailing 64 signature bytes included, unlike the
  // signed message, which stops before them.
  EXPECT_EQ(verified->sha256, trust::hex_lower(qel_util::crypto::sha256(bytes)));
  EXPECT_EQ(verified->key_id, key_id_of("release"));
  EXPECT_TRUE(verified->ignored.empty());
  // Bytecode is present only because this package's tag is the runtime's own; `bytecode_other_tag`
  // below shows the other case.
  EXPECT_EQ(verified->bytecode, (Bytes{28, 1, 2, 3, 4, 5, 6, 7}));
  EXPECT_EQ(verified->source_map, R"({"version":3,"sources":["main.ts"],"mappings":"AAAA"})");
  EXPECT_EQ(verified->capabilities, JsonValue(JsonObject{{"clipboard", true}}));
  EXPECT_EQ(verified->created_at, 1767225600u);
}

// Each recorded package against both roots: accepted, or refused with the
// first failing step's text.
TEST(VerifyPackageTest, RecordedPackages) {
  const std::string release = key_id_of("release");
  // The texts show how far each package gets. The `size_*` cases stop at the file table, before
  // any certificate check. `wrong_hash` is refused by its hash and not its signature, so the
  // package was signed with the wrong digest already in the header. `unknown_kind_wrong_hash`
  // shows that an entry of an unknown kind is still hashed, though it would be passed over later.
  // `source_with_extra_key` ends in "no bundle source" because an entry with an unknown key is
  // passed over, even when it is the only source.
  const struct Case {
    const char* name;
    // The full text is compared, wording and punctuation included, so rewording a refusal means
    // changing this table as well.
    std::string outcome;
  } cases[] = {
      {"root_b_certificate", "accepted"},
      {"other_release_key", "the signature does not verify"},
      {"size_plus_one", "not a valid qel package: the file table does not match the data"},
      {"size_minus_one", "not a valid qel package: the file table does not match the data"},
      {"size_overflow", "not a valid qel package: the file table does not match the data"},
      {"out_of_range", "not a valid qel package: file `strings/en.json` out of range"},
      {"pattern_a_b_c", "accepted"},
      {"pattern_a_b_dot",
       "the release key's certificate does not cover this package: it does not cover app `a.b.` (only a.b.*)"},
      {"pattern_a_b",
       "the release key's certificate does not cover this package: it does not cover app `a.b` (only a.b.*)"},
      {"pattern_exact",
       "the release key's certificate does not cover this package: it does not cover app `a.b.c` (only a.b, *.c)"},
      {"pattern_star", "accepted"},
      {"no_patterns", "the release key's certificate does not cover this package: it does not cover app `a.b` (only )"},
      {"min_runtime_rc", "the package needs runtime 1.0.0-rc.1 or newer; this runtime is 0.9.0"},
      {"min_runtime_minor", "the package needs runtime 0.10 or newer; this runtime is 0.9.0"},
      {"min_runtime_empty", "accepted"},
      {"min_runtime_older", "accepted"},
      {"created_at_start", "accepted"},
      {"created_at_end", "accepted"},
      {"created_before",
       "the release key's certificate does not cover this package: the package was signed at 1766999999, outside "
       "1767000000..1768000000"},
      {"created_after",
       "the release key's certificate does not cover this package: the package was signed at 1768000001, outside "
       "1767000000..1768000000"},
      {"certificate_format_2", "not a valid qel package: certificate format 2"},
      {"certificate_extra_key",
       "not a valid qel package: signed body: unknown field `comment`, expected one of `format`, `key`, `notBefore`, "
       "`notAfter`, `apps` at line 1 column 141"},
      {"certificate_key_not_base64", "key: a public key is not base64: Invalid symbol 32, offset 3."},
      {"certificate_key_short", "key: a public key must be 32 bytes"},
      {"certificate_key_not_a_point", "key: not an Ed25519 public key: signature error"},
      {"certificate_array", "accepted"},
      {"unknown_fields", "accepted"},
      {"critical_unknown",
       "not a valid qel package: it needs `format`, which this runtime does not support (a newer runtime does)"},
      {"no_capabilities", "accepted"},
      {"bad_app_id", "not a valid qel package: invalid app id `c:\\t\\\"\\'\\\\\\0\\u{200b}\u00e9`"},
      {"wrong_hash", "file `img/logo.png` does not match its hash"},
      {"upper_case_hash", "file `img/logo.png` does not match its hash"},
      {"unknown_kind_wrong_hash", "file `notes.txt` does not match its hash"},
      {"two_sources", "accepted"},
      {"source_with_extra_key", "not a valid qel package: no bundle source"},
      {"source_not_utf8", "not a valid qel package: source is not UTF-8"},
      {"source_map_not_utf8", "accepted"},
      {"bytecode_other_tag", "accepted"},
      {"asset_parent_path", "not a valid qel package: invalid file path `../secret`"},
      {"asset_same_path", "accepted"},
      {"files_out_of_order", "accepted"},
      {"app_array", "accepted"},
      {"largest_build", "accepted"},
      {"empty_table", "not a valid qel package: no bundle source"},
  };
  // Some limits worth keeping: both ends of the signing window are accepted, while 1766999999 is
  // one below the start 1767000000 and 1768000001 one above the end 1768000000, and both are
  // refused. Runtime versions compare by number, not as text: 0.10 is newer than 0.9.0 because 10
  // > 9, although "0.10" sorts before "0.9.0". An upper-case digest fails because the hash is
  // compared as lower-case text.
  for (const Case& c : cases) EXPECT_EQ(outcome(both_roots(), package_bytes(c.name)), c.outcome) << c.name;
}

TEST(VerifyPackageTest, WhatAcceptedVariantsGive) {
  const Trust trust = both_roots();
  auto unknown = verify_package(trust, package_bytes("unknown_fields"));
  ASSERT_TRUE(unknown) << unknown.error().to_string();
  // Header keys come first, sorted by byte value, so the capital in `Files` puts it before
  // `format`. The files follow in table order, which is why `notes.txt` stands before `extra.bin`.
  EXPECT_EQ(unknown->ignored, (std::vector<std::string>{"header field `Files`", "header field `format`",
                                                        "header field `version`", "file `notes.txt`",
                                                        "file `extra.bin`"}));
  EXPECT_EQ(unknown->assets.size(), 2u) << "the passed-over asset is not kept";

  // A second source entry does not refuse the package; one text is kept, and the expectation below
  // pins which.
  auto later = verify_package(trust, package_bytes("two_sources"));
  ASSERT_TRUE(later);
  EXPECT_EQ(later->source, "export const later = 1;\n");

  auto other_tag = verify_package(trust, package_bytes("bytecode_other_tag"));
  ASSERT_TRUE(other_tag);
  EXPECT_FALSE(other_tag->bytecode);
  EXPECT_TRUE(other_tag->ignored.empty()) << "bytecode for another engine is passed over silently";

  // Kept in a variable because the assets are only offsets into these bytes, and `asset_bytes`
  // needs the same file to resolve them.
  const Bytes same_path_bytes = package_bytes("asset_same_path");
  auto same_path = verify_package(trust, same_path_bytes);
  ASSERT_TRUE(same_path);
  ASSERT_EQ(same_path->assets.size(), 2u);
  EXPECT_EQ(same_path->assets[0].path, "a.txt");
  EXPECT_EQ(asset_bytes(same_path_bytes, same_path->assets[0]), bytes_of("one"));
  EXPECT_EQ(same_path->assets[1].path, "a.txt");
  EXPECT_EQ(asset_bytes(same_path_bytes, same_path->assets[1]), bytes_of("two"));

  auto reversed = verify_package(trust, package_bytes("files_out_of_order"));
  ASSERT_TRUE(reversed);
  ASSERT_EQ(reversed->assets.size(), 2u);
  EXPECT_EQ(reversed->assets[0].path, "strings/en.json") << "assets keep the file table's order";

  // A source map that is not UTF-8 is dropped and the package still verifies, whereas a source
  // that is not UTF-8 refuses it (`source_not_utf8` above).
  auto no_map = verify_package(trust, package_bytes("source_map_not_utf8"));
  ASSERT_TRUE(no_map);
  EXPECT_FALSE(no_map->source_map);

  // A header without capabilities gives an empty optional, which a caller can tell from
  // capabilities that are present but hold nothing.
  auto no_capabilities = verify_package(trust, package_bytes("no_capabilities"));
  ASSERT_TRUE(no_capabilities);
  EXPECT_FALSE(no_capabilities->capabilities);

  auto array = verify_package(trust, package_bytes("app_array"));
  ASSERT_TRUE(array);
  EXPECT_EQ(array->app, (App{"a.b", "Notes", "2.1.0", 7}));
  auto largest = verify_package(trust, package_bytes("largest_build"));
  ASSERT_TRUE(largest);
  // The build number must survive JSON parsing over the whole unsigned 64-bit range; passing it
  // through a double or a signed integer would lose this value.
  EXPECT_EQ(largest->app.build, UINT64_MAX);
}

// Copies of the good package, changed after signing.
TEST(VerifyPackageTest, ChangedBytesBreakTheSignature) {
  const Bytes good = package_bytes("good");
  // The + 1 steps over the opening quote, so the flip below turns `N` (0x4E) into `O` (0x4F). The
  // header stays valid JSON with a changed name that no earlier check refuses, and only the
  // signature can notice it.
  const size_t name_at = offset_of(good, "\"Notes\"") + 1;
  // The data byte also breaks the hash of the file it belongs to, but the signature is checked
  // before the entry hashes, so the refusal is the same for each case. The reserved bytes are not
  // interpreted, yet they are part of the signed message. The last two cases touch both ends of
  // the 64 signature bytes.
  const struct Case {
    const char* what;
    size_t offset;
  } cases[] = {
      {"a data byte", good.size() - 64 - 10},
      {"a header byte", name_at},
      {"the first reserved byte", 6},
      {"the second reserved byte", 7},
      {"a signature byte", good.size() - 1},
      {"the signature's first byte", good.size() - 64},
  };
  for (const Case& c : cases) {
    // A flip in place keeps the file's length, so the size check still passes and does not hide
    // the signature failure.
    Bytes changed = good;
    changed[c.offset] ^= 0x01;
    auto verified = verify_package(both_roots(), changed);
    ASSERT_FALSE(verified) << c.what;
    EXPECT_EQ(verified.error().kind, PackageError::Kind::BadSignature) << c.what;
    EXPECT_EQ(verified.error().to_string(), "the signature does not verify") << c.what;
  }
}

TEST(VerifyPackageTest, TheCertificateMustComeFromARootByItsExactKeyId) {
  const Bytes good = package_bytes("good");
  const std::string root_a = key_id_of("root_a");
  // The text names the signer that the certificate claims, whatever roots are listed, so one
  // expected string serves both a wrong root and no root at all.
  const std::string untrusted = "signed by key `" + root_a + "`, which is not trusted";
  EXPECT_EQ(outcome(Trust{{fixture_key("root_b")}, std::nullopt, {}}, good), untrusted);
  EXPECT_EQ(outcome(Trust{}, good), untrusted);
  // The root is found by its key id, so its place in the list does not matter.
  EXPECT_EQ(outcome(Trust{{fixture_key("root_b"), fixture_key("root_a")}, std::nullopt, {}}, good), "accepted");
  // The same key twice: the first is used, and it verifies.
  EXPECT_EQ(outcome(Trust{{fixture_key("root_a"), fixture_key("root_a")}, std::nullopt, {}}, good), "accepted");

  // Upper-case digits name no root.
  std::string upper = root_a;
  // `toupper` needs a value in the range of unsigned char, hence the inner cast.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // If the id held only decimal digits, upper case would change nothing and the rest would test
  // the good package; this stops the test in that case.
  ASSERT_NE(upper, root_a);
  Bytes shouted = good;
  // The search includes the key `"signer":"`, which is 10 characters long, so `at` is the first
  // digit of the id. Without the key the search could hit the same digits elsewhere.
  const size_t at = offset_of(good, "\"signer\":\"" + root_a + "\"") + 10;
  // Both ids have the same length, so the header length and file sizes still hold. The signature
  // no longer fits the changed header, but the root is looked up first, so the refusal is for an
  // untrusted signer.
  std::memcpy(shouted.data() + at, upper.data(), upper.size());
  auto refused = verify_package(both_roots(), shouted);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, PackageError::Kind::UntrustedSigner);
  EXPECT_EQ(refused.error().to_string(), "signed by key `" + upper + "`, which is not trusted");
}

// The certificate's own checks come before the package signature, so a
// header changed inside the certificate is refused for what it changed.
TEST(VerifyPackageTest, TheCertificatesBase64AndSignature) {
  const Bytes good = package_bytes("good");
  auto header = read_header(header_text(good));
  ASSERT_TRUE(header);
  // These refer into `header`, which has to outlive them and the cases built from them.
  const std::string& body = header->certificate.body;
  const std::string& signature = header->certificate.signature;
  // Replaces one character of a certificate text in a fresh copy of the package. It looks for the
  // parsed text in the raw file, so the Base64 must stand in the JSON without escapes. The length
  // stays the same, which lets the change get past the container and size checks.
  const auto changed = [&](const std::string& text, size_t at, char to) {
    Bytes copy = good;
    copy[offset_of(good, text) + at] = static_cast<uint8_t>(to);
    return copy;
  };
  // A letter of the signature's Base64 that changes its bytes.
  const char other_letter = signature[10] == 'A' ? 'B' : 'A';
  // `-` has character code 45, the number in the messages. A 64-byte signature takes 88 characters
  // ending in `==`; writing `A` over the first `=` at index 86 leaves one padding character, so it
  // decodes to 21 * 3 + 2 = 65 bytes. The letters at indexes 10 and 20 lie in full groups, where
  // all six bits count, so another letter always changes the decoded bytes. The changed body fails
  // by its signature because that is checked before the body is parsed.
  const struct Case {
    const char* what;
    Bytes bytes;
    std::string outcome;
  } cases[] = {
      {"a body that is not Base64", changed(body, 5, '-'),
       "not a valid qel package: signed body: Invalid symbol 45, offset 5."},
      {"a signature that is not Base64", changed(signature, 5, '-'),
       "not a valid qel package: signature: Invalid symbol 45, offset 5."},
      {"a signature of 65 bytes", changed(signature, 86, 'A'), "the signature does not verify"},
      {"another signature", changed(signature, 10, other_letter), "the signature does not verify"},
      {"another body", changed(body, 20, body[20] == 'A' ? 'B' : 'A'), "the signature does not verify"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(both_roots(), c.bytes), c.outcome) << c.what;
}

TEST(VerifyPackageTest, ABuildBelowTheAcceptedOneIsRefused) {
  const Bytes good = package_bytes("good");  // a.b build 7
  Trust trust = both_roots();
  // Only the entry of the package's own id counts: build 7 is compared with 9, and the 100 of
  // `a.c` plays no part.
  trust.builds = {{"a.b", 9}, {"a.c", 100}};
  auto refused = verify_package(trust, good);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), PackageError::older_build("a.b", 7, 9));
  EXPECT_EQ(refused.error().to_string(), "app `a.b` build 7 is older than build 9, which was accepted before");
  // The accepted build itself passes, so the installed package can be verified again; only a lower
  // build is refused.
  trust.builds["a.b"] = 7;
  EXPECT_EQ(outcome(trust, good), "accepted");
  // Ids that merely resemble `a.b`, with a trailing dot or cut to a prefix, must not lend it their
  // accepted build.
  trust.builds = {{"a.b.", 100}, {"a", 100}};
  EXPECT_EQ(outcome(trust, good), "accepted");
}

TEST(VerifyPackageTest, RevocationsCountWhenARootSignedThem) {
  const Bytes good = package_bytes("good");
  // Package revocations go by the hash of the whole file, so the expected text can be computed
  // from the fixture.
  const std::string package_id = trust::hex_lower(qel_util::crypto::sha256(good));
  Trust trust = both_roots();

  trust.revocations = trust::fixtures::list("revoked_release_key", kFolder);
  EXPECT_EQ(outcome(trust, good), "revoked: release key " + key_id_of("release"));
  // The release key is looked up before the package signature is tested.
  Bytes broken = good;
  // This breaks the package signature, which would give `BadSignature` if the order of the two
  // checks were swapped.
  broken.back() ^= 0x01;
  auto revoked = verify_package(trust, broken);
  ASSERT_FALSE(revoked);
  EXPECT_EQ(revoked.error().kind, PackageError::Kind::Revoked);

  // Signed by the second root.
  trust.revocations = trust::fixtures::list("revoked_good_package", kFolder);
  EXPECT_EQ(outcome(trust, good), "revoked: package " + package_id);
  // Revoking one package leaves the others alone: this one has another hash, so the same list does
  // not touch it.
  EXPECT_EQ(outcome(trust, package_bytes("two_sources")), "accepted");
  // Without that root the list does not count.
  EXPECT_EQ(outcome(Trust{{fixture_key("root_a")}, trust.revocations, {}}, good), "accepted");
  // A list no root signed names both, and counts for nothing.
  trust.revocations = trust::fixtures::list("revoked_by_stranger", kFolder);
  EXPECT_EQ(outcome(trust, good), "accepted");
}

TEST(VerifyPackageTest, TheContainerIsCheckedBeforeItsHeader) {
  const Bytes good = package_bytes("good");
  // Takes the bytes by value, so `good` and `large` stay unchanged, and overwrites only the length
  // field at offsets 8 to 11.
  const auto with_length = [](Bytes bytes, uint32_t length) {
    std::memcpy(bytes.data() + 8, &length, 4);
    return bytes;
  };
  Bytes empty_header = {'Q', 'E', 'L', 'P', 1, 0, 0, 0, 0, 0, 0, 0};
  // 76 bytes is the smallest possible container: 12 fixed bytes, no header, 64 signature bytes.
  // The added bytes are zero. It passes the container checks, so the refusal comes from the JSON
  // parser on empty input.
  empty_header.resize(76);
  Bytes other_magic = good;
  other_magic[3] = 'Q';
  Bytes format_2 = good;
  format_2[4] = 2;
  // Bytes 0 and 1 read little-endian give 0 + 1 * 256 = 256. This catches a reader that looks at
  // one byte only or takes them in the wrong order.
  Bytes format_256 = good;
  format_256[4] = 0;
  format_256[5] = 1;
  // Large enough for a 16 MiB header and the signature.
  Bytes large = {'Q', 'E', 'L', 'P', 1, 0, 0, 0};
  // One byte more than the 16 MiB limit, so that both lengths tried on it fit the file and the
  // limit alone separates them. Spaces are valid JSON whitespace, so the parser runs through the
  // whole header and reports its end as the column.
  large.resize(12 + 16'777'217 + 64, ' ');
  // A length of size - 75 would end the header at 12 + size - 75 = size - 63, one byte into the
  // signature; size - 76 ends it exactly at size - 64, which is allowed, and the parser then runs
  // into the file data. With H = 2^32 - 1, 12 + H would wrap to 11 in 32 bits and seem to fit, so
  // the bound has to be worked out without that wrap. The 75-byte case starts with the right magic
  // but is refused with the same text for being too short.
  const struct Case {
    const char* what;
    Bytes bytes;
    std::string outcome;
  } cases[] = {
      {"75 bytes", Bytes(good.begin(), good.begin() + 75), "not a valid qel package: bad magic"},
      {"nothing", Bytes{}, "not a valid qel package: bad magic"},
      {"other magic", other_magic, "not a valid qel package: bad magic"},
      {"76 bytes, H = 0", empty_header, "not a valid qel package: header: EOF while parsing a value at line 1 column 0"},
      {"format 2", format_2, "not a valid qel package: format 2, this runtime reads 1"},
      {"format 256", format_256, "not a valid qel package: format 256, this runtime reads 1"},
      {"header into the signature", with_length(good, static_cast<uint32_t>(good.size() - 75)),
       "not a valid qel package: header length out of range"},
      {"header up to the signature", with_length(good, static_cast<uint32_t>(good.size() - 76)),
       "not a valid qel package: header: invalid unicode code point at line 2 column 62"},
      {"H = 16,777,217", with_length(large, 16'777'217), "not a valid qel package: header length out of range"},
      {"H = 16,777,216", with_length(large, 16'777'216),
       "not a valid qel package: header: EOF while parsing a value at line 1 column 16777216"},
      {"H = 2^32 - 1", with_length(good, UINT32_MAX), "not a valid qel package: header length out of range"},
  };
  for (const Case& c : cases) EXPECT_EQ(outcome(both_roots(), c.bytes), c.outcome) << c.what;
}

// openssl's verdicts, recorded with the fixtures, agree with ours on every
// package and certificate signature: both see the same signing messages.
TEST(VerifyPackageTest, SignatureChecksAgreeWithOpenssl) {
  // Each record is five words: the name, a label, the certificate's verdict, a label, the
  // package's verdict. The labels are read to keep the position and then dropped.
  const auto verdicts = [] {
    std::map<std::string, std::pair<std::string, std::string>> out;
    std::istringstream lines(trust::fixtures::read("openssl_verdicts.txt", kFolder));
    std::string name, certificate_word, certificate, package_word, package;
    while (lines >> name >> certificate_word >> certificate >> package_word >> package) {
      out[name] = {certificate, package};
    }
    return out;
  }();
  // With an empty or misread file the loop below would check nothing and pass; the count prevents
  // that.
  ASSERT_GT(verdicts.size(), 40u);
  // Each package signature is tested against this one key, whatever key the package's certificate
  // names, so the recorded verdicts must have been made the same way.
  const trust::PublicKey release = fixture_key("release");
  const std::vector<trust::PublicKey> roots = {fixture_key("root_a"), fixture_key("root_b")};
  for (const auto& [name, verdict] : verdicts) {
    const Bytes bytes = package_bytes(name);
    auto header = read_header(header_text(bytes));
    ASSERT_TRUE(header) << name;
    const trust::Signed& certificate = header->certificate;
    const auto root = std::find_if(roots.begin(), roots.end(),
                                   [&](const trust::PublicKey& k) { return trust::key_id(k) == certificate.signer; });
    // The iterator is dereferenced just below, so an unknown signer has to end the test here.
    ASSERT_NE(root, roots.end()) << name;
    // The signed message is the decoded body, not its Base64 text. The decoded values are used
    // without a check, so each package listed must carry a certificate in valid Base64.
    const bool certificate_ok =
        trust::verify_signed(*root, trust::kCertificateDomain, *qel_util::base64::decode_strict(certificate.body),
                             *qel_util::base64::decode_strict(certificate.signature));
    const std::span<const uint8_t> all(bytes);
    // The message is everything before the last 64 bytes. The domain differs from the
    // certificate's, so a signature made for one purpose does not verify for the other.
    const bool package_ok =
        trust::verify_signed(release, trust::kPackageDomain, all.first(all.size() - 64), all.last(64));
    EXPECT_EQ(certificate_ok ? "verifies" : "fails", verdict.first) << name;
    EXPECT_EQ(package_ok ? "verifies" : "fails", verdict.second) << name;
  }
}

TEST(VerifyPackageTest, TheTrustStoreGivesTheTrustInputs) {
  trust::TrustState store;
  store.roots = {fixture_key("root_a")};
  store.revocations = trust::fixtures::list("revoked_release_key", kFolder);
  store.builds = {{"a.b", 3}};
  const Trust trust = trust_of(store);
  EXPECT_EQ(trust.roots, store.roots);
  EXPECT_EQ(trust.revocations, store.revocations);
  EXPECT_EQ(trust.builds, store.builds);
  // Equal fields alone would not show that the result is usable, so it goes through the verifier
  // once: the list is signed by the store's single root and therefore counts.
  EXPECT_EQ(outcome(trust, package_bytes("good")), "revoked: release key " + key_id_of("release"));
}

TEST(PackageRulesTest, AppIds) {
  // The id is a `std::string` built with an explicit length for the NUL case; from the bare
  // literal it would be "a", which passes. "..." passes because only "." and ".." are refused
  // whole, and the 5000 characters show that this rule sets no upper length.
  const struct Case {
    std::string id;
    bool passes;
  } cases[] = {
      {"a.b", true},   {"...", true},   {"A b*?", true},     {std::string(5000, 'x'), true}, {"", false},
      {".", false},    {"..", false},   {"a/b", false},      {"c:", false},                  {"a\\b", false},
      {std::string("a\0b", 3), false},  {"/", false},
  };
  for (const Case& c : cases) EXPECT_EQ(check_app_id(c.id), c.passes) << c.id;
}

TEST(PackageRulesTest, AssetPaths) {
  // Dots matter only when they make up a whole segment: `.b` and `c..` are ordinary names, while
  // `a/../b` has the segment `..`. The trailing slash of `a/` leaves an empty last segment, so it
  // fails just as `a//b` does.
  const struct Case {
    std::string path;
    bool passes;
  } cases[] = {
      {"a.png", true},      {"img/a.png", true}, {"a/.b/c..", true}, {"...", true},
      {"", false},          {"/a", false},       {"a//b", false},    {"a/", false},
      {"./a", false},       {"a/../b", false},   {"..", false},      {"a\\b", false},
      {"c:/a", false},      {std::string("a\0", 2), false},
  };
  for (const Case& c : cases) EXPECT_EQ(check_asset_path(c.path), c.passes) << c.path;
}

TEST(PackageRulesTest, CertificateCover) {
  // A certificate of format 1 whose window is 10 to 20. The key is left empty because the cover
  // rule does not look at it.
  const auto body = [](std::vector<std::string> apps) { return CertificateBody{1, "", 10, 20, std::move(apps)}; };
  // For `a.b.*` the prefix is `a.b.`: `a.b.c` has one character after it and is covered, `a.b.`
  // has none. `.*` is the shortest wildcard, with the prefix `.`, so it covers `.x` but not `.`.
  // `a*` does not end in `.*`, so the star is an ordinary character and only the id `a*` matches.
  const struct Case {
    std::vector<std::string> apps;
    const char* id;
    uint64_t created;
    std::optional<std::string> reason;
  } cases[] = {
      {{"*"}, "anything", 15, std::nullopt},
      {{"a.b.*"}, "a.b.c", 15, std::nullopt},
      {{"a.b.*"}, "a.b.c.d", 15, std::nullopt},
      {{"a.b.*"}, "a.b.", 15, "it does not cover app `a.b.` (only a.b.*)"},
      {{"a.b.*"}, "a.b", 15, "it does not cover app `a.b` (only a.b.*)"},
      {{"a.b"}, "a.b.c", 15, "it does not cover app `a.b.c` (only a.b)"},
      {{"A.B"}, "a.b", 15, "it does not cover app `a.b` (only A.B)"},
      {{"a*"}, "ab", 15, "it does not cover app `ab` (only a*)"},
      {{"a*"}, "a*", 15, std::nullopt},
      {{".*"}, ".x", 15, std::nullopt},
      {{".*"}, ".", 15, "it does not cover app `.` (only .*)"},
      {{"x", "y", "z"}, "w", 15, "it does not cover app `w` (only x, y, z)"},
      {{}, "a", 15, "it does not cover app `a` (only )"},
      {{"a"}, "a", 10, std::nullopt},
      {{"a"}, "a", 20, std::nullopt},
      {{"a"}, "a", 9, "the package was signed at 9, outside 10..20"},
      {{"a"}, "a", 21, "the package was signed at 21, outside 10..20"},
      // The id is tested before the time.
      {{"b"}, "a", 21, "it does not cover app `a` (only b)"},
  };
  for (const Case& c : cases) EXPECT_EQ(certificate_covers(body(c.apps), c.id, c.created), c.reason) << c.id;
}

// A package read through a reader that counts what it hands out and can
// change one byte from its n-th read on, as a disk under someone else's
// control could.
class WatchedBytes final : public PackageBytes {
 public:
  explicit WatchedBytes(Bytes bytes) : bytes_(std::move(bytes)) {}
  uint64_t size() const override { return bytes_.size(); }
  std::optional<std::string> read(uint64_t offset, std::span<uint8_t> out) const override {
    // Counted before anything can fail, so the first read is number 1 and a failed read counts
    // too.
    ++reads;
    read_bytes += out.size();
    if (auto failed = BytesInMemory(bytes_).read(offset, out)) return failed;
    // The flip touches only the caller's buffer; `bytes_` stays intact. It recurs on each read
    // from number `flip_from` on whose half-open range includes the position.
    if (flip_at && reads >= flip_from && *flip_at >= offset && *flip_at < offset + out.size()) {
      out[*flip_at - offset] ^= 0x01;
    }
    return std::nullopt;
  }
  // `read` is const in the interface, so the counters have to be mutable.
  mutable size_t reads = 0;
  mutable uint64_t read_bytes = 0;
  std::optional<uint64_t> flip_at;
  size_t flip_from = 0;

 private:
  Bytes bytes_;
};

// From a reader the verifier gives what it gives from memory; a file whose
// length does not match its header's sizes is refused once the head is
// read, before any of the rest; bytes that change between the pass that
// hashed them and the read that keeps them are refused by their hash.
TEST(VerifyPackageTest, FromAReaderTheHeadIsCheckedFirstAndKeptBytesAgain) {
  const Bytes good = package_bytes("good");
  const size_t head = 12 + header_text(good).size();
  const Trust trust = both_roots();

  WatchedBytes same(good);
  auto verified = verify_package(trust, same);
  ASSERT_TRUE(verified) << verified.error().to_string();
  // Compares every field of the two results, so a difference between the two overloads cannot hide
  // in a field this test does not name.
  EXPECT_EQ(*verified, *verify_package(trust, good));

  for (const int delta : {+1, -1, +1000000}) {
    SCOPED_TRACE(delta);
    Bytes resized = good;
    if (delta < 0) {
      resized.pop_back();
    } else {
      // The filler goes in front of the last 64 bytes, so the signature stays at the end and only
      // the data area grows.
      resized.insert(resized.end() - 64, static_cast<size_t>(delta), 0x55);
    }
    WatchedBytes watched(resized);
    EXPECT_EQ(outcome(trust, resized), "not a valid qel package: the file table does not match the data");
    EXPECT_FALSE(verify_package(trust, watched));
    // The counter sums all reads, so equality shows both that nothing beyond the header was
    // fetched and that the head was not read twice.
    EXPECT_EQ(watched.read_bytes, head);
  }

  // The source, hashed in the pass and read again to be kept.
  WatchedBytes changing(good);
  changing.flip_at = offset_of(good, "export const answer");
  // Read 4 is the signature, whose range does not include the source, so the first altered read is
  // the later one that keeps the source. The count holds because this small package's data area
  // comes in a single read; with more pieces, or another order of reads, the number must change.
  changing.flip_from = 4;  // fixed part, header, the data pass, the signature
  auto refused = verify_package(trust, changing);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().to_string(), "file `main.js` does not match its hash");

  // A file that ends before the length it had when it was opened.
  struct Shrunk final : PackageBytes {
    // Only a reference is held, so the bytes must outlive the reader.
    const Bytes& bytes;
    explicit Shrunk(const Bytes& b) : bytes(b) {}
    uint64_t size() const override { return bytes.size(); }
    std::optional<std::string> read(uint64_t offset, std::span<uint8_t> out) const override {
      // `size()` still reports the full length, so the layout check passes. The missing 20 bytes
      // lie within the 64-byte signature: the header and the data pass succeed, and the read of
      // the signature is the one that fails.
      if (offset + out.size() > bytes.size() - 20) return std::string("x.qelpkg: the file ended");
      return BytesInMemory(bytes).read(offset, out);
    }
  };
  EXPECT_EQ(verify_package(trust, Shrunk(good)).error().to_string(),
            "not a valid qel package: cannot read the file: x.qelpkg: the file ended");
}

}  // namespace
}  // namespace qel_package::package
