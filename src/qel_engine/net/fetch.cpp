#include "qel_engine/net/fetch.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <array>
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
// How long a wait on a transfer's sockets lasts at most before its control
// is looked at again (a cancel during name resolution has no socket to shut).
constexpr std::chrono::milliseconds kPollInterval{100};
// How long a pool's worker waits on its transfer's sockets itself before
// it leaves the transfer to the pool's network waiter: the next bytes of a
// busy connection (a loopback connect, an answer under way) come within
// it, a slow server's do not, and a request queued meanwhile waits at most
// this long for a worker.
constexpr std::chrono::milliseconds kNetworkGrace{2};
// The most readiness events the network waiter takes in one wait.
constexpr int kWaitEvents = 256;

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
  // The read callback paused the sending side: the body's next piece had
  // not come (only on a thread that may leave the transfer).
  bool send_paused = false;
  // The paused sending side went on once with nothing else to wait for;
  // cleared by each read that does not pause.
  bool send_retried = false;

  // What libcurl waits for: each socket's directions (CURL_POLL_IN, _OUT,
  // _INOUT) and when its timer runs out; and the readiness seen since the
  // transfer was last driven (CURL_CSELECT_ bits by socket).
  // (Small vectors, kept: a pause takes a socket out and the resume puts
  // it back, which must not allocate each time.)
  std::vector<std::pair<curl_socket_t, int>> watch;
  std::optional<Clock::time_point> timer;
  std::vector<std::pair<curl_socket_t, int>> ready;
  // Kept between waits, so that a busy transfer's waits allocate nothing:
  // the readiness being acted on, and the poll set.
  std::vector<std::pair<curl_socket_t, int>> acting;
  std::vector<pollfd> polling;
  // Whether the driving thread may leave a transfer that has to wait (a
  // pool's worker).
  bool may_leave = false;

  bool done = false;
  CURLcode result = CURLE_OK;

  size_t pending() const { return raw.size() - taken; }
  void note_ready(curl_socket_t fd, int events) {
    for (auto& [ready_fd, seen] : ready) {
      if (ready_fd == fd) {
        seen |= events;
        return;
      }
    }
    ready.emplace_back(fd, events);
  }
  // When the transfer must be driven again though no socket is ready: its
  // timer, or the end of the wait for the head.
  std::optional<Clock::time_point> deadline() const {
    std::optional<Clock::time_point> at = timer;
    if (!head_complete && head_clock) {
      const Clock::time_point head_due = *head_clock + settings->head_timeout;
      if (!at || head_due < *at) at = head_due;
    }
    return at;
  }
};

// libcurl closes some sockets itself, without the close callback (one whose
// connect timed out, for one), and the process may reuse that descriptor
// number at once. So the connection's record holds a duplicate descriptor
// of its own: its shutdown reaches the socket while libcurl's descriptor is
// open, and its close never closes a number libcurl gave up, which may by
// then be another part of the process's file.
curl_socket_t open_socket(void* data, curlsocktype purpose, curl_sockaddr* address) noexcept {
  try {
    auto* transfer = static_cast<Transfer*>(data);
    if (purpose != CURLSOCKTYPE_IPCXN) return CURL_SOCKET_BAD;
    const int fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
    if (fd < 0) return CURL_SOCKET_BAD;
    const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (own < 0) {
      ::close(fd);
      return CURL_SOCKET_BAD;
    }
    // A socket libcurl closed itself is let go here if its number comes
    // back for a later one.
    auto connection = std::make_shared<Tracked>(own);
    transfer->sockets[fd] = connection;
    if (auto control = current_control()) control->register_connection(connection);
    return fd;
  } catch (...) {
    return CURL_SOCKET_BAD;
  }
}

