// Signed revocation lists: the body record, and the rule that decides
// whether a stored list counts.
//
// A list is a Signed envelope whose body is the JSON text of a
// RevocationsBody, signed by one of the roots under the domain
// "qel-revocations-v1". A list that does not verify counts as absent: its
// users then act as if the trust store held none.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <set>
#include <span>
#include <string>
#include <string_view>

#include "qel_package/package_error.h"
#include "qel_package/trust/keys.h"
#include "qel_package/trust/signed.h"
#include "qel_util/error.h"

namespace qel_package::trust {

struct RevocationsBody {
  std::string format;     // kept, compared with nothing
  uint64_t sequence = 0;  // kept, compared with nothing
  uint64_t issued_at = 0;  // `issuedAt`: kept, not interpreted
  std::set<std::string> keys;      // key ids of revoked release keys
  std::set<std::string> packages;  // SHA-256 digests (64 lower-case hex digits) of revoked package files
  friend bool operator==(const RevocationsBody&, const RevocationsBody&) = default;
};

// The whole text as a RevocationsBody: an object with exactly the five
// members `format`, `sequence`, `issuedAt`, `keys`, `packages`, or an array
// of the five values in that order, with white space around it and nothing
// else. Errors are the record reader's texts with their position.
qel_util::Result<RevocationsBody> read_revocations_body(std::string_view text);

struct VerifiedRevocations {
  RevocationsBody body;
  PublicKey root;  // the root that signed
};

// The list checked against the roots, or why it does not count: the first
// root whose key id equals `signer` exactly signs it ("signed by key `{}`,
// which is not trusted" when none does); `body` and `signature` must be
// Base64 ("not a valid qel package: " and "signed body: {}" or "signature:
// {}"); the signature must verify ("the signature does not verify"); the
// body must be a RevocationsBody ("not a valid qel package: signed body:
// {}").
std::expected<VerifiedRevocations, PackageError> check_revocations(std::span<const PublicKey> roots,
                                                                   const Signed& list);

// The list's body and signing root when there is a list and it verifies;
// none otherwise, silently.
std::optional<VerifiedRevocations> verified_revocations(std::span<const PublicKey> roots,
                                                        const std::optional<Signed>& list);

}  // namespace qel_package::trust
