#include "qel_engine/net/fetch.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <mutex>
#include <thread>

#include <fmt/core.h>

#include "qel_engine/net/curl_library.h"
#include "qel_util/thread.h"

namespace qel_engine::net {
namespace {

constexpr std::string_view kStartFailure = "cannot start the request: {}";
constexpr std::string_view kAborted = "the request was aborted";

// The loaded library: run_request loads it before it makes anything of it.
const CurlLibrary& curl() { return *load_curl_library(); }

struct EasyDeleter {
  void operator()(CURL* c) const { curl().easy_cleanup(c); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl().slist_free_all(l); }
};

// What the callbacks of one transfer share.
struct Transfer {
  std::shared_ptr<Control> control;
  const PartSink* sink = nullptr;
  std::optional<qel_util::Receiver<BodyChunk>> chunks;
  std::vector<uint8_t> pending_chunk;
  size_t pending_offset = 0;
  bool body_ended = false;

  // The head of the response being received; a new status line starts a
  // new one (a followed redirect, an interim 1xx response).
  Head head;
  bool head_sent = false;
  CURL* easy = nullptr;

  // The sockets libcurl opened for this transfer, by descriptor.
  std::map<curl_socket_t, std::shared_ptr<Socket>> sockets;

  void send_head() {
    if (head_sent) return;
    head_sent = true;
    char* url = nullptr;
    if (curl().easy_getinfo(easy, CURLINFO_EFFECTIVE_URL, &url) == CURLE_OK && url != nullptr) head.url = url;
    (*sink)(std::move(head));
  }
};

std::string trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return std::string(s);
}

curl_socket_t open_socket_unguarded(void* data, curlsocktype purpose, curl_sockaddr* address) {
  auto* transfer = static_cast<Transfer*>(data);
  if (purpose != CURLSOCKTYPE_IPCXN) return CURL_SOCKET_BAD;
  const int fd = ::socket(address->family, address->socktype | SOCK_CLOEXEC, address->protocol);
  if (fd < 0) return CURL_SOCKET_BAD;
  auto socket = std::make_shared<Socket>(fd);
  transfer->sockets[fd] = socket;
  if (auto control = current_control()) control->register_socket(socket);
  return fd;
}

int close_socket_unguarded(void* data, curl_socket_t fd) {
  auto* transfer = static_cast<Transfer*>(data);
  auto it = transfer->sockets.find(fd);
  if (it == transfer->sockets.end()) return ::close(fd);
  transfer->control->forget_socket(it->second.get());
  it->second->close();
  transfer->sockets.erase(it);
  return 0;
}

size_t on_header_unguarded(char* buffer, size_t size, size_t count, void* data) {
  auto* transfer = static_cast<Transfer*>(data);
  const std::string_view line(buffer, size * count);
  if (line.starts_with("HTTP/")) {
    transfer->head = Head{};
    const size_t first = line.find(' ');
    if (first != std::string_view::npos) {
      const std::string_view rest = line.substr(first + 1);
      const size_t second = rest.find(' ');
      unsigned status = 0;
      for (char c : rest.substr(0, second)) {
        if (c >= '0' && c <= '9') status = status * 10 + static_cast<unsigned>(c - '0');
      }
      transfer->head.status = static_cast<uint16_t>(status);
      if (second != std::string_view::npos) transfer->head.status_text = trim(rest.substr(second + 1));
    }
  } else if (const size_t colon = line.find(':'); colon != std::string_view::npos) {
    std::string name = trim(line.substr(0, colon));
    for (auto& c : name) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + 32);
    }
    transfer->head.headers.emplace_back(std::move(name), trim(line.substr(colon + 1)));
  }
  return size * count;
}

size_t on_body_unguarded(char* buffer, size_t size, size_t count, void* data) {
  auto* transfer = static_cast<Transfer*>(data);
  // The hold-back: no byte of the body is taken while the flow is 1.
  if (!transfer->control->wait_while_held()) return 0;
  transfer->send_head();
  const auto* bytes = reinterpret_cast<const uint8_t*>(buffer);
  (*transfer->sink)(Body{std::vector<uint8_t>(bytes, bytes + size * count)});
  return size * count;
}

