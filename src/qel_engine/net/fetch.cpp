#include "qel_engine/net/fetch.h"

#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <utility>

#include <fmt/core.h>

#include "os/io_error_kind.h"
#include "qel_core/system/service_error.h"
#include "qel_engine/net/curl_library.h"
#include "qel_engine/net/http_types.h"
#include "qel_util/thread.h"
#include "qel_util/utf.h"

namespace qel_engine::net {
namespace {

using Clock = std::chrono::steady_clock;

// The schemes a request may use, as libcurl names them.
constexpr const char* kAllowedProtocols = "http,https";
// How long the worker waits on the transfer's sockets before it looks at
// its control again (a cancel during name resolution has no socket to shut).
constexpr int kPollMilliseconds = 100;

constexpr std::string_view kUnsupportedScheme = "bad uri: the scheme {} is neither http nor https";
constexpr std::string_view kNoHead = "protocol: the connection ended before a response head";
constexpr std::string_view kGzipCutShort = "decompression failed: the gzip stream ended early";
constexpr std::string_view kGzipCorrupt = "decompression failed: {}";
constexpr std::string_view kHeadTimeout = "timeout: receive response";

// The loaded library: run_fetch loads it before it makes anything of it.
const CurlLibrary& curl() { return *load_curl_library(); }

struct EasyDeleter {
  void operator()(CURL* c) const { curl().easy_cleanup(c); }
};
struct MultiDeleter {
  void operator()(CURLM* m) const { curl().multi_cleanup(m); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl().slist_free_all(l); }
};

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

bool has_header(const HeaderList& headers, std::string_view name) {
  for (const auto& [n, v] : headers) {
    if (iequals(n, name)) return true;
  }
  return false;
}

// One exchange, as the libcurl callbacks and the worker's loop share it.
struct Transfer {
  FetchRequest* request = nullptr;
  const HttpAgent* settings = nullptr;
  CURL* easy = nullptr;
  CURLM* multi = nullptr;
  char error_text[CURL_ERROR_SIZE] = {};

  // The sockets libcurl opened for this transfer, by descriptor.
  std::map<curl_socket_t, std::shared_ptr<Tracked>> sockets;

  // The head being received; a new status line (an interim 1xx response)
  // starts it again.
  uint16_t status = 0;
  std::vector<std::pair<std::string, std::string>> raw_headers;
  bool head_complete = false;
  std::optional<Clock::time_point> head_clock;
  bool head_timed_out = false;

  // The read buffer: bytes libcurl delivered, [taken, size) not yet handed
  // on. While it holds bytes and more would not fit, the receive side is
  // paused, so libcurl reads nothing more from the connection.
  std::vector<uint8_t> raw;
  size_t taken = 0;
  bool receive_paused = false;

  std::optional<StreamedBodyReader> body;
  std::string_view body_error;

  bool done = false;
  CURLcode result = CURLE_OK;

