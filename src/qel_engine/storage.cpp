#include "qel_engine/storage.h"

#include <atomic>
#include <exception>
#include <functional>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "os/files/beneath.h"
#include "os/files/files.h"
#include "qel_util/channel.h"
#include "qel_util/json_string.h"
#include "qel_util/log.h"
#include "qel_util/record_reader.h"
#include "qel_util/thread.h"
#include "qel_util/utf.h"

namespace qel_engine::storage {
namespace {

namespace fs = std::filesystem;
using qel_util::record::RecordReader;

void apply_to(StorageMap& map, const StorageChange& change) {
  switch (change.kind) {
    case StorageChange::Kind::Set: map.insert_or_assign(change.key, change.value); break;
    case StorageChange::Kind::Removed: map.erase(change.key); break;
    case StorageChange::Kind::Cleared: map.clear(); break;
  }
}

// A companion of the storage file: its extension "json" becomes `extension`.
std::string companion(const fs::path& file, std::string_view extension) {
  fs::path other = file;
  other.replace_extension(std::string(extension));
  return other.string();
}

// The file's text, read only when it is a regular file (no final link, a
// pipe or device never waited on) of at most kMaxFileBytes.
std::expected<std::string, os::files::IoError> read_storage_file(const std::string& path) {
  return os::files::read_regular_file(path, kMaxFileBytes);
}

bool start_named_thread(std::function<void()> body, std::string& error) {
  try {
    std::thread(std::move(body)).detach();
    return true;
  } catch (const std::system_error& e) {
    error = e.what();
    return false;
  }
}

ThreadStarter g_thread_starter = start_named_thread;
std::function<void()> g_before_set_aside;
std::atomic<std::uint64_t> g_file_writes{0};
std::atomic<std::chrono::milliseconds> g_lock_wait{kLockWait};

// One running writer: the sending end of its queue, and the signal that it
// has written everything it received and ended.
struct Writer {
  std::optional<qel_util::Sender<StorageChange>> queue;
  std::shared_ptr<std::promise<void>> ended;
  std::future<void> done;
};

// What a writer remembers between its writes.
struct WriterState {
  // The first write under the lock removed the leftovers of killed writes
  // and of set-asides.
  bool swept = false;
  // The lock's trouble last logged; cleared by a write under the lock, so
  // that each spell of trouble is logged once.
  std::string trouble;
  // The last try found the lock held for the whole wait: the run's last
  // write then tries it once more without waiting again.
  bool busy = false;
};

void log_trouble(WriterState& state, std::string message) {
  if (message == state.trouble) return;
  QEL_WARN(kWriteLogTarget, "{}", message);
  state.trouble = std::move(message);
}

// The lock of the storage file, waited for `wait` at most; what stood in
// its place and was set aside is logged. With `sweep`, what earlier
// set-asides left at temporary names goes first.
void take_lock(std::optional<os::files::FileLock>& lock, const fs::path& file, std::chrono::milliseconds wait,
               bool sweep = false) {
  const std::string path = companion(file, kLockExtension);
  const fs::path aside(companion(file, kLockSetAsideExtension));
  lock.emplace(path, true,
               os::files::LockFileOptions{.wait = wait,
                                          .set_aside_name = aside.filename().string(),
                                          .remove_leftover_set_asides = sweep});
  if (const auto& moved = lock->set_aside()) {
    QEL_WARN(kWriteLogTarget, kLockSetAside, path, moved->why, (aside.parent_path() / moved->name).string());
  }
}

// Writes the batch's changes to the file; false when they are kept for a
// later try (another runner held the lock for the whole wait). Another
// runner of the same app may have written the file since this one read it:
// under the lock beside the file, the batch goes on top of what the file
// now holds, so that neither runner's entries are lost, and `map` becomes
// what was written. A file that is missing or cannot be read is rewritten
// from `map`; one that is no map is first set aside as storage.json.corrupt
// (and logged). The first write of a run also removes the temporary files
// of writes that a killed runner left unfinished (no other writer is in one
// while the lock is held), and what earlier set-asides of the lock left at
// temporary names. The `last` write of a run, which has no later
// try, is made without a lock that stays held.
bool write_storage_file(const std::string& path, StorageMap& map, const std::vector<StorageChange>& batch,
                        WriterState& state, bool last) {
  const fs::path file(path);
  std::error_code made;
  if (file.has_parent_path()) fs::create_directories(file.parent_path(), made);
  if (made) {
    QEL_ERROR(kWriteLogTarget, kCannotWrite, path, made.message());
    return true;
  }
  std::optional<os::files::FileLock> lock;
  take_lock(lock, file, last && state.busy ? std::chrono::milliseconds(0) : g_lock_wait.load(), !state.swept);
  state.busy = !lock->held() && lock->failure()->kind == os::files::IoErrorKind::TimedOut;
  if (lock->held()) {
    state.trouble.clear();
    if (!state.swept) {
      (void)os::files::remove_leftover_temporaries(path);
      state.swept = true;
    }
  } else if (lock->failure()->kind != os::files::IoErrorKind::TimedOut) {
    log_trouble(state, fmt::format(kLockUnusable, companion(file, kLockExtension), lock->failure()->message));
  } else if (!last) {
    log_trouble(state, fmt::format(kLockBusy, companion(file, kLockExtension),
                                   std::chrono::duration_cast<std::chrono::seconds>(g_lock_wait.load()).count()));
    return false;
  } else {
    QEL_WARN(kWriteLogTarget, kLockBusyAtEnd, companion(file, kLockExtension));
  }
  g_file_writes.fetch_add(1, std::memory_order_relaxed);
  auto held = read_storage_file(path);
  if (held) {
    if (auto on_disk = parse_storage_text(*held)) {
      for (const StorageChange& change : batch) apply_to(*on_disk, change);
      map = std::move(*on_disk);
    } else {
      // Someone else left text that is no map: it is set aside as a load
      // sets it aside, not lost under this runner's map.
      const std::string corrupt = companion(file, kCorruptExtension);
      if (os::files::rename_file(path, corrupt)) {
        QEL_WARN(kWriteLogTarget, kSetAside, path, on_disk.error().message, corrupt);
      }
    }
  }
  const std::string text = storage_text(map);
  // A batch that leaves the file as it is (a value set again) rewrites
  // nothing.
  if (held && *held == text) return true;
  // Through a fresh temporary name beside the file, made exclusively and
  // never through a link, flushed and moved over it.
  auto written =
      os::files::write_file_replacing(path, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  if (!written) QEL_ERROR(kWriteLogTarget, kCannotWrite, path, written.error().message);
  return true;
}

// The body of "qel-storage": waits for a change, takes every further one
// already queued, writes the file once, and again, until every sender is
// gone and the queue is drained. Changes whose write was kept for a later
// try are written with those that came meanwhile; the write after the last
// sender went is the last.
void writer_loop(qel_util::Receiver<StorageChange> queue, std::string path, StorageMap map) {
  std::vector<StorageChange> batch;
  WriterState state;
  for (bool open = true; open;) {
    if (batch.empty()) {
      std::optional<StorageChange> change = queue.recv();
      if (!change) break;
      apply_to(map, *change);
      batch.push_back(std::move(*change));
    }
    for (;;) {
      auto more = queue.try_recv();
      if (!more) {
        open = more.error() != qel_util::TryRecvError::Disconnected;
        break;
      }
      apply_to(map, *more);
      batch.push_back(std::move(*more));
    }
    if (write_storage_file(path, map, batch, state, !open)) batch.clear();
  }
}

class FileStorage final : public StorageBackend {
 public:
  explicit FileStorage(fs::path path) : path_(std::move(path)) {}
  ~FileStorage() override {
    // The last holder waits for the last write.
    Writer writer;
    {
      std::lock_guard lock(writer_mutex_);
      writer = std::move(writer_);
    }
    writer.queue.reset();
    if (writer.done.valid()) writer.done.wait();
  }

  std::expected<std::optional<StorageMap>, std::string> load() override {
    std::lock_guard lock(state_mutex_);
    if (!map_) {
      if (std::optional<std::string> message = load_file()) return std::unexpected(std::move(*message));
    }
    return std::optional<StorageMap>(*map_);
  }

  std::optional<std::string> write(const StorageChange& change) override {
    std::lock_guard state(state_mutex_);
    if (!map_) (void)load_file();
    if (memory_only_) {
      apply_to(*map_, change);
      return std::nullopt;
    }
    std::lock_guard writer(writer_mutex_);
    if (!writer_.queue && !writer_failed_) start_writer();
    apply_to(*map_, change);
    if (writer_.queue) (void)writer_.queue->send(change);
    return std::nullopt;
  }

  // A second runner of the app may write the file too.
  bool shared_with_other_processes() const override { return true; }

  const fs::path& path() const { return path_; }

 private:
  // The first read: the map, and a message for the caller when the file
  // could not be used. Text that is no map is read again under the lock
  // that every write takes, and only what is still no map is set aside:
  // the other runner may have written a good file since the first read.
  std::optional<std::string> load_file() {
    map_.emplace();
    const std::string shown = path_.string();
    std::optional<os::files::FileLock> lock;
    for (;;) {
      auto text = read_storage_file(shown);
      if (!text) {
        if (text.error().kind == os::files::IoErrorKind::NotFound) return std::nullopt;
        memory_only_ = true;
        return fmt::format(kKeptInMemory, shown, text.error().message);
      }
      auto parsed = parse_storage_text(*text);
      if (parsed) {
        map_ = std::move(*parsed);
        return std::nullopt;
      }
      if (!lock) {
        if (g_before_set_aside) g_before_set_aside();
        // Without the lock (its file cannot be made, another runner held
        // it for the whole wait) it goes on.
        take_lock(lock, path_, g_lock_wait.load());
        continue;
      }
      const std::string corrupt = companion(path_, kCorruptExtension);
      if (auto moved = os::files::rename_file(shown, corrupt); !moved) {
        memory_only_ = true;
        return fmt::format(kNotSetAside, shown, parsed.error().message, moved.error().message);
      }
      return fmt::format(kSetAside, shown, parsed.error().message, corrupt);
    }
  }

  // With both locks held. A writer that cannot start leaves the store in
  // memory only for the run, said once in the log.
  void start_writer() {
    auto [sender, receiver] = qel_util::channel<StorageChange>();
    auto ended = std::make_shared<std::promise<void>>();
    std::future<void> done = ended->get_future();
    auto body = [receiver = std::make_shared<qel_util::Receiver<StorageChange>>(std::move(receiver)),
                 path = path_.string(), map = *map_, ended]() mutable {
      qel_util::thread::set_current_name(kWriterThreadName);
      writer_loop(std::move(*receiver), std::move(path), std::move(map));
      ended->set_value();
    };
    std::string error;
    if (!g_thread_starter(std::move(body), error)) {
      QEL_ERROR(kWriteLogTarget, kWriterCannotStart, error);
      writer_failed_ = true;
      memory_only_ = true;
      return;
    }
    writer_.queue.emplace(std::move(sender));
    writer_.ended = std::move(ended);
    writer_.done = std::move(done);
  }

  const fs::path path_;
  std::mutex state_mutex_;
  std::optional<StorageMap> map_;
  bool memory_only_ = false;
  std::mutex writer_mutex_;
  Writer writer_;
  bool writer_failed_ = false;
};

struct Registry {
  std::mutex mutex;
  std::vector<std::pair<fs::path, std::weak_ptr<FileStorage>>> entries;
};
Registry& registry() {
  static Registry* held = new Registry;  // lives as long as the process
  return *held;
}

}  // namespace

qel_util::Result<StorageMap> parse_storage_text(std::string_view text) {
  // A JSON text is UTF-8 throughout; the reader checks its escapes.
  if (auto valid = qel_util::utf::validate_utf8(text); !valid) {
    return std::unexpected(qel_util::Error{valid.error().message()});
  }
  RecordReader reader(text);
  if (auto begun = reader.begin_object("a map of strings"); !begun) return std::unexpected(begun.error());
  StorageMap map;
  for (;;) {
    auto key = reader.next_key();
    if (!key) return std::unexpected(key.error());
    if (!*key) break;
    auto value = reader.read_string("a string");
    if (!value) return std::unexpected(value.error());
    map.insert_or_assign(std::move(**key), std::move(*value));
  }
  if (auto finished = reader.finish(); !finished) return std::unexpected(finished.error());
  return map;
}

std::string storage_text(const StorageMap& map) {
  std::string out = "{";
  bool first = true;
  for (const auto& [key, value] : map) {
    if (!first) out += ',';
    first = false;
    qel_util::json::write_string(key, out);
    out += ':';
    qel_util::json::write_string(value, out);
  }
  out += '}';
  return out;
}

std::shared_ptr<StorageBackend> open_file_storage(const fs::path& file) {
  const fs::path normal = file.lexically_normal();
  Registry& held = registry();
  std::lock_guard lock(held.mutex);
  std::erase_if(held.entries, [](const auto& entry) { return entry.second.expired(); });
  for (const auto& [path, weak] : held.entries) {
    if (path != normal) continue;
    if (std::shared_ptr<FileStorage> store = weak.lock()) return store;
  }
  auto store = std::make_shared<FileStorage>(file);
  held.entries.emplace_back(normal, store);
  return store;
}

std::shared_ptr<StorageBackend> open_data_dir_storage(const std::optional<fs::path>& data_dir) {
  if (!data_dir) return nullptr;
  return open_file_storage(*data_dir / std::string(kStorageFile));
}

std::shared_ptr<StorageBackend> open_storage(std::shared_ptr<StorageBackend> supplied,
                                             const std::optional<fs::path>& data_dir) {
  if (supplied) return supplied;
  return open_data_dir_storage(data_dir);
}

std::uint64_t file_writes() { return g_file_writes.load(std::memory_order_relaxed); }

void set_thread_starter_for_testing(ThreadStarter starter) {
  g_thread_starter = starter ? starter : start_named_thread;
}

void set_before_set_aside_for_testing(std::function<void()> hook) { g_before_set_aside = std::move(hook); }

void set_lock_wait_for_testing(std::chrono::milliseconds wait) { g_lock_wait.store(wait); }

}  // namespace qel_engine::storage
