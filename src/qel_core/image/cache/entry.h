// The image disk cache's files: one file per URL in the cache folder,
// named by the first 16 bytes of the URL's SHA-256 digest in hex, laid out
// (integers little-endian) as
//
//   "QELIMG2\n" | header length H (u32, at most 65,536) | header text |
//   body length B (u64) | CRC-32 of header then body (u32) | body
//
// so the file is exactly H + B + 24 bytes. The header text is lines of
// key, TAB, value and a line feed: `url`, one `via` per redirect followed,
// `fresh` (Unix seconds), `strict` ("1" or "0"), then the stored response
// headers. Files are replaced only by renaming a complete temporary file
// (".tmp-{pid}-{counter}-{ns}"), so a reader sees an old or a new whole
// file, and every full read checks the size and the CRC. A bad file never
// fails a load: it is dropped (logged at debug level) and the URL fetched.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "os/files/beneath.h"
#include "os/unique_fd.h"
#include "qel_core/image/http_fetch.h"

namespace qel_core::image::cache {

inline constexpr uint64_t kDefaultLimit = 268'435'456;
inline constexpr uint32_t kMaxHeaderBytes = 65'536;
inline constexpr std::string_view kMagic = "QELIMG2\n";
inline constexpr char kLogTarget[] = "qel_core::image::cache";

// One cache folder with its size limit; shared by every load context of
// the process that names the same folder and limit.
struct ImageDiskCache {
  ImageDiskCache(std::string directory, uint64_t limit) : directory(std::move(directory)), limit(limit) {}
  const std::string directory;
  const uint64_t limit;
  std::mutex mutex;
  // Guarded by mutex: the bytes the cache files are believed to occupy,
  // unknown until the first scan.
  std::optional<uint64_t> total;
};

// The process's record for `directory` and `limit`: a live one made
// earlier is shared, else a new one is made. A limit of 0 makes none.
std::shared_ptr<ImageDiskCache> shared_disk_cache(std::string directory, uint64_t limit);

// A stored header: the URL, the redirect targets and the response headers
// kept (cache-control, expires, etag, last-modified, vary, pragma).
struct EntryHeader {
  std::string url;
  std::vector<std::string> via;
  CacheHeaders headers;
  uint64_t fresh_until = 0;
  bool strict = false;
  friend bool operator==(const EntryHeader&, const EntryHeader&) = default;
};

struct Entry {
  EntryHeader header;
  std::vector<uint8_t> body;
};

// The entry's file name (32 lower-case hex digits) and path (for messages
// and tests: the cache never acts on the path itself).
std::string entry_name(std::string_view url);
std::string entry_path(const ImageDiskCache& cache, std::string_view url);
// Deletes the URL's file; errors are ignored.
void remove_entry(const ImageDiskCache& cache, std::string_view url);

// The header field of a name (trimmed, ASCII case ignored) among the eight
// cache headers, or none.
std::optional<std::string>* header_slot(CacheHeaders& headers, std::string_view name);
// Appends "key\tvalue\n", unless the value holds a TAB or a line feed.
void push_header_line(std::string& text, std::string_view key, std::string_view value);
// The header text of an entry.
std::string header_text(const EntryHeader& header);
// The header bytes parsed, or none when they are not valid UTF-8, a line
// lacks its TAB, `fresh` is not a decimal number, or `url`, `fresh` or
// `strict` is missing.
std::optional<EntryHeader> parse_header(std::string_view bytes);
// The whole file in memory, as `write_entry` writes it.
std::vector<uint8_t> encode_entry(const EntryHeader& header, std::span<const uint8_t> body);

// What a lookup of a file finds: nothing there, a file of another URL
// (kept), a corrupt file (already deleted), or the entry.
enum class Found : uint8_t { Absent, OtherUrl, Corrupt, Ok };
struct HeaderRead {
  Found found = Found::Absent;
  EntryHeader header;
};
// A whole file's entry when its magic, lengths, CRC and header hold.
std::optional<Entry> decode_entry(std::span<const uint8_t> file);

// The URL's file held open for one load: the cache folder, opened once
// through its parent, and the file beneath it with its status at opening.
// A hit reads the header, then the whole entry, then touches it, all
// through these descriptors, so every step acts on the one file whose
// header was checked. A link in the folder's place or in the file's leads
// nowhere (the file counts as absent), and a named pipe or any other file
// that is not a regular one is absent too, never waited on.
class OpenEntry {
 public:
  // None when the folder or a regular file of the URL's name is not there.
  static std::optional<OpenEntry> open(const ImageDiskCache& cache, std::string_view url);

  // Reads and parses only the header; a corrupt file is deleted.
  HeaderRead read_header();
  // Reads the whole file from its start, checking its size and CRC; a
  // corrupt file is deleted, a file of another URL kept; both answer none.
  std::optional<Entry> read_entry();
  // Sets the last-write time to now unless it was set within the last 600
  // seconds (or lies in the future). Errors are ignored.
  void touch();

 private:
  OpenEntry(std::string_view url, uint64_t limit, os::files::Dir folder, std::string name, os::UniqueFd file,
            const struct stat& info);
  void drop_corrupt();

  std::string url_;
  uint64_t limit_ = 0;
  os::files::Dir folder_;
  std::string name_;
  os::UniqueFd file_;
  struct stat info_ {};
  // Whether a read has moved the file's position from its start.
  bool moved_ = false;
};

// One OpenEntry step on the URL's file, opened for it alone.
std::optional<Entry> read_entry(const ImageDiskCache& cache, std::string_view url);
void touch_entry(const ImageDiskCache& cache, std::string_view url);

// Stores the entry through a temporary file and a rename; a via URL with a
// control character or a header over 65,536 bytes deletes the URL's entry
// instead. Keeps the folder within its limit (see `scan`).
void write_entry(ImageDiskCache& cache, std::string_view url, const std::vector<std::string>& via,
                 const CacheHeaders& headers, uint64_t fresh_until, bool strict, std::span<const uint8_t> body);

// Lists the folder: deletes temporary files older than an hour, and, when
// the other files exceed the limit, deletes the least recently written
// until they fit in three quarters of it; the sum becomes the known total.
// The scan and the stores act beneath the folder opened through its
// parent: a link in the folder's place is not followed (nothing is
// scanned, and the total is 0), and links in it are passed over.
void scan(ImageDiskCache& cache);

}  // namespace qel_core::image::cache