size_t on_read_body_unguarded(char* buffer, size_t size, size_t count, void* data) {
  auto* transfer = static_cast<Transfer*>(data);
  const size_t room = size * count;
  while (transfer->pending_offset >= transfer->pending_chunk.size()) {
    if (transfer->body_ended || !transfer->chunks) return 0;
    std::optional<BodyChunk> chunk = transfer->chunks->recv();
    if (!chunk || !*chunk) {
      transfer->body_ended = true;
      return 0;
    }
    if (transfer->control->aborted()) return CURL_READFUNC_ABORT;
    transfer->pending_chunk = std::move(**chunk);
    transfer->pending_offset = 0;
  }
  const size_t n = std::min(room, transfer->pending_chunk.size() - transfer->pending_offset);
  std::memcpy(buffer, transfer->pending_chunk.data() + transfer->pending_offset, n);
  transfer->pending_offset += n;
  return n;
}

// libcurl calls these through C: no exception may pass back into it. A
// failure inside one fails the transfer instead.
curl_socket_t open_socket(void* data, curlsocktype purpose, curl_sockaddr* address) {
  try {
    return open_socket_unguarded(data, purpose, address);
  } catch (...) {
    return CURL_SOCKET_BAD;
  }
}
int close_socket(void* data, curl_socket_t fd) {
  try {
    return close_socket_unguarded(data, fd);
  } catch (...) {
    return ::close(fd);
  }
}
size_t on_header(char* buffer, size_t size, size_t count, void* data) {
  try {
    return on_header_unguarded(buffer, size, count, data);
  } catch (...) {
    return 0;
  }
}
size_t on_body(char* buffer, size_t size, size_t count, void* data) {
  try {
    return on_body_unguarded(buffer, size, count, data);
  } catch (...) {
    return 0;
  }
}
size_t on_read_body(char* buffer, size_t size, size_t count, void* data) {
  try {
    return on_read_body_unguarded(buffer, size, count, data);
  } catch (...) {
    return CURL_READFUNC_ABORT;
  }
}

int on_progress(void* data, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  return static_cast<Transfer*>(data)->control->aborted() ? 1 : 0;
}

}  // namespace

const std::shared_ptr<const HttpAgent>& agent() {
  static const std::shared_ptr<const HttpAgent> shared = std::make_shared<const HttpAgent>();
  return shared;
}