int close_socket(void* data, curl_socket_t fd) noexcept {
  auto* transfer = static_cast<Transfer*>(data);
  if (auto it = transfer->sockets.find(fd); it != transfer->sockets.end()) {
    forget_connection(*transfer->request->control, it->second.get());
    it->second->close();
    transfer->sockets.erase(it);
  }
  return ::close(fd);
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

// A thread that may leave the transfer waits for the body's next piece as
// long as for a busy connection's next bytes; when it has not come by then
// the sending side pauses, and the transfer waits like one waiting on the
// network (`drive` resumes it once the piece is there).
size_t on_read_body(char* buffer, size_t size, size_t count, void* data) noexcept {
  try {
    auto* transfer = static_cast<Transfer*>(data);
    const std::span into(reinterpret_cast<uint8_t*>(buffer), size * count);
    std::expected<std::optional<size_t>, std::string_view> got =
        transfer->may_leave ? transfer->body->read_within(into, kNetworkGrace) : transfer->body->read(into);
    if (!got) {
      transfer->body_error = got.error();
      return CURL_READFUNC_ABORT;
    }
    if (!*got) {
      transfer->send_paused = true;
      return CURL_READFUNC_PAUSE;
    }
    transfer->send_retried = false;
    if (**got == 0) transfer->head_clock = Clock::now();  // the request is sent
    return **got;
  } catch (...) {
    return CURL_READFUNC_ABORT;
  }
}

int on_progress(void* data, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept {
  auto* transfer = static_cast<Transfer*>(data);
  return transfer->request->control->cancelled() ? 1 : 0;
}

int on_socket(CURL*, curl_socket_t fd, int what, void* data, void*) noexcept {
  try {
    auto* transfer = static_cast<Transfer*>(data);
    auto same = [fd](const auto& entry) { return entry.first == fd; };
    if (what == CURL_POLL_REMOVE) {
      std::erase_if(transfer->watch, same);
      std::erase_if(transfer->ready, same);
    } else if (auto it = std::ranges::find_if(transfer->watch, same); it != transfer->watch.end()) {
      it->second = what;
    } else {
      transfer->watch.emplace_back(fd, what);
    }
    return 0;
  } catch (...) {
    return -1;
  }
}

int on_timer(CURLM*, long milliseconds, void* data) noexcept {
  auto* transfer = static_cast<Transfer*>(data);
  if (milliseconds < 0) {
    transfer->timer.reset();
  } else {
    transfer->timer = Clock::now() + std::chrono::milliseconds(milliseconds);
  }
  return 0;
}

// The head's wait starts once the request is sent (a streamed body: at its
// end, which the read callback marks) and fails the transfer once it has
// lasted the agent's head time-out.
void check_head_wait(Transfer& t, Clock::time_point now) {
  if (t.head_complete || t.done) return;
  if (!t.head_clock && !t.body) {
    curl_off_t sent_at = 0;
    if (curl().easy_getinfo(t.easy, CURLINFO_PRETRANSFER_TIME_T, &sent_at) == CURLE_OK && sent_at > 0) {
      t.head_clock = now;
    }
  }
  if (t.head_clock && now - *t.head_clock > t.settings->head_timeout) {
    t.head_timed_out = true;
    t.done = true;
    t.result = CURLE_OPERATION_TIMEDOUT;
  }
}

// Waits up to `limit` for the transfer's sockets and notes what became
// ready; false when nothing did.
bool poll_sockets(Transfer& t, std::chrono::milliseconds limit) {
  std::vector<pollfd>& fds = t.polling;
  fds.clear();
  for (const auto& [fd, what] : t.watch) {
    short events = 0;
    if (what == CURL_POLL_IN || what == CURL_POLL_INOUT) events |= POLLIN;
    if (what == CURL_POLL_OUT || what == CURL_POLL_INOUT) events |= POLLOUT;
    fds.push_back(pollfd{fd, events, 0});
  }
  const int n = ::poll(fds.data(), fds.size(), static_cast<int>(limit.count()));
  if (n <= 0) return false;
  for (const pollfd& p : fds) {
    int seen = 0;
    if (p.revents & (POLLIN | POLLHUP)) seen |= CURL_CSELECT_IN;
    if (p.revents & POLLOUT) seen |= CURL_CSELECT_OUT;
    if (p.revents & (POLLERR | POLLNVAL)) seen |= CURL_CSELECT_ERR;
    if (seen != 0) t.note_ready(p.fd, seen);
  }
  return true;
}

// Lets a body paused for its next piece send on: libcurl calls the read
// again (which, with no piece come, pauses it again).
void resume_sending(Transfer& t) {
  t.send_paused = false;
  curl().easy_pause(t.easy, t.receive_paused ? CURLPAUSE_RECV : CURLPAUSE_CONT);
}

enum class Drive { kGoOn, kWait };

// Runs the transfer until `ready` holds, it ends, or the request is
// cancelled (kGoOn), acting on each socket as it becomes ready and on the
// timer as it runs out. A thread that may leave the transfer waits on its
// sockets for at most kNetworkGrace and then answers kWait: the transfer is
// to be driven again once a socket of `watch` is ready or its deadline
// passes.
template <class Ready>
Drive drive(Transfer& t, Ready ready) {
  // A body paused for its next piece sends on once the piece is there, or
  // when the thread waits out everything itself.
  if (t.send_paused && (!t.may_leave || t.body->ready())) resume_sending(t);
  for (;;) {
    int left = 0;
    while (CURLMsg* message = curl().multi_info_read(t.multi, &left)) {
      if (message->msg == CURLMSG_DONE) {
        t.done = true;
        t.result = message->data.result;
      }
    }
    const Clock::time_point now = Clock::now();
    check_head_wait(t, now);
    if (t.done || ready() || t.request->control->cancelled()) return Drive::kGoOn;

    int running = 0;
    CURLMcode acted = CURLM_OK;
    if (!t.ready.empty()) {
      t.acting.swap(t.ready);
      for (const auto& [fd, events] : t.acting) {
        // A socket closed by an earlier action is not acted on.
        if (std::ranges::none_of(t.watch, [fd](const auto& entry) { return entry.first == fd; })) continue;
        acted = curl().multi_socket_action(t.multi, fd, events, &running);
        if (acted != CURLM_OK) break;
      }
      t.acting.clear();
    } else if (t.timer && *t.timer <= now) {
      t.timer.reset();  // the action may set it again
      acted = curl().multi_socket_action(t.multi, CURL_SOCKET_TIMEOUT, 0, &running);
    } else if (t.send_paused && t.watch.empty() && !t.send_retried) {
      // libcurl waits on no socket, only on the paused body: it may have
      // stopped sending (an answer read whole whose connection is to
      // close, or one refusing the upload), and then only the pause keeps
      // the transfer from ending. The sending side goes on once; an upload
      // still under way pauses again in the read.
      t.send_retried = true;
      resume_sending(t);
    } else {
      // Nothing is due: wait for a socket or the deadline.
      auto limit = kPollInterval;
      if (const auto at = t.deadline()) {
        limit = std::min(limit, std::chrono::ceil<std::chrono::milliseconds>(std::max(*at - now, Clock::duration::zero())));
      }
      // (A body's piece has had its grace in the read callback already.)
      if (t.may_leave) limit = std::min(limit, t.send_paused ? std::chrono::milliseconds(0) : kNetworkGrace);
      if (poll_sockets(t, limit) || !t.may_leave) continue;
      const auto at = t.deadline();
      if (!at || *at > Clock::now()) return Drive::kWait;
      continue;
    }
    if (acted != CURLM_OK) {
      t.done = true;
      t.result = CURLE_OUT_OF_MEMORY;
      return Drive::kGoOn;
    }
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

  // The next bytes of the body (empty at its end; none when the transfer
  // has to wait on the network first, and then read again), or the
  // failure's text. A full enough buffer is handed on itself, so the bytes
  // libcurl's callback wrote are the ones the script reads.
  std::expected<std::optional<std::vector<uint8_t>>, std::string> read() {
    const Fill filled = fill();
    if (filled == Fill::kWait) return std::nullopt;
    if (filled == Fill::kFailed) return std::unexpected(failure());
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
      // Every byte taken in went into the stream's state: the next read
      // goes on from there, after a wait if it comes to one.
      const Fill more = fill();
      if (more == Fill::kWait) return std::nullopt;
      if (more == Fill::kFailed) return std::unexpected(failure());
    }
  }

 private:
  enum class Fill { kFilled, kFailed, kWait };

  // Makes sure bytes are pending unless the transfer has ended (kFilled
  // then too); kFailed when it ended with an error or the request was
  // cancelled.
  Fill fill() {
    if (t_.pending() > 0) return Fill::kFilled;
    if (t_.receive_paused) {
      t_.receive_paused = false;
      // May deliver what it held at once; a body waiting for its next
      // piece stays paused.
      curl().easy_pause(t_.easy, t_.send_paused ? CURLPAUSE_SEND : CURLPAUSE_CONT);
    }
    if (drive(t_, [&] { return t_.pending() > 0; }) == Drive::kWait) return Fill::kWait;
    if (t_.pending() > 0) return Fill::kFilled;
    return t_.done && t_.result == CURLE_OK ? Fill::kFilled : Fill::kFailed;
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
  auto got = fill(into, std::nullopt);
  if (!got) return std::unexpected(got.error());
  return **got;
}

std::expected<std::optional<size_t>, std::string_view> StreamedBodyReader::read_within(
    std::span<uint8_t> into, std::chrono::milliseconds patience) {
  return fill(into, patience);
}

bool StreamedBodyReader::ready() {
  if (done_ || position_ < piece_.size() || next_ || sender_gone_) return true;
  auto got = receiver_.try_recv();
  if (got) {
    next_ = std::move(*got);
  } else {
    sender_gone_ = got.error() == qel_util::TryRecvError::Disconnected;
  }
  return next_ || sender_gone_;
}

std::expected<std::optional<size_t>, std::string_view> StreamedBodyReader::fill(
    std::span<uint8_t> into, std::optional<std::chrono::milliseconds> patience) {
  while (position_ >= piece_.size()) {
    if (done_) return 0;
    if (!asked_) {
      emit(*sink_, *control_, BodyWanted{});
      asked_ = true;
    }
    if (!next_ && !sender_gone_) {
      if (!patience) {
        next_ = receiver_.recv();
        sender_gone_ = !next_;
      } else if (auto got = receiver_.recv_for(*patience)) {
        next_ = std::move(*got);
      } else if (got.error() == qel_util::RecvTimeoutError::Timeout) {
        return std::nullopt;
      } else {
        sender_gone_ = true;
      }
    }
    asked_ = false;
    if (sender_gone_ || !*next_) {
      done_ = true;
      next_.reset();
      if (control_->cancelled()) return std::unexpected(kBodyCancelled);
      if (sender_gone_) return std::unexpected(kBodyCutShort);
      return 0;
    }
    piece_ = std::move(**next_);
    next_.reset();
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

// One request from its checks to its last event. A pool's worker runs it
// while there are bytes to handle: once its body is held back (paused, or
// its unread bytes at their bound) the worker lets it go, parked with its
// connection and its libcurl state, and whichever worker is free runs it on
// once the hold is lifted; once it has to wait on the network (a head or
// body bytes that have not come) the worker leaves it to the pool's network
// waiter, which queues it again when a socket is ready or its deadline
// passes. The libcurl callbacks point into it, so it never moves.
class Exchange {
 public:
  enum class Step { kEnded, kHeldBack, kWaiting };
  // How the thread that runs it deals with a wait: waits out everything
  // (run_fetch), leaves at a hold but waits on the network itself, or
  // leaves at either.
  enum class Mode { kWhole, kLeaveHolds, kLeaveWaits };

  explicit Exchange(std::unique_ptr<FetchRequest> request) : request_(std::move(request)) {}
  ~Exchange() {
    if (attached_) curl().multi_remove_handle(multi_.get(), easy_.get());
  }
  Exchange(const Exchange&) = delete;
  Exchange& operator=(const Exchange&) = delete;

  // Runs on until the last event, or, as `mode` lets it, until the body is
  // held back or the transfer waits on the network (then it is run again to
  // go on).
  Step run(Mode mode);
  FetchControl& control() const { return *request_->control; }
  // Whether it has been run (and so holds a connection or has ended).
  bool started() const { return set_up_; }
  // What a waiting transfer waits for: its sockets' directions and its
  // deadline; and, from the network waiter, which became ready.
  const std::vector<std::pair<curl_socket_t, int>>& watch() const { return t_.watch; }
  std::optional<std::chrono::steady_clock::time_point> deadline() const { return t_.deadline(); }
  void note_ready(curl_socket_t fd, int events) { t_.note_ready(fd, events); }
  // Whether it waits for its streamed body's next piece, and whether that
  // has come (run by the thread that holds the exchange).
  bool waits_on_body() const { return t_.send_paused; }
  bool body_ready() { return t_.body && t_.body->ready(); }
  // Whether it counts against the pool's network waits while no waiter
  // holds it: on its first run, or queued again by the waiter (guarded by
  // the pool's mutex).
  bool counted_on_network = false;
  // The request of an exchange never run, handed back.
  std::unique_ptr<FetchRequest> take_request() { return std::move(request_); }
  // Ends the exchange with `failed` (one no worker can run on).
  void give_up(Failed failed) { fail(*request_, std::move(failed)); }

 private:
  // Checks the request and hands it to libcurl; false once the exchange
  // has ended.
  bool set_up();
  // Drives the transfer until the head is in and delivers it.
  Step receive_head();
  Step read_body(Mode mode);

  std::unique_ptr<FetchRequest> request_;
  Transfer t_;
  std::unique_ptr<curl_slist, ListDeleter> headers_;
  std::unique_ptr<CURLM, MultiDeleter> multi_;
  std::unique_ptr<CURL, EasyDeleter> easy_;
  std::optional<http_types::Uri> uri_;
  bool set_up_ = false;
  bool attached_ = false;
  std::optional<BodyReader> reader_;
};

Exchange::Step Exchange::run(Mode mode) {
  // The sockets libcurl opens on this thread register with the request's
  // control; a resumed exchange may run on another thread than before.
  set_current_control(request_->control);
  struct ReleaseControl {
    ~ReleaseControl() { set_current_control(nullptr); }
  } release_control;
  t_.may_leave = mode == Mode::kLeaveWaits;
  if (!set_up_) {
    set_up_ = true;
    if (!set_up()) return Step::kEnded;
  }
  if (!reader_) {
    const Step head = receive_head();
    if (head != Step::kHeldBack) return head;
  }
  return read_body(mode);
}

bool Exchange::set_up() {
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

  curl().multi_setopt(t.multi, CURLMOPT_SOCKETFUNCTION, on_socket);
  curl().multi_setopt(t.multi, CURLMOPT_SOCKETDATA, &t);
  curl().multi_setopt(t.multi, CURLMOPT_TIMERFUNCTION, on_timer);
  curl().multi_setopt(t.multi, CURLMOPT_TIMERDATA, &t);
  if (curl().multi_add_handle(t.multi, c) != CURLM_OK) return stop(fmt::format(fmt::runtime(kCannotStart), "out of memory"));
  attached_ = true;
  uri_ = std::move(*uri);
  return true;
}

// kHeldBack here means the head is delivered and the body is next.
Exchange::Step Exchange::receive_head() {
  FetchRequest& request = *request_;
  Transfer& t = t_;
  if (drive(t, [&] { return t.head_complete; }) == Drive::kWait) return Step::kWaiting;
  if (request.control->cancelled()) {
    forget_connection(*request.control, nullptr);
    return Step::kEnded;
  }
  if (!t.head_complete) {
    if (t.done && t.result == CURLE_OK) {
      fail(request, std::string(kNoHead));
    } else {
      fail(request, transfer_failure(t));
    }
    return Step::kEnded;
  }

  Head head;
  head.status = t.status;
  head.status_text = std::string(http_types::reason_phrase(t.status));
  char* effective = nullptr;
  head.url = uri_->text();
  if (curl().easy_getinfo(t.easy, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective != nullptr) {
    auto final_uri = http_types::parse_uri(effective);
    head.url = final_uri ? final_uri->text() : std::string(effective);
    head.redirected = final_uri && !http_types::same_uri(*final_uri, *uri_);
  }
  head.headers = head_pairs(t.raw_headers);
  const bool gzip = is_gzip(t.raw_headers) && request.request.method != "HEAD";
  emit(*request.sink, *request.control, std::move(head));
  reader_.emplace(t, gzip);
  return Step::kHeldBack;
}

Exchange::Step Exchange::read_body(Mode mode) {
  FetchRequest& request = *request_;
  for (;;) {
    if (mode == Mode::kWhole) {
      if (request.control->wait_while_paused()) break;  // cancelled: nothing more
    } else {
      // Looked at, not waited on: a pause that comes while the next piece
      // is read holds the one after it.
      if (request.control->cancelled()) break;
      if (request.control->held_back()) return Step::kHeldBack;
    }
    auto got = reader_->read();
    if (!got) {
      fail(request, std::move(got.error()));
      return Step::kEnded;
    }
    if (!*got) return Step::kWaiting;
    std::vector<uint8_t>& bytes = **got;
    if (bytes.empty()) {
      forget_connection(*request.control, nullptr);
      emit(*request.sink, *request.control, End{});
      return Step::kEnded;
    }
    // Counted before it goes, so that a taker quick to give it back never
    // gives back more than was counted.
    request.control->delivered(bytes.size());
    emit(*request.sink, *request.control, Chunk{std::move(bytes)});
  }
  forget_connection(*request.control, nullptr);
  return Step::kEnded;
}

void run_fetch(FetchRequest request) {
  Exchange exchange(std::make_unique<FetchRequest>(std::move(request)));
  (void)exchange.run(Exchange::Mode::kWhole);
}

// A transfer waiting for the piece is woken once it is on the channel.
bool FetchHandle::send_piece(std::vector<uint8_t> bytes) {
  if (!body_ || !body_->send(BodyMessage(std::move(bytes)))) return false;
  control_->body_came();
  return true;
}

void FetchHandle::end_body() {
  if (!body_) return;
  (void)body_->send(BodyMessage());
  body_.reset();
  if (control_) control_->body_came();
}

// The sending end goes before the control hears of it, so that a transfer
// woken for its body finds the body cut short.
FetchHandle::~FetchHandle() {
  body_.reset();
  if (control_) control_->abandon();
}

FetchHandle& FetchHandle::operator=(FetchHandle&& other) noexcept {
  if (this != &other) {
    body_.reset();
    if (control_) control_->abandon();
    control_ = std::move(other.control_);
    body_ = std::move(other.body_);
  }
  return *this;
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
  const auto exchange = std::make_shared<Exchange>(std::move(work));
  const std::span one(&exchange, 1);
  {
    std::lock_guard lock(mutex_);
    if (!queue_locked(one, false)) return {};
  }
  Unrun unrun = start_worker(one);
  if (unrun.exchanges.empty()) return {};
  work = exchange->take_request();
  return std::unexpected(std::move(unrun.why));
}

void FetchWorkers::resume(std::shared_ptr<Exchange> exchange) {
  const std::span one(&exchange, 1);
  {
    std::lock_guard lock(mutex_);
    if (!queue_locked(one, true)) return;
  }
  give_up(start_worker(one));
}

bool FetchWorkers::queue_locked(std::span<const std::shared_ptr<Exchange>> exchanges, bool ahead) {
  queue_.insert(ahead ? queue_.begin() : queue_.end(), exchanges.begin(), exchanges.end());
  if (idle_ > 0) {
    if (exchanges.size() == 1) {
      wake_.notify_one();
    } else {
      wake_.notify_all();
    }
  }
  if (!may_take_locked() || queue_.size() <= idle_ || alive_ >= kFetchWorkers) return false;
  // Counted as alive before it starts, so that no other caller starts one
  // for the same turn; started outside the lock (a start takes a stack
  // mapping and a clone).
  ++alive_;
  return true;
}

FetchWorkers::Unrun FetchWorkers::start_worker(std::span<const std::shared_ptr<Exchange>> queued) {
  std::expected<void, std::string> started = start_thread(kFetchThreadName, [this] { work(); });
  if (started) return {};
  Unrun unrun{std::move(started.error()), {}};
  std::lock_guard lock(mutex_);
  --alive_;
  if (alive_ > 0) return unrun;  // a running worker takes them in its turn
  // No worker is alive to take them: those that no worker another caller
  // started has taken meanwhile are handed back.
  for (const std::shared_ptr<Exchange>& exchange : queued) {
    if (const auto found = std::ranges::find(queue_, exchange); found != queue_.end()) {
      queue_.erase(found);
      uncount_locked(*exchange);
      unrun.exchanges.push_back(exchange);
    }
  }
  return unrun;
}

void FetchWorkers::give_up(Unrun unrun) {
  for (const std::shared_ptr<Exchange>& exchange : unrun.exchanges) {
    if (!exchange->control().cancelled()) {
      exchange->give_up(Failed{fmt::format(fmt::runtime(kCannotStart), unrun.why)});
    }
  }
}

size_t FetchWorkers::alive() {
  std::lock_guard lock(mutex_);
  return alive_;
}

size_t FetchWorkers::waiting_on_network() {
  std::lock_guard lock(mutex_);
  return waiting_.size();
}

std::expected<void, std::string> FetchWorkers::start_thread(std::string_view name, qel_util::thread::Body body) {
  if (starter_) return starter_(std::string(name), std::move(body));
  return qel_util::thread::start_detached(std::string(name), kFetchStackSize, std::move(body));
}

bool FetchWorkers::may_take_locked() const {
  return !queue_.empty() && (queue_.front()->started() || waiting_.size() + on_network_ < kNetworkWaitsAtMost);
}

void FetchWorkers::uncount_locked(Exchange& exchange) {
  if (exchange.counted_on_network) --on_network_;
  exchange.counted_on_network = false;
}

void FetchWorkers::work() {
  std::unique_lock lock(mutex_);
  for (;;) {
    while (may_take_locked()) {
      std::shared_ptr<Exchange> exchange = std::move(queue_.front());
      queue_.pop_front();
      // A request starting counts against the network's waits until it
      // ends, is held back or waits there itself, as one the waiter queued
      // again does from then on (so that no request starts in its place
      // while it is away from the waiter).
      if (!exchange->started()) {
        exchange->counted_on_network = true;
        ++on_network_;
      }
      lock.unlock();
      // A request cancelled while it waited (or while parked) has nothing
      // to deliver; it is let go at once, its connection closed, so its
      // receiver goes as a cancel expects. One held back is parked: the
      // hold's end (or a cancel) queues it again, ahead of requests not
      // yet started, whose turn it would otherwise hold up. One that waits
      // on the network goes to the waiter, which queues it again likewise.
      Exchange::Mode mode = Exchange::Mode::kLeaveWaits;
      bool handed_on = false;  // parked or with the waiter: another's now
      while (!exchange->control().cancelled()) {
        const Exchange::Step step = exchange->run(mode);
        if (step == Exchange::Step::kHeldBack) {
          // Uncounted while this worker alone holds it: once parked, the
          // hold's end may hand it to another worker at once.
          {
            std::lock_guard uncount(mutex_);
            uncount_locked(*exchange);
          }
          if ((handed_on = exchange->control().park([this, exchange] { resume(exchange); }))) break;
        } else if (step == Exchange::Step::kWaiting) {
          const Waited waited = wait_on_network(exchange);
          if ((handed_on = waited == Waited::kTaken)) break;  // uncounted as the waiter took it
          // No waiter: this worker waits itself.
          if (waited == Waited::kNoWaiter) mode = Exchange::Mode::kLeaveHolds;
        } else {
          break;
        }
      }
      if (!handed_on) {
        std::lock_guard uncount(mutex_);
        uncount_locked(*exchange);
      }
      // Let go outside the lock: the last reference closes the transfer.
      exchange.reset();
      lock.lock();
    }
    ++idle_;
    const bool woken = wake_.wait_for(lock, kFetchWorkerLinger, [&] { return may_take_locked(); });
    --idle_;
    if (!woken) {
      --alive_;
      return;
    }
  }
}

std::shared_ptr<Exchange> FetchWorkers::take_waiting_locked(Exchange* exchange) {
  auto found = waiting_.find(exchange);
  if (found == waiting_.end()) return nullptr;
  std::unique_ptr<Waiting> entry = std::move(found->second);
  waiting_.erase(found);
  for (const int fd : entry->fds) {
    ::epoll_ctl(readiness_, EPOLL_CTL_DEL, fd, nullptr);
    watched_.erase(fd);
  }
  if (entry->deadline) deadlines_.erase(*entry->deadline);
  if (entry->exchange->waits_on_body()) entry->exchange->control().await_body({});
  return std::move(entry->exchange);
}

void FetchWorkers::close_waiter_locked() {
  if (readiness_ >= 0) ::close(readiness_);
  if (wake_waiter_ >= 0) ::close(wake_waiter_);
  readiness_ = wake_waiter_ = -1;
}

FetchWorkers::Waited FetchWorkers::wait_on_network(const std::shared_ptr<Exchange>& exchange) {
  bool start = false;
  {
    std::lock_guard lock(mutex_);
    // A transfer whose body has no piece ready waits for the sending end
    // too. Its wake is set before the body is looked at, so that a piece
    // sent meanwhile is seen here or wakes it (the wake takes this lock,
    // and so finds the transfer waiting).
    const bool on_body = exchange->waits_on_body();
    if (on_body) {
      exchange->control().await_body([this, waiting = std::weak_ptr<Exchange>(exchange)] { body_came(waiting); });
      if (exchange->body_ready()) {
        exchange->control().await_body({});
        return Waited::kGoOn;
      }
    }
    if (readiness_ < 0) {
      readiness_ = ::epoll_create1(EPOLL_CLOEXEC);
      wake_waiter_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
      epoll_event wake{};
      wake.events = EPOLLIN;
      wake.data.fd = wake_waiter_;
      if (readiness_ < 0 || wake_waiter_ < 0 || ::epoll_ctl(readiness_, EPOLL_CTL_ADD, wake_waiter_, &wake) != 0) {
        close_waiter_locked();
        if (on_body) exchange->control().await_body({});
        return Waited::kNoWaiter;
      }
    }
    auto entry = std::make_unique<Waiting>();
    for (const auto& [fd, what] : exchange->watch()) {
      epoll_event ready{};
      if (what == CURL_POLL_IN || what == CURL_POLL_INOUT) ready.events |= EPOLLIN;
      if (what == CURL_POLL_OUT || what == CURL_POLL_INOUT) ready.events |= EPOLLOUT;
      ready.data.fd = fd;
      if (::epoll_ctl(readiness_, EPOLL_CTL_ADD, fd, &ready) != 0) {
        for (const int added : entry->fds) {
          ::epoll_ctl(readiness_, EPOLL_CTL_DEL, added, nullptr);
          watched_.erase(added);
        }
        if (on_body) exchange->control().await_body({});
        return Waited::kNoWaiter;
      }
      entry->fds.push_back(fd);
      watched_[fd] = exchange.get();
    }
    std::optional<Clock::time_point> due = exchange->deadline();
    // Nothing to wait for but a cancel: it is looked at again soon (a
    // cancel wakes a transfer waiting on its body itself).
    if (!due && entry->fds.empty() && !on_body) due = Clock::now() + kPollInterval;
    if (due) entry->deadline = deadlines_.emplace(*due, exchange.get());
    entry->exchange = exchange;
    waiting_.emplace(exchange.get(), std::move(entry));
    uncount_locked(*exchange);  // counted as waiting from here
    if (waiter_alive_) {
      // A new socket joins the waiter's wait as it is; a deadline before
      // the end of that wait needs it woken.
      if (due && *due < waiter_until_) {
        const uint64_t one = 1;
        (void)!::write(wake_waiter_, &one, sizeof one);
        waiter_until_ = *due;
      }
    } else {
      waiter_alive_ = true;
      start = true;
    }
  }
  if (!start || start_thread(kFetchWaitThreadName, [this] { watch_network(); })) return Waited::kTaken;
  // No waiter can start: every transfer waiting goes back to a worker (this
  // one stays with its own), which waits on its sockets itself, and the
  // waiter's descriptors are closed (the next wait makes them again).
  std::vector<std::shared_ptr<Exchange>> back;
  {
    std::lock_guard lock(mutex_);
    waiter_alive_ = false;
    while (!waiting_.empty()) {
      std::shared_ptr<Exchange> taken = take_waiting_locked(waiting_.begin()->first);
      if (taken != exchange) back.push_back(std::move(taken));
    }
    close_waiter_locked();
  }
  for (std::shared_ptr<Exchange>& other : back) resume(std::move(other));
  return Waited::kNoWaiter;
}

void FetchWorkers::watch_network() {
  std::array<epoll_event, kWaitEvents> events;
  std::vector<std::shared_ptr<Exchange>> due;
  std::unique_lock lock(mutex_);
  Clock::time_point idle_since = Clock::now();
  Clock::time_point next_look = idle_since + kPollInterval;
  for (;;) {
    Clock::time_point now = Clock::now();
    Clock::time_point until;
    if (!waiting_.empty()) {
      idle_since = now;
      until = next_look;
      if (!deadlines_.empty()) until = std::min(until, deadlines_.begin()->first);
    } else if (now - idle_since >= kFetchWorkerLinger) {
      // Its descriptors go with it: a pool that no longer waits holds none.
      close_waiter_locked();
      waiter_alive_ = false;
      return;
    } else {
      until = idle_since + kFetchWorkerLinger;
    }
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(std::max(until - now, Clock::duration::zero()));
    waiter_until_ = until;
    const int readiness = readiness_;
    lock.unlock();
    const int n = ::epoll_wait(readiness, events.data(), kWaitEvents, static_cast<int>(wait.count()));
    lock.lock();
    for (int i = 0; i < n; ++i) {
      const int fd = events[i].data.fd;
      if (fd == wake_waiter_) {
        uint64_t count = 0;
        (void)!::read(wake_waiter_, &count, sizeof count);
        continue;
      }
      auto watched = watched_.find(fd);
      if (watched == watched_.end()) continue;
      int seen = 0;
      if (events[i].events & (EPOLLIN | EPOLLHUP | EPOLLRDHUP)) seen |= CURL_CSELECT_IN;
      if (events[i].events & EPOLLOUT) seen |= CURL_CSELECT_OUT;
      if (events[i].events & EPOLLERR) seen |= CURL_CSELECT_ERR;
      watched->second->note_ready(fd, seen);
      if (auto taken = take_waiting_locked(watched->second)) due.push_back(std::move(taken));
    }
    now = Clock::now();
    while (!deadlines_.empty() && deadlines_.begin()->first <= now) {
      due.push_back(take_waiting_locked(deadlines_.begin()->second));
    }
    if (now >= next_look) {
      // A cancel shuts the request's connection, which wakes the wait; one
      // that came while no connection was open is found here.
      next_look = now + kPollInterval;
      std::vector<Exchange*> cancelled;
      for (const auto& [exchange, entry] : waiting_) {
        if (exchange->control().cancelled()) cancelled.push_back(exchange);
      }
      for (Exchange* exchange : cancelled) due.push_back(take_waiting_locked(exchange));
    }
    if (due.empty()) continue;
    hand_back(lock, due);
    lock.lock();
  }
}

void FetchWorkers::hand_back(std::unique_lock<std::mutex>& lock, std::vector<std::shared_ptr<Exchange>>& due) {
  // The due ones go first in the queue at once (a cancelled one is let go
  // here, its connection closed, outside the lock); requests not yet
  // started may now have room to start too.
  std::vector<std::shared_ptr<Exchange>> resumed;
  for (std::shared_ptr<Exchange>& exchange : due) {
    if (exchange->control().cancelled()) continue;
    exchange->counted_on_network = true;
    ++on_network_;
    resumed.push_back(std::move(exchange));
  }
  // A worker starts for a resumed one, or for a request not yet started
  // that a cancelled one made room for: the workers may all have ended
  // while the waits were full.
  const bool start = queue_locked(resumed, true);
  if (idle_ > 0 && resumed.size() < due.size()) wake_.notify_all();
  lock.unlock();
  due.clear();
  if (start) give_up(start_worker(resumed));
}

void FetchWorkers::body_came(const std::weak_ptr<Exchange>& exchange) {
  const std::shared_ptr<Exchange> waiting = exchange.lock();
  if (!waiting) return;
  std::vector<std::shared_ptr<Exchange>> due;
  std::unique_lock lock(mutex_);
  if (std::shared_ptr<Exchange> taken = take_waiting_locked(waiting.get())) due.push_back(std::move(taken));
  if (due.empty()) return;
  hand_back(lock, due);
}

size_t fetch_workers_alive() { return FetchWorkers::process().alive(); }

FetchHandle start_fetch(UrlRequest request, EventReceiver receiver, std::shared_ptr<const HttpAgent> with,
                        FetchWorkers& workers, size_t unread_limit) {
  auto control = std::make_shared<FetchControl>();
  if (unread_limit > 0) control->limit_unread(unread_limit);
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
