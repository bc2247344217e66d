// The trust store: what the update path keeps between runs in
// `updates/trust/qel-trust.json`: for each application id the highest build
// installed as healthy (so that an older package is never installed again),
// and an optional signed revocation list.
//
// Every user loads the file anew and owns what it loaded; a change reaches
// other users only through the file, which a save replaces as a whole
// through a fresh temporary name beside it, flushed, and a rename, so a
// load running beside a save, or after a crash in one, reads the old file
// or the new one, never a part.
//
// Both are reached beneath the updates folder (`os::files`' confined
// operations): a link at `trust` that leads out of the folder, or one in
// the file's place, is refused, never followed; the file must be a regular
// file of at most kMaxStoreBytes (a named pipe does not block the read),
// and a failure to allocate is an error, not the end of the process.
#pragma once

#include <cstdint>
#include <expected>
#include <mutex>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "qel_package/package_error.h"
#include "qel_package/trust/keys.h"
#include "qel_package/trust/signed.h"
#include "qel_util/error.h"

namespace qel_package::trust {

inline constexpr std::string_view kTrustFolder = "trust";
inline constexpr std::string_view kTrustFile = "qel-trust.json";
// The largest store file read: far above any list of revoked keys and
// packages the roots would sign.
inline constexpr uint64_t kMaxStoreBytes = uint64_t{16} << 20;
inline constexpr std::string_view kStoreOutOfMemory = "not enough memory to read it";

// Application ids ordered byte by byte, a prefix first.
using Builds = std::map<std::string, uint64_t>;

// The file's content.
struct State {
  std::optional<Signed> revocations;
  Builds builds;
  friend bool operator==(const State&, const State&) = default;
};

// The whole text as a State: an object whose `builds` (required) maps ids to
// unsigned 64-bit builds, a later repeat of an id replacing the earlier one,
// and whose `revocations` is null or a Signed (members of other names are
// read and dropped), or an array of the two in that order; the text must be
// UTF-8. Errors are the
// record reader's texts with their position ("missing field `builds` at
// line 1 column 2").
qel_util::Result<State> read_state(std::string_view text);

// The file form: two spaces a level, `revocations` then `builds`, no line
// break after the final brace.
std::string write_state(const State& state);

// The store in memory: the roots its user trusts (in the order given, a key
// whose bytes repeat an earlier one dropped) beside what the file held, and
// the folder it was read from and is saved to.
struct TrustState {
  std::vector<PublicKey> roots;
  std::optional<Signed> revocations;
  Builds builds;
  // The updates folder it was read from and is saved to.
  std::string updates_dir;
};

// Reads `qel-trust.json` from the `trust` folder of `updates_dir`. A missing
// file is an empty store; any other failure is "trust state: {}" with the
// system's error text or the reader's message.
std::expected<TrustState, PackageError> read_trust_store(std::vector<PublicKey> roots, std::string_view updates_dir);

// Saves the store's list and builds to its folder (made when missing). On a
// failure, "trust state: {}" with the system's error text, the old file is
// unchanged.
std::expected<void, PackageError> write_trust_store(const TrustState& store);

// Held around a read, change and save of the store, so that two users in
// one process (the trial's end recording a build, the updater storing a
// new revocation list) do not lose each other's change.
std::mutex& store_change_lock();

}  // namespace qel_package::trust