void run_request(const HttpAgent& agent, UrlRequest request, std::shared_ptr<Control> control,
                 std::optional<qel_util::Receiver<BodyChunk>> chunks, const PartSink& sink) {
  std::string unloaded;
  if (load_curl_library(&unloaded) == nullptr) {
    sink(Error{fmt::format(fmt::runtime(kStartFailure), unloaded)});
    return;
  }
  set_current_control(control);
  Transfer transfer;
  transfer.control = control;
  transfer.sink = &sink;
  transfer.chunks = std::move(chunks);

  std::unique_ptr<CURL, EasyDeleter> easy(curl().easy_init());
  if (!easy) {
    sink(Error{"cannot start the request: out of memory"});
    set_current_control(nullptr);
    return;
  }
  CURL* c = easy.get();
  transfer.easy = c;
  char error_text[CURL_ERROR_SIZE] = {};
  curl().easy_setopt(c, CURLOPT_ERRORBUFFER, error_text);
  curl().easy_setopt(c, CURLOPT_URL, request.url.c_str());
  curl().easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl().easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
  // http and https only; a redirect is answered as it came.
  curl().easy_setopt(c, CURLOPT_PROTOCOLS_STR, kAllowedProtocols);
  curl().easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, kAllowedProtocols);
  curl().easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  curl().easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(agent.connect_timeout.count()));
  curl().easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl().easy_setopt(c, CURLOPT_LOW_SPEED_TIME, static_cast<long>(agent.stall_timeout.count()));
  if (agent.overall_timeout) curl().easy_setopt(c, CURLOPT_TIMEOUT, static_cast<long>(agent.overall_timeout->count()));
  if (agent.direct) curl().easy_setopt(c, CURLOPT_NOPROXY, "*");
  curl().easy_setopt(c, CURLOPT_ACCEPT_ENCODING, "");
  curl().easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, open_socket);
  curl().easy_setopt(c, CURLOPT_OPENSOCKETDATA, &transfer);
  curl().easy_setopt(c, CURLOPT_CLOSESOCKETFUNCTION, close_socket);
  curl().easy_setopt(c, CURLOPT_CLOSESOCKETDATA, &transfer);
  curl().easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl().easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
  curl().easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl().easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
  curl().easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
  curl().easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl().easy_setopt(c, CURLOPT_XFERINFODATA, &transfer);

  // A failed append leaves the list as it was; the request then fails
  // rather than go out without its headers.
  std::unique_ptr<curl_slist, ListDeleter> headers;
  bool headers_made = true;
  auto append = [&](const char* line) {
    curl_slist* longer = curl().slist_append(headers.get(), line);
    if (longer == nullptr) {
      headers_made = false;
    } else {
      (void)headers.release();
      headers.reset(longer);
    }
  };
  for (const auto& [name, value] : request.headers) {
    const std::string line = value.empty() ? name + ";" : name + ": " + value;
    append(line.c_str());
  }
  if (std::holds_alternative<StreamedBody>(request.body)) append("Transfer-Encoding: chunked");
  if (!headers_made) {
    sink(Error{"cannot start the request: out of memory"});
    set_current_control(nullptr);
    return;
  }
  curl().easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());

  if (request.method == "HEAD") curl().easy_setopt(c, CURLOPT_NOBODY, 1L);
  if (const auto* bytes = std::get_if<std::vector<uint8_t>>(&request.body)) {
    curl().easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(bytes->size()));
    curl().easy_setopt(c, CURLOPT_POSTFIELDS, bytes->data());
  } else if (std::holds_alternative<StreamedBody>(request.body)) {
    curl().easy_setopt(c, CURLOPT_POST, 1L);
    curl().easy_setopt(c, CURLOPT_READFUNCTION, on_read_body);
    curl().easy_setopt(c, CURLOPT_READDATA, &transfer);
  }
  if (request.method != "GET" && request.method != "HEAD" && request.method != "POST") {
    curl().easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }

  const CURLcode result = control->aborted() ? CURLE_ABORTED_BY_CALLBACK : curl().easy_perform(c);
  if (control->aborted()) {
    sink(Error{std::string(kAborted)});
  } else if (result != CURLE_OK) {
    sink(Error{error_text[0] != '\0' ? std::string(error_text) : std::string(curl().easy_strerror(result))});
  } else {
    transfer.send_head();
    sink(End{});
  }
  easy.reset();  // closes the sockets through close_socket while `transfer` lives
  set_current_control(nullptr);
}

void RequestHandle::write_body(std::vector<uint8_t> chunk) {
  if (chunks_) (void)chunks_->send(BodyChunk(std::move(chunk)));
}

void RequestHandle::end_body() {
  if (!chunks_) return;
  (void)chunks_->send(BodyChunk());
  chunks_.reset();
}

void RequestHandle::abort() && {
  control_->abort();
  end_body();
  control_.reset();
}

RequestHandle start_fetch(UrlRequest request, PartSink sink) {
  return start_fetch(std::move(request), std::move(sink), agent());
}

RequestHandle start_fetch(UrlRequest request, PartSink sink, std::shared_ptr<const HttpAgent> with) {
  std::shared_ptr<const HttpAgent> shared = std::move(with);
  auto control = std::make_shared<Control>();
  std::optional<qel_util::Sender<BodyChunk>> sender;
  std::optional<qel_util::Receiver<BodyChunk>> receiver;
  if (std::holds_alternative<StreamedBody>(request.body)) {
    auto [tx, rx] = qel_util::channel<BodyChunk>();
    sender.emplace(std::move(tx));
    receiver.emplace(std::move(rx));
  }
  auto shared_sink = std::make_shared<PartSink>(std::move(sink));
  try {
    std::thread([shared, request = std::move(request), control, receiver = std::move(receiver),
                 shared_sink]() mutable {
      qel_util::thread::set_current_name(kFetchThreadName);
      run_request(*shared, std::move(request), std::move(control), std::move(receiver), *shared_sink);
    }).detach();
  } catch (const std::system_error& e) {
    (*shared_sink)(Error{fmt::format(fmt::runtime(kStartFailure), e.what())});
  }
  return RequestHandle(std::move(control), std::move(sender));
}

}  // namespace qel_engine::net
