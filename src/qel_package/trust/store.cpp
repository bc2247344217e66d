/*
 * Loads and saves the trust store file and holds its JSON form in both directions.
 * read_trust_store opens the updates folder, reads the file beneath it up to a size limit and
 * parses it with read_state; write_trust_store builds the text with write_state and replaces the
 * file. Neither takes store_change_lock, so a caller that reads, changes and saves must hold it
 * over all three steps. System errors and parser messages both come back as TrustState errors.
 */
#include "qel_package/trust/store.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <new>
#include <system_error>

#include <fmt/format.h>

#include "os/files/beneath.h"
#include "qel_package/trust/record_texts.h"
#include "qel_util/json.h"
#include "qel_util/record_reader.h"
#include "qel_util/utf.h"

namespace qel_package::trust {

namespace {

using qel_util::Result;
using qel_util::record::RecordReader;

constexpr std::string_view kStateRecord = "struct State";
// The order fixes the indexes used in read_state: bit 0 of optional_fields and index 0 in its
// lambda both mean `revocations`.
constexpr std::string_view kStateFields[2] = {"revocations", "builds"};
constexpr std::string_view kRevocationsExpected = "struct Signed";

PackageError state_error(std::string detail) { return PackageError{PackageError::Kind::TrustState, std::move(detail)}; }

Result<void> read_builds(RecordReader& reader, Builds& builds) {
  if (auto r = reader.begin_object(record_texts::kMap); !r) return r;
  for (;;) {
    auto key = reader.next_key();
    if (!key) return std::unexpected(key.error());
    if (!*key) return {};
    auto build = reader.read_u64(record_texts::kU64);
    if (!build) return std::unexpected(build.error());
    // Assigning through operator[] is what lets a later repeat win; insert or emplace would keep
    // the first. {"a": 1, "a": 2} has to give 2.
    builds[std::move(**key)] = *build;
  }
}

Result<void> read_revocations(RecordReader& reader, std::optional<Signed>& out) {
  // Null has to be recognised before read_signed, which takes an object or an array. `out` is left
  // as it was, which is empty for a fresh State.
  if (reader.peek() == RecordReader::Next::Null) return reader.read_null(kRevocationsExpected);
  auto list = read_signed(reader);
  if (!list) return std::unexpected(list.error());
  out = std::move(*list);
  return {};
}

// The file's path beneath the updates folder.
std::string store_file() { return fmt::format("{}/{}", kTrustFolder, kTrustFile); }

std::string json_string(std::string_view text) { return qel_util::json::to_string(qel_util::JsonValue(text)); }

}  // namespace

Result<State> read_state(std::string_view text) {
  // A JSON text is UTF-8; an id read from other bytes would be saved back
  // as another id (the writer repairs invalid sequences).
  if (auto valid = qel_util::utf::validate_utf8(text); !valid) {
    // This message gives a byte index and no line or column, because the record reader has not
    // started yet.
    return std::unexpected(qel_util::Error{valid.error().message()});
  }
  State state;
  RecordReader reader(text, record_texts::kNestingLimit);
  // `revocations` may be left out of the object form, whose other members
  // are read and dropped; the array form holds both.
  auto r = qel_util::record::read_record(
      reader, kStateRecord, kStateFields,
      qel_util::record::RecordForm{.optional_fields = 1u << 0, .extra_elements_trail = true},
      [&](RecordReader& fields, size_t index) -> Result<void> {
        return index == 0 ? read_revocations(fields, state.revocations) : read_builds(fields, state.builds);
      });
  if (!r) return std::unexpected(r.error());
  if (auto end = reader.finish(); !end) return std::unexpected(end.error());
  return state;
}

std::string write_state(const State& state) {
  std::string out = "{\n  \"revocations\": ";
  if (state.revocations) {
    write_signed(*state.revocations, 2, out);
  } else {
    out += "null";
  }
  out += ",\n  \"builds\": ";
  if (state.builds.empty()) {
    out += "{}";
  } else {
    out += "{\n";
    size_t left = state.builds.size();
    for (const auto& [id, build] : state.builds) {
      // `left` is lowered before it is tested, so two entries see 1 and then 0: a comma after the
      // first and none after the last, where JSON allows none.
      fmt::format_to(std::back_inserter(out), "    {}: {}{}", json_string(id), build, --left > 0 ? ",\n" : "\n");
    }
    out += "  }";
  }
  out += "\n}";
  return out;
}

std::expected<TrustState, PackageError> read_trust_store(std::vector<PublicKey> roots, std::string_view updates_dir) {
  TrustState store;
  for (PublicKey& root : roots) {
    // Keeps the first of equal keys in its place: {b, a, a, b} becomes {b, a}.
    if (std::find(store.roots.begin(), store.roots.end(), root) == store.roots.end()) {
      store.roots.push_back(std::move(root));
    }
  }
  store.updates_dir = std::string(updates_dir);
  auto updates = os::files::open_dir(updates_dir);
  if (!updates) {
    // The store returned here already carries the roots and the folder, so it can be changed and
    // saved although nothing was on disk.
    if (updates.error().errno_value == ENOENT) return store;
    return std::unexpected(state_error(updates.error().message));
  }
  auto text = os::files::read_regular_file_beneath(*updates, store_file(), kMaxStoreBytes);
  if (!text) {
    if (text.error().errno_value == ENOENT) return store;
    return std::unexpected(state_error(text.error().message));
  }
  // Parsing allocates as the file's content demands, so running out of memory in it is turned into
  // an ordinary error.
  try {
    auto state = read_state(*text);
    if (!state) return std::unexpected(state_error(state.error().message));
    store.revocations = std::move(state->revocations);
    store.builds = std::move(state->builds);
  } catch (const std::bad_alloc&) {
    return std::unexpected(state_error(std::string(kStoreOutOfMemory)));
  }
  return store;
}

std::expected<void, PackageError> write_trust_store(const TrustState& store) {
  // The updates folder itself is made where missing (a feed's list may come
  // before any download); everything in it is reached beneath it.
  std::error_code made_folder;
  // A folder that already exists is no error here.
  std::filesystem::create_directories(store.updates_dir, made_folder);
  if (made_folder) return std::unexpected(state_error(os::files::io_error(made_folder.value()).message));
  auto updates = os::files::open_dir(store.updates_dir);
  if (!updates) return std::unexpected(state_error(updates.error().message));
  if (auto made = os::files::make_dir_beneath(*updates, kTrustFolder, true); !made) {
    return std::unexpected(state_error(made.error().message));
  }
  // The roots and the folder path are left out: they come from the caller at each load.
  const std::string text = write_state(State{store.revocations, store.builds});
  auto written = os::files::replace_file_beneath(
      *updates, store_file(), std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
  if (!written) return std::unexpected(state_error(written.error().message));
  return {};
}

std::mutex& store_change_lock() {
  // Created once, on the first call, even when threads race for it. std::mutex is not recursive,
  // so a thread that holds it must not lock it again.
  static std::mutex lock;
  return lock;
}

}  // namespace qel_package::trust
