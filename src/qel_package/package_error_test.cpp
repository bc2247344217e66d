/*
 * Pins the exact text of each kind, with errors built both by the factories and by aggregate
 * initialization.
 */
#include "qel_package/package_error.h"

#include <gtest/gtest.h>

namespace qel_package {
namespace {

using Kind = PackageError::Kind;

TEST(PackageErrorTest, EachKindDisplaysAsOneLine) {
  const struct Case {
    // Members left out of an initializer keep their defaults, so `{Kind::BadSignature}` has an
    // empty detail, which its text does not use. The 18446744073709551615 below is the largest
    // uint64_t, so a signed conversion on the way to the text would show.
    PackageError error;
    const char* text;
  } cases[] = {
      {PackageError::invalid("bad magic"), "not a valid qel package: bad magic"},
      {{Kind::Key, "a public key must be 32 bytes"}, "key: a public key must be 32 bytes"},
      {{Kind::UntrustedSigner, "0011223344556677"}, "signed by key `0011223344556677`, which is not trusted"},
      {{Kind::BadSignature}, "the signature does not verify"},
      {{Kind::NotCovered, "it does not cover app `a` (only )"},
       "the release key's certificate does not cover this package: it does not cover app `a` (only )"},
      {{Kind::Revoked, "release key 0011223344556677"}, "revoked: release key 0011223344556677"},
      {PackageError::older_build("a.b", 7, 9), "app `a.b` build 7 is older than build 9, which was accepted before"},
      {PackageError::runtime_too_old("1.0.0-beta", "0.9.0"),
       "the package needs runtime 1.0.0-beta or newer; this runtime is 0.9.0"},
      {{Kind::FileHash, "img/a.png"}, "file `img/a.png` does not match its hash"},
      {PackageError::stale_revocations(3, 18446744073709551615u),
       "revocation list 3 is not newer than list 18446744073709551615"},
      {{Kind::TrustState, "permission denied"}, "trust state: permission denied"},
  };
  // `to_string` gives a std::string, so this compares characters, not pointers.
  for (const Case& c : cases) EXPECT_EQ(c.error.to_string(), c.text);
}

}  // namespace
}  // namespace qel_package
