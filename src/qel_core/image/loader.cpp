#include "qel_core/image/loader.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <iterator>
#include <mutex>

#include <fmt/format.h>

#include "qel_core/image/decode_queue.h"
#include "qel_core/url/code_points.h"
#include "qel_core/url/percent_encoding.h"
#include "qel_core/url/url.h"

namespace qel_core::image {
namespace {

// The loader's I/O threads: the same ordered job queue as decoding.
DecodeQueue& io_queue() {
  static DecodeQueue* queue = [] {
    auto* q = new DecodeQueue("qel-image-io-", 2);
    q->start_threads();
    return q;
  }();
  return *queue;
}

std::atomic<size_t> g_pending{0};

void report(const ProgressSink& progress, uint64_t loaded, uint64_t total) {
  if (progress && *progress) (*progress)(loaded, total);
}

// A file in pieces, reporting each: the total is the size the file had
// when opened (a file that grows meanwhile reports its larger count).
LoadResult read_file(const std::string& path, const ProgressSink& progress) {
  const auto failed = [&path] { return std::unexpected(fmt::format("cannot read the image file {}", path)); };
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return failed();
  const std::streamoff size = in.tellg();
  in.seekg(0);
  if (size < 0 || !in) return failed();
  auto bytes = std::make_shared<std::vector<uint8_t>>();
  bytes->reserve(static_cast<size_t>(size));
  const uint64_t total = static_cast<uint64_t>(size);
  for (;;) {
    const size_t at = bytes->size();
    bytes->resize(at + kReadPiece);
    in.read(reinterpret_cast<char*>(bytes->data() + at), static_cast<std::streamsize>(kReadPiece));
    const auto got = static_cast<size_t>(in.gcount());
    bytes->resize(at + got);
    if (in.bad()) return failed();
    if (got > 0) report(progress, bytes->size(), std::max<uint64_t>(total, bytes->size()));
    if (got < kReadPiece) break;
  }
  return bytes;
}

LoadResult read_source(const ImageSource& source, const ProgressSink& progress) {
  LoadResult result = [&]() -> LoadResult {
    if (const auto* file = std::get_if<FileSource>(&source)) return read_file(file->path, progress);
    if (const auto* data = std::get_if<DataUriSource>(&source)) {
      std::expected<DataUri, std::string> decoded = decode_data_uri(data->uri);
      if (!decoded) return std::unexpected(std::move(decoded.error()));
      return std::make_shared<const std::vector<uint8_t>>(std::move(decoded->bytes));
    }
    if (const auto* text = std::get_if<SharedTextSource>(&source)) {
      if (!text->text) return std::unexpected(std::string("the image text is empty"));
      return std::make_shared<const std::vector<uint8_t>>(text->text->begin(), text->text->end());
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

bool is_web_address(std::string_view text) { return text.starts_with("http://") || text.starts_with("https://"); }

LoadHandle submit(ImageSource source, uint8_t priority, LoadCompletion completion, ProgressSink progress,
                  std::shared_ptr<WebLoader> web) {
  if (g_pending.fetch_add(1, std::memory_order_relaxed) >= kMaxPendingLoads) {
    g_pending.fetch_sub(1, std::memory_order_relaxed);
    completion(std::unexpected(std::string(kTooManyLoads)));
    return {};
  }
  const auto* uri = std::get_if<UriSource>(&source);
  if (uri && web && is_web_address(uri->uri)) {
    // Pending until it ends or is cancelled, whichever is first.
    auto counted = std::make_shared<std::atomic<bool>>(true);
    auto cancel = web->load(uri->uri, std::move(progress),
                            [counted, completion = std::move(completion)](LoadResult result) mutable {
                              if (counted->exchange(false)) g_pending.fetch_sub(1, std::memory_order_relaxed);
                              completion(std::move(result));
                            });
    return LoadHandle([counted, cancel = std::move(cancel)]() mutable {
      if (counted->exchange(false)) g_pending.fetch_sub(1, std::memory_order_relaxed);
      if (cancel) cancel();
    });
  }
  DecodeQueue& queue = io_queue();
  const uint64_t sequence = queue.next_sequence();
  queue.push(priority, sequence, [source = std::move(source), completion = std::move(completion),
                                   progress = std::move(progress)]() mutable {
    g_pending.fetch_sub(1, std::memory_order_relaxed);
    completion(read_source(source, progress));
  });
  return LoadHandle([priority, sequence] {
    if (io_queue().remove(priority, sequence)) g_pending.fetch_sub(1, std::memory_order_relaxed);
  });
}

std::optional<std::string> file_url_to_path(std::string_view text) {
  std::expected<url::Url, url::UrlError> parsed = url::parse(text);
  if (!parsed || parsed->scheme() != "file") return std::nullopt;
  if (!parsed->hostname().empty() && parsed->hostname() != "localhost") return std::nullopt;
  std::string path = url::percent_decode(parsed->pathname());
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string::npos) return std::nullopt;
  return path;
}

namespace {

bool is_scheme_char(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
         c == '.';
}

// A decimal u16, a leading '+' allowed; none for an empty text, another
// character or a value above 65535.
std::optional<std::uint16_t> read_port(std::string_view text) {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  uint32_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint32_t>(c - '0');
    if (value > 65535) return std::nullopt;
  }
  return static_cast<std::uint16_t>(value);
}

}  // namespace

SourceSplit split_source_scheme(std::string_view text) {
  const size_t marker = text.find("://");
  if (marker == std::string_view::npos || marker == 0) return NotSplit{};
  const std::string_view scheme_text = text.substr(0, marker);
  if (!std::ranges::all_of(scheme_text, is_scheme_char)) return NotSplit{};
  std::string scheme(scheme_text);
  for (char& c : scheme) c = url::ascii_lower(c);

  // A backslash before the query, or a control byte anywhere, reads
  // differently under the full parser: leave the authority to it.
  const std::string_view before_query = text.substr(0, std::min(text.find_first_of("?#"), text.size()));
  if (before_query.find('\\') != std::string_view::npos ||
      std::ranges::any_of(text, [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; })) {
    return SchemeOnly{std::move(scheme)};
  }

  const std::string_view after = text.substr(marker + 3);
  const size_t end = std::min(after.find_first_of("/?#"), after.size());
  std::string_view authority = after.substr(0, end);
  const std::string_view rest = end < after.size() ? after.substr(end) : std::string_view("/");
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);

  std::string_view host;
  std::optional<std::string_view> port_text;
  if (authority.starts_with('[')) {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return NotSplit{};
    host = authority.substr(0, close + 1);
    if (close + 1 < authority.size() && authority[close + 1] == ':') port_text = authority.substr(close + 2);
  } else {
    const size_t colon = authority.find(':');
    host = authority.substr(0, std::min(colon, authority.size()));
    if (host.empty()) return NotSplit{};
    if (colon != std::string_view::npos) port_text = authority.substr(colon + 1);
    if (host.find_first_of("[]") != std::string_view::npos) return SchemeOnly{std::move(scheme)};
  }
  if (host.find_first_of(" %<>^|") != std::string_view::npos) return SchemeOnly{std::move(scheme)};

  std::optional<std::uint16_t> port;
  if (port_text) {
    port = read_port(*port_text);
    if (!port) return NotSplit{};
  }
  std::string lower(host);
  for (char& c : lower) c = url::ascii_lower(c);
  while (lower.ends_with('.')) lower.pop_back();
  return Split{std::move(scheme), std::move(lower), port, rest};
}

}  // namespace qel_core::image
