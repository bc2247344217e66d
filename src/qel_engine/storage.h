// The application's persistent key-value storage: the file `storage.json`
// of the data directory, kept by one `FileStorage` per file that the engine
// thread (the script's `Storage`) and the UI thread (saved window
// placements) share while either holds it.
//
// The store holds the whole map in memory and reads the file once, on
// first use. Every change goes to the memory copy at once and is queued to
// a writer thread, "qel-storage", which applies the queued changes to a
// copy of its own and rewrites the whole file (a fresh temporary name
// beside it, made exclusively and never through a link, forced to disk and
// renamed over storage.json); a burst of changes costs one write, and no
// caller waits for the disk. Two runners of one app may hold the file at
// once: each write takes the lock storage.json.lock beside it, reads the
// file again and puts its changes on top of what the file holds, so each
// runner's entries outlive the other's writes (the last write of a key
// wins; a runner's reads still answer from its own memory copy). Under
// that lock the first write of a run removes the temporary files that a
// runner killed in a write left behind. Something at the lock's name that
// is no regular file (a folder, a link, a pipe), or a regular file this
// user may not open (its mode, an owner of its own, a flag), is set aside
// as storage.json.lock.set-aside and a new lock made (logged); when an
// earlier set-aside there cannot be removed, it goes to a fresh temporary
// name beside it instead, which the first write of a later run removes
// (os::files::open_lock_file). A write waits
// kLockWait at most for a lock another runner holds: then its changes are
// kept, logged, and written at the next try, together with the changes
// that came meanwhile; the run's last write, which has no later try, is
// made without a lock still held then (logged), so that a stalled runner
// delays another's end by one wait at most. A lock that cannot be had at all (its file
// cannot be made or locked) leaves the writes unlocked, logged when that
// begins.
//
// A file that cannot be read keeps the store in memory for the run (the
// file is never overwritten): so does one that is no regular file (a link,
// a pipe, a device: none is followed or waited on) or is larger than
// kMaxFileBytes; a file that is not a JSON object of strings is set aside
// as storage.json.corrupt and the store starts empty (the load reads it
// again under the lock first, so that a good file the other runner wrote
// meanwhile is read, not set aside; found so at a later write, it is set
// aside as well and the store's own map is written).
//
// The file: one JSON object of strings. Written compact, members in key
// order (UTF-8 byte order), with the escapes \" \\ \b \t \n \f \r and
// \u00xx (lower-case hex) for other control characters; "/", U+007F and
// all other characters as their bytes. Read strictly: white space around
// tokens only, no byte-order mark, nothing after the object, every value a
// string; the last of two equal keys wins.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "qel_core/storage/shared_storage.h"
#include "qel_util/error.h"

namespace qel_engine::storage {

using qel_core::storage::StorageBackend;
using qel_core::storage::StorageChange;
using qel_core::storage::StorageMap;

inline constexpr std::string_view kStorageFile = "storage.json";
inline constexpr std::string_view kLockExtension = "json.lock";
// Where what holds the lock's name and cannot be locked is moved, beside
// it, so that a new lock is made.
inline constexpr std::string_view kLockSetAsideExtension = "json.lock.set-aside";
// How long a write waits for the lock while another runner holds it.
inline constexpr std::chrono::seconds kLockWait{5};
inline constexpr const char* kLockSetAside = "{}: {}; it was set aside as {} and a new lock made";
inline constexpr const char* kLockBusy =
    "{} stayed held by another runner for {}s: the app's storage changes are kept and written once it is free";
inline constexpr const char* kLockBusyAtEnd =
    "{} stayed held by another runner to the end of the run: the app's storage was written without it, so that "
    "runner's next write may lose these changes";
inline constexpr const char* kLockUnusable =
    "{} cannot be used: {}; the app's storage is written without it, so a second runner of the app at the same "
    "time may lose entries";
// The largest storage file read: eight times the quota, more than any map
// within the quota takes with its escapes. A larger file, or one that is
// no regular file, keeps the store in memory for the run.
inline constexpr std::uint64_t kMaxFileBytes = 8 * qel_core::storage::kStorageQuota;
// What a file that is no map is set aside as, beside it.
inline constexpr std::string_view kCorruptExtension = "json.corrupt";
inline constexpr std::string_view kWriterThreadName = "qel-storage";
inline constexpr std::string_view kWriteLogTarget = "js";
inline constexpr const char* kKeptInMemory = "{}: {}; it is kept in memory";
inline constexpr const char* kSetAside = "{}: {}; it was set aside as {}";
inline constexpr const char* kNotSetAside = "{}: {}; it could not be set aside ({}), so it is kept in memory";
inline constexpr const char* kCannotWrite = "the app's storage could not be written to {}: {}";
inline constexpr std::string_view kNoDataDirLogTarget = "qel_engine::storage";
// Said at an app's start when it has no data directory.
inline constexpr std::string_view kNoDataDirectory =
    "the app has no data directory (APPDATA, XDG_CONFIG_HOME and HOME are all unset or not absolute paths): its "
    "storage and saved window placements last for this run only";
inline constexpr const char* kWriterCannotStart = "the storage thread starts: {}";

// The engine setup's store: the one it supplies; else the shared file
// store of its data directory; else none.
std::shared_ptr<StorageBackend> open_storage(std::shared_ptr<StorageBackend> supplied,
                                             const std::optional<std::filesystem::path>& data_dir);
// The shared file store of `storage.json` in the data directory (found in
// or added to the process's registry; opening touches no disk); none
// without a data directory.
std::shared_ptr<StorageBackend> open_data_dir_storage(const std::optional<std::filesystem::path>& data_dir);
// The shared file store of one storage file.
std::shared_ptr<StorageBackend> open_file_storage(const std::filesystem::path& file);

// The file's text as a map, or the reader's error (which names the line
// and column).
qel_util::Result<StorageMap> parse_storage_text(std::string_view text);
// The map in the file's compact form.
std::string storage_text(const StorageMap& map);

// How many times the process's writers have rewritten a storage file.
std::uint64_t file_writes();

// Starts a thread with the writer's name (a seam: tests make it fail);
// false with the system's error text when it cannot.
using ThreadStarter = bool (*)(std::function<void()> body, std::string& error);
void set_thread_starter_for_testing(ThreadStarter starter);

// Runs between a load's first read, which found text that is no map, and
// its setting the file aside (a seam: tests put another runner's write
// there); none when empty.
void set_before_set_aside_for_testing(std::function<void()> hook);

// How long a write waits for the lock (a seam: tests that hold it make it
// short); kLockWait by default.
void set_lock_wait_for_testing(std::chrono::milliseconds wait);

}  // namespace qel_engine::storage