  size_t pending() const { return raw.size() - taken; }
};

curl_socket_t open_socket(void* data, curlsocktype purpose, curl_sockaddr* address) noexcept {
  try {
    auto* transfer = static_cast<Transfer*>(data);
    if (purpose != CURLSOCKTYPE_IPCXN) return CURL_SOCKET_BAD;
    const int fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    if (fd < 0) return CURL_SOCKET_BAD;
    auto connection = std::make_shared<Tracked>(fd);
    transfer->sockets[fd] = connection;
    if (auto control = current_control()) control->register_connection(connection);
    return fd;
  } catch (...) {
    return CURL_SOCKET_BAD;
  }
}

int close_socket(void* data, curl_socket_t fd) noexcept {
  auto* transfer = static_cast<Transfer*>(data);
  auto it = transfer->sockets.find(fd);
  if (it == transfer->sockets.end()) return ::close(fd);
  forget_connection(*transfer->request->control, it->second.get());
  it->second->close();
  transfer->sockets.erase(it);
  return 0;
}

size_t on_header(char* buffer, size_t size, size_t count, void* data) noexcept {
  try {
    auto* transfer = static_cast<Transfer*>(data);
    const std::string_view line(buffer, size * count);
    if (transfer->head_complete) return line.size();  // trailers
    if (line.starts_with("HTTP/")) {
      transfer->status = 0;
      transfer->raw_headers.clear();
      const size_t space = line.find(' ');
      if (space != std::string_view::npos) {
        for (size_t i = space + 1; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) {
          transfer->status = static_cast<uint16_t>(transfer->status * 10 + (line[i] - '0'));
        }
      }
    } else if (trim(line).empty()) {
      if (transfer->status >= 200 || transfer->status == 101) transfer->head_complete = true;
    } else if (const size_t colon = line.find(':'); colon != std::string_view::npos) {
      std::string name(trim(line.substr(0, colon)));
      for (char& c : name) c = lower(c);
      transfer->raw_headers.emplace_back(std::move(name), std::string(trim(line.substr(colon + 1))));
    }
    return line.size();
  } catch (...) {
    return 0;
  }
}

size_t on_body(char* buffer, size_t size, size_t count, void* data) noexcept {
  try {
    auto* transfer = static_cast<Transfer*>(data);
    const size_t n = size * count;
    if (transfer->pending() > 0 && transfer->raw.size() + n > kChunkCapacity) {
      transfer->receive_paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    if (transfer->pending() == 0) {
      transfer->raw.clear();
      transfer->taken = 0;
    }
    // As bytes, so that the insert is one block copy rather than a loop
    // converting each char.
    const auto* bytes = reinterpret_cast<const uint8_t*>(buffer);
    transfer->raw.insert(transfer->raw.end(), bytes, bytes + n);
    return n;
  } catch (...) {
    return 0;
  }
}

size_t on_read_body(char* buffer, size_t size, size_t count, void* data) noexcept {
  try {
    auto* transfer = static_cast<Transfer*>(data);
    auto got = transfer->body->read(std::span(reinterpret_cast<uint8_t*>(buffer), size * count));
    if (!got) {
      transfer->body_error = got.error();
      return CURL_READFUNC_ABORT;
    }
    if (*got == 0) transfer->head_clock = Clock::now();  // the request is sent
    return *got;
  } catch (...) {
    return CURL_READFUNC_ABORT;
  }
}

int on_progress(void* data, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept {
  auto* transfer = static_cast<Transfer*>(data);
  if (transfer->request->control->cancelled()) return 1;
  if (transfer->head_complete) return 0;
  if (!transfer->head_clock && !transfer->body) {
    curl_off_t sent_at = 0;
    if (curl().easy_getinfo(transfer->easy, CURLINFO_PRETRANSFER_TIME_T, &sent_at) == CURLE_OK && sent_at > 0) {
      transfer->head_clock = Clock::now();
    }
  }
  if (transfer->head_clock && Clock::now() - *transfer->head_clock > transfer->settings->head_timeout) {
    transfer->head_timed_out = true;
    return 1;
  }
  return 0;
}

// Runs the transfer until `ready` holds, it ends, or the request is
// cancelled.
template <class Ready>
void drive(Transfer& t, Ready ready) {
  while (!t.done && !ready() && !t.request->control->cancelled()) {
    int running = 0;
    if (curl().multi_perform(t.multi, &running) != CURLM_OK) {
      t.done = true;
      t.result = CURLE_OUT_OF_MEMORY;
      return;
    }
    int left = 0;
    while (CURLMsg* message = curl().multi_info_read(t.multi, &left)) {
      if (message->msg == CURLMSG_DONE) {
        t.done = true;
        t.result = message->data.result;
      }
    }
    if (t.done || ready()) return;
    curl().multi_poll(t.multi, nullptr, 0, kPollMilliseconds, nullptr);
  }
}

// The Failed event of a transfer that ended with an error. A connection,
// send or receive that the system refused carries the system's text and
// its code ("connection failed: Connection refused", ECONNREFUSED).
Failed transfer_failure(const Transfer& t) {
  if (t.head_timed_out) return Failed{std::string(kHeadTimeout)};
  if (!t.body_error.empty()) return Failed{fmt::format("io: {}", t.body_error)};
  curl_off_t connected = 0;
  curl().easy_getinfo(t.easy, CURLINFO_CONNECT_TIME_T, &connected);
  std::string detail = t.error_text;
  std::string code;
  if (t.result == CURLE_SEND_ERROR || t.result == CURLE_RECV_ERROR || t.result == CURLE_COULDNT_CONNECT) {
    long os_error = 0;
    if (curl().easy_getinfo(t.easy, CURLINFO_OS_ERRNO, &os_error) == CURLE_OK && os_error != 0) {
      detail = std::strerror(static_cast<int>(os_error));
      const auto known = qel_core::system::errno_code_of_kind(os::io_error_kind_of_errno(static_cast<int>(os_error)));
      if (known) code = std::string(*known);
    }
  }
  if (detail.empty()) detail = curl().easy_strerror(t.result);
  return Failed{describe_failure(t.result, connected > 0, detail), std::move(code)};
}

// The response body as the worker reads it: raw, or with a gzip content
// encoding removed.
class BodyReader {
 public:
  BodyReader(Transfer& t, bool gzip) : t_(t), gzip_(gzip) {
    if (gzip_) {
      out_.resize(kChunkCapacity);
      inflating_ = inflateInit2(&z_, 16 + MAX_WBITS) == Z_OK;
    } else {
      t_.raw.reserve(kChunkCapacity);
    }
  }
  ~BodyReader() {
    if (inflating_) inflateEnd(&z_);
  }
  BodyReader(const BodyReader&) = delete;
  BodyReader& operator=(const BodyReader&) = delete;

  // The next bytes of the body (empty at its end), or the failure's text.
  // A full enough buffer is handed on itself, so the bytes libcurl's
  // callback wrote are the ones the script reads.
  std::expected<std::vector<uint8_t>, std::string> read() {
    if (!fill()) return std::unexpected(failure());
    if (!gzip_) {
      const size_t k = std::min(t_.pending(), kChunkCapacity);
      if (t_.taken == 0 && k == t_.raw.size() && k >= kHandOverAtLeast) {
        std::vector<uint8_t> bytes = std::exchange(t_.raw, {});
        t_.raw.reserve(kChunkCapacity);
        return bytes;
      }
      std::vector<uint8_t> bytes(t_.raw.begin() + static_cast<ptrdiff_t>(t_.taken),
                                 t_.raw.begin() + static_cast<ptrdiff_t>(t_.taken + k));
      t_.taken += k;
      return bytes;
    }
    if (!inflating_) return std::unexpected(fmt::format(fmt::runtime(kGzipCorrupt), "out of memory"));
    for (;;) {
      if (ended_ || t_.pending() == 0) {
        // An empty body (a 204, a 304) holds no stream to end.
        if (ended_ || !started_) return std::vector<uint8_t>();
        return std::unexpected(std::string(kGzipCutShort));
      }
      started_ = true;
      z_.next_in = t_.raw.data() + t_.taken;
      z_.avail_in = static_cast<uInt>(t_.pending());
      z_.next_out = out_.data();
      z_.avail_out = static_cast<uInt>(out_.size());
      const int status = inflate(&z_, Z_NO_FLUSH);
      t_.taken = t_.raw.size() - z_.avail_in;
      if (status == Z_STREAM_END) {
        ended_ = true;
        t_.taken = t_.raw.size();  // what follows the stream is not body
      } else if (status != Z_OK && status != Z_BUF_ERROR) {
        return std::unexpected(fmt::format(fmt::runtime(kGzipCorrupt), z_.msg ? z_.msg : "invalid data"));
      }
      const size_t made = out_.size() - z_.avail_out;
      if (made >= kHandOverAtLeast) {
        std::vector<uint8_t> bytes = std::exchange(out_, std::vector<uint8_t>(kChunkCapacity));
        bytes.resize(made);
        return bytes;
      }
      if (made > 0) return std::vector<uint8_t>(out_.begin(), out_.begin() + static_cast<ptrdiff_t>(made));
      if (!fill()) return std::unexpected(failure());
    }
  }

 private:
  // Makes sure bytes are pending unless the transfer has ended; false when
  // it ended with an error or the request was cancelled.
  bool fill() {
    if (t_.pending() > 0) return true;
    if (t_.receive_paused) {
      t_.receive_paused = false;
      curl().easy_pause(t_.easy, CURLPAUSE_CONT);  // may deliver what it held at once
    }
    drive(t_, [&] { return t_.pending() > 0; });
    if (t_.pending() > 0) return true;
    return t_.done && t_.result == CURLE_OK;
  }
  std::string failure() const {
    if (t_.request->control->cancelled()) return std::string(kBodyCancelled);
    return transfer_failure(t_).message;
  }

  Transfer& t_;
  bool gzip_;
  bool inflating_ = false;
  bool started_ = false;  // some encoded bytes arrived
  bool ended_ = false;
  z_stream z_{};
  std::vector<uint8_t> out_;
};

// The head's pairs: all values of one name together, names in the order
// first received, values read as UTF-8 with U+FFFD for what is not.
HeaderList head_pairs(const std::vector<std::pair<std::string, std::string>>& raw) {
  HeaderList out;
  out.reserve(raw.size());
  std::vector<bool> placed(raw.size(), false);
  for (size_t i = 0; i < raw.size(); ++i) {
    if (placed[i]) continue;
    for (size_t j = i; j < raw.size(); ++j) {
      if (placed[j] || raw[j].first != raw[i].first) continue;
      placed[j] = true;
      out.emplace_back(raw[j].first, qel_util::utf::utf8_lossy(raw[j].second));
    }
  }
  return out;
}

bool is_gzip(const std::vector<std::pair<std::string, std::string>>& raw) {
  for (const auto& [name, value] : raw) {
    if (name == "content-encoding") return iequals(trim(value), "gzip");
  }
  return false;
}

// Ends the worker: the last connection is forgotten first.
void fail(FetchRequest& request, Failed failed) {
  forget_connection(*request.control, nullptr);
  emit(*request.sink, *request.control, std::move(failed));
}

void fail(FetchRequest& request, std::string text) { fail(request, Failed{std::move(text)}); }

// Checks the method and the headers and makes the header lines libcurl
// sends; the error is the fault's text.
std::expected<std::unique_ptr<curl_slist, ListDeleter>, std::string_view> header_lines(const UrlRequest& request,
                                                                                      bool streamed) {
  if (!http_types::is_token(request.method)) return std::unexpected(http_types::kInvalidMethod);
  std::unique_ptr<curl_slist, ListDeleter> list;
  bool made = true;
  auto append = [&](const std::string& line) {
    curl_slist* longer = curl().slist_append(list.get(), line.c_str());
    if (longer == nullptr) {
      made = false;
    } else {
      (void)list.release();
      list.reset(longer);
    }
  };
  for (const auto& [name, value] : request.headers) {
    if (!http_types::is_token(name)) return std::unexpected(http_types::kInvalidHeaderName);
    if (!http_types::is_field_value(value)) return std::unexpected(http_types::kInvalidHeaderValue);
    std::string line;
    line.reserve(name.size() + value.size() + 2);
    for (char c : name) line.push_back(lower(c));
    if (value.empty()) {
      line += ';';  // libcurl's form of a header with an empty value
    } else {
      line += ": ";
      line += value;
    }
    append(line);
  }
  // libcurl's own defaults that the request did not ask for stay out: the
  // form content type of a byte body and the wait for a 100 Continue.
  if (!has_header(request.headers, "accept-encoding")) append("accept-encoding: gzip");
  if (!has_header(request.headers, "expect")) append("Expect:");
  if (std::holds_alternative<std::vector<uint8_t>>(request.body) && !has_header(request.headers, "content-type")) {
    append("Content-Type:");
  }
  if (streamed && !has_header(request.headers, "transfer-encoding")) append("transfer-encoding: chunked");
  if (!made) return std::unexpected(std::string_view("cannot start the request: out of memory"));
  return list;
}

}  // namespace

const std::shared_ptr<const HttpAgent>& agent() {
  static const std::shared_ptr<const HttpAgent> shared = std::make_shared<const HttpAgent>();
  return shared;
}

void emit(FetchSink& sink, const FetchControl& control, FetchEvent event) {
  std::lock_guard lock(sink.mutex);
  if (control.cancelled()) return;
  if (sink.receiver) sink.receiver(std::move(event));
}

std::expected<size_t, std::string_view> StreamedBodyReader::read(std::span<uint8_t> into) {
  while (position_ >= piece_.size()) {
    if (done_) return 0;
    emit(*sink_, *control_, BodyWanted{});
    std::optional<BodyMessage> message = receiver_.recv();
    if (!message || !*message) {
      done_ = true;
      if (control_->cancelled()) return std::unexpected(kBodyCancelled);
      if (!message) return std::unexpected(kBodyCutShort);
      return 0;
    }
    piece_ = std::move(**message);
    position_ = 0;
  }
  const size_t k = std::min(into.size(), piece_.size() - position_);
  std::memcpy(into.data(), piece_.data() + position_, k);
  position_ += k;
  return k;
}

std::string describe_failure(int code, bool connected, std::string_view detail) {
  switch (static_cast<CURLcode>(code)) {
    case CURLE_COULDNT_RESOLVE_HOST:
      return "host not found";
    case CURLE_COULDNT_CONNECT:
      return fmt::format("connection failed: {}", detail);
    case CURLE_OPERATION_TIMEDOUT:
      return connected ? std::string(kHeadTimeout) : "timeout: connect";
    case CURLE_TOO_MANY_REDIRECTS:
      return "redirect failed";
    case CURLE_USE_SSL_FAILED:
      return "TLS required, but transport is unsecured";
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return fmt::format("bad uri: {}", detail);
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_READ_ERROR:
    case CURLE_WRITE_ERROR:
    case CURLE_PARTIAL_FILE:
    case CURLE_ABORTED_BY_CALLBACK:
      return fmt::format("io: {}", detail);
    case CURLE_BAD_CONTENT_ENCODING:
      return fmt::format("decompression failed: {}", detail);
    case CURLE_WEIRD_SERVER_REPLY:
    case CURLE_GOT_NOTHING:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
    case CURLE_HTTP3:
      return fmt::format("protocol: {}", detail);
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_PROXY:
      return fmt::format("CONNECT proxy failed: {}", detail);
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CLIENTCERT:
    case CURLE_SSL_SHUTDOWN_FAILED:
      return std::string(detail);  // the TLS library's own description
    default:
      return fmt::format("other: {}", detail);
  }
}

// One request from its checks to its last event. A worker runs it while its
// body may be read; once the body is held back (paused, or its unread bytes
// at their bound) a pool's worker lets it go, parked with its connection
// and its libcurl state, and whichever worker is free runs it on once the
// hold is lifted. The libcurl callbacks point into it, so it never moves.
class Exchange {
 public:
  enum class Step { kEnded, kHeldBack };

  explicit Exchange(std::unique_ptr<FetchRequest> request) : request_(std::move(request)) {}
  ~Exchange() {
    if (attached_) curl().multi_remove_handle(multi_.get(), easy_.get());
  }
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  // Runs on until the last event, or, when `may_park`, until the body is
  // held back (then it is run again to go on); without `may_park` the
  // thread waits out each hold.
  Step run(bool may_park);
  FetchControl& control() const { return *request_->control; }
  // The request of an exchange never run, handed back.
  std::unique_ptr<FetchRequest> take_request() { return std::move(request_); }
  // Ends the exchange with `failed` (one no worker can run on).
  void give_up(Failed failed) { fail(*request_, std::move(failed)); }

 private:
  // Checks the request, sends it and delivers the head; false once the
  // exchange has ended.
  bool start();
  Step read_body(bool may_park);

  std::unique_ptr<FetchRequest> request_;
  Transfer t_;
  std::unique_ptr<curl_slist, ListDeleter> headers_;
  std::unique_ptr<CURLM, MultiDeleter> multi_;
  std::unique_ptr<CURL, EasyDeleter> easy_;
  bool attached_ = false;
  std::optional<BodyReader> reader_;
};

Exchange::Step Exchange::run(bool may_park) {
  // The sockets libcurl opens on this thread register with the request's
  // control; a resumed exchange may run on another thread than before.
  set_current_control(request_->control);
  struct ReleaseControl {
    ~ReleaseControl() { set_current_control(nullptr); }
  } release_control;
  if (!reader_ && !start()) return Step::kEnded;
  return read_body(may_park);
}

bool Exchange::start() {
  FetchRequest& request = *request_;
  auto stop = [&](auto failed) {
    fail(request, std::move(failed));
    return false;
  };
  UrlRequest& r = request.request;
  if (r.cache_mode == static_cast<uint8_t>(CacheMode::OnlyIfCached)) {
    request.body_receiver.reset();
    return stop(std::string(kOnlyIfCached));
  }

  auto uri = http_types::parse_uri(r.url);
  if (!uri) return stop(std::string(uri.error()));
  std::string unloaded;
  if (load_curl_library(&unloaded) == nullptr) return stop(fmt::format(fmt::runtime(kCannotStart), unloaded));
  const bool streamed = std::holds_alternative<StreamedBody>(r.body) && request.body_receiver.has_value();
  auto headers = header_lines(r, streamed);
  if (!headers) return stop(std::string(headers.error()));
  if (uri->scheme != "http" && uri->scheme != "https") {
    return stop(fmt::format(fmt::runtime(kUnsupportedScheme), uri->scheme));
  }
  headers_ = std::move(*headers);

  Transfer& t = t_;
  t.request = &request;
  t.settings = request.client.get();
  t.raw.reserve(kChunkCapacity);
  if (streamed) t.body.emplace(std::move(*request.body_receiver), request.sink, request.control);
  request.body_receiver.reset();

  multi_.reset(curl().multi_init());
  easy_.reset(curl().easy_init());
  if (!multi_ || !easy_) return stop(fmt::format(fmt::runtime(kCannotStart), "out of memory"));
  CURL* c = easy_.get();
  t.easy = c;
  t.multi = multi_.get();
  const std::string url = uri->text();
  curl().easy_setopt(c, CURLOPT_ERRORBUFFER, t.error_text);
  curl().easy_setopt(c, CURLOPT_URL, url.c_str());
  curl().easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl().easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
  curl().easy_setopt(c, CURLOPT_PROTOCOLS_STR, kAllowedProtocols);
  curl().easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, kAllowedProtocols);
  curl().easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl().easy_setopt(c, CURLOPT_BUFFERSIZE, static_cast<long>(kChunkCapacity));
  // The worker removes a gzip encoding itself: libcurl would remove every
  // encoding it knows, and the others arrive as sent.
  curl().easy_setopt(c, CURLOPT_HTTP_CONTENT_DECODING, 0L);
  curl().easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(t.settings->connect_timeout.count()));
  if (t.settings->overall_timeout) {
    curl().easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(t.settings->overall_timeout->count()));
  }
  if (t.settings->direct) curl().easy_setopt(c, CURLOPT_NOPROXY, "*");
  curl().easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, open_socket);
  curl().easy_setopt(c, CURLOPT_OPENSOCKETDATA, &t);
  curl().easy_setopt(c, CURLOPT_CLOSESOCKETFUNCTION, close_socket);
  curl().easy_setopt(c, CURLOPT_CLOSESOCKETDATA, &t);
  curl().easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl().easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl().easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl().easy_setopt(c, CURLOPT_WRITEDATA, &t);
  curl().easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl().easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl().easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  curl().easy_setopt(c, CURLOPT_HTTPHEADER, headers_.get());

  // Any body given is sent, whatever the method.
  const bool has_body = std::holds_alternative<std::vector<uint8_t>>(r.body) || streamed;
  if (r.method == "HEAD" && !has_body) {
    curl().easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else if (r.method != "GET" || has_body) {
    curl().easy_setopt(c, CURLOPT_CUSTOMREQUEST, r.method.c_str());
  }
  if (const auto* bytes = std::get_if<std::vector<uint8_t>>(&r.body)) {
    curl().easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(bytes->size()));
    curl().easy_setopt(c, CURLOPT_POSTFIELDS, bytes->empty() ? "" : reinterpret_cast<const char*>(bytes->data()));
  } else if (streamed) {
    curl().easy_setopt(c, CURLOPT_POST, 1L);
    curl().easy_setopt(c, CURLOPT_READFUNCTION, on_read_body);
    curl().easy_setopt(c, CURLOPT_READDATA, &t);
  }

  curl().multi_add_handle(t.multi, c);
  attached_ = true;

  drive(t, [&] { return t.head_complete; });
  if (request.control->cancelled()) {
    forget_connection(*request.control, nullptr);
    return false;
  }
  if (!t.head_complete) {
    if (t.done && t.result == CURLE_OK) return stop(std::string(kNoHead));
    return stop(transfer_failure(t));
  }

  Head head;
  head.status = t.status;
  head.status_text = std::string(http_types::reason_phrase(t.status));
  char* effective = nullptr;
  head.url = url;
  if (curl().easy_getinfo(c, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective != nullptr) {
    auto final_uri = http_types::parse_uri(effective);
    head.url = final_uri ? final_uri->text() : std::string(effective);
    head.redirected = final_uri && !http_types::same_uri(*final_uri, *uri);
  }
  head.headers = head_pairs(t.raw_headers);
  const bool gzip = is_gzip(t.raw_headers) && r.method != "HEAD";
  emit(*request.sink, *request.control, std::move(head));
  reader_.emplace(t, gzip);
  return true;
}

