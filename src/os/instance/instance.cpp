#include "os/instance/instance.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "os/clock/source.h"
#include "os/env/env.h"
#include "os/instance/testing.h"
#include "os/unique_fd.h"
#include "os/window/queue.h"
#include "os/window/window.h"

namespace os::instance {
namespace {

using Clock = std::chrono::steady_clock;

// How long the accepting side waits for a frame.
constexpr std::chrono::milliseconds kFrameReadLimit{5000};

using Fd = os::UniqueFd;

std::unexpected<Win32Error> failure(uint32_t code) { return std::unexpected(Win32Error{code}); }

uint32_t code_of_errno(int error) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return ERROR_PATH_NOT_FOUND;
    case EACCES:
    case EPERM:
    case EROFS:
      return ERROR_ACCESS_DENIED;
    case ENAMETOOLONG:
      return ERROR_FILENAME_EXCED_RANGE;
    case ENOMEM:
    case ENOBUFS:
      return ERROR_NOT_ENOUGH_MEMORY;
    default:
      return ERROR_GEN_FAILURE;
  }
}

bool valid_id(std::string_view id) {
  return !id.empty() && id.find('/') == std::string_view::npos && id.find('\0') == std::string_view::npos;
}

std::string lock_name(std::string_view id) { return fmt::format("qel-app-{}.lock", id); }
std::string socket_name(std::string_view id) { return fmt::format("qel-app-{}.sock", id); }

// The private folder, made when missing and checked each time.
Result<Fd> open_private_folder() {
  std::string path;
  const std::optional<std::string> runtime = os::env::get_raw("XDG_RUNTIME_DIR");
  if (runtime && runtime->starts_with('/')) {
    path = *runtime + "/qel";
  } else {
    path = fmt::format("/tmp/qel-{}", ::geteuid());
  }
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return failure(code_of_errno(errno));
  Fd dir(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!dir) {
    // A link (ELOOP) or something other than a folder is refused.
    return failure(errno == ELOOP || errno == ENOTDIR ? ERROR_ACCESS_DENIED : code_of_errno(errno));
  }
  struct stat st{};
  if (::fstat(dir.get(), &st) != 0) return failure(code_of_errno(errno));
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::geteuid() || (st.st_mode & 077) != 0) {
    return failure(ERROR_ACCESS_DENIED);
  }
  return dir;
}

// The address of a socket in the folder, through the folder's descriptor,
// so the checked folder is the one used.
Result<sockaddr_un> socket_address(const Fd& dir, std::string_view id) {
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string path = fmt::format("/proc/self/fd/{}/{}", dir.get(), socket_name(id));
  if (path.size() >= sizeof address.sun_path) return failure(ERROR_FILENAME_EXCED_RANGE);
  path.copy(address.sun_path, path.size());
  return address;
}

struct Published {
  std::string id;
  std::atomic<uint64_t> hwnd{0};
  Fd dir;
  Fd listener;
  Fd stop;  // an eventfd; readable once the thread is to end
  std::thread thread;
};

struct InstanceTable {
  std::mutex mutex;
  std::map<std::string, Fd, std::less<>> locks;   // held until the process ends
  std::vector<std::unique_ptr<Published>> published;
  std::atomic<int64_t> peer_uid_override{-1};     // -1: none
};

// Never destroyed: the accepting threads run until the process ends.
InstanceTable& table() {
  static auto* t = new InstanceTable;
  return *t;
}

std::optional<uint32_t> id_fault(os::testing::FaultPoint point, std::string_view id) {
  if (!os::testing::any_armed()) return std::nullopt;
  return os::testing::take_fault(point, id);
}

// Takes the lock for the id (the table's mutex held).
Result<Lock> lock_locked(InstanceTable& t, std::string_view id) {
  if (t.locks.contains(id)) return Lock{true};
  Result<Fd> dir = open_private_folder();
  if (!dir) return std::unexpected(dir.error());
  Fd file(::openat(dir->get(), lock_name(id).c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!file) return failure(code_of_errno(errno));
  if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) {
    if (errno == EWOULDBLOCK) return Lock{true};
    return failure(code_of_errno(errno));
  }
  t.locks.emplace(std::string(id), std::move(file));
  return Lock{false};
}

