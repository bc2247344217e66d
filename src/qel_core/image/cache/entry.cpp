/*
 * Keeps downloaded bodies on disk, one file for each URL, with a checksummed header that holds the
 * URL and its caching data. A write encodes the entry, puts it in a temporary file and renames
 * that onto the final name; a read opens the file, checks it whole and removes it when it is
 * corrupt. The running total of stored bytes in the shared cache record decides when a scan of the
 * folder must evict old files. Disk failures are not passed to callers as errors: a failed read
 * looks like a missing entry, and a failed write is only logged.
 */
#include "qel_core/image/cache/entry.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <system_error>

#include <fmt/format.h>
#include <zlib.h>

#include "os/files/beneath.h"
#include "os/process/process.h"
#include "qel_core/image/cache/freshness.h"
#include "qel_util/crypto.h"
#include "qel_util/log.h"
#include "qel_util/utf.h"

namespace qel_core::image::cache {
namespace {

namespace fs = std::filesystem;

// The cache folder, opened through its parent so that a link put in its
// place (the folder lies in the app's data folder, which the app may be
// granted to write) never leads the scan, a write or an eviction out of
// that parent.
// With `make` a missing folder is made there first.
std::optional<os::files::Dir> open_cache_folder(const ImageDiskCache& cache, bool make = false) {
  const fs::path folder(cache.directory);
  if (make) {
    // The error is ignored because a parent that is still missing makes the open below fail.
    std::error_code ignored;
    fs::create_directories(folder.parent_path(), ignored);
  }
  auto parent = os::files::open_dir(folder.parent_path().string());
  if (!parent) return std::nullopt;
  // The result is dropped on purpose: whether the folder can be used is decided by opening it
  // next.
  if (make) (void)os::files::make_dir_beneath(*parent, folder.filename().string(), true);
  auto opened = os::files::open_dir_beneath(*parent, folder.filename().string());
  if (!opened) return std::nullopt;
  return std::move(*opened);
}

// Gives the current time in the unit of the modification times that `scan` compares it with. The
// duration is split into whole seconds and the nanoseconds left over, as the conversion takes them
// apart.
uint64_t now_in_file_time() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(now);
  return os::files::to_file_time(seconds.count(), std::chrono::duration_cast<std::chrono::nanoseconds>(now - seconds).count());
}

std::mutex& registry_mutex() {
  static std::mutex m;
  return m;
}
// Callers must hold `registry_mutex()` while they use the list. It holds weak pointers, so it does
// not keep a cache alive.
std::vector<std::weak_ptr<ImageDiskCache>>& registry() {
  static std::vector<std::weak_ptr<ImageDiskCache>> list;
  return list;
}

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// Only A to Z are folded, independent of the process locale, which suits header names.
bool iequals_ascii(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::ranges::equal(a, b, [](char x, char y) {
           const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
           return lower(x) == lower(y);
         });
}

// Lowest byte first on every machine: 0x01020304 is stored as 04 03 02 01. `get_le` reads it back
// from the highest byte down.
void put_u32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void put_u64(std::vector<uint8_t>& out, uint64_t v) {
  for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
uint64_t get_le(const uint8_t* p, int bytes) {
  uint64_t v = 0;
  for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

// The checksum runs over the header text and then the body as one sequence. The magic and the two
// length fields are not part of it; `decode_entry` checks those by themselves.
uint32_t crc_of(std::span<const uint8_t> header, std::span<const uint8_t> body) {
  uLong crc = crc32(0L, Z_NULL, 0);
  // zlib takes lengths as uInt: feed large bodies in pieces.
  const auto feed = [&crc](std::span<const uint8_t> bytes) {
    while (!bytes.empty()) {
      const size_t n = std::min<size_t>(bytes.size(), 1u << 30);
      crc = crc32(crc, bytes.data(), static_cast<uInt>(n));
      bytes = bytes.subspan(n);
    }
  };
  feed(header);
  feed(body);
  return static_cast<uint32_t>(crc);
}

bool has_control(std::string_view url) {
  // U+0000..U+001F and U+007F as bytes, U+0080..U+009F as their UTF-8
  // form (C2 80..C2 9F).
  for (size_t i = 0; i < url.size(); ++i) {
    const auto c = static_cast<unsigned char>(url[i]);
    if (c < 0x20 || c == 0x7F) return true;
    // A byte from 80 to 9F counts only after C2, since it also occurs inside ordinary characters:
    // "À" is C3 80 and passes.
    if (c == 0xC2 && i + 1 < url.size()) {
      const auto d = static_cast<unsigned char>(url[i + 1]);
      if (d >= 0x80 && d <= 0x9F) return true;
    }
  }
  return false;
}

// Fills `into` from the file's current position; false when the file
// ends first or a read fails.
bool read_exactly(int fd, std::span<uint8_t> into, std::string_view subject) {
  // One read may deliver fewer bytes than asked for, so the loop goes on with the rest. Zero bytes
  // means the end of the file.
  while (!into.empty()) {
    std::expected<size_t, os::files::IoError> got = os::files::read_some(fd, into, subject);
    if (!got || *got == 0) return false;
    into = into.subspan(*got);
  }
  return true;
}

// The header's text (after the magic and H), or none when the file is too
// short for it, has another magic or declares a header over the limit.
std::optional<std::string> read_header_text(int fd, std::string_view subject) {
  uint8_t head[12];
  if (!read_exactly(fd, head, subject)) return std::nullopt;
  if (std::memcmp(head, kMagic.data(), kMagic.size()) != 0) return std::nullopt;
  const auto length = static_cast<uint32_t>(get_le(head + 8, 4));
  // Checked before the string is allocated, so a damaged length field cannot ask for up to 4 GiB.
  if (length > kMaxHeaderBytes) return std::nullopt;
  std::string text(length, '\0');
  if (!read_exactly(fd, std::span(reinterpret_cast<uint8_t*>(text.data()), text.size()), subject)) return std::nullopt;
  return text;
}

// Tells apart the temporary files of writers within one process. Only uniqueness matters, so
// relaxed order is enough.
std::atomic<uint64_t> g_temporary_counter{0};

}  // namespace

// Callers that name the same directory and limit share one record, and with it the mutex and the
// running total. The directory is compared as text, so two spellings of one folder give two
// records. A limit of 0 means no disk cache and gives null.
std::shared_ptr<ImageDiskCache> shared_disk_cache(std::string directory, uint64_t limit) {
  if (limit == 0) return nullptr;
  std::lock_guard lock(registry_mutex());
  auto& list = registry();
  std::erase_if(list, [](const std::weak_ptr<ImageDiskCache>& w) { return w.expired(); });
  for (const auto& weak : list) {
    if (auto live = weak.lock(); live && live->directory == directory && live->limit == limit) return live;
  }
  auto made = std::make_shared<ImageDiskCache>(std::move(directory), limit);
  list.push_back(made);
  return made;
}

// The first 16 of the digest's 32 bytes, two hex digits each, make a name of 32 characters. It
// never starts with a dot, which is how `scan` tells entries from temporary files. Readers compare
// the stored URL as well, so two URLs with the same name are not mixed up.
std::string entry_name(std::string_view url) {
  const qel_util::crypto::Sha256Digest digest = qel_util::crypto::sha256(
      std::span(reinterpret_cast<const uint8_t*>(url.data()), url.size()));
  std::string name;
  name.reserve(32);
  for (size_t i = 0; i < 16; ++i) name += fmt::format("{:02x}", digest[i]);
  return name;
}

std::string entry_path(const ImageDiskCache& cache, std::string_view url) {
  return (fs::path(cache.directory) / entry_name(url)).string();
}

void remove_entry(const ImageDiskCache& cache, std::string_view url) {
  if (std::optional<os::files::Dir> folder = open_cache_folder(cache)) {
    (void)os::files::remove_file_beneath(*folder, entry_name(url));
  }
}

// The returned pointer leads into `h` and is valid only as long as that object; an unknown name
// gives null.
std::optional<std::string>* header_slot(CacheHeaders& h, std::string_view name) {
  name = trim_blanks(name);
  std::pair<std::string_view, std::optional<std::string>*> slots[] = {
      {"cache-control", &h.cache_control}, {"expires", &h.expires}, {"date", &h.date},
      {"age", &h.age},                     {"etag", &h.etag},       {"last-modified", &h.last_modified},
      {"vary", &h.vary},                   {"pragma", &h.pragma}};
  for (auto& [key, slot] : slots) {
    if (iequals_ascii(key, name)) return slot;
  }
  return nullptr;
}

void push_header_line(std::string& text, std::string_view key, std::string_view value) {
  // A newline inside a value would start a false line when read back, so such a line is left out
  // whole.
  if (value.find_first_of("\t\n") != std::string_view::npos) return;
  text.append(key);
  text.push_back('\t');
  text.append(value);
  text.push_back('\n');
}

std::string header_text(const EntryHeader& header) {
  std::string text;
  push_header_line(text, "url", header.url);
  for (const std::string& hop : header.via) push_header_line(text, "via", hop);
  push_header_line(text, "fresh", std::to_string(header.fresh_until));
  push_header_line(text, "strict", header.strict ? "1" : "0");
  const CacheHeaders& h = header.headers;
  // `date` and `age` have slots in `header_slot` but are not written here, so a header read back
  // from a stored entry has neither.
  const std::pair<std::string_view, const std::optional<std::string>*> kept[] = {
      {"cache-control", &h.cache_control}, {"expires", &h.expires},
      {"etag", &h.etag},                   {"last-modified", &h.last_modified},
      {"vary", &h.vary},                   {"pragma", &h.pragma}};
  for (const auto& [key, value] : kept) {
    if (*value) push_header_line(text, key, **value);
  }
  return text;
}

// Reads lines of a key, a tab and a value. A line without a tab, a bad number or text that is not
// UTF-8 refuses the whole header, while an unknown key is passed over. The url, fresh and strict
// lines are required.
std::optional<EntryHeader> parse_header(std::string_view bytes) {
  if (!qel_util::utf::is_valid_utf8(bytes)) return std::nullopt;
  EntryHeader out;
  bool has_url = false, has_fresh = false, has_strict = false;
  while (!bytes.empty()) {
    const size_t end = bytes.find('\n');
    // Without a newline `end` is npos, and the substring is then all that remains, so a last line
    // without its newline is still read.
    std::string_view line = bytes.substr(0, end);
    bytes.remove_prefix(end == std::string_view::npos ? bytes.size() : end + 1);
    if (end != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    const size_t tab = line.find('\t');
    if (tab == std::string_view::npos) return std::nullopt;
    const std::string_view key = line.substr(0, tab);
    const std::string_view value = line.substr(tab + 1);
    if (key == "url") {
      out.url = value;
      has_url = true;
    } else if (key == "via") {
      out.via.emplace_back(value);
    } else if (key == "fresh") {
      const std::optional<uint64_t> n = parse_decimal(value);
      if (!n) return std::nullopt;
      out.fresh_until = *n;
      has_fresh = true;
    } else if (key == "strict") {
      out.strict = value == "1";
      has_strict = true;
    } else if (std::optional<std::string>* slot = header_slot(out.headers, key)) {
      // A repeated header is joined into one list: a "vary" line with "accept" and another with
      // "origin" give "accept, origin".
      const std::string_view trimmed = trim_blanks(value);
      if (*slot) {
        **slot += ", ";
        (*slot)->append(trimmed);
      } else {
        *slot = std::string(trimmed);
      }
    }
  }
  if (!has_url || !has_fresh || !has_strict) return std::nullopt;
  return out;
}

// The layout is 8 bytes of magic, 4 of header length, the header text, 8 of body length, 4 of
// checksum and then the body, so 24 bytes are fixed. A text of 100 bytes and a body of 1000 make a
// file of 1124 bytes, with the body starting at 124. `decode_entry` relies on these offsets.
std::vector<uint8_t> encode_entry(const EntryHeader& header, std::span<const uint8_t> body) {
  const std::string text = header_text(header);
  const std::span<const uint8_t> text_bytes(reinterpret_cast<const uint8_t*>(text.data()), text.size());
  std::vector<uint8_t> out;
  out.reserve(text.size() + body.size() + 24);
  for (char c : kMagic) out.push_back(static_cast<uint8_t>(c));
  put_u32(out, static_cast<uint32_t>(text.size()));
  out.insert(out.end(), text_bytes.begin(), text_bytes.end());
  put_u64(out, body.size());
  put_u32(out, crc_of(text_bytes, body));
  out.insert(out.end(), body.begin(), body.end());
  return out;
}

std::optional<Entry> decode_entry(std::span<const uint8_t> file) {
  if (file.size() < 12 || std::memcmp(file.data(), kMagic.data(), kMagic.size()) != 0) return std::nullopt;
  const uint64_t length = get_le(file.data() + 8, 4);
  // The size is at least 12 here, so the subtraction cannot wrap. With a header of 100 bytes the
  // file needs 124 or more, which keeps the reads of the body length and checksum inside it.
  if (length > kMaxHeaderBytes || file.size() - 12 < length + 12) return std::nullopt;
  const std::span<const uint8_t> text = file.subspan(12, length);
  const uint8_t* tail = file.data() + 12 + length;
  const uint64_t body_length = get_le(tail, 8);
  const auto stored_crc = static_cast<uint32_t>(get_le(tail + 8, 4));
  // The length must match exactly, so a file that was cut short or has bytes after the body is
  // refused.
  if (body_length != file.size() - length - 24) return std::nullopt;
  const std::span<const uint8_t> body = file.subspan(24 + length);
  if (crc_of(text, body) != stored_crc) return std::nullopt;
  std::optional<EntryHeader> header =
      parse_header(std::string_view(reinterpret_cast<const char*>(text.data()), text.size()));
  if (!header) return std::nullopt;
  return Entry{std::move(*header), std::vector<uint8_t>(body.begin(), body.end())};
}

// The folder and the file stay open in the result, so later reads concern the same file even if a
// writer renames a new one onto the name in the meantime.
std::optional<OpenEntry> OpenEntry::open(const ImageDiskCache& cache, std::string_view url) {
  std::optional<os::files::Dir> folder = open_cache_folder(cache);
  if (!folder) return std::nullopt;
  std::string name = entry_name(url);
  // Never through a link in the file's place; a named pipe does not block
  // the open, and anything but a regular file counts as absent.
  auto file = os::files::open_file_beneath(*folder, name, O_RDONLY | O_NONBLOCK);
  if (!file) return std::nullopt;
  struct stat info {};
  // The check looks at the opened descriptor, not at the name, so it describes the very file that
  // will be read. The size and times found here also serve `read_entry` and `touch`.
  if (::fstat(file->get(), &info) != 0 || !S_ISREG(info.st_mode)) return std::nullopt;
  return OpenEntry(url, cache.limit, std::move(*folder), std::move(name), std::move(*file), info);
}

OpenEntry::OpenEntry(std::string_view url, uint64_t limit, os::files::Dir folder, std::string name,
                     os::UniqueFd file, const struct stat& info)
    : url_(url), limit_(limit), folder_(std::move(folder)), name_(std::move(name)), file_(std::move(file)),
      info_(info) {}

void OpenEntry::drop_corrupt() {
  QEL_DEBUG(kLogTarget, "image cache: dropping corrupt entry {}/{}", folder_.path(), name_);
  (void)os::files::remove_file_beneath(folder_, name_);
}

// Reads only the front of the file, so Ok says nothing about the body or the checksum;
// `read_entry` may still find the entry corrupt.
HeaderRead OpenEntry::read_header() {
  // Both reads share one file position. The first starts at 0 anyway; each later one has to go
  // back there, and if that fails the entry is left in place.
  if (moved_ && ::lseek(file_.get(), 0, SEEK_SET) != 0) return {};
  moved_ = true;
  std::optional<EntryHeader> header;
  if (std::optional<std::string> text = read_header_text(file_.get(), name_)) header = parse_header(*text);
  if (!header) {
    drop_corrupt();
    return {Found::Corrupt, {}};
  }
  // The file is sound but belongs to another URL with the same name, so it is not removed.
  if (header->url != url_) return {Found::OtherUrl, {}};
  return {Found::Ok, std::move(*header)};
}

std::optional<Entry> OpenEntry::read_entry() {
  if (moved_ && ::lseek(file_.get(), 0, SEEK_SET) != 0) return std::nullopt;
  moved_ = true;
  std::optional<Entry> entry;
  // No entry the cache stores is larger than its limit and a header.
  const uint64_t largest = limit_ + kMaxHeaderBytes + 24;
  // Tested before the buffer is allocated, so an oversized file costs no memory and is dropped as
  // corrupt.
  if (static_cast<uint64_t>(info_.st_size) <= largest) {
    std::vector<uint8_t> bytes(static_cast<size_t>(info_.st_size));
    // Only serves to show that nothing follows the size seen at the open; its value is not used.
    uint8_t past_end = 0;
    // Read whole, and only then decoded: a file that grew meanwhile is
    // another writer's, and is corrupt here.
    if (read_exactly(file_.get(), bytes, name_) && !read_exactly(file_.get(), std::span(&past_end, 1), name_)) {
      entry = decode_entry(bytes);
    }
  }
  if (!entry) {
    drop_corrupt();
    return std::nullopt;
  }
  if (entry->header.url != url_) return std::nullopt;
  return entry;
}

// Renews the modification time, by which `scan` orders its evictions, so entries in use go later
// than idle ones. It works with the time seen at the open.
void OpenEntry::touch() {
  const auto written = std::chrono::system_clock::time_point(
      std::chrono::seconds(info_.st_mtim.tv_sec) + std::chrono::nanoseconds(info_.st_mtim.tv_nsec));
  const auto now = std::chrono::system_clock::now();
  // Limits the disk writes: an entry written 9 minutes ago is left alone, one from 11 minutes ago
  // is renewed. A time in the future is kept as it is.
  if (written > now || written > now - std::chrono::seconds(600)) return;
  // The first element is the access time, which stays unchanged; the second is the modification
  // time.
  const struct timespec times[2] = {{0, UTIME_OMIT}, {0, UTIME_NOW}};
  (void)::futimens(file_.get(), times);
}

std::optional<Entry> read_entry(const ImageDiskCache& cache, std::string_view url) {
  std::optional<OpenEntry> opened = OpenEntry::open(cache, url);
  return opened ? opened->read_entry() : std::nullopt;
}

void touch_entry(const ImageDiskCache& cache, std::string_view url) {
  if (std::optional<OpenEntry> opened = OpenEntry::open(cache, url)) opened->touch();
}

void write_entry(ImageDiskCache& cache, std::string_view url, const std::vector<std::string>& via,
                 const CacheHeaders& headers, uint64_t fresh_until, bool strict, std::span<const uint8_t> body) {
  // The old entry is removed along with the refusal, so that an outdated answer for this URL does
  // not stay behind.
  if (std::ranges::any_of(via, [](const std::string& hop) { return has_control(hop); })) {
    remove_entry(cache, url);
    return;
  }
  EntryHeader header{std::string(url), via, headers, fresh_until, strict};
  // Readers refuse a header above this limit and would drop the file as corrupt, so it is not
  // stored at all.
  if (header_text(header).size() > kMaxHeaderBytes) {
    remove_entry(cache, url);
    return;
  }
  const std::vector<uint8_t> file = encode_entry(header, body);

  const auto now = std::chrono::system_clock::now().time_since_epoch();
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() % 1'000'000'000;
  // The leading dot marks the file as temporary for `scan`. Process id, counter and the current
  // fraction of a second keep the name unique, and O_EXCL below makes the open fail if it exists
  // all the same.
  const std::string temporary = fmt::format(".tmp-{}-{}-{}", os::process::current_process_id(),
                                            g_temporary_counter.fetch_add(1, std::memory_order_relaxed), nanos);
  const std::string name = entry_name(url);
  // Made new beneath the opened folder (never through a link there) and
  // renamed onto the entry by name.
  std::string failure;
  std::optional<os::files::Dir> folder = open_cache_folder(cache, true);
  if (!folder) {
    failure = "the cache folder cannot be opened";
  } else if (auto out = os::files::open_file_beneath(*folder, temporary, O_WRONLY | O_CREAT | O_EXCL, 0666); !out) {
    failure = out.error().message;
  } else {
    // The entry's own name is not touched until every byte is written and the file is closed, so
    // readers find either the old entry or the complete new one.
    auto written = os::files::write_every_byte(out->get(), file, temporary);
    if (!written) failure = written.error().message;
    // Some file systems report a failed write only at the close, so its result counts too.
    // `release` gives up ownership first, so the descriptor is not closed twice, and an earlier
    // message is kept.
    if (::close(out->release()) != 0 && failure.empty()) failure = "the file could not be written";
    if (failure.empty()) {
      if (auto moved = os::files::rename_beneath(*folder, temporary, *folder, name); !moved) {
        failure = moved.error().message;
      }
    }
    if (!failure.empty()) (void)os::files::remove_file_beneath(*folder, temporary);
  }
  if (!failure.empty()) {
    QEL_DEBUG(kLogTarget, "image cache: cannot store {}: {}", url, failure);
    return;
  }
  // Without a known total, as before the first scan, the folder has to be counted. Otherwise the
  // new file is added, and a scan runs only when the sum passes the limit.
  bool must_scan = true;
  {
    std::lock_guard lock(cache.mutex);
    if (cache.total) {
      *cache.total += file.size();
      must_scan = *cache.total > cache.limit;
    }
  }
  // Runs after the lock is released, because `scan` takes the same mutex itself and std::mutex
  // must not be locked twice by one thread.
  if (must_scan) scan(cache);
}

// Counts the folder anew, evicts the files with the oldest modification times when the sum is over
// the limit, and stores the result as the running total. The folder work is done without the lock,
// which is held only for the final assignment.
void scan(ImageDiskCache& cache) {
  struct Seen {
    uint64_t written;
    uint64_t size;
    std::string name;
  };
  constexpr uint64_t kHourInTicks = uint64_t{3600} * 10'000'000;
  const uint64_t now = now_in_file_time();
  std::vector<Seen> files;
  uint64_t sum = 0;
  // Listed and removed beneath the opened folder: links and folders in it
  // are passed over, never entered.
  std::optional<os::files::Dir> folder = open_cache_folder(cache);
  std::vector<os::files::DirEntry> entries;
  if (folder) {
    if (auto listed = os::files::read_dir_beneath(*folder, ".")) entries = std::move(*listed);
  }
  for (const os::files::DirEntry& entry : entries) {
    auto found = os::files::stat_beneath(*folder, entry.name, false);
    if (!found || found->type != os::files::FileType::File) continue;
    if (entry.name.starts_with('.')) {
      // A temporary file younger than an hour may belong to a writer still at work, so only older
      // ones go. Adding the hour to the file's time avoids a subtraction that could wrap.
      // Temporary files do not count towards the sum.
      if (found->modified + kHourInTicks < now) (void)os::files::remove_file_beneath(*folder, entry.name);
      continue;
    }
    files.push_back({found->modified, found->size, entry.name});
    sum += found->size;
  }
  if (sum > cache.limit) {
    std::ranges::sort(files, {}, &Seen::written);
    // Evicting down to three quarters leaves room for further writes before the next eviction.
    // Dividing first keeps a huge limit from overflowing and rounds down: 100 gives 75, and 10
    // gives 6.
    const uint64_t target = cache.limit / 4 * 3;
    for (const Seen& f : files) {
      if (sum <= target) break;
      (void)os::files::remove_file_beneath(*folder, f.name);
      sum -= f.size;
    }
  }
  std::lock_guard lock(cache.mutex);
  cache.total = sum;
}

}  // namespace qel_core::image::cache
