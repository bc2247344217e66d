// The signed envelope of the update path: a body carried as Base64 text,
// the key id of its signer and a Base64 Ed25519 signature.
//
// Read from JSON as an object with exactly the members `body`, `signer`,
// `signature` (each a string, each once) or as an array of the three
// strings in that order; written as the object, members in that order.
#pragma once

#include <string>
#include <string_view>

#include "qel_util/error.h"
#include "qel_util/record_reader.h"

namespace qel_package::trust {

struct Signed {
  std::string body;
  std::string signer;
  std::string signature;
  friend bool operator==(const Signed&, const Signed&) = default;
};

// The next value of `reader` as a Signed; errors are the record reader's
// texts with their position ("unknown field `x`, expected one of `body`,
// `signer`, `signature` at line 1 column 5").
qel_util::Result<Signed> read_signed(qel_util::record::RecordReader& reader);

// The object form, members indented by `indent` spaces plus two, the
// closing brace by `indent`.
void write_signed(const Signed& envelope, size_t indent, std::string& out);

}  // namespace qel_package::trust