Exchange::Step Exchange::read_body(bool may_park) {
  FetchRequest& request = *request_;
  for (;;) {
    if (may_park) {
      // Looked at, not waited on: a pause that comes while the next piece
      // is read holds the one after it.
      if (request.control->cancelled()) break;
      if (request.control->held_back()) return Step::kHeldBack;
    } else if (request.control->wait_while_paused()) {
      break;  // cancelled: nothing more
    }
    auto got = reader_->read();
    if (!got) {
      fail(request, std::move(got.error()));
      return Step::kEnded;
    }
    if (got->empty()) {
      forget_connection(*request.control, nullptr);
      emit(*request.sink, *request.control, End{});
      return Step::kEnded;
    }
    // Counted before it goes, so that a taker quick to give it back never
    // gives back more than was counted.
    request.control->delivered(got->size());
    emit(*request.sink, *request.control, Chunk{std::move(*got)});
  }
  forget_connection(*request.control, nullptr);
  return Step::kEnded;
}

void run_fetch(FetchRequest request) {
  Exchange exchange(std::make_unique<FetchRequest>(std::move(request)));
  (void)exchange.run(false);
}

bool FetchHandle::send_piece(std::vector<uint8_t> bytes) {
  return body_ && body_->send(BodyMessage(std::move(bytes))).has_value();
}

