// A hierarchical key store with the registry's semantics under the current
// user's root.
//
// Keys are paths of names separated by "\" (empty components are skipped, so
// "A\B\" names "A\B" and "" names the root itself). Key and value names
// compare ASCII-case-insensitively and keep the case they were created with;
// the default value of a key has no name. Every call answers a Win32 status:
//
//   0     ERROR_SUCCESS
//   2     ERROR_FILE_NOT_FOUND  a missing key or value (deletes included)
//   5     ERROR_ACCESS_DENIED   delete_key of a key that has subkeys
//   87    ERROR_INVALID_PARAMETER  delete_key of the root
//   234   ERROR_MORE_DATA       get_value's buffer is too small (*size set)
//   1630  ERROR_UNSUPPORTED_TYPE  the value's type is outside the restriction
//   31    ERROR_GEN_FAILURE     the store file cannot be read or written
//
// The store is shared by the processes of one user: one JSON file, by default
// $XDG_CONFIG_HOME/qel/registry.json (else ~/.config/qel/registry.json),
// overridden by QEL_REGISTRY_FILE. Each call takes a lock on the file's
// companion "<file>.lock" (shared to read, exclusive to write), re-reads the
// file when it changed, and writes through os::files::write_file_replacing
// (a temporary file made exclusively, mode 0600, then a rename), so another
// process sees whole states only; the first save of a store also removes
// the temporary files that saves killed mid-write left. Tests use the
// in-memory store.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "os/registry/registry_values.h"
#include "os/testing/fault.h"

namespace os::registry {

enum class Root { current_user };

enum class Type : uint32_t {
  sz = REG_SZ,
  expand_sz = REG_EXPAND_SZ,
  binary = REG_BINARY,
  dword = REG_DWORD,
  multi_sz = REG_MULTI_SZ,
  qword = REG_QWORD,
};

// Reads a value. With `buffer` of null data, answers 0 and the size needed
// in *size_inout; with a buffer smaller than *size_inout needs, 234 and the
// size needed. A REG_SZ or REG_EXPAND_SZ whose data lacks its terminating
// NUL gets one added (and counted in the size).
uint32_t get_value(Root root, std::u16string_view key, std::optional<std::u16string_view> value_name,
                   uint32_t restrict_flags, Type* type_out, std::span<uint8_t> buffer,
                   uint32_t* size_inout);

// Creates the key and its missing parents, then stores the value (REG_SZ data
// as given: UTF-16 with its terminating NUL).
uint32_t set_key_value(Root root, std::u16string_view key, std::optional<std::u16string_view> value_name,
                       Type type, std::span<const uint8_t> data);

uint32_t delete_key_value(Root root, std::u16string_view key, std::u16string_view value_name);

// Removes the key's values and every descendant key; the key itself stays
// (callers then delete it with delete_key).
uint32_t delete_tree(Root root, std::u16string_view key);

// Removes a key without subkeys (its values go with it).
uint32_t delete_key(Root root, std::u16string_view key);

// The names of the key's direct subkeys, in creation case, sorted
// case-insensitively; empty for a missing key.
std::vector<std::u16string> enum_subkeys(Root root, std::u16string_view key);

struct StorePath {
  // nullopt: an in-memory store, private to the process.
  std::optional<std::string> file;
};

// Chooses the store of the calls that follow (the in-memory one starts empty).
void use_store(StorePath path);

// The file path a store without an explicit choice uses; nullopt when
// neither QEL_REGISTRY_FILE nor a configuration folder is known.
std::optional<std::string> default_store_file();

// A canonical text of the whole store: one line per key ("[path]") followed
// by its values ("name=type:hex", "@" for the default value), keys sorted.
std::string dump_for_testing();

// The "value keeps growing" mode: every get_value of this value that passes a
// buffer answers ERROR_MORE_DATA with a size larger than the one it answered
// before, as a value that another writer enlarges between two reads would.
// A size query (null buffer) answers the current, grown size.
void set_growing_for_testing(std::u16string key, std::optional<std::u16string> value_name);

// Back to the in-memory store, emptied, and no armed fault points.
void reset_for_testing();

// Fault points, filtered by the key path as the caller passed it (UTF-8).
inline constexpr testing::FaultPoint kFaultGetValue{"os::registry::get_value"};
inline constexpr testing::FaultPoint kFaultSetValue{"os::registry::set_key_value"};
inline constexpr testing::FaultPoint kFaultDeleteValue{"os::registry::delete_key_value"};
inline constexpr testing::FaultPoint kFaultDeleteTree{"os::registry::delete_tree"};
inline constexpr testing::FaultPoint kFaultDeleteKey{"os::registry::delete_key"};

}  // namespace os::registry
