/*
 * Picks the text by a switch on the kind, and the kind alone decides which payload members are
 * read: a `build` set on an `Invalid` error, for one, does not show in the text.
 */
#include "qel_package/package_error.h"

#include <fmt/format.h>

namespace qel_package {

std::string PackageError::to_string() const {
  switch (kind) {
    case Kind::Invalid: return fmt::format("not a valid qel package: {}", detail);
    case Kind::Key: return fmt::format("key: {}", detail);
    case Kind::UntrustedSigner: return fmt::format("signed by key `{}`, which is not trusted", detail);
    case Kind::BadSignature: return "the signature does not verify";
    case Kind::NotCovered: return fmt::format("the release key's certificate does not cover this package: {}", detail);
    case Kind::Revoked: return fmt::format("revoked: {}", detail);
    case Kind::OlderBuild:
      return fmt::format("app `{}` build {} is older than build {}, which was accepted before", detail, build, accepted);
    case Kind::RuntimeTooOld:
      return fmt::format("the package needs runtime {} or newer; this runtime is {}", detail, runtime);
    case Kind::FileHash: return fmt::format("file `{}` does not match its hash", detail);
    case Kind::StaleRevocations:
      return fmt::format("revocation list {} is not newer than list {}", build, accepted);
    case Kind::TrustState: return fmt::format("trust state: {}", detail);
  }
  // Reached only when `kind` holds a value outside its enumerators, since each case returns. With
  // no default label, a compiler can warn about a new kind that lacks a case.
  return detail;
}

}  // namespace qel_package