void FetchHandle::end_body() {
  if (!body_) return;
  (void)body_->send(BodyMessage());
  body_.reset();
}

void FetchHandle::cancel() && {
  control_->cancel();
  end_body();
  control_.reset();
}

FetchHandle start_fetch(UrlRequest request, EventReceiver receiver) {
  return start_fetch(std::move(request), std::move(receiver), agent());
}

FetchWorkers& FetchWorkers::process() {
  static FetchWorkers* workers = new FetchWorkers();
  return *workers;
}

std::expected<void, std::string> FetchWorkers::submit(std::unique_ptr<FetchRequest>& work) {
  auto exchange = std::make_shared<Exchange>(std::move(work));
  std::expected<void, std::string> queued = enqueue(exchange, false);
  if (!queued) work = exchange->take_request();
  return queued;
}

void FetchWorkers::resume(std::shared_ptr<Exchange> exchange) {
  std::expected<void, std::string> queued = enqueue(exchange, true);
  if (!queued && !exchange->control().cancelled()) {
    exchange->give_up(Failed{fmt::format(fmt::runtime(kCannotStart), queued.error())});
  }
}

std::expected<void, std::string> FetchWorkers::enqueue(const std::shared_ptr<Exchange>& exchange, bool ahead) {
  {
    std::lock_guard lock(mutex_);
    if (ahead) {
      queue_.push_front(exchange);
    } else {
      queue_.push_back(exchange);
    }
    if (idle_ > 0) wake_.notify_one();
    if (queue_.size() <= idle_ || alive_ >= kFetchWorkers) return {};
    // Counted as alive before it starts, so that no other submit starts
    // one for the same turn; started outside the lock (a start takes a
    // stack mapping and a clone).
    ++alive_;
  }
  std::expected<void, std::string> started = start_worker();
  if (started) return {};
  std::lock_guard lock(mutex_);
  --alive_;
  if (alive_ > 0) return {};  // a running worker takes it in its turn
  // No worker is alive to take it: it is handed back, unless one that
  // another submit started has taken it meanwhile.
  const auto found = std::ranges::find(queue_, exchange);
  if (found == queue_.end()) return {};
  queue_.erase(found);
  return started;
}

