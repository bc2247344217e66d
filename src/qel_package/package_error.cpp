#include "qel_package/package_error.h"

#include <fmt/format.h>

namespace qel_package {

std::string PackageError::to_string() const {
  switch (kind) {
    case Kind::Key: return fmt::format("key: {}", detail);
    case Kind::Untrusted: return fmt::format("signed by key `{}`, which is not trusted", detail);
    case Kind::BadSignature: return "the signature does not verify";
    case Kind::SignedBody: return fmt::format("signed body: {}", detail);
    case Kind::Signature: return fmt::format("signature: {}", detail);
    case Kind::TrustState: return fmt::format("trust state: {}", detail);
  }
  return detail;
}

}  // namespace qel_package
