#include "qel_core/image/loader.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <mutex>
#include <unordered_map>

#include <fcntl.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include "os/files/beneath.h"

#include "qel_core/access/signed_files.h"
#include "qel_core/image/cache/load.h"
#include "qel_core/image/io_queue.h"
#include "qel_core/image/memory_cache.h"
#include "qel_core/url/code_points.h"
#include "qel_core/url/percent_encoding.h"
#include "qel_core/url/url.h"
#include "qel_util/crypto.h"

namespace qel_core::image {
namespace {

std::atomic<size_t> g_pending{0};

constexpr char kEmptyText[] = "the image text is empty";

void report(const ProgressSink& progress, uint64_t loaded, uint64_t total) {
  if (progress && *progress) (*progress)(loaded, total);
}

// A file in pieces, reporting each: the total is the size the file had
// when opened (a file that grows meanwhile reports its larger count). A
// file found beneath a root is opened beneath it; more than 67,108,864
// bytes fail. A named pipe does not block the open (O_NONBLOCK, which a
// regular file's reads ignore) and is refused with anything else that is
// not a regular file. Failures read "{path}: {message}".
LoadResult read_file(const FileSource& file, const ProgressSink& progress) {
  const auto failed = [&file](std::string_view message) -> LoadResult {
    return std::unexpected(fmt::format("{}: {}", file.path, message));
  };
  os::UniqueFd fd;
  if (!file.root.empty()) {
    const std::optional<std::string> relative = path_beneath(file.path, file.root);
    if (!relative) return failed("not granted");
    std::expected<os::files::Dir, os::files::IoError> dir = os::files::open_dir(file.root);
    if (!dir) return failed(dir.error().message);
    std::expected<os::UniqueFd, os::files::IoError> opened = os::files::open_beneath(*dir, *relative, O_RDONLY | O_NONBLOCK);
    if (!opened) return failed(opened.error().message);
    fd = std::move(*opened);
  } else {
    const int raw = ::open(file.path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (raw < 0) return failed(os::files::io_error(errno).message);
    fd = os::UniqueFd(raw);
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return failed(os::files::io_error(errno).message);
  if (!S_ISREG(info.st_mode)) return failed(os::files::kNotRegularFile);
  const auto total = static_cast<uint64_t>(info.st_size);
  if (total > kMaxImageBytes) return failed(fmt::format(fmt::runtime(kTooLarge), kMaxImageBytes));
  auto bytes = std::make_shared<std::vector<uint8_t>>();
  bytes->reserve(static_cast<size_t>(total));
  for (;;) {
    const size_t at = bytes->size();
    bytes->resize(at + kReadPiece);
    std::expected<size_t, os::files::IoError> got =
        os::files::read_some(fd.get(), std::span(bytes->data() + at, kReadPiece), file.path);
    if (!got) return failed(got.error().message);
    bytes->resize(at + *got);
    if (bytes->size() > kMaxImageBytes) return failed(fmt::format(fmt::runtime(kTooLarge), kMaxImageBytes));
    if (*got == 0) break;
    report(progress, bytes->size(), std::max<uint64_t>(total, bytes->size()));
  }
  if (!file.sha256.empty() && qel_util::crypto::hex_lower(qel_util::crypto::sha256(*bytes)) != file.sha256) {
    return failed(access::kNotTheSignedFile);
  }
  return bytes;
}

LoadResult read_source(const ImageSource& source, const ProgressSink& progress) {
  LoadResult result = [&]() -> LoadResult {
    if (const auto* file = std::get_if<FileSource>(&source)) return read_file(*file, progress);
    if (const auto* data = std::get_if<DataUriSource>(&source)) {
      std::expected<DataUri, std::string> decoded = decode_data_uri(data->uri);
      if (!decoded) return std::unexpected(std::move(decoded.error()));
      return std::make_shared<const std::vector<uint8_t>>(std::move(decoded->bytes));
    }
    if (const auto* uri = std::get_if<UriSource>(&source)) {
      return std::unexpected(fmt::format("no loader serves {}", uri->uri));
    }
    return std::unexpected(fmt::format("no loader serves {}", source_key(source)));
  }();
  if (result && !std::holds_alternative<FileSource>(source)) report(progress, (*result)->size(), (*result)->size());
  return result;
}

}  // namespace

namespace {

// The value of a Base64 character in either alphabet; -1 for a skipped
// character, -2 for one that is not Base64.
int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+' || c == '-') return 62;
  if (c == '/' || c == '_') return 63;
  if (c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ' || c == '=') return -1;
  return -2;
}


}  // namespace

std::expected<DataUri, std::string> decode_data_uri(std::string_view text) {
  constexpr std::string_view kScheme = "data:";
  constexpr std::string_view kBase64 = ";base64";
  if (!text.starts_with(kScheme)) return std::unexpected(std::string(kNotADataUri));
  const size_t comma = text.find(',', kScheme.size());
  if (comma == std::string_view::npos) return std::unexpected(std::string(kMalformedDataUri));
  const std::string_view meta = text.substr(kScheme.size(), comma - kScheme.size());
  const std::string_view payload = text.substr(comma + 1);
  DataUri out;
  if (meta.ends_with(kBase64)) {
    out.media_type = meta.substr(0, meta.size() - kBase64.size());
    out.bytes.reserve(payload.size() / 4 * 3 + 3);
    uint32_t bits = 0;
    int count = 0;
    for (char c : payload) {
      const int value = base64_value(c);
      if (value == -1) continue;
      if (value < 0) return std::unexpected(std::string(kInvalidBase64));
      bits = (bits << 6) | static_cast<uint32_t>(value);
      count += 6;
      if (count >= 8) {
        count -= 8;
        out.bytes.push_back(static_cast<uint8_t>(bits >> count));
        bits &= (1u << count) - 1;
      }
    }
    return out;
  }
  out.media_type = meta;
  out.bytes.reserve(payload.size());
  for (size_t i = 0; i < payload.size(); ++i) {
    if (payload[i] == '%' && i + 2 < payload.size() && url::is_ascii_hex_digit(payload[i + 1]) &&
        url::is_ascii_hex_digit(payload[i + 2])) {
      out.bytes.push_back(static_cast<uint8_t>(url::hex_value(payload[i + 1]) * 16 + url::hex_value(payload[i + 2])));
      i += 2;
    } else {
      out.bytes.push_back(static_cast<uint8_t>(payload[i]));
    }
  }
  return out;
}

LoadResult load_url_source(const std::string& url, ImageFetchHook* hook, const access::GrantScope& grants,
                           cache::ImageDiskCache* disk_cache, const std::atomic<bool>& cancel,
                           const FetchProgress& progress) {
  const auto failed = [&url](std::string_view message) -> LoadResult {
    return std::unexpected(fmt::format("{}: {}", url, message));
  };
  if (disk_cache) {
    std::expected<std::vector<uint8_t>, std::string> body =
        cache::load_url(*disk_cache, url, grants, [&](const HeaderList& extra) {
          return fetch_image(hook, url, extra, grants, cancel, progress, true);
        });
    if (!body) return failed(body.error());
    return std::make_shared<const std::vector<uint8_t>>(std::move(*body));
  }
  FetchResult fetched = fetch_image(hook, url, {}, grants, cancel, progress, false);
  if (!fetched) return failed(fetched.error());
  if (fetched->refusal) return failed(*fetched->refusal);
  if (fetched->status < 200 || fetched->status > 299) {
    return failed(fmt::format(fmt::runtime(cache::kHttpStatus), fetched->status));
  }
  return std::make_shared<const std::vector<uint8_t>>(std::move(fetched->body));
}

namespace {

class HttpLoader final : public WebLoader {
 public:
  HttpLoader(std::shared_ptr<ImageFetchHook> hook, access::SharedGrants grants,
             std::shared_ptr<cache::ImageDiskCache> disk_cache)
      : hook_(std::move(hook)),
        grants_(grants ? std::move(grants) : std::make_shared<const access::GrantScope>()),
        disk_cache_(std::move(disk_cache)) {}

  std::move_only_function<void()> load(const std::string& uri, uint8_t priority, ProgressSink progress,
                                       LoadCompletion done, LoadStarted started,
                                       std::optional<uint64_t>* queued) override {
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    const uint64_t sequence = IoQueue::process().push(
        priority, host_key_of(uri),
        [uri, cancel, hook = hook_, grants = grants_, disk_cache = disk_cache_, progress = std::move(progress),
         done = std::move(done), started = std::move(started)]() mutable {
          if (started) started();
          ProgressThrottle throttle([&progress](uint64_t received, uint64_t total) {
            report(progress, received, std::max(total, received));
          });
          const FetchProgress told = [&throttle](uint64_t received, uint64_t total) { throttle(received, total); };
          LoadResult result = load_url_source(uri, hook.get(), *grants, disk_cache.get(), *cancel, told);
          if (!cancel->load(std::memory_order_acquire)) done(std::move(result));
        });
    if (queued) *queued = sequence;
    return [cancel, sequence] {
      cancel->store(true, std::memory_order_release);
      IoQueue::process().remove(sequence);
    };
  }

 private:
  const std::shared_ptr<ImageFetchHook> hook_;
  const access::SharedGrants grants_;
  const std::shared_ptr<cache::ImageDiskCache> disk_cache_;
};

}  // namespace

std::shared_ptr<WebLoader> make_http_loader(std::shared_ptr<ImageFetchHook> hook, access::SharedGrants grants,
                                            std::shared_ptr<cache::ImageDiskCache> disk_cache) {
  return std::make_shared<HttpLoader>(std::move(hook), std::move(grants), std::move(disk_cache));
}

bool is_web_address(std::string_view text) { return text.starts_with("http://") || text.starts_with("https://"); }

std::string host_key_of(std::string_view url) {
  const SourceSplit split = split_source_scheme(url);
  if (const auto* s = std::get_if<Split>(&split)) return s->host;
  return std::string(url.substr(0, std::min(url.find('/', url.find("://") + 3), url.size())));
}

namespace {

// Starts one load of the source (a web address through `web`) and answers
// its cancel action: the completion then never runs when the load had not
// started. `started` runs as the load leaves the queue; `dropped` when the
// cancel takes it out of the queue before that.
std::move_only_function<void()> start_load(ImageSource source, uint8_t priority, LoadCompletion completion,
                                           ProgressSink progress, WebLoader* web, std::optional<uint64_t>* queued,
                                           LoadStarted started, std::function<void()> dropped) {
  const auto* uri = std::get_if<UriSource>(&source);
  if (uri && web && is_web_address(uri->uri)) {
    return web->load(uri->uri, priority, std::move(progress), std::move(completion), std::move(started), queued);
  }
  const uint64_t sequence = IoQueue::process().push(
      priority, "",
      [source = std::move(source), completion = std::move(completion), progress = std::move(progress),
       started = std::move(started)]() mutable {
        if (started) started();
        completion(read_source(source, progress));
      });
  if (queued) *queued = sequence;
  return [sequence, dropped = std::move(dropped)] {
    if (IoQueue::process().remove(sequence) && dropped) dropped();
  };
}

// Loads under way of remembered sources, by what they load: a request for a
// source already loading waits for that load instead of starting another.
struct Waiter {
  uint64_t token = 0;
  uint8_t priority = 0;
  LoadCompletion completion;
  ProgressSink progress;
};
struct Loading {
  // All guarded by the table's mutex.
  std::vector<Waiter> waiters;
  uint8_t priority = 0;  // the highest of the waiters'
  std::optional<uint64_t> queued;  // the I/O queue's job of a load it holds
  std::move_only_function<void()> cancel;  // set once the load has started
  bool abandoned = false;  // every waiter went before the end
  bool ended = false;
  uint64_t sequence = 0;  // the order of the entries made
  bool waiting = true;    // not begun yet, nor left or ended: counted in the table
};
struct LoadingTable {
  std::mutex mutex;
  std::unordered_map<std::string, std::shared_ptr<Loading>> by_key;
  uint64_t next_token = 0;
  uint64_t next_sequence = 0;
  size_t waiting = 0;  // the entries whose `waiting` is set
};
LoadingTable& loading_table() {
  static auto* table = new LoadingTable();  // used by the I/O threads until the process ends
  return *table;
}

// The entry no longer waits for a thread (it began, ended or was left).
// Under the table's mutex.
void stop_waiting(LoadingTable& table, Loading& entry) {
  if (entry.waiting) {
    entry.waiting = false;
    --table.waiting;
  }
}

// The waiting entry a request of `priority` may take the place of when the
// queue is full: the lowest priority below it, the newest among equals.
// Under the table's mutex.
std::unordered_map<std::string, std::shared_ptr<Loading>>::iterator eviction_victim(LoadingTable& table,
                                                                                    uint8_t priority) {
  auto victim = table.by_key.end();
  for (auto it = table.by_key.begin(); it != table.by_key.end(); ++it) {
    const Loading& e = *it->second;
    if (!e.waiting || e.priority >= priority) continue;
    if (victim == table.by_key.end() || e.priority < victim->second->priority ||
        (e.priority == victim->second->priority && e.sequence > victim->second->sequence)) {
      victim = it;
    }
  }
  return victim;
}

// One load serves requests of the same source through the same web loader
// (a file found beneath the same root).
std::string merge_key(const std::string& key, const ImageSource& source, const WebLoader* web) {
  const auto* file = std::get_if<FileSource>(&source);
  return fmt::format("{}\n{}\n{}", key, file ? file->root : std::string(), fmt::ptr(web));
}

uint8_t highest_priority(const std::vector<Waiter>& waiters) {
  uint8_t p = 0;
  for (const Waiter& w : waiters) p = std::max(p, w.priority);
  return p;
}

// The handle of one waiter: it leaves the load (whose priority then follows
// the highest of the waiters left), and the last to leave cancels it.
LoadHandle waiter_handle(std::shared_ptr<Loading> entry, std::string merged, uint64_t token) {
  return LoadHandle([entry = std::move(entry), merged = std::move(merged), token] {
    LoadingTable& table = loading_table();
    std::move_only_function<void()> cancel;
    std::optional<Waiter> left;  // released outside the lock
    {
      std::lock_guard lock(table.mutex);
      auto it = std::ranges::find(entry->waiters, token, &Waiter::token);
      if (it == entry->waiters.end()) return;
      left = std::move(*it);
      entry->waiters.erase(it);
      if (entry->ended) return;
      if (entry->waiters.empty()) {
        entry->abandoned = true;
        stop_waiting(table, *entry);
        if (auto at = table.by_key.find(merged); at != table.by_key.end() && at->second == entry) {
          table.by_key.erase(at);
        }
        cancel = std::move(entry->cancel);
      } else if (const uint8_t p = highest_priority(entry->waiters); p != entry->priority) {
        entry->priority = p;
        if (entry->queued) IoQueue::process().set_priority(*entry->queued, p);
      }
    }
    if (cancel) cancel();
  });
}

}  // namespace

LoadHandle submit(ImageSource source, uint8_t priority, LoadCompletion completion, ProgressSink progress,
                  std::shared_ptr<WebLoader> web, std::shared_ptr<const void> kept) {
  // The caller's token lives as long as the completion: it goes right after
  // the completion ran, or with a completion dropped unrun.
  if (kept) {
    completion = [completion = std::move(completion), kept = std::move(kept)](LoadResult result) mutable {
      completion(std::move(result));
      kept.reset();
    };
  }
  // A shared text is in memory already: it is answered now, with nothing
  // queued or cached.
  if (const auto* text = std::get_if<SharedTextSource>(&source)) {
    LoadResult result = text->text ? LoadResult(std::make_shared<const std::vector<uint8_t>>(text->text->begin(),
                                                                                         text->text->end()))
                                   : LoadResult(std::unexpected(std::string(kEmptyText)));
    if (result) report(progress, (*result)->size(), (*result)->size());
    completion(std::move(result));
    return {};
  }
  // Data URIs are decoded on an I/O thread; their bytes are not kept twice,
  // nor shared between loads.
  const bool remembered = std::holds_alternative<FileSource>(source) || std::holds_alternative<UriSource>(source) ||
                          std::holds_alternative<ProvidedSource>(source);
  if (!remembered) {
    if (g_pending.fetch_add(1, std::memory_order_relaxed) >= kMaxPendingLoads) {
      g_pending.fetch_sub(1, std::memory_order_relaxed);
      completion(std::unexpected(std::string(kTooManyLoads)));
      return {};
    }
    const auto uncount = [] { g_pending.fetch_sub(1, std::memory_order_relaxed); };
    return LoadHandle(start_load(std::move(source), priority, std::move(completion), std::move(progress), web.get(),
                                 nullptr, uncount, uncount));
  }
  std::string key = source_key(source);
  if (std::optional<MemoryCache::Bytes> hit = MemoryCache::process().get(key)) {
    report(progress, (*hit)->size(), (*hit)->size());
    completion(std::move(*hit));
    return {};
  }
  if (std::optional<std::string> failed = FailureRecord::process().lookup(key)) {
    completion(std::unexpected(std::move(*failed)));
    return {};
  }
  std::string merged = merge_key(key, source, web.get());
  LoadingTable& table = loading_table();
  std::shared_ptr<Loading> entry;
  std::shared_ptr<Loading> evicted;
  std::vector<Waiter> evicted_waiters;
  std::move_only_function<void()> evicted_cancel;
  std::optional<LoadResult> answer_now;
  uint64_t token = 0;
  {
    std::lock_guard lock(table.mutex);
    token = ++table.next_token;
    if (auto it = table.by_key.find(merged); it != table.by_key.end()) {
      entry = it->second;
      entry->waiters.push_back({token, priority, std::move(completion), std::move(progress)});
      if (priority > entry->priority) {
        entry->priority = priority;
        if (entry->queued) IoQueue::process().set_priority(*entry->queued, priority);
      }
      return waiter_handle(std::move(entry), std::move(merged), token);
    }
    // A load of the key may have ended since the first look.
    if (std::optional<MemoryCache::Bytes> hit = MemoryCache::process().get(key)) {
      answer_now = LoadResult(std::move(*hit));
    } else if (std::optional<std::string> failed = FailureRecord::process().lookup(key)) {
      answer_now = LoadResult(std::unexpected(std::move(*failed)));
    } else if (table.waiting >= kMaxPendingLoads) {
      // Full: the newest waiting load of a lower priority gives way, or
      // this request fails.
      auto victim = eviction_victim(table, priority);
      if (victim != table.by_key.end()) {
        evicted = std::move(victim->second);
        table.by_key.erase(victim);
        evicted->abandoned = true;
        stop_waiting(table, *evicted);
        evicted_waiters = std::move(evicted->waiters);
        evicted->waiters.clear();
        evicted_cancel = std::exchange(evicted->cancel, nullptr);
      }
    }
    if (!answer_now && table.waiting < kMaxPendingLoads) {
      entry = std::make_shared<Loading>();
      entry->priority = priority;
      entry->sequence = table.next_sequence++;
      entry->waiters.push_back({token, priority, std::move(completion), std::move(progress)});
      ++table.waiting;
      table.by_key.emplace(merged, entry);
    }
  }
  if (answer_now) {
    if (*answer_now) report(progress, (**answer_now)->size(), (**answer_now)->size());
    completion(std::move(*answer_now));
    return {};
  }
  if (evicted_cancel) evicted_cancel();
  for (Waiter& w : evicted_waiters) w.completion(std::unexpected(std::string(kTooManyLoads)));
  if (!entry) {
    completion(std::unexpected(std::string(kTooManyLoads)));
    return {};
  }
  // Each waiter hears the reports made after it came.
  auto fan_out = std::make_shared<const std::function<void(uint64_t, uint64_t)>>(
      [entry](uint64_t loaded, uint64_t total) {
        std::vector<ProgressSink> sinks;
        {
          std::lock_guard lock(loading_table().mutex);
          for (const Waiter& w : entry->waiters) {
            if (w.progress) sinks.push_back(w.progress);
          }
        }
        for (const ProgressSink& sink : sinks) report(sink, loaded, total);
      });
  // The result is remembered for the next request of its key (a failure
  // only when someone still wanted it), then handed to every waiter.
  LoadCompletion finish = [entry, key, merged](LoadResult result) mutable {
    LoadingTable& table = loading_table();
    bool wanted = false;
    {
      std::lock_guard lock(table.mutex);
      wanted = !entry->abandoned;
    }
    // Remembered before the entry goes, so that a request coming after it
    // finds the result.
    if (result) {
      MemoryCache::process().put(key, *result);
    } else if (wanted) {
      FailureRecord::process().record(key, result.error());
    }
    std::vector<Waiter> waiters;
    {
      std::lock_guard lock(table.mutex);
      entry->ended = true;
      stop_waiting(table, *entry);
      waiters = std::move(entry->waiters);
      entry->waiters.clear();
      entry->cancel = nullptr;
      if (auto at = table.by_key.find(merged); at != table.by_key.end() && at->second == entry) table.by_key.erase(at);
    }
    for (size_t i = 0; i < waiters.size(); ++i) {
      waiters[i].completion(i + 1 < waiters.size() ? LoadResult(result) : std::move(result));
    }
  };
  std::optional<uint64_t> queued;
  LoadStarted began = [entry] {
    LoadingTable& table = loading_table();
    std::lock_guard lock(table.mutex);
    stop_waiting(table, *entry);
    entry->queued.reset();  // no longer in the queue: its priority is past changing
  };
  std::move_only_function<void()> cancel = start_load(std::move(source), priority, std::move(finish),
                                                      std::move(fan_out), web.get(), &queued, std::move(began), {});
  bool drop = false;
  {
    std::lock_guard lock(table.mutex);
    if (entry->abandoned && !entry->ended) {
      drop = true;
    } else if (!entry->ended) {
      entry->cancel = std::exchange(cancel, nullptr);
      if (entry->waiting) entry->queued = queued;
      // A waiter that came meanwhile may have asked for more.
      if (entry->queued && entry->priority != priority) IoQueue::process().set_priority(*queued, entry->priority);
    }
  }
  // Every waiter went before the load was in place: it is dropped now.
  if (drop) cancel();
  return waiter_handle(std::move(entry), std::move(merged), token);
}

std::string normalize_path(std::string_view path) {
  const bool absolute = path.starts_with('/');
  std::vector<std::string_view> parts;
  while (!path.empty()) {
    const size_t slash = std::min(path.find('/'), path.size());
    const std::string_view part = path.substr(0, slash);
    path.remove_prefix(std::min(slash + 1, path.size()));
    if (part.empty() || part == ".") continue;
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
      continue;
    }
    parts.push_back(part);
  }
  std::string out = absolute ? "/" : "";
  for (size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  return out;
}

std::optional<std::string> path_beneath(std::string_view path, std::string_view root) {
  const std::string p = normalize_path(path);
  const std::string r = normalize_path(root);
  if (r.empty() || !p.starts_with(r)) return std::nullopt;
  if (p.size() == r.size()) return std::string();
  if (r == "/") return p.substr(1);
  if (p[r.size()] != '/') return std::nullopt;
  return p.substr(r.size() + 1);
}

std::optional<std::string> file_url_to_path(std::string_view text) {
  std::expected<url::Url, url::UrlError> parsed = url::parse(text);
  if (!parsed || parsed->scheme() != "file") return std::nullopt;
  if (!parsed->hostname().empty() && parsed->hostname() != "localhost") return std::nullopt;
  std::string path = url::percent_decode(parsed->pathname());
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) return std::nullopt;
  return path;
}

}  // namespace qel_core::image