uint32_t peer_uid(int connection) {
  const int64_t forced = table().peer_uid_override.load(std::memory_order_relaxed);
  if (forced >= 0) return static_cast<uint32_t>(forced);
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (::getsockopt(connection, SOL_SOCKET, SO_PEERCRED, &credentials, &size) != 0) return UINT32_MAX;
  return credentials.uid;
}

// Waits until fd is ready for `events` or the deadline passes; false on time
// out, an error, or (with `stop`) once the thread is to end.
bool wait_ready(int fd, short events, Clock::time_point deadline, int stop = -1) {
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd fds[2] = {{fd, events, 0}, {stop, POLLIN, 0}};
    const int n = ::poll(fds, stop >= 0 ? 2 : 1, static_cast<int>(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    if (stop >= 0 && fds[1].revents != 0) return false;
    return true;
  }
}

// One connection: the peer's user, one frame, the window's answer.
void serve_connection(const Published& p, Fd connection) {
  if (peer_uid(connection.get()) != ::geteuid()) return;  // another user: no answer
  const auto deadline = Clock::now() + kFrameReadLimit;
  FrameReader reader;
  std::vector<uint8_t> buffer(64 * 1024);
  while (reader.state() == FrameReader::State::reading) {
    if (!wait_ready(connection.get(), POLLIN, deadline, p.stop.get())) return;
    const ssize_t n = ::read(connection.get(), buffer.data(), std::min(buffer.size(), reader.wanted()));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;  // cut short
    reader.feed(std::span(buffer.data(), static_cast<size_t>(n)));
  }
  if (reader.state() != FrameReader::State::complete) return;  // over the limit
  const std::span<const uint8_t> payload = reader.payload();
  const CopyData data{reader.tag(), static_cast<uint32_t>(payload.size()), payload.empty() ? nullptr : payload.data()};
  const window::LResult answer = window::send_message(Hwnd{p.hwnd.load()}, window::WM_COPYDATA, 0,
                                                      reinterpret_cast<window::LParam>(&data));
  const auto bytes = encode_answer(answer);
  // The sender may have given up; its socket is then closed.
  (void)::send(connection.get(), bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
}

void accept_loop(Published* p) {
  os::env::name_thread("os-instance");
  for (;;) {
    pollfd fds[2] = {{p->listener.get(), POLLIN, 0}, {p->stop.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents != 0) return;
    Fd connection(::accept4(p->listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (!connection) {
      // Out of descriptors and the like: the pending connection stays, so
      // wait a little instead of spinning on it.
      if (errno != EINTR && errno != ECONNABORTED && errno != EAGAIN) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      }
      continue;
    }
    serve_connection(*p, std::move(connection));
  }
}

// Writes all bytes before the deadline; the code of the failure otherwise.
std::optional<uint32_t> send_all(int fd, std::span<const uint8_t> bytes, Clock::time_point deadline) {
  while (!bytes.empty()) {
    const ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n > 0) {
      bytes = bytes.subspan(static_cast<size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      if (!wait_ready(fd, POLLOUT, deadline)) return ERROR_TIMEOUT;
      continue;
    }
    return ERROR_BROKEN_PIPE;
  }
  return std::nullopt;
}

Result<int64_t> read_answer(int fd, Clock::time_point deadline) {
  std::array<uint8_t, kAnswerSize> answer{};
  size_t have = 0;
  while (have < answer.size()) {
    if (!wait_ready(fd, POLLIN, deadline)) return failure(ERROR_TIMEOUT);
    const ssize_t n = ::recv(fd, answer.data() + have, answer.size() - have, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) return failure(ERROR_BROKEN_PIPE);
    have += static_cast<size_t>(n);
  }
  return decode_answer(answer);
}

}  // namespace

Result<Lock> create_instance_lock(std::string_view id) {
  if (!valid_id(id)) return failure(ERROR_INVALID_PARAMETER);
  if (auto code = id_fault(kFaultCreateInstanceLock, id)) return failure(*code);
  InstanceTable& t = table();
  std::lock_guard lock(t.mutex);
  return lock_locked(t, id);
}

Result<void> publish_window(std::string_view id, Hwnd hwnd) {
  if (!valid_id(id)) return failure(ERROR_INVALID_PARAMETER);
  if (auto code = id_fault(kFaultPublishWindow, id)) return failure(*code);
  if (!window::is_window(hwnd)) return failure(ERROR_INVALID_WINDOW_HANDLE);
  InstanceTable& t = table();
  std::lock_guard lock(t.mutex);
  for (const auto& p : t.published) {
    if (p->id == id) {
      p->hwnd.store(hwnd.value);
      return {};
    }
  }
  if (!t.locks.contains(id)) {
    Result<Lock> taken = lock_locked(t, id);
    if (!taken) return std::unexpected(taken.error());
    if (taken->already_exists) return failure(ERROR_ALREADY_EXISTS);
  }
  auto p = std::make_unique<Published>();
  p->id = std::string(id);
  p->hwnd.store(hwnd.value);
  Result<Fd> dir = open_private_folder();
  if (!dir) return std::unexpected(dir.error());
  p->dir = std::move(*dir);
  const Result<sockaddr_un> address = socket_address(p->dir, id);
  if (!address) return std::unexpected(address.error());
  // A socket file left by an instance that ended; no other process can be
  // serving it while this one holds the lock.
  if (::unlinkat(p->dir.get(), socket_name(id).c_str(), 0) != 0 && errno != ENOENT) {
    return failure(code_of_errno(errno));
  }
  p->listener = Fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!p->listener) return failure(code_of_errno(errno));
  if (::bind(p->listener.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) != 0 ||
      ::listen(p->listener.get(), 16) != 0) {
    return failure(code_of_errno(errno));
  }
  p->stop = Fd(::eventfd(0, EFD_CLOEXEC));
  if (!p->stop) return failure(code_of_errno(errno));
  try {
    p->thread = std::thread(accept_loop, p.get());
  } catch (const std::system_error&) {
    return failure(ERROR_NOT_ENOUGH_MEMORY);
  }
  t.published.push_back(std::move(p));
  return {};
}

namespace {

// The pause between two searches, on the installed clock source, so that a
// manual clock drives the search.
void pause_on_clock(std::chrono::milliseconds pause) {
  const os::clock::Instant deadline = os::clock::source().now() + pause;
  os::clock::WakeToken token;
  while (os::clock::source().now() < deadline) os::clock::wait_until_on_installed(deadline, token);
}

}  // namespace

Result<int64_t> hand_over(std::string_view id, uint32_t tag, std::span<const uint8_t> payload, uint32_t attempts,
                          std::chrono::milliseconds pause, std::chrono::milliseconds timeout) {
  if (!valid_id(id) || payload.size() > kMaxPayload) return failure(ERROR_INVALID_PARAMETER);
  Result<Fd> dir = open_private_folder();
  if (!dir) return std::unexpected(dir.error());
  const Result<sockaddr_un> address = socket_address(*dir, id);
  if (!address) return std::unexpected(address.error());
  // The search for the published window: the socket is missing (or stale,
  // refusing connections) until the running instance publishes it.
  Fd connection;
  for (uint32_t attempt = 0; attempt < attempts && !connection; ++attempt) {
    if (attempt > 0) pause_on_clock(pause);
    Fd s(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (!s) return failure(code_of_errno(errno));
    if (::connect(s.get(), reinterpret_cast<const sockaddr*>(&*address), sizeof *address) == 0) {
      connection = std::move(s);
    }
  }
  if (!connection) return failure(ERROR_FILE_NOT_FOUND);
  const auto deadline = Clock::now() + timeout;
  if (auto code = send_all(connection.get(), encode_frame(tag, payload), deadline)) return failure(*code);
  return read_answer(connection.get(), deadline);
}

namespace testing {

void set_peer_uid_for_testing(std::optional<uint32_t> uid) {
  table().peer_uid_override.store(uid ? int64_t{*uid} : -1, std::memory_order_relaxed);
}

void reset_for_testing() {
  InstanceTable& t = table();
  std::vector<std::unique_ptr<Published>> published;
  {
    std::lock_guard lock(t.mutex);
    published = std::move(t.published);
    t.published.clear();
    t.locks.clear();
  }
  for (auto& p : published) {
    const uint64_t one = 1;
    (void)::write(p->stop.get(), &one, sizeof one);
    p->thread.join();
    (void)::unlinkat(p->dir.get(), socket_name(p->id).c_str(), 0);
  }
  set_peer_uid_for_testing(std::nullopt);
}

}  // namespace testing
}  // namespace os::instance
