#include "qel_core/image/loader.h"

#include <atomic>
#include <fstream>
#include <iterator>
#include <mutex>

#include <fmt/format.h>

#include "qel_core/image/decode_queue.h"
#include "qel_core/url/data_url.h"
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
      auto bytes = data_uri_bytes(data->uri);
      if (!bytes) return std::unexpected(std::string("the data URI cannot be read"));
      return std::make_shared<const std::vector<uint8_t>>(std::move(*bytes));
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

std::optional<std::vector<uint8_t>> data_uri_bytes(std::string_view uri) {
  std::optional<url::DataUrl> data = url::process_data_url(uri);
  if (!data) return std::nullopt;
  return std::move(data->body);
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

std::expected<SourceParts, std::string> split_source_scheme(std::string_view text) {
  std::expected<url::Url, url::UrlError> parsed = url::parse(text);
  if (!parsed) return std::unexpected(std::string(kNotAnAddress));
  if (!parsed->has_host() || parsed->hostname().empty()) return std::unexpected(std::string(kNoHost));
  return SourceParts{std::string(parsed->scheme()), std::string(parsed->hostname()), parsed->port_number()};
}

std::optional<SourceParts> try_split_source(std::string_view text) {
  std::expected<SourceParts, std::string> parts = split_source_scheme(text);
  if (!parts) return std::nullopt;
  return std::move(*parts);
}

}  // namespace qel_core::image