size_t FetchWorkers::alive() {
  std::lock_guard lock(mutex_);
  return alive_;
}

std::expected<void, std::string> FetchWorkers::start_worker() {
  qel_util::thread::Body body = [this] { work(); };
  if (starter_) return starter_(std::string(kFetchThreadName), std::move(body));
  return qel_util::thread::start_detached(std::string(kFetchThreadName), kFetchStackSize, std::move(body));
}

void FetchWorkers::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    while (!queue_.empty()) {
      std::shared_ptr<Exchange> exchange = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      // A request cancelled while it waited (or while parked) has nothing
      // to deliver; it is let go at once, its connection closed, so its
      // receiver goes as a cancel expects. One held back is parked: the
      // hold's end (or a cancel) queues it again, ahead of requests not
      // yet started, whose turn it would otherwise hold up.
      while (!exchange->control().cancelled() && exchange->run(true) == Exchange::Step::kHeldBack) {
        if (exchange->control().park([this, exchange] { resume(exchange); })) break;
      }
      exchange.reset();
      lock.lock();
    }
    ++idle_;
    const bool woken = wake_.wait_for(lock, kFetchWorkerLinger, [&] { return !queue_.empty(); });
    --idle_;
    if (!woken) {
      --alive_;
      return;
    }
  }
}

size_t fetch_workers_alive() { return FetchWorkers::process().alive(); }

FetchHandle start_fetch(UrlRequest request, EventReceiver receiver, std::shared_ptr<const HttpAgent> with,
                        FetchWorkers& workers) {
  auto control = std::make_shared<FetchControl>();
  auto sink = std::make_shared<FetchSink>(std::move(receiver));
  std::optional<qel_util::Sender<BodyMessage>> sender;
  auto work = std::make_unique<FetchRequest>();
  if (std::holds_alternative<StreamedBody>(request.body)) {
    auto [tx, rx] = qel_util::channel<BodyMessage>();
    sender.emplace(std::move(tx));
    work->body_receiver.emplace(std::move(rx));
  }
  work->request = std::move(request);
  work->sink = sink;
  work->control = control;
  work->client = std::move(with);

  if (std::expected<void, std::string> queued = workers.submit(work); !queued) {
    work.reset();
    emit(*sink, *control, Failed{fmt::format(fmt::runtime(kCannotStart), queued.error())});
  }
  return FetchHandle(std::move(control), std::move(sender));
}

}  // namespace qel_engine::net
